// The one place where a local user's log-in or log-out becomes known: the user lists, the
// PC16/PC17 to the classic node links, the notices to users who asked for them and the
// connection day log.
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "link/link.h"
#include "link/record_fields.h"
#include "nodes/node_init_flags.h"

namespace qz::link {

namespace {

constexpr std::uint32_t kLoginNotices = 0x10000;  // SET/LOGIN
constexpr int kUserBatchMs = 30000;                // the PC92 batch of log-ins and log-outs

// The linked nodes of the classic protocol. Nodes before their handshake (17 to 19),
// feeds, the "SUM" node and the PC92 nodes (above 100, told through the PC92 batches)
// get no PC16 or PC17; a node of the old style that has had this node's PC16 of the users
// here in its handshake hears of every change after it.
bool TakesUserSentences(const Stream& row) {
  const int state = row.StreamState;
  if (state >= 17 && state <= 19) return (row.NodeInitFlags & nodes::kOwnPc19Sent) != 0;
  return state > 20 && state <= 100 && state != 80 && state != 81 && state != 82 && state != 99;
}

}  // namespace

void Link::UserLoggedInOut(bool login) {
  StreamGuard guard(node_);
  const int saved = CurrentStream;
  core::TrapVoid(
      node_.core.errors, "UserLoggedInOut",
      [&] {
        const Stream& row = Row(saved);
        if (row.StreamState == 0) return;
        const std::string call(TrimBlanks(row.Callsign));
        if (call.empty()) return;

        ui::MainWindow& ui = node_.ui;
        ui::Control* box = Text2();
        if (box != nullptr && !box->Text().empty() && ui.MonitoredStream == saved) {
          if (login) {
            box->BackColor = kCyan;
          } else if (box->BackColor != ui::ColorYellow) {
            box->BackColor = ui::ColorYellow;
            ui.MonitoredStream = 0;
          }
        }

        nodes::Nodes& nodes = node_.nodes;
        const std::string& own = node_.settings.ClusterCall;
        const std::string stream = std::to_string(saved);
        // The PC92 batch goes 30 s after the first change to its lists; later changes join
        // it. A stream that closes without a log-in changes nothing and starts no batch, and
        // no stream puts off a batch under way, or a stream of junk log-ins could hold the
        // users' records back for as long as it lasts.
        platform::Timer& batch = node_.scheduler.Timer1[14];
        const bool batchUnderWay = batch.Enabled();
        if (!batchUnderWay) batch.Interval(kUserBatchMs);  // before UserAdd may cut it short
        const std::size_t pendingBefore = nodes.AddUserList.size() + nodes.DeleteUserList.size();
        const bool localListChanged = login ? nodes.UserAdd(call, " " + stream) : nodes.UserDelete(call);
        const std::size_t pendingAfter = nodes.AddUserList.size() + nodes.DeleteUserList.size();
        if (!batchUnderWay && pendingAfter != pendingBefore) batch.Enabled(true);

        if (!localListChanged) return;
        if (login) {
          nodes.AddToUserByUser(call, own, saved);
          nodes.AddSingleItem(nodes.UserByNode, own + " " + call + " " + stream, false);
        } else {
          nodes.RemoveFromUserByUser(call, own, saved);
          nodes.RemoveSingleItemNew(nodes.FullUserList, call + " " + own, false,
                                    nodes.FullUserListCount);
          nodes.RemoveSingleItem(nodes.UserByNode, own + " " + call + " " + stream, false);
        }
        nodes.UserByNodeChanged = true;

        TellOfLogInOut(login, call, saved);
        CurrentStream = saved;
        node_.users.UpdateUserLog(login ? "1" : "0");
        nodes.UpdateTab1();
      },
      [&](const std::exception& e) {
        return "stream " + std::to_string(saved) + " " + core::Describe(e);
      });
}

void Link::UserLeftWhileAway(const std::string& call) {
  StreamGuard guard(node_);
  core::TrapVoid(
      node_.core.errors, "UserLeftWhileAway",
      [&] {
        // The PC9x links hear of it in the batch, the classic ones at once, as of a live one.
        if (node_.nodes.UserGoneWhileAway(call)) TellOfLogInOut(false, call, -1);
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void Link::TellOfLogInOut(bool login, const std::string& call, int self) {
  const std::string& own = node_.settings.ClusterCall;
  const std::string sentence =
      login ? "PC16^" + own + "^" + call + " - 1^H99^\r\n" : "PC17^" + call + "^" + own + "^H99^\r\n";
  const std::string notice =
      std::string(login ? "Logging in" : "Logging out") + " user on node " + own + ": " + call + "\r\n";
  const int top = std::min(HighestStreamLabel, MaxStream());
  for (int s = std::max(FirstStream, 0); s <= top; ++s) {
    CurrentStream = s;
    const Stream& other = StreamTable[static_cast<std::size_t>(s)];
    if (other.StreamState == 7) {
      if ((other.UserFlags & kLoginNotices) != 0 && s != self) SendToStream(notice);
    } else if (TakesUserSentences(other)) {
      SendToStream(sentence);
    }
  }
}

}  // namespace qz::link
