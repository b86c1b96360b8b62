/*
 * Wires the front-end socket, the timers and the monitor's traffic view to a new link, and
 * supplies helpers that the record handlers share. A handler cuts a record with SplitFields, turns
 * its stream field into a number with StreamNumber and reaches the stream's state through Row. The
 * last two throw on bad input, so the handler stops before it touches a wrong row.
 */
#include "link/link.h"

#include <cmath>
#include <random>
#include <stdexcept>

#include "app/node.h"
#include "core/numbers.h"
#include "link/record_fields.h"
#include "platform/memory.h"
#include "platform/worker.h"

namespace qz::link {

struct Link::DupeDigits {
  std::minstd_rand engine;
};

Link::Link(Node& node)
    : WinsockCluster(node.loop),
      node_(node),
      hold_(node.loop),
      trim_(node.loop, kBacklogTrimMs),
      dupeDigits_(std::make_unique<DupeDigits>()) {
  RxBuff.reserve(kRxBuffSize);
  // Stream 0, the local console, exists from the start.
  StreamTable.resize(1);
  if (node_.ui.lblcalls.empty()) node_.ui.lblcalls.resize(1);

  WinsockCluster.OnConnect = [this] { WinsockCluster_Connect(); };
  WinsockCluster.OnClose = [this] { WinsockCluster_Close(); };
  WinsockCluster.OnError = [this](int number, const std::string& description) {
    WinsockCluster_Error(number, description);
  };
  WinsockCluster.ReadSize(kFrontEndReadBytes);
  WinsockCluster.ReceiveBuffer(kFrontEndReceiveBuffer);
  WinsockCluster.OnDataArrival = [this](const std::string& bytes) {
    // The data event carries only a count, so the bytes must be in arrived_ before it runs.
    arrived_.append(bytes);
    WinsockCluster_DataArrival(static_cast<long>(bytes.size()));
  };
  WinsockCluster.OnSendComplete = [this] { WinsockCluster_SendComplete(); };
  hold_.OnTick([this] { EndHold(); });
  trim_.OnTick([this] {
    // Switched off first, so one arming gives one release.
    trim_.Enabled(false);
    platform::ReleaseFreeMemory();
  });
  // The monitor's views that follow a stream ask for the traffic in hand.
  node_.ui.Traffic = [this] {
    ui::MainWindow::MonitorTraffic t;
    t.CurrentStream = CurrentStream;
    // CurrentStream may name a stream the table does not hold, since StreamData sets it before Row
    // checks it.
    t.StreamInTable = CurrentStream >= 0 && CurrentStream <= MaxStream();
    if (t.StreamInTable) {
      t.StreamState = StreamTable[static_cast<std::size_t>(CurrentStream)].StreamState;
    }
    t.LastConnectedStream = LastStream;
    t.ItemKind = ItemKind;
    return t;
  };
}

// Defaulted here because the unique_ptr can delete DupeDigits only where that type is complete.
Link::~Link() = default;

int Link::RandomDupeDigit() {
  std::uniform_int_distribution<int> digit(2, 9);
  return digit(dupeDigits_->engine);
}

Stream& Link::Row(int stream) {
  if (stream < 0 || stream > MaxStream()) throw std::out_of_range("Subscript out of range");
  return StreamTable[static_cast<std::size_t>(stream)];
}

StreamGuard::StreamGuard(Node& node) : link_(node.link), saved_(node.link.CurrentStream) {}
StreamGuard::~StreamGuard() { link_.CurrentStream = saved_; }

std::string StreamTag(int stream) {
  std::string n = std::to_string(stream);
  if (n.size() >= 3) return n.substr(0, 3);
  return std::string(3 - n.size(), ' ') + n;
}

std::string MonitorName(std::string_view call) {
  // A five-character call makes 15 characters, of which the last 12 stay: seven blanks and the
  // call.
  std::string name(10, ' ');
  name.append(call);
  return name.size() > 12 ? name.substr(name.size() - 12) : name;
}

core::StringArray SplitFields(std::string_view text, char sep, int limit) {
  core::StringArray out;
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    // With limit 3, "AA00^5^a^b" gives "AA00", "5" and "a^b"; limit 0 cuts at every separator.
    if (limit > 0 && static_cast<int>(out.size()) == limit - 1) {
      out.emplace_back(text.substr(start));
      return out;
    }
    const std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

int StreamNumber(std::string_view field) {
  if (!core::IsReallyNumeric(field)) throw std::invalid_argument("Type mismatch");
  const double value = core::BankersRound(core::Val(field));
  // Tested before the cast, which is undefined for a double outside int's range; NaN would pass
  // both comparisons.
  if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0) {
    throw std::out_of_range("Overflow");
  }
  return static_cast<int>(value);
}

using core::TrimBlanks;

}  // namespace qz::link
