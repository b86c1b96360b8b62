// WHO: one fixed-column line per logged-in user, node link and feed, sorted by callsign.
// The Users tab builds the same lines, with the stream numbers, without sending them.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/reporter.h"
#include "link/link.h"

namespace qz::link {

namespace {

constexpr std::size_t kWhoWidth = 79;
constexpr std::string_view kWhoHeader =
    "  Callsign Type      Started           Name             Link            NodePort";

// The type column by stream state; empty for a stream that gets no line.
std::string WhoType(int state) {
  switch (state) {
    case 7: return "USER";
    case 27:
    case 35:
    case 117:
    case 119: return "NODE QZC";
    case 28:
    case 118: return "NODE DXS";
    case 29: return "NODE ARC";
    case 80: return "SKIMMER";
    case 81: return "RBN";
    case 82: return "RBN FT8";
    default: return state > 9 ? std::to_string(state) : std::string();
  }
}

// Writes text from column `column` (counted from 1), cut to width.
void Put(std::string& line, std::size_t column, std::size_t width, std::string_view text) {
  const std::string_view shown = text.substr(0, width);
  line.replace(column - 1, shown.size(), shown);
}

}  // namespace

void Link::UserWho(bool buildOnly) {
  int stage = 10;
  core::TrapVoid(
      node_.core.errors, "UserWho",
      [&] {
        stage = 20;
        const std::string blank(kWhoWidth, ' ');
        const int first = std::max(FirstStream, 0);
        WhoLines.assign(static_cast<std::size_t>(std::max(MaxStream() - first + 2, 1)), std::string());
        WhoLines[0] = blank;
        std::size_t count = 0;
        stage = 30;
        const int top = std::min(HighestStreamLabel, MaxStream());
        // Addresses are personal data: the sysop's Users tab and a sysop's WHO show them,
        // anyone else gets the column blank.
        const int asking = CurrentStream;
        const bool showAddress =
            buildOnly || (asking >= 0 && asking <= MaxStream() && StreamTable[static_cast<std::size_t>(asking)].SysopLevel != 0);
        for (int s = first; s <= top; ++s) {
          const Stream& row = StreamTable[static_cast<std::size_t>(s)];
          const std::string type = WhoType(row.StreamState);
          if (type.empty()) continue;
          std::string& line = WhoLines[count];
          line = blank;
          Put(line, 1, 10, row.Callsign);
          Put(line, 12, 9, type);
          Put(line, 22, 17, row.StartTime);
          Put(line, 40, 16, core::ControlsToBlanks(row.Name));  // a name may come from a peer's PC41
          const bool feed = row.StreamState >= 80 && row.StreamState <= 82;
          Put(line, 57, 15, feed || !showAddress ? std::string_view(" ") : std::string_view(row.Address));
          Put(line, 73, 3, std::to_string(row.PortIndex));
          if (buildOnly) {
            std::string number = std::to_string(s);
            if (number.size() < 4) number.insert(0, 4 - number.size(), ' ');
            Put(line, 76, 4, number);
          }
          ++count;
          if (count < WhoLines.size()) WhoLines[count] = blank;
        }
        stage = 40;
        if (count > 1) {
          WhoLines.resize(count);
          std::sort(WhoLines.begin(), WhoLines.end());
        }
        stage = 50;
        if (buildOnly) return;
        stage = 60;
        SendToStream(std::string(kWhoHeader) + "\r\n");
        for (std::size_t i = 0; i < count; ++i) SendToStream(WhoLines[i] + "\r\n");
        UserPrompt();
      },
      [&](const std::exception& e) { return core::Describe(e) + " " + std::to_string(stage); });
}

}  // namespace qz::link
