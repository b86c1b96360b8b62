// The PC9x fan-out: one node sentence to the node links that speak PC92/PC93. A front end
// that knows the broadcast pair gets the sentence once with the list of its targets ("-1"
// and "-2"); an older one gets one text record per link. The stream the sentence came from
// and the link of the node that made it never get it back, and the broadcast road sends a
// sentence just sent (same node, same stamp) no second time.
//
// A PC93 reaches only the links whose peers have sent PC92 of their own: the others read
// no PC93, and their callers send them the item as PC12 or PC10.
//
// A DXSpider takes the PC92 records of a node it links to only over that node's own link:
// it is passed none of them.
//
// Each PC92 record and PC93 goes out once (PassedOn), with the hop count it came with less
// one: the count only ever falls on the way, and where a copy's reach matters it is judged
// by the node that takes it.
//
// The sender and the repeat test are read from the line being sent, never from the
// sentence last split: the node's own records (a lost link's D, a batch of log-ins) are
// sent while RxSplit still holds whatever sentence came before them.
#include <charconv>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/pc9x_stamp.h"

namespace qz::nodes {

namespace {

constexpr int kBroadcast = 1;
constexpr int kPerStream = 2;
constexpr double kLastPerStreamVersion = 3.18;

// Field i of a "^"-separated sentence, or empty.
std::string_view Field(std::string_view line, int i) {
  std::size_t from = 0;
  for (int k = 0; k < i; ++k) {
    from = line.find('^', from);
    if (from == std::string_view::npos) return {};
    ++from;
  }
  const std::size_t to = line.find('^', from);
  std::string_view f = line.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
  if (to == std::string_view::npos) {
    while (!f.empty() && (f.back() == '\n' || f.back() == '\r')) f.remove_suffix(1);
  }
  return f;
}

// Bytes that would end a front-end record (or a C string) early.
bool HasFramingByte(std::string_view line) {
  return line.find_first_of(std::string_view("\0\x03\x04", 3)) != std::string_view::npos;
}

// A link marked for the PC9x fan-out that speaks PC92: an old-style node that answers pings
// is marked too, but stays below the PC9x states and reads none of it.
bool IsPc9xTarget(const link::Stream& row) { return (row.NodeInitFlags & kPc9xLink) != 0 && row.StreamState > 100; }

// A PC93 goes only to the links that read it; a link of the old style gets the PC12 or PC10
// of the same item instead.
bool Refuses(const link::Stream& row, bool pc93) { return pc93 && !ReadsPc9x(row); }

// The links that wait to settle after a restart: the sentence is held for each, and goes
// to it once it has settled if it then takes such a sentence. A PC92 record is not held:
// the settling tells the link this node's K record and the nodes behind it anew, and a
// record of this node stamped before that K record would be refused there as old.
class HoldForWaitingLinks {
 public:
  HoldForWaitingLinks(Node& node, std::string_view line) : node_(node), line_(line) {}
  // True when the link waits to settle: it takes nothing now.
  bool Held(int s, const link::Stream& row) {
    if (!WaitsToSettle(row)) return false;
    if (!line_.starts_with("PC92^")) node_.spots.HoldForLink(s, line_, spots::Spots::HeldNodeItem::Road::Pc9x, item_);
    return true;
  }

 private:
  Node& node_;
  std::string_view line_;
  std::shared_ptr<const spots::Spots::HeldNodeItem> item_;  // made for the first such link
};

}  // namespace

bool Nodes::TakesPc9xSentence(const link::Stream& row, bool pc93, bool broadcast) const {
  return (broadcast ? IsPc9xTarget(row) : row.StreamState > 100) && !Refuses(row, pc93);
}

bool Nodes::BroadcastRoad() const { return FrontEndSendMode == kBroadcast; }

void Nodes::OutputToMostNodes(std::string_view line, bool pc9xFlag, std::string_view tag) {
  (void)tag;  // the node's own records go where every other PC9x sentence goes
  link::Link& link = node_.link;
  if (link.MaxStream() < 1) return;
  link::StreamGuard guard(node_);
  const int origin = link.CurrentStream;
  core::TrapVoid(
      node_.core.errors, "OutputToMostNodes",
      [&] {
        if (HasFramingByte(line)) {
          node_.core.errors.ErrorHandler("OutputToMostNodes", "sentence of " + core::InputSize(line) +
                                                                  " with a record byte not sent");
          return;
        }
        if (pc9xFlag) {
          if (FrontEndSendMode == kBroadcast) {
            std::string workerTag;
            OutputToMostNodesWorker(line, true, workerTag);
            return;
          }
          if (FrontEndSendMode == 0) {
            const std::string& version = link.FrontEndVersion;
            FrontEndSendMode = !version.empty() && core::Val(version) > kLastPerStreamVersion ? kBroadcast : kPerStream;
          }
          Pc9xSender.assign(Field(line, 1));
          if (!FirstPass(line)) return;
        }
        const bool pc93 = line.starts_with("PC93^");
        const std::uint64_t key = pc9xFlag ? PassedOn::KeyOf(line) : 0;
        HoldForWaitingLinks waiting(node_, line);
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
          if (s == origin || (pc9xFlag && row.Callsign == Pc9xSender) || Passed.WentOn(s, row.ConnId, key)) continue;
          if (waiting.Held(s, row) || !TakesPc9xSentence(row, pc93, false)) continue;
          if (SpiderTakesOnlyFromOrigin(node_, row, line)) continue;
          link.CurrentStream = s;
          link.SendToStream(line);
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::OutputToMostNodesWorker(std::string_view line, bool pc9xFlag, std::string& tag) {
  link::Link& link = node_.link;
  if (!link.WinsockClusterConnected()) return;
  tag = node_.settings.ClusterCall;
  if (link.MaxStream() < 1) return;
  link::StreamGuard guard(node_);
  const int origin = link.CurrentStream;
  Pc9xSender.assign(Field(line, 1));
  if (!IsNotDupe(Pc9xSender, Field(line, 2)) || !FirstPass(line)) return;

  std::string targets;
  std::vector<int> queued;  // links whose set-up texts still wait in the send queue
  char number[12];
  const bool pc93 = line.starts_with("PC93^");
  const std::uint64_t key = PassedOn::KeyOf(line);
  HoldForWaitingLinks waiting(node_, line);
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
    if (s == origin || (pc9xFlag && row.Callsign == Pc9xSender) || Passed.WentOn(s, row.ConnId, key)) continue;
    if (waiting.Held(s, row) || !TakesPc9xSentence(row, pc93, true)) continue;
    if (SpiderTakesOnlyFromOrigin(node_, row, line)) continue;
    if (link.HasQueued(s)) {
      queued.push_back(s);
      continue;
    }
    targets.append(number, std::to_chars(number, std::end(number), s).ptr);
    targets.push_back(link::kTargetSep);
    targets.append(number, std::to_chars(number, std::end(number), row.ConnId).ptr);
    targets.push_back(link::kTargetSep);
  }
  const char sep = link::kFieldSep;
  if (!targets.empty()) {
    std::string text = "-1";
    text.append(1, sep).append("1").append(1, sep).append(line).append(1, sep).append("1");
    link.SendToWinsockQuiet(text);
    std::string list = "-2";
    list.append(1, sep).append("1").append(1, sep).append(targets).append(1, sep).append("1");
    link.SendToWinsockQuiet(list);
  }
  // The broadcast pair would overtake what waits in the queue: these links get the line
  // behind it.
  for (const int s : queued) {
    link.CurrentStream = s;
    link.SendToStream(line);
  }
  std::string shown = "     ALL PC9x < -  ";
  shown.append(line);
  if (!shown.ends_with("\r\n")) shown.append("\r\n");
  node_.ui.DisplayText(shown);
}

bool Nodes::FirstPass(std::string_view line) {
  // A record goes out once: a copy that comes back round a loop goes nowhere, whatever the
  // tables made of its origin since.
  if (Passed.First(line, node_.loop.clock().SteadyMs())) return true;
  node_.ui.DisplayText("     PC9x passed on before  " + std::string(Field(line, 1)) + " " +
                       std::string(Field(line, 2)) + "\r\n");
  return false;
}

bool Nodes::IsNotDupe(std::string_view originNode, std::string_view stamp) {
  if (originNode == DupeField1 && ReadPc9xStamp(stamp) == ReadPc9xStamp(DupeField2)) {
    ++DupeRepeatCount;
    const link::Link& link = node_.link;
    const int s = link.CurrentStream;
    const std::string call = s >= 0 && s <= link.MaxStream() ? link.StreamTable[static_cast<std::size_t>(s)].Callsign
                                                             : std::string();
    node_.core.errors.ErrorHandler("IsNotDupe ", std::to_string(DupeRepeatCount) + " " + DupeCall + " " + call +
                                                     " repeat of " + DupeField1 + " " + DupeField2);
    return false;
  }
  DupeField1.assign(originNode);
  DupeField2.assign(stamp);
  const link::Link& link = node_.link;
  const int s = link.CurrentStream;
  DupeCall = s >= 0 && s <= link.MaxStream() ? link.StreamTable[static_cast<std::size_t>(s)].Callsign : std::string();
  return true;
}

}  // namespace qz::nodes
