// The user data file read back at log-in: the stored option word, line width, band-mode
// masks, mail number, station information and filters of a callsign, into the current
// stream's row.
#include <algorithm>
#include <cmath>
#include <string>

#include "app/node.h"
#include "core/numbers.h"
#include "core/sorting.h"
#include "filters/filter_table.h"
#include "geo/position.h"
#include "users/users.h"

namespace qz::users {

namespace {

constexpr std::uint32_t kNewUserFlags = 254;
constexpr int kDefaultWidth = 75;
constexpr int kOldClientWidth = 40;  // stored by old clients; read as the default
constexpr std::string_view kEmptyDxbm = "1040382980/15880";

// Whole-number fields of the file: a field that is no number reads as 0.
std::int64_t Number(std::string_view text) {
  double v = 0;
  core::IgnoreFaults([&] { v = core::Val(text); });
  if (!std::isfinite(v) || std::fabs(v) > 9e15) return 0;
  return static_cast<std::int64_t>(v);
}

// A stored list that is not in ascending order (written by hand or by an old version) is
// put in order, without repeats, so that the bisection of the list test can find its values.
std::string OrderedList(const std::string& value, core::Reporter& log) {
  core::StringArray items;
  core::SplitToArray(value, items, ",");
  if (items.size() <= 3) return value;
  const std::size_t values = items.size() - 2;
  std::string previous;
  std::size_t i = 0;
  for (; i < values; ++i) {
    if (!(items[i] > previous)) break;
    previous = items[i];
  }
  if (i == values) return value;
  core::StringArray sorted(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(values));
  core::Shellsort3(sorted, log);
  std::string out;
  std::string last;
  bool first = true;
  for (std::string item : sorted) {
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (item.empty() || (!first && item == last)) continue;
    out += item + ",";
    last = item;
    first = false;
  }
  return out + items[values] + "," + items[values + 1];
}

// The node table's types and what each makes of a stream: its state, whether it is a feed
// (left out of the fan-out), and whether the stream starts its handshake afresh.
struct NodeKind {
  std::string_view type;
  int state;
  bool feed;       // FeedMark 2
  bool rowWidth;   // the width field holds the table row (the feed caches' index)
  bool orange;     // the stream's label: orange for the spot feeds, cyan for the rest
};
constexpr NodeKind kNodeKinds[] = {
    {"QZC", 17, false, false, false}, {"DXS", 18, false, false, false}, {"ARC", 19, false, false, false},
    {"SUM", 99, true, false, false},  {"SKM", 80, true, true, true},    {"RBN", 81, true, true, true},
    {"FT8", 82, true, true, true},
};

}  // namespace

void Users::NodeTypeStep(std::string_view call) {
  link::Link& link = node_.link;
  const int stream = link.CurrentStream;
  if (stream == 0) return;  // the console is never a link
  const int r = node_.nodes.NodeTableRow(call);
  if (r == 0) return;
  link::Stream& s = link.Row(stream);
  if (!node_.nodes.NodeLoginAllowed(call)) {
    s.StreamState = 9;
    return;
  }
  const std::string& type = node_.settings.NodeTable.NodeType[static_cast<std::size_t>(r)];
  bool orange = false;
  for (const NodeKind& kind : kNodeKinds) {
    if (kind.type != type) continue;
    s.StreamState = kind.state;
    if (kind.state == 81) node_.feeds.RbnSlot[0] = stream;
    if (kind.feed) s.FeedMark = 2;
    if (kind.rowWidth) s.Width = r;
    if (kind.state == 80) {
      s.NodeInitFlags = 0;
      s.LinkKind = 0;
    }
    orange = kind.orange;
    break;
  }
  std::vector<ui::Label>& labels = node_.ui.lblcalls;
  if (static_cast<std::size_t>(stream) < labels.size()) {
    labels[static_cast<std::size_t>(stream)].BackColor = orange ? link::kOrange : link::kCyan;
  }
}

void Users::GetUserData(std::string_view call) {
  core::TrapVoid(
      node_.core.errors, "GetUserData",
      [&] {
        link::Stream& s = node_.link.Row(node_.link.CurrentStream);
        if (node_.link.CurrentStream == node_.link.HighestStreamLabel) {
          node_.ui.lblSpotData[65].ToolTipText = std::string(call);
        }
        NodeTypeStep(call);
        if (s.StreamState == 9) return;
        const std::string base = filters::UserFileBaseName(call);
        int slot = 0;
        if (const std::size_t dash = call.find('-'); dash != std::string_view::npos) {
          const std::int64_t ssid = Number(call.substr(dash + 1));
          if (ssid >= 16) slot = static_cast<int>(std::min<std::int64_t>(ssid, 1000000));
        }
        filters::Filters::ResetStreamFilters(s);
        if (s.StreamState > 16) return;

        s.UserFlags = kNewUserFlags;
        s.BaseCall = core::RemoveSsid(call);
        const std::filesystem::path path = node_.filters.UserDataPath(call, false);
        std::string text = std::filesystem::exists(path)
                               ? node_.core.files.GetBinaryData(path)
                               : remoteFiles.Read(node_.filters.UserDataPath(call, true), node_.core.files);
        if (text.empty()) {
          s.Name = "Unknown Name";
          return;
        }
        // Files of an older layout have every line in double quotes.
        std::erase(text, '"');

        bool dxbmSeen = false;
        core::StringArray f;
        int number = 0;
        for (const std::string_view lineView : filters::UserDataLines(text)) {
          ++number;
          const std::string line(lineView);
          core::SplitToArray(line, f, "^");
          const std::size_t n = f.size();
          if (n < 2) continue;
          const std::string& key = f[0];
          // A slot or an option word that is no number would be read as 0: the line is
          // skipped, as the settings writer skips it.
          const bool slotted = key == "WIDTH" || key == "SETTINGS" || key == "DXBM" || key == "FILTER";
          if (n > 2 && slotted && (!core::IsReallyNumeric(f[1]) || (key == "SETTINGS" && !core::IsReallyNumeric(f[2])))) {
            node_.core.errors.ErrorHandler("GetUserData", std::string(base) + " line " + std::to_string(number) +
                                                              " of the user file skipped: no number");
            continue;
          }
          if (n == 2) {
            if (key == "MAILNUMBER") s.MailNumber = static_cast<int>(Number(f[1]));
            continue;
          }
          if (n == 4) {
            if (key != "PC41") continue;
            const std::string& value = f[3];
            switch (Number(f[2])) {
              case 1: s.Name = value; break;
              case 2: s.Qth = value; break;
              case 3: {
                std::string upper = value;
                for (char& c : upper)
                  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                if (geo::IsValidLocation(" ^ ^" + upper)) s.Location = upper;
                break;
              }
              case 4: s.HomeNode = value; break;
              case 5: s.Locator = value; break;
              default: break;
            }
            continue;
          }
          const bool ownSlot = Number(f[1]) == slot;
          if (key == "DXBM") dxbmSeen = true;
          if (!ownSlot) continue;
          if (key == "WIDTH") {
            const std::int64_t width = Number(f[2]);
            s.Width = width == kOldClientWidth ? kDefaultWidth : static_cast<int>(width);
          } else if (key == "SETTINGS") {
            s.UserFlags = static_cast<std::uint32_t>(Number(f[2]));
          } else if (key == "DXBM") {
            const std::string value = f[2] == "0/0" ? std::string(kEmptyDxbm) : f[2];
            core::StringArray words;
            core::SplitToArray(value, words, "/");
            if (words.size() != 2) continue;
            s.DxbmMask[0] = static_cast<std::uint32_t>(Number(words[0]));
            s.DxbmMask[1] = static_cast<std::uint32_t>(Number(words[1]));
          } else if (key == "FILTER" && (n == 7 || n == 8)) {
            const int kind = static_cast<int>(Number(f[2]));
            const int band = n == 8 ? static_cast<int>(Number(f[3])) : 0;
            if (kind == filters::kBandTime) {
              node_.filters.SetupUserBandTime(line);
              continue;
            }
            const std::string value = OrderedList(f[n - 1], node_.core.errors);
            if (kind < 1 || kind > filters::kDxz || kind == filters::kDxbm) continue;
            node_.filters.StoreFilterValue(s, kind, band, value);
          }
        }
        if (!dxbmSeen && s.StreamState <= 9) {
          s.DxbmMask = {filters::kDefaultDxbmWord1, filters::kDefaultDxbmWord2};
        }
      },
      [&](const std::exception& e) { return core::Describe(e) + " Callsign = " + std::string(call); });
}

}  // namespace qz::users
