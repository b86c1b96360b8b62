// "AA38": the front end's report of a connection it already holds, above all after the node
// restarted while the front end kept its connections. Logged-in users and node links are
// taken back without a new log-in; every other connection is closed.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/node.h"
#include "core/numbers.h"
#include "link/link.h"
#include "link/record_fields.h"
#include "mail/routing.h"
#include "nodes/node_init_flags.h"
#include "nodes/remote_users.h"
#include "core/text.h"

namespace qz::link {

namespace {

bool IsFeed(int state) { return state == 80 || state == 81 || state == 82; }

std::string OwnPc18() {
  return std::string("PC18^QZ Cluster Version: ") + app::VersionNumber + " Build: 0.001^" +
         app::VersionNumber + "^\r\n";
}

}  // namespace

void Link::ReannounceStream(const core::StringArray& f) {
  ui::MainWindow& ui = node_.ui;
  if (!FrontEndHello2) {
    ++PreHelloReportCount;
    ui.lblSpotData[87].Caption = std::to_string(PreHelloReportCount);
  }
  // The log-ins and links a restart left open wait for their reports a while longer.
  node_.users.AwaitReports();
  node_.nodes.LinksKept.AwaitReports();
  if (f.size() < 6) return;
  const int s = StreamNumber(f[2]);
  if (!StreamWithinLimit(s, "AA38")) return;
  CurrentStream = s;
  if (s > MaxStream()) LoadStreams(FirstStream, s, 38);
  if (s > HighestStreamLabel) LabelStep();
  Row(s);  // a stream the table cannot hold ends the record here
  if (f.size() >= 9) Row(s).ConnId = static_cast<int>(core::BankersRound(core::Val(f[8])));
  const std::string& colour = f[5];
  if (!FrontEndHello) {
    if (colour == "orange" || colour == "white" || colour == "red" || f[1].ends_with("#")) {
      DisconnectQueueAdd(s, Row(s).ConnId);
      return;
    }
  }
  ui::Label& label = ui.lblcalls.at(static_cast<std::size_t>(s));
  if (!colour.empty()) {
    switch (colour[0]) {
      case 'y':
        SetClientSpotFormat(0);
        break;
      case 'g':
        SetClientSpotFormat(-1);
        label.BackColor = ui::ColorGreen;
        break;
      case 'm':
        SetClientSpotFormat(1);
        label.BackColor = kMagenta;
        break;
      default:
        break;
    }
  }
  std::string call = core::UpperAscii(f[1]);
  ui::Control* box = Text2();
  if (box != nullptr && !box->Text().empty() && box->Text() == call) {
    ui.MonitoredStream = s;
    box->BackColor = kCyan;
  }
  if (TrimBlanks(call).empty()) {
    DisconnectQueueAdd(s, Row(s).ConnId);
    return;
  }
  label.Caption = call;
  Row(s).Callsign = call;
  Row(s).StreamState = static_cast<int>(core::BankersRound(core::Val(f[3])));
  Row(s).Address = f[4];

  if (label.BackColor != kCyan) {
    std::string checked = call;
    if (!ValidCall(checked, true)) {
      Row(s).StreamState = 9;
      std::string codes;
      for (const char c : call) {
        codes.append(std::to_string(static_cast<unsigned char>(c))).push_back(' ');
      }
      const int secs = node_.utc.Tsm();
      char hhnn[8];
      std::snprintf(hhnn, sizeof hhnn, "%02d%02d", secs / 3600 % 100, secs / 60 % 60);
      const std::string file =
          node_.core.dates.EnglishDate(0).substr(0, 6) + "-LogCall.dat";
      node_.core.files.AppendToHd(node_.home / "data" / "log" / file,
                                  std::string(hhnn) + "," + f[4] + "," + call + "," + codes +
                                      ",bad  , " + std::to_string(s));
      return;
    }
  }

  label.ToolTipText = f[4];
  // A user logged out when the range was announced is still connected after all: it
  // rejoins the network as it is taken back.
  const auto rejoin = [&] {
    const auto held = loggedOutAtRangeStart_.find(s);
    if (held == loggedOutAtRangeStart_.end() || held->second.first != call) return false;
    if (held->second.second != 0 && held->second.second != Row(s).ConnId) return false;
    loggedOutAtRangeStart_.erase(held);
    UserLoggedInOut(true);
    return true;
  };
  // The user's entries in the user lists, as at log-in (no word to the network).
  const auto listUser = [&] {
    nodes::Nodes& nodes = node_.nodes;
    const std::string& own = node_.settings.ClusterCall;
    const std::string stream = std::to_string(s);
    nodes.AddSingleItem(nodes.LocalUserList, call + " " + stream, true);
    nodes.AddToUserByUser(call, own, s);
    nodes.AddSingleItem(nodes.UserByNode, own + " " + call + " " + stream, false);
    nodes.LocalUserListChanged = true;
    nodes.UsersSortedByUserChanged = true;
    nodes.UserByNodeChanged = true;
    nodes.FullUserListChanged = true;
  };
  const int reported = Row(s).StreamState;
  if (reported == 6) {
    SetClientSpotFormat(-1);
    Row(s).StreamState = 7;
    rejoin();
  } else if (reported == 2) {
    Row(s).StreamState = 7;
    if (f.size() >= 7) Row(s).StartTime = f[6];
    // The port index says whether this node dialled the connection: the node-type step
    // reads it.
    if (f.size() >= 8 && !f[7].empty()) {
      Row(s).PortIndex = static_cast<int>(core::BankersRound(core::Val(f[7])));
    }
    node_.users.GetUserData(call);
    if (Row(s).StreamState == 9) {
      DisconnectQueueAdd(s, Row(s).ConnId);
      return;
    }
    if (Row(s).Name.empty()) Row(s).Name = "Unknown Name";
    const int state = Row(s).StreamState;
    if (state > 16) {
      if (!FrontEndHello) {
        if (!IsFeed(state)) {
          SendAdd(OwnPc18());
          Row(s).NodeInitFlags = 1;
          Row(s).LinkKind = 0;
        }
        label.BackColor = kCyan;
        NodeAdd();
      } else {
        std::string record = "5";
        record.append(1, kFieldSep).append(std::to_string(s)).append(1, kFieldSep).append(call);
        if (IsFeed(state)) record.append(1, kFieldSep).append("SKM");
        SendToWinsock(record);
        if (NodeAdd()) {
          if (!IsFeed(state) && state != 99) {
            // The peer still holds the link as it was, logged in long ago: it gets no log-in
            // text. A settled link the node kept on disk is as it was at once, and one it
            // kept in its set-up starts it again; any other is settled again by a ping (its
            // answer marks the link established) without a new handshake, and what is due
            // to it meanwhile waits for it.
            int keptFlags = 0;
            const nodes::KeptLinks::Found kept = node_.nodes.LinksKept.TakeBack(s, keptFlags);
            const bool asItWas = kept == nodes::KeptLinks::Found::Settled;
            if (kept == nodes::KeptLinks::Found::InSetUp) {
              node_.nodes.SetUpAgain(keptFlags);
            } else if (!asItWas) {
              Row(s).NodeInitFlags = 1 | nodes::kTakenBack;
              Row(s).LinkKind = 1;
              SendAdd(node_.nodes.PingSentence(call));
            }
            // What the peer told of its users before the restart, it will not tell again.
            node_.nodes.KeptRemoteUsers.TakeBack(call, Row(s).ConnId);
            if (asItWas) {
              // As the other road does at the ping's answer: a peer of this kind is asked
              // for its users again (what the node kept of them may be short of them, after
              // the sysop cleared the tables), and mail that waited for a way out may take
              // the link again.
              if (nodes::IsOwnKindNode(node_, call)) SendAdd("PC20^\r\n");
              mail::RemoteUsersSeen(node_, {});
            }
          } else {
            const std::string& own = node_.settings.ClusterCall;
            SendAdd(std::string(state == 80 ? core::RemoveSsid(own) : own) + "\r\n");
          }
        }
      }
    } else {
      const users::Users::LeftAs left = node_.users.LeftOpen(s);
      if (left == users::Users::LeftAs::Bye) {
        // He said BYE and had his "73" before the node went: the connection ends now, and
        // he is logged out with those who left while the node was away. The file alone says
        // so: the sysop learns why a connection the front end held was closed.
        node_.core.errors.ErrorHandler("TakeBack", call + " said BYE before the restart (open.txt): connection closed");
        DisconnectQueueAdd(s, Row(s).ConnId);
        return;
      }
      const bool rejoined = rejoin();
      if (!FrontEndHello) {
        if (ConnectedDupe()) {
          DisconnectQueueAdd(s, Row(s).ConnId);
          return;
        }
        listUser();
        SendToStream("Recovery complete\r\n");
      } else if (!rejoined) {
        // A node that restarted while the front end kept its users knows them only from
        // these reports: unlisted, they would be served but missing from SH/USERS.
        listUser();
      }
      // The day log shows the user with this node again; a later log-out then closes a
      // log-in the log holds, wherever the one before it went. One held through the restart
      // has his log-in there still.
      if (!rejoined && left != users::Users::LeftAs::Open) node_.users.UpdateUserLog("1");
    }
  } else {
    label.BackColor = ui::ColorYellow;
    DisconnectQueueAdd(s, 0);
  }
  // Counted on the Users tab as a log-in is, not only at the next log-in or out.
  node_.scheduler.Timer1[11].Restart();

  if (Row(s).StreamState < 9 && FrontEndHello) {
    std::string record = "4";
    record.append(1, kFieldSep).append(std::to_string(s)).append(1, kFieldSep).append(call);
    SendToWinsockQuiet(record);
  }
  if (f.size() >= 8 && !f[7].empty()) {
    Row(s).PortIndex = static_cast<int>(core::BankersRound(core::Val(f[7])));
  }
  // A user taken back keeps the prompt he set; he may have been writing a message when the
  // node went down; of his mail he has heard.
  if (Row(s).StreamState == 7) {
    node_.users.TakenBack(s);
    node_.commands.RestorePrompt(s);
    node_.mail.RestoreDraft(s);
    node_.mail.NoteMailTold(s);
  }
}

}  // namespace qz::link
