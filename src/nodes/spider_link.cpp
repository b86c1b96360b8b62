// Setting up a link with a DXSpider node. The acceptor sends PC18 first and waits for the
// connector's configuration and PC20; the connector stays silent until that PC18, answers
// it with its configuration and PC20, and waits for PC22. A peer told by a PC18 without
// "pc9x" speaks the old style (PC19 and PC16), so this node announces itself and its users
// to such a link the same way.
//
// A DXSpider that dials in hears this node's log-in PC18 (without "pc9x") and answers in
// the old style at once; the K record that follows the PC18 then turns it to PC92, and from
// then on it takes this node's PC22 only after a PC92 record, and sends its own PC92
// configuration only in answer to a PC20. So its old-style configuration is answered with
// this node's PC92 form and PC20: a peer that now speaks PC92 answers with its PC92 records
// and PC22 and gets nothing more (a PC22 after its own would turn it back to the old style);
// one that stays old style answers with PC19 and PC22 and gets PC19, PC16 and PC22.
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/node.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"
#include "nodes/pc92_relay.h"
#include "nodes/remote_users.h"

namespace qz::nodes {

bool Nodes::DialledSpider(const link::Stream& row) { return row.StreamState == 18 && row.PortIndex == 0; }

void Nodes::SendOwnConfiguration(link::Stream& row, bool oldStyle) {
  link::Link& link = node_.link;
  if (oldStyle) {
    row.NodeInitFlags |= kOldStyleLink;
    SendOldStyleConfiguration(row);
    return;
  }
  if (!(row.NodeInitFlags & kOwnKSent)) {
    link.SendAdd(OwnKRecord());
    row.NodeInitFlags |= kOwnKSent;
  }
  if (const std::string record = OwnUsersFor(link.CurrentStream); !record.empty()) link.SendAdd(record);
}

void Nodes::SendOldStyleConfiguration(link::Stream& row) {
  if (row.NodeInitFlags & kOwnPc19Sent) return;
  row.NodeInitFlags |= kOwnPc19Sent;
  link::Link& link = node_.link;
  const std::string& own = node_.settings.ClusterCall;
  link.SendAdd("PC19^1^" + own + "^0^" + app::VersionNumber + "^H99^\r\n");
  for (std::size_t i = 1; i < LocalUserList.size(); ++i) {
    const std::string& entry = LocalUserList[i];
    const std::size_t blank = entry.find(' ');
    if (blank != 0 && !entry.empty()) link.SendAdd("PC16^" + own + "^" + entry.substr(0, blank) + " - 1^H99^\r\n");
  }
}

void Nodes::AnswerSpiderPc18(link::Stream& row, bool pc9x) {
  // Its PC18 says which style it speaks, and the link keeps it whatever becomes of the
  // answer: one this node restarts in the set-up of may never see the peer's PC92 records,
  // which reached the process that died.
  if (pc9x) row.NodeInitFlags |= kPeerSentPc92;
  SendOwnConfiguration(row, !pc9x);
  node_.link.SendAdd("PC20^\r\n");
  // The acceptor's PC22 ends the exchange: no PC22 is owed to it.
  row.NodeInitFlags |= kPc20Sent | kPc22Sent;
  node_.scheduler.Timer1[11].Restart();
}

bool Nodes::SpiderLink(const link::Stream& row) {
  return row.StreamState == 18 || row.StreamState == 28 || row.StreamState == 118;
}

bool Nodes::SpiderDialledIn(const link::Stream& row) {
  return (row.StreamState == 18 || row.StreamState == 28) && row.PortIndex != 0;
}

void Nodes::AnswerSpiderPc20(link::Stream& row) {
  SendOwnConfiguration(row, false);
  if (row.NodeInitFlags & kPeerSentPc92) {
    node_.link.SendAdd("PC22^\r\n");
    // With its PC22 out the exchange is complete on this side, as a connector's is when the
    // PC22 arrives; the answer to a ping after it tells that it reached the peer.
    node_.link.SendAdd(PingSentence(row.Callsign));
    row.StreamState = 28;
  } else {
    node_.link.SendAdd("PC20^\r\n");
    row.NodeInitFlags |= kPc20Sent | kSpiderAskedAgain;
  }
  node_.scheduler.Timer1[11].Restart();
}

void Nodes::SettleSpiderLink(link::Stream& row) {
  row.NodeInitFlags &= ~kSpiderAskedAgain;
  if (row.NodeInitFlags & kPeerSentPc92) {
    MarkStreamPinged();
    return;
  }
  SendOwnConfiguration(row, true);
  node_.link.SendAdd("PC22^\r\n");
  node_.link.SendAdd(PingSentence(row.Callsign));
  AnnounceOldStyleLink(node_);
}

void Nodes::NotePeerPc92() {
  link::Stream& row = node_.link.Row(node_.link.CurrentStream);
  if (RxSplit.size() > 1 && !row.Callsign.empty() && RxSplit[1] == row.Callsign) row.NodeInitFlags |= kPeerSentPc92;
}

}  // namespace qz::nodes
