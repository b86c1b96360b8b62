// PC92 K and PC93 reception. Of the PC92 records only the K keep-alive is taken in. A
// sentence the time table finds new is delivered here (announcements, WX and talk through
// the bulletins' handlers), counted and relayed once to the other PC9x links with its hop
// count lowered; one it finds old goes nowhere.
//
// The relay sends the fields as they were received: the delivery handlers read RxSplit
// and may use it for work of their own, so the sentence is copied before it is handed on.
#include <string>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/nodes.h"

namespace qz::nodes {

namespace {

constexpr std::size_t kPc93Fields = 9;
constexpr std::size_t kHopIndex = 7;

}  // namespace

bool Nodes::ProcessPC9x(int pcNumber, std::string_view line) {
  bool result = false;
  core::TrapVoid(
      node_.core.errors, "ProcessPC9x",
      [&] {
        if (pcNumber == 92) NoteRemoteUsers(line);
        if (RxSplit.size() < 4) return;
        if (pcNumber == 92) NotePeerPc92();
        if (pcNumber == 92 && RxSplit[3] != "K") return;
        result = ProcessPC9xTimes(line);
        if (result) ProcessPC93();
      },
      [&](const std::exception& e) {
        return "PC" + std::to_string(pcNumber) + " from " + node_.link.Row(node_.link.CurrentStream).Callsign + " " +
               core::Describe(e);
      });
  return result;
}

void Nodes::NoteRemoteUsers(std::string_view line) {
  core::IgnoreFaults([&] {
    // PC92^<origin>^<stamp>^<type>^<parent entry>^<entries>...^H<hops>^; an entry is a flag
    // digit (4 set for a node), the call, and optionally ":" and more. A long record reaches
    // here with only a short split in RxSplit, so the line itself is read.
    const std::vector<std::string_view> f = core::SplitViews(line, '^');
    if (f.size() < 7 || (f[3] != "A" && f[3] != "C" && f[3] != "D")) return;
    const auto callOf = [](std::string_view entry) { return entry.substr(1, entry.find(':') - 1); };
    const auto isNode = [](std::string_view entry) { return entry.empty() || ((entry[0] - '0') & 4) != 0; };
    const std::string_view parent = f[4].size() > 1 ? callOf(f[4]) : f[1];
    if (parent.empty() || parent == node_.settings.ClusterCall) return;
    core::SortedLists& lists = node_.core.lists;
    for (std::size_t i = 5; i + 2 < f.size(); ++i) {
      const std::string_view entry = f[i];
      if (entry.size() < 2 || entry[0] < '0' || entry[0] > '9') continue;
      if (f[3] == "D" && isNode(entry)) {
        // A lost link: the users seen at that node are gone with it.
        const std::string gone = " " + std::string(callOf(entry));
        for (int k = std::min(FullUserListCount, static_cast<int>(FullUserList.size()) - 1); k >= 1; --k) {
          const std::string held = FullUserList[static_cast<std::size_t>(k)];
          if (held.ends_with(gone)) RemoveSingleItemNew(FullUserList, held, false, FullUserListCount);
        }
        FullUserListChanged = true;
        continue;
      }
      if (isNode(entry)) continue;
      const std::string item = std::string(callOf(entry)) + " " + std::string(parent);
      if (f[3] == "D") {
        RemoveSingleItemNew(FullUserList, item, false, FullUserListCount);
      } else {
        lists.Findmatch(FullUserList, item, false, false, false, FullUserListCount);
        if (lists.Found) continue;
        core::ArrayInsertItem(FullUserList, item, lists.Position, FullUserListCount);
      }
      FullUserListChanged = true;
    }
  });
}

bool Nodes::ProcessPC93() {
  bool result = false;
  core::TrapVoid(
      node_.core.errors, "ProcessPC93",
      [&] {
        if (RxSplit.size() != kPc93Fields) return;
        core::StringArray fields = RxSplit;  // the sentence as received, for the relay
        const int h = static_cast<int>(core::Val(std::string_view(fields[kHopIndex]).substr(1)));
        // Any count is a new low here, and shows as one.
        if (h < LowestHopSeen) {
          LowestHopSeen = h;
          node_.ui.lblSpotData[55].Caption = std::to_string(h);
        }

        const std::string& to = fields[3];
        if (to == "*" || to == "WX") {
          if (!node_.bulletins.ProcessPC12(true)) return;
          ++(to == "*" ? Pc93AnnCount : Pc93WxCount);
          result = true;
        } else if (std::string call = to; to != "K" && node_.link.ValidCall(call, false)) {
          for (std::size_t i = 1; i <= 6; ++i) {
            if (!node_.users.lists.BadWordCheck(fields[i], "PC93")) continue;
            node_.users.lists.LogRejected("Bad Word PC93 ", core::FastJoin(fields, "^", -1), 0, "");
            return;
          }
          ++Pc93TalkCount;
          // Handed to a user of this node, the talk has arrived and goes no further.
          if (node_.bulletins.ProcessPC10(core::FastJoin(fields, "^", -1), true)) return;
          result = true;
        } else {
          // A chat channel, and the K records, which are relayed the same way.
          ++Pc93ChatCount;
        }

        if (!HopsOk(fields[kHopIndex])) return;
        std::string relay = core::FastJoin(fields, "^", -1);
        relay.append("\r\n");
        OutputToMostNodes(relay, true, "");
        node_.ui.TriggerUserListUpdate();
      },
      [&](const std::exception& e) { return core::Describe(e); });
  return result;
}

}  // namespace qz::nodes
