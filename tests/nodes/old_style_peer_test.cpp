// A node of the old style (the node table's "ARC"), which speaks PC19 and PC16 only: at the
// set-up it hears this node's own PC19 and a PC16 per user here before this node's PC20 or
// PC22, whichever side dialled, and afterwards each log-in and log-out here at once as PC16
// and PC17. Nothing of PC92 goes to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "node_link_harness.h"

namespace qz::nodes::test {
namespace {

const std::string kOwnPc19 = std::string("PC19^1^GB7AAA^0^") + app::VersionNumber + "^H99^";

struct SetUpCase {
  const char* name;
  int portIndex;                      // 0: this node dialled it
  std::vector<std::string> peerSays;  // in turn, each after what the node answered before
};

void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.name; }

struct AnOldStylePeer : ::testing::TestWithParam<SetUpCase> {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);

  AnOldStylePeer() {
    node.settings.ClusterCall = "GB7AAA";
    node.ui.Pc9xEnabled = true;
    NodeTableEntry(node, "GB7OLD", "ARC");
    OutgoingEntry(node, "GB7OLD", "192.0.2.9");
    rig.Streams(0, 8);
    rig.Settle();
    rig.front(0).Take();
    node.nodes.UserAdd("G4XYZ", " 4");
    node.nodes.UserAdd("M0ABC", " 5");
  }
  // The node-protocol lines written to the peer since the last look, without CRLF.
  std::vector<std::string> Sent() {
    for (int i = 0; i < 10; ++i) {
      rig.loop.advance(milliseconds(50));
      rig.Settle();
    }
    std::vector<std::string> out;
    for (const Fields& f : rig.front(0).Take()) {
      if (f.size() < 3 || f[1] != "1" || (f[0] != "0" && f[0] != "3")) continue;
      for (std::size_t at = f[2].find("\r\n"), from = 0; at != std::string::npos;
           from = at + 2, at = f[2].find("\r\n", from)) {
        out.push_back(f[2].substr(from, at - from));
      }
    }
    return out;
  }
  // A user of this node logs in or out on the stream.
  void UserLogs(int stream, const std::string& call, bool in) {
    link::Link& link = node.link;
    link.Row(stream).Callsign = call;
    link.Row(stream).StreamState = 7;
    link.HighestStreamLabel = std::max(link.HighestStreamLabel, stream);
    link.CurrentStream = stream;
    link.UserLoggedInOut(in);
  }
};

TEST_P(AnOldStylePeer, HearsOfThisNodeAndItsUsersInTheOldStyle) {
  const SetUpCase& c = GetParam();
  rig.Connect(0, 1, 701, c.portIndex, "192.0.2.9");
  rig.LogIn(0, 1, "GB7OLD");
  std::vector<std::string> sent = Sent();
  for (const std::string& line : c.peerSays) {
    rig.front(0).Lines(1, line + "\r\n");
    const std::vector<std::string> answer = Sent();
    sent.insert(sent.end(), answer.begin(), answer.end());
  }
  rig.front(0).Lines(1, "PC51^GB7AAA^GB7OLD^0^\r\n");
  Sent();
  const std::string all = ::testing::PrintToString(sent);
  const auto first = [&](const std::string& head) {
    return std::find_if(sent.begin(), sent.end(), [&](const std::string& s) { return s.starts_with(head); });
  };
  const auto own = first(kOwnPc19);
  ASSERT_NE(own, sent.end()) << all;
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kOwnPc19), 1) << all;
  // Its users after it, and the end of this node's part of the exchange after them.
  EXPECT_EQ(std::vector<std::string>(own + 1, std::min(own + 3, sent.end())),
            (std::vector<std::string>{"PC16^GB7AAA^G4XYZ - 1^H99^", "PC16^GB7AAA^M0ABC - 1^H99^"}))
      << all;
  EXPECT_LT(own, std::min(first("PC20^"), first("PC22^"))) << all;
  EXPECT_EQ(first("PC92^"), sent.end()) << all;
  EXPECT_EQ(node.link.Row(1).LinkKind, 3);
  EXPECT_EQ(node.link.Row(1).StreamState, 29);

  UserLogs(6, "G0NEW", true);
  EXPECT_EQ(Sent(), std::vector<std::string>{"PC16^GB7AAA^G0NEW - 1^H99^"});
  UserLogs(6, "G0NEW", false);
  EXPECT_EQ(Sent(), std::vector<std::string>{"PC17^G0NEW^GB7AAA^H99^"});
}

const SetUpCase kSetUps[] = {
    // It dials this node: its configuration and PC20 after this node's PC18; this node's
    // PC20 has its PC22.
    {"DialledIn", 1, {"PC19^1^GB7OLD^0^5457^H99^", "PC16^GB7OLD^G4OLD - 1^H99^", "PC20^", "PC22^"}},
    // This node dials it: its PC18 first, its configuration and PC22 for this node's PC20.
    {"Dialled", 0, {"PC18^AR-Cluster 6.1^5457^", "PC19^1^GB7OLD^0^5457^H99^", "PC16^GB7OLD^G4OLD - 1^H99^", "PC22^"}},
};

INSTANTIATE_TEST_SUITE_P(SetUps, AnOldStylePeer, ::testing::ValuesIn(kSetUps),
                         [](const ::testing::TestParamInfo<SetUpCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::nodes::test
