// The small node-management sentences (PC16, PC24, PC34, PC35, PC39) and link loss. A lost
// node link leaves the network tables and the PC9x links hear of it once by a PC92 D
// record; a feed, a "SUM" link or a link that never finished its set-up is tidied away
// without one, since to the network it never was a node.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/node.h"
#include "commands/tables.h"
#include "core/numbers.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"
#include "ui/form.h"

namespace qz::nodes {

bool IsEstablishedNodeLink(const link::Stream& row) {
  const int s = row.StreamState;
  const bool nodeState = s >= 17 && s != 80 && s != 81 && s != 82 && s != 99;
  return nodeState && row.LinkKind == 3 && row.FeedMark != 2;
}

namespace {

constexpr std::string_view kLostReason = "Link lost";

// Whether the network knows of the link, and is to hear of its loss: an old-style node is
// known to it only once this node has told of it.
bool NetworkKnowsOf(const link::Stream& row) {
  return IsEstablishedNodeLink(row) && (!OldStylePeer(row) || (row.NodeInitFlags & kAnnouncedOldStyle) != 0);
}

// The entry of the link's node as the network was told of it: an old-style node (7) or a
// PC92 node (5). Its loss names it the same way.
std::string StatedAs(const link::Stream& row) { return (OldStylePeer(row) ? "7" : "5") + row.Callsign; }

}  // namespace

bool Nodes::ProcessPC16() {
  const link::Stream& row = node_.link.Row(node_.link.CurrentStream);
  if (RxSplit.size() > 1 && core::StrEqual(RxSplit[1], row.Callsign)) return false;
  // The intake took the node it names as linked to the link's node, on this connection's word.
  if (RxSplit.size() > 1 && !RxSplit[1].empty() && !row.Callsign.empty() &&
      RxSplit[1] != node_.settings.ClusterCall) {
    NamedOverConnection[row.ConnId].insert(RxSplit[1]);
  }
  node_.ui.OkToUpdateMainDisplay();
  return false;
}

void Nodes::ForgetWhatConnectionTold(std::string_view via, int connId) {
  core::TrapVoid(
      node_.core.errors, "ForgetWhatConnectionTold",
      [&] {
        if (via.empty()) return;
        if (const auto named = NamedOverConnection.find(connId); named != NamedOverConnection.end()) {
          for (const std::string& call : named->second) Network.NamedWhole(via, call, {});
          NamedOverConnection.erase(named);
        }
        const link::Link& link = node_.link;
        for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
          const link::Stream& other = link.StreamTable[static_cast<std::size_t>(s)];
          if (other.ConnId != connId && other.StreamState > 10 && other.LinkKind != 0 && other.Callsign == via) return;
        }
        std::vector<std::string> heard;
        for (const auto& [call, road] : Network.Ways()) {
          if (call != via && Network.HeardOver(call, via)) heard.push_back(call);
        }
        for (const std::string& call : heard) Network.Unheard(call, via);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Nodes::ProcessPC24() { return false; }

bool Nodes::ProcessPC34(std::string_view line) {
  (void)line;
  return core::Trap(
      node_.core.errors, "ProcessPC34", false,
      [&] {
        const link::Stream& row = node_.link.Row(node_.link.CurrentStream);
        if (RxSplit.size() != 5) {
          node_.core.errors.ErrorHandler("ProcessPC34", "from " + row.Callsign + " " +
                                                            std::to_string(RxSplit.size()) + " fields");
          return false;
        }
        const std::string& command = RxSplit[3];
        const std::size_t slash = command.find('/');
        const std::string_view word = std::string_view(command).substr(0, slash);
        const std::string_view rest =
            slash == std::string::npos ? std::string_view() : std::string_view(command).substr(slash + 1);
        if (!commands::CmdMatch("FORWARD", 2, word)) return false;
        core::StringArray words;
        core::SplitToArray(rest, words, " ");
        if (words.empty() || !commands::CmdMatch("OPERNAM", 4, words[0])) return false;
        node_.users.ForwardOpernam(words.size() > 1 ? words[1] : std::string());
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Nodes::ProcessPC35(std::string_view line) {
  (void)line;
  return core::Trap(
      node_.core.errors, "ProcessPC35", false,
      [&] {
        if (RxSplit.size() != 5) {
          node_.core.errors.ErrorHandler("ProcessPC35", "from " + node_.link.Row(node_.link.CurrentStream).Callsign +
                                                            " " + std::to_string(RxSplit.size()) + " fields");
          return false;
        }
        node_.ui.ForceMonitorLine = true;
        node_.ui.DisplayText(RxSplit[3] + "\r\n");
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Nodes::ProcessPC39(std::string_view line) {
  (void)line;
  return core::Trap(
      node_.core.errors, "ProcessPC39", false, [&] { return NodeDisconnect(false, ""); },
      [&](const std::exception& e) {
        return "from " + node_.link.Row(node_.link.CurrentStream).Callsign + " " + core::Describe(e);
      });
}

bool Nodes::NodeDisconnect(bool flag, std::string_view text) {
  (void)flag, (void)text;  // every caller means the current stream
  int step = 0;
  return core::Trap(
      node_.core.errors, "NodeDisconnect", false,
      [&] {
        link::Link& link = node_.link;
        const int s = link.CurrentStream;
        const link::Stream& row = link.Row(s);
        CloseLinkLogBudget(s);
        ui::MainWindow& ui = node_.ui;
        if (s == ui.MonitoredStream) {
          ui.MonitoredStream = 1;
          if (ui::Control* box = ui.frmCluster.Find("Text2"); box != nullptr && box->BackColor == ui::ColorCyan) {
            box->BackColor = ui::ColorYellow;
          }
        }
        const std::string c = row.Callsign;
        if (c.empty()) return false;
        step = 3;
        if (c.back() == '#') {
          core::StringArray& skimmers = link.LocalSkimmerList;
          if (skimmers.empty()) skimmers.emplace_back();
          skimmers[0] = " Local Skimmer List";
          RemoveSingleItem(skimmers, c, false);
          return true;
        }

        // The nodes behind an old-style link that this node stated to the PC9x links.
        std::vector<std::string> behind;
        if (OldStylePeer(row) && (row.NodeInitFlags & kAnnouncedOldStyle)) {
          for (const auto& [call, road] : Network.Ways()) {
            if (road.link == c && call != c) behind.push_back(call);
          }
        }
        // What the connection alone told of the network goes with it; the nodes this link
        // was the last road to go, with their users; those another road still leads to stay.
        ForgetWhatConnectionTold(c, row.ConnId);
        EndingStream = s;
        struct Ended {
          int& stream;
          ~Ended() { stream = -1; }
        } ended{EndingStream};
        SettleNetwork(node_);
        step = 41;
        if (!link.ConnectedNodeListSorted) ReSortUsersByNode();
        if (DepNodeList.empty() || DepNodeList[0].empty()) return true;
        step = 43;
        int count = -1;
        UpdateArrayOld(UserByNode, c, true, count);
        UserByNodeChanged = true;
        UpdateTab1();
        step = 44;
        bool listed = false;
        for (std::string& record : DepNodeList) {
          core::StringArray w;
          core::SplitToArray(record, w, " ");
          if (w.size() > 2 && static_cast<int>(core::Val(w[2])) == s) {
            record.clear();
            listed = true;
          }
        }
        step = 45;
        // Only a node the network knew of is reported gone, and only once: a PC39 and the
        // close that follows it find the link listed the first time only.
        if (listed && NetworkKnowsOf(row)) {
          OutputToMostNodesY(makePC92("D", node_.settings.ClusterCall, StatedAs(row)));
          std::erase_if(behind, [&](const std::string& call) { return Network.Ways().contains(call); });
          if (!behind.empty()) WithdrawNodesBehind(node_, behind);
        }
        step = 47;
        RemoveSingleItem(NodeVersionList, c, true);
        step = 48;
        ReSortUsersByUser();
        return true;
      },
      [&](const std::exception& e) { return core::Describe(e) + " where = " + std::to_string(step); });
}

void Nodes::LinkEndedWhileAway(const link::Stream& gone) {
  core::TrapVoid(
      node_.core.errors, "LinkEndedWhileAway",
      [&] {
        const std::string& c = gone.Callsign;
        const std::string& own = node_.settings.ClusterCall;
        link::Link& link = node_.link;
        // The nodes this node stated behind an old-style link: the restart took none of them
        // back, and the file of what the links told names them still.
        std::vector<std::string> behind;
        if (OldStylePeer(gone) && (gone.NodeInitFlags & kAnnouncedOldStyle)) {
          behind = KeptRemoteUsers.NodesFoundBehind(c, gone.ConnId);
        }
        if (NetworkKnowsOf(gone)) {
          link::StreamGuard guard(node_);
          link.CurrentStream = 0;  // no link is the one it came from
          OutputToMostNodesY(makePC92("D", own, StatedAs(gone)));
          // The old-style links read no PC92: a PC21 withdraws the node.
          const std::string pc21 = "PC21^" + c + "^" + std::string(kLostReason) + "^H99^\r\n";
          for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
            const link::Stream& row = link.StreamTable[static_cast<std::size_t>(s)];
            if (!IsEstablishedNodeLink(row) || !OldStylePeer(row)) continue;
            link.CurrentStream = s;
            link.SendToStream(pc21);
          }
        }
        // Whatever the tables still hold of it goes with its last road.
        ForgetWhatConnectionTold(c, gone.ConnId);
        SettleNetwork(node_);
        std::erase_if(behind, [&](const std::string& call) { return Network.Ways().contains(call); });
        if (behind.empty()) return;
        link::StreamGuard guard(node_);
        link.CurrentStream = 0;
        WithdrawNodesBehind(node_, behind);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

}  // namespace qz::nodes
