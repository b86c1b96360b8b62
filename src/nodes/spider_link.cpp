// Setting up a link with a DXSpider node. The acceptor sends PC18 first and waits for the
// connector's configuration and PC20; the connector stays silent until that PC18, answers
// it with its configuration and PC20, and waits for PC22. A peer told by a PC18 without
// "pc9x" speaks the old style (PC19 and PC16) and ignores PC92, so this node announces
// itself and its users to such a link the same way.
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/node.h"
#include "nodes/node_init_flags.h"
#include "nodes/nodes.h"

namespace qz::nodes {

bool Nodes::DialledSpider(const link::Stream& row) { return row.StreamState == 18 && row.PortIndex == 0; }

void Nodes::SendOwnConfiguration(link::Stream& row, bool oldStyle) {
  link::Link& link = node_.link;
  const std::string& own = node_.settings.ClusterCall;
  std::vector<std::string> users;
  for (std::size_t i = 1; i < LocalUserList.size(); ++i) {
    const std::string& entry = LocalUserList[i];
    const std::size_t blank = entry.find(' ');
    if (blank != 0 && !entry.empty()) users.push_back(entry.substr(0, blank));
  }
  if (oldStyle) {
    row.NodeInitFlags |= kOldStyleLink;
    link.SendAdd("PC19^1^" + own + "^0^" + app::VersionNumber + "^H99^\r\n");
    for (const std::string& user : users) link.SendAdd("PC16^" + own + "^" + user + " - 1^H99^\r\n");
    return;
  }
  if (!(row.NodeInitFlags & kOwnKSent)) {
    link.SendAdd(OwnKRecord());
    row.NodeInitFlags |= kOwnKSent;
  }
  if (users.empty()) return;
  std::string entries;
  for (const std::string& user : users) {
    if (!entries.empty()) entries += "^";
    entries += "1" + user;
  }
  link.SendAdd(makePC92("A", {}, entries));
}

void Nodes::AnswerSpiderPc18(link::Stream& row, std::string_view pc18) {
  const bool pc9x = pc18.find("pc9x") != std::string_view::npos;
  SendOwnConfiguration(row, !pc9x);
  node_.link.SendAdd("PC20^\r\n");
  // The acceptor's PC22 ends the exchange: no PC22 is owed to it.
  row.NodeInitFlags |= kPc20Sent | kPc22Sent;
  node_.scheduler.Timer1[11].Restart();
}

void Nodes::AnswerSpiderPc20(link::Stream& row) {
  // The peer's own PC19 before its PC20 is the old style; a PC92 peer sends none.
  SendOwnConfiguration(row, (row.LinkKind & 2) != 0);
  node_.link.SendAdd("PC22^\r\n");
  // With its PC22 out the exchange is complete on this side, as a connector's is when the
  // PC22 arrives.
  row.StreamState = 28;
  node_.scheduler.Timer1[11].Restart();
}

}  // namespace qz::nodes
