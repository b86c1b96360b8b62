// Link set-up: the reactions of one stream to the handshake events (the front end's "AA03"
// record of a node's log-in, the peer's PC18, PC20 and PC22), the PC9x marking of an
// established link, and the PC19/PC21 handling with its loop detector. The progress of a
// link is kept in its NodeInitFlags bits; each sentence goes out once however often the
// peer repeats itself.
#include <algorithm>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/node.h"
#include "core/reporter.h"
#include "core/text.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

namespace {

using link::IsFeedState;

constexpr double kLoopWindowSeconds = 10;

// What a link set up again after a restart keeps of how far its exchange had come.
constexpr int kExchangeFlags = kOwnPc18Sent | kOwnKSent | kPc20Sent | kPc18ByInitNode | kPc22Sent | kPc22Received |
                               kOldStyleLink | kSpiderAskedAgain | kPeerSentPc92 | kPc20Left | kPc22Left | kOwnPc19Sent;

// A link to a node of this system's own kind: such a peer sends no PC19 or PC20 of its own,
// so a ping is what settles the link.
bool IsOwnKind(int state) { return state == 17 || state == 25 || state == 119; }

core::StringArray Split(std::string_view line) {
  core::StringArray f;
  core::SplitToArray(line, f, "^");
  return f;
}

}  // namespace

bool ReadsPc9x(const link::Stream& row) {
  return (row.NodeInitFlags & kPeerSentPc92) != 0 && (row.NodeInitFlags & kOldStyleLink) == 0;
}

bool WaitsToSettle(const link::Stream& row) {
  return (row.NodeInitFlags & (kTakenBack | kSetUpAgain)) && row.LinkKind != 3;
}

bool OldStylePeer(const link::Stream& row) {
  if (row.NodeInitFlags & kPeerSentPc92) return false;
  return (row.NodeInitFlags & kOldStyleLink) != 0 || row.StreamState == 19 || row.StreamState == 29;
}

bool OldStyleNodeLink(const link::Stream& row) { return OldStylePeer(row) && !Nodes::SpiderLink(row); }

std::string Nodes::OwnPc18(bool withPc9x) {
  return std::string("PC18^QZ Cluster Version: ") + app::VersionNumber +
         (withPc9x ? " Build: 0.001 pc9x^" : " Build: 0.001^") + app::VersionNumber + "^\r\n";
}

std::string Nodes::PingSentence(std::string_view peer) const {
  return "PC51^" + std::string(peer) + "^" + node_.settings.ClusterCall + "^1^\r\n";
}

void Nodes::MarkStreamPinged() {
  link::Stream& row = node_.link.Row(node_.link.CurrentStream);
  if (MarkPc9xLink(row)) TellOfPc9xLink(row);
}

bool Nodes::MarkPc9xLink(link::Stream& row) {
  if ((row.NodeInitFlags & (kPc9xLink | kOldStyleLink | kSpiderAskedAgain)) || row.LinkKind != 3 ||
      !node_.ui.Pc9xEnabled) {
    return false;
  }
  // A DXSpider that dialled in is established by its own PC19, but which style it speaks
  // shows only once its PC20 has been answered. (A link taken back from the front end has
  // no handshake: its first ping settles it.)
  if (SpiderDialledIn(row) && !(row.NodeInitFlags & (kPc22Sent | kFirstPingHandled))) return false;
  row.NodeInitFlags |= kPc9xLink;
  if (&node_.link.Row(node_.link.CurrentStream) == &row) TellSettledLinkOfUsers(node_.link.CurrentStream);
  const int was = row.StreamState;
  switch (was) {
    case 17:
    case 27:
    case 35: row.StreamState = 117; break;
    case 18:
    case 28: row.StreamState = 118; break;
    default: break;
  }
  // Settled, the link counts among the nodes: counted again, as the count made at the
  // handshake's last step may have run before a slow peer's answer came.
  if (row.StreamState != was) node_.scheduler.Timer1[11].Restart();
  return true;
}

void Nodes::TellOfPc9xLink(const link::Stream& row) {
  // A node of the old style reads no PC92: it is told of nothing in it.
  if (OldStylePeer(row)) return;
  SendNodesBehind(node_);
  AnnounceNewLink(node_);
}

void Nodes::InitNode(bool skipParse, std::string_view line) {
  link::Link& link = node_.link;
  core::TrapVoid(
      node_.core.errors, "InitNode",
      [&] {
        link::Stream& row = link.Row(link.CurrentStream);
        // A feed is no node: its log-in is all it needs, and no handshake sentence goes to it.
        if (row.StreamState < 10 || IsFeedState(row.StreamState)) return;
        MarkStreamPinged();
        const bool pc18 = line.find("PC18") != std::string_view::npos;
        if (pc18 && !(row.NodeInitFlags & kPc18ByInitNode)) {
          // A connector sends no PC18 of its own: the peer drops it.
          if (!DialledSpider(row)) link.SendAdd(OwnPc18(true));
          row.NodeInitFlags |= kPc18ByInitNode | kOwnPc18Sent;
        } else if (!pc18 && line != "PC20^" && line != "PC22^") {
          node_.ui.DisplayText(std::string(line) + "\r\n");
        }

        if (skipParse) {
          if (line == "PC20^") {
            // A peer of the old style asks for this node's configuration in that style.
            if (!(row.NodeInitFlags & kPc22Sent) && OldStyleNodeLink(row)) SendOldStyleConfiguration(row);
            link.SendAdd(PingSentence(row.Callsign));
            if (!(row.NodeInitFlags & kPc22Sent)) {
              if (row.StreamState != 18) link.SendAdd("PC20^\r\n");
              // A DXSpider that dialled in waits for this node's configuration.
              if (SpiderDialledIn(row)) AnswerSpiderPc20(row);
              row.NodeInitFlags |= kPc22Sent;
            } else if ((row.NodeInitFlags & kPc9xLink) && IsOwnKindNode(node_, row.Callsign)) {
              // A peer of this kind that restarted asks again for what it has forgotten.
              link.SendAdd(OwnKRecord());
              if (const std::string users = OwnUsersFor(link.CurrentStream); !users.empty()) link.SendAdd(users);
              SendNodesBehind(node_);
            }
          } else if (line == "PC22^") {
            // Before what it brings is queued: the answer is to what left before it.
            LinksKept.Answered(link.CurrentStream, true);
            row.NodeInitFlags |= kPc22Received;
            if (row.NodeInitFlags & kSpiderAskedAgain) SettleSpiderLink(row);
            if (!(row.NodeInitFlags & kPc20Sent)) {
              if (OldStyleNodeLink(row)) SendOldStyleConfiguration(row);
              link.SendAdd("PC22^\r\n");
              link.SendAdd(PingSentence(row.Callsign));
              row.NodeInitFlags |= kPc20Sent;
            }
          }
          return;
        }

        const core::StringArray f = Split(line);
        const std::string& first = f.empty() ? std::string() : f[0];
        if (first == "PC18") {
          if (DialledSpider(row) && !(row.NodeInitFlags & kPc20Sent)) {
            AnswerSpiderPc18(row, line.find("pc9x") != std::string_view::npos);
            return;
          }
          if (row.PortIndex == 0 && OldStyleNodeLink(row) && !(row.NodeInitFlags & kPc20Sent)) {
            // The connector's part, as the acceptor of the old style waits for it: the
            // configuration and PC20; its own configuration and PC22 answer them.
            SendOldStyleConfiguration(row);
            link.SendAdd("PC20^\r\n");
            row.NodeInitFlags |= kPc20Sent;
            return;
          }
          if (row.StreamState == 27 && !(row.NodeInitFlags & kPc20Sent)) {
            link.SendAdd("PC20^\r\n");
            row.NodeInitFlags |= kPc20Sent;
          }
          return;
        }
        if (first == "AA03") {
          if (!(row.NodeInitFlags & (kOwnPc18Sent | kPc18ByInitNode))) {
            row.NodeInitFlags |= kOwnPc18Sent | kPc18ByInitNode;
            row.LinkKind = 1;
            if (!DialledSpider(row)) link.SendAdd(OwnPc18(true));
          }
        } else {
          const std::string upper = core::UpperAscii(line);
          if (upper.find("LOGIN:") != std::string::npos || upper.find("CALL:") != std::string::npos) {
            if ((row.NodeInitFlags & kFirstPingHandled) && (row.NodeInitFlags & kPc20Sent)) {
              link.SendAdd("PC20^\r\n");
            }
            return;
          }
          if (line.find("*** Connected ") == std::string_view::npos) return;
        }

        // The announcement: the greeting names the peer's software, then the own K record.
        // A DXSpider this node dialled hears nothing before its own PC18.
        if ((row.NodeInitFlags & kFirstPingHandled) || DialledSpider(row)) return;
        if (line.find("QZ Cluster") != std::string_view::npos) {
          row.StreamState = 119;
        } else if (line.find("DXSpider") != std::string_view::npos && row.StreamState < 100) {
          if (row.StreamState == 25) {
            ui::Label& tick = node_.ui.lblTick[10];
            tick.Visible = true;
            tick.Caption = row.Callsign + " DXS";
            tick.ToolTipText = "Wrong entry in \"Nodes\"";
          }
          row.StreamState = 118;
        }
        if (!(row.NodeInitFlags & kOwnKSent)) {
          QueueOwnKRecord(row);
          row.NodeInitFlags |= kOwnKSent;
          if (IsOwnKind(row.StreamState)) link.SendAdd(PingSentence(row.Callsign));
        }
        node_.scheduler.Timer1[11].Restart();
      },
      [&](const std::exception& e) {
        return "stream " + std::to_string(link.CurrentStream) + " " + core::Describe(e);
      });
}

void Nodes::SetUpAgain(int keptFlags) {
  link::Link& link = node_.link;
  core::TrapVoid(
      node_.core.errors, "SetUpAgain",
      [&] {
        link::Stream& row = link.Row(link.CurrentStream);
        // The users a DXSpider's opening PC16 named on this connection are still stated on
        // its behalf: that PC16 went with the process that died, and comes no more.
        row.NodeInitFlags = kOwnPc18Sent | kSetUpAgain | (keptFlags & kUsersByPc16);
        row.LinkKind = 1;
        if (SpiderLink(row) && (keptFlags & (kPc20Left | kPc22Left))) {
          // The process that died got its PC20 or PC22 out: the peer has the whole of this
          // node's side of the exchange, and one more of either would start its set-up over
          // in the old style. Its answer, held by the front end or still to come, ends the
          // exchange as it would have.
          row.NodeInitFlags |= keptFlags & kExchangeFlags;
        } else if (SpiderDialledIn(row) && (keptFlags & kPc22Sent) && (keptFlags & kPeerSentPc92)) {
          // A DXSpider of PC92 that dialled in had its PC20 answered, but the answer never
          // left the process that died: it is given again.
          row.NodeInitFlags |= kPc18ByInitNode | kPeerSentPc92;
          AnswerSpiderPc20(row);
          row.NodeInitFlags |= kPc22Sent;
          return;
        } else if (DialledSpider(row)) {
          // The peer spoke first, and the process that died had its PC18: the answer may
          // not have left that process. The form it was given tells which form the PC18 asked.
          if (!(keptFlags & kPc20Sent)) {
            // No answer was made: the PC18 is held by the front end, still to come, or gone
            // with the process that died, unread; the peer sends it once only. A PC18 that
            // comes is answered as at any set-up; for one that does not, the wait answers.
            spiderPc18Wait_.Restart();
            return;
          }
          AnswerSpiderPc18(row, !(keptFlags & kOldStyleLink));
        } else if (SpiderDialledIn(row) && (keptFlags & kSpiderAskedAgain)) {
          // A DXSpider that dialled in has this node's PC18 and was asked again with the
          // PC92 configuration and PC20, which it answers with its configuration and PC22; a
          // PC22 of this node after that would turn it back to the old style. The answer to
          // its PC20 may not have left the process that died: it is given again, and the
          // peer's PC22 settles the link as it would have.
          row.NodeInitFlags |= kPc18ByInitNode | kPc22Sent;
          AnswerSpiderPc20(row);
        } else {
          // As at the log-in: the PC18, then the K record (and a ping, to a node of this kind).
          link.SendAdd(OwnPc18(false));
          InitNode(false, "AA03^" + std::to_string(link.CurrentStream) + "^" + row.Callsign + "\r\n");
          if (IsOwnKind(row.StreamState)) return;
        }
        // Its answer tells that the set-up reached the peer, and settles the link.
        link.SendAdd(PingSentence(row.Callsign));
      },
      [&](const std::exception& e) {
        return "stream " + std::to_string(link.CurrentStream) + " " + core::Describe(e);
      });
}

void Nodes::AnswerLostSpiderPc18s() {
  spiderPc18Wait_.Enabled(false);
  link::Link& link = node_.link;
  link::StreamGuard guard(node_);
  for (int s = std::max(link.FirstStream, 1); s <= link.MaxStream(); ++s) {
    link::Stream& row = link.Row(s);
    if (!DialledSpider(row) || (row.NodeInitFlags & (kPc20Sent | kPc18ByInitNode)) ||
        !(row.NodeInitFlags & kSetUpAgain)) {
      continue;
    }
    core::TrapVoid(
        node_.core.errors, "AnswerLostSpiderPc18s",
        [&] {
          link.CurrentStream = s;
          // Which form the PC18 asked went with it. A DXSpider takes the PC92 form from a
          // node it expected in the old style, and turns to PC92 with it; one of PC92 would
          // take no old-style form.
          row.NodeInitFlags |= kPc18ByInitNode;
          AnswerSpiderPc18(row, true);
          link.SendAdd(PingSentence(row.Callsign));
        },
        [&](const std::exception& e) { return "stream " + std::to_string(s) + " " + core::Describe(e); });
  }
}

void Nodes::NoteSetUpLeft(int stream, std::string_view record) {
  core::IgnoreFaults([&] {
    link::Stream& row = node_.link.Row(stream);
    // Only a DXSpider restarts its set-up on a second PC20 or PC22, and only in its set-up:
    // a settled link's traffic is not searched.
    if ((row.NodeInitFlags & kPc9xLink) || (row.NodeInitFlags & kPc20Left && row.NodeInitFlags & kPc22Left)) return;
    if (row.StreamState <= 16 || IsFeedState(row.StreamState)) return;
    if (!SpiderLink(row) && !IsSpiderNode(node_, row.Callsign)) return;
    // "0<sep><stream><sep><text><sep><connection id>", more such joined behind it.
    const std::string tail = std::string(1, link::kFieldSep) + std::to_string(row.ConnId);
    const auto left = [&](std::string_view text) {
      const std::string whole = std::string(1, link::kFieldSep) + std::string(text) + tail;
      for (std::size_t at = record.find(whole); at != std::string_view::npos; at = record.find(whole, at + 1)) {
        const std::size_t end = at + whole.size();
        if (end == record.size() || record[end] == link::kRecordEnd) return true;
      }
      return false;
    };
    int flags = row.NodeInitFlags;
    if (left("PC20^\r\n")) flags |= kPc20Left;
    if (left("PC22^\r\n")) flags |= kPc22Left;
    if (flags == row.NodeInitFlags) return;
    row.NodeInitFlags = flags;
    LinksKept.Note();
  });
}

void Nodes::ProcessPC20(std::string_view line) {
  core::TrapVoid(
      node_.core.errors, "ProcessPC20", [&] { InitNode(true, line); },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::ProcessPC22(std::string_view line) {
  core::TrapVoid(
      node_.core.errors, "ProcessPC22",
      [&] {
        link::Stream& row = node_.link.Row(node_.link.CurrentStream);
        if (row.StreamState < 27) {
          row.StreamState += 10;
          node_.scheduler.Timer1[11].Restart();  // above 25 it counts among the nodes
        }
        InitNode(true, line);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

bool Nodes::LoopingPC19PC21(std::string_view line) {
  return core::Trap(
      node_.core.errors, "LoopingPC19PC21", false,
      [&] {
        if (RxSplit.size() < 5) return false;
        const bool pc19 = RxSplit[0] == "PC19";
        LoopMemory& mine = pc19 ? LastPc19 : LastPc21;
        const LoopMemory& other = pc19 ? LastPc21 : LastPc19;
        const double now = node_.utc.Tsm();
        bool loop = false;
        if (now - mine.time < kLoopWindowSeconds && core::StrEqual(line, mine.line)) {
          mine.repeat = true;
          loop = other.repeat;
        } else {
          mine.repeat = false;
        }
        mine.line = std::string(line);
        mine.time = now;
        if (!loop) return false;
        ++PC1921LoopCount;
        ui::MainWindow& ui = node_.ui;
        if (ui::Control* box = ui.frmCluster.Find("txtPC1921Loops")) {
          box->SetText(std::to_string(PC1921LoopCount));
          if (box->BackColor != 255) box->BackColor = 255;
        }
        return true;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Nodes::ProcessPC19() {
  link::Link& link = node_.link;
  core::TrapVoid(
      node_.core.errors, "ProcessPC19",
      [&] {
        link::Stream& row = link.Row(link.CurrentStream);
        if (row.LinkKind == 3) return;
        if (RxSplit.size() > 2 && core::StrEqual(RxSplit[2], row.Callsign)) {
          row.LinkKind |= 2;
          if (row.StreamState <= 16) SetNodeTypeFromList();
          // A link taken back after a restart settles here when this comes before the
          // answer to its ping, and that answer then finds it settled.
          if (row.LinkKind == 3) node_.spots.SendHeldNodeItems();
          AnnounceOldStyleLink(node_);
        } else {
          node_.ui.OkToUpdateMainDisplay();
        }
      },
      [](const std::exception& e) { return core::Describe(e); });
}

int Nodes::NodeTableRow(std::string_view call) const {
  const app::NodeTableLists& table = node_.settings.NodeTable;
  const std::size_t rows = std::min(table.NodeCall.size(), table.NodeType.size());
  for (std::size_t r = 1; r < rows; ++r) {
    if (table.NodeCall[r] == call) return static_cast<int>(r);
  }
  return 0;
}

void Nodes::SetNodeTypeFromList() {
  link::Stream& row = node_.link.Row(node_.link.CurrentStream);
  const int r = NodeTableRow(row.Callsign);
  if (r == 0) return;
  const std::string& type = node_.settings.NodeTable.NodeType[static_cast<std::size_t>(r)];
  row.StreamState = type == "QZC" ? 25 : type == "DXS" ? 18 : 19;
}

bool Nodes::NodeLoginAllowed(std::string_view call) {
  link::Link& link = node_.link;
  const link::Stream& row = link.Row(link.CurrentStream);
  // Port index 0: a connection the front end dialled for this node, to the address the
  // sysop gave it.
  if (row.PortIndex == 0) return true;
  const app::Settings& settings = node_.settings;
  for (int i = 1; i <= settings.OutgoingCount && i < static_cast<int>(settings.OutgoingConnection.size()); ++i) {
    const app::OutgoingEntry& entry = settings.OutgoingConnection[static_cast<std::size_t>(i)];
    if (entry.Call == call && !entry.Address.empty() && entry.Address == row.Address) return true;
  }
  node_.core.errors.ErrorHandler("NodeLogin", std::string(call) + " on stream " +
                                                  std::to_string(link.CurrentStream) +
                                                  " refused: not from the address listed for it");
  return false;
}

namespace {

std::string_view NodeTypeOf(const Node& node, std::string_view call) {
  const int r = node.nodes.NodeTableRow(call);
  return r == 0 ? std::string_view() : std::string_view(node.settings.NodeTable.NodeType[static_cast<std::size_t>(r)]);
}

}  // namespace

bool IsOwnKindNode(const Node& node, std::string_view call) { return NodeTypeOf(node, call) == "QZC"; }

bool IsSpiderNode(const Node& node, std::string_view call) { return NodeTypeOf(node, call) == "DXS"; }

}  // namespace qz::nodes
