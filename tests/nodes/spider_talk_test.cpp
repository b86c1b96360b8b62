// Talk from a DXSpider. A DXSpider sends a talk only down the link toward the node of its
// target, while its announcements go to every link: a talk may reach this node after an
// announcement of the same DXSpider stamped after it, passed on by a neighbour. The talk is
// still new here and is delivered; a copy of a PC93 taken in already is not. A talk that
// can be delivered nowhere is answered to its sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "node_link_harness.h"

namespace qz::nodes::test {
namespace {

struct SpiderTalk : ::testing::Test {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  int now = 0;  // seconds of the UTC day

  SpiderTalk() {
    node.settings.ClusterCall = "GB7QZA";
    node.ui.Pc9xEnabled = true;
    NodeTableEntry(node, "GB7DXS", "DXS");
    NodeTableEntry(node, "GB7QZB", "QZC");
    rig.Streams(0, 10);
    now = static_cast<int>(node.utc.Tsm());
  }
  void Links(bool withNeighbour) {
    LinkedNode(node, 1, "GB7DXS", 118, 2001);
    if (withNeighbour) LinkedNode(node, 2, "GB7QZB", 117, 2002);
    rig.front(0).Lines(1, "PC92^GB7DXS^" + std::to_string(now - 100) + "^K^5GB7DXS:5457:441^1^1^H99^\r\n");
    if (withNeighbour) {
      rig.front(0).Lines(2, "PC92^GB7QZB^" + std::to_string(now - 100) + "^K^5GB7QZB:3397^1^0^H99^\r\n");
    }
    rig.Run(milliseconds(200));
  }
  void User(int stream, const std::string& call) {
    rig.Connect(0, stream, 5000 + stream, 1, "10.0.0." + std::to_string(stream));
    rig.LogIn(0, stream, call);
    rig.Run(milliseconds(600));
    ASSERT_EQ(node.link.Row(stream).StreamState, 7) << call;
  }
  std::string Stamp(int offset, const char* count) const { return std::to_string(now + offset) + count; }
  // The lines the node wrote to one of its streams since the last look.
  std::vector<std::string> LinesTo(int stream) {
    rig.Settle();
    rig.front(0).Take();
    std::vector<std::string> lines = SentOn(rig.front(0), stream);
    rig.front(0).records.clear();
    return lines;
  }
  static long Count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
  }
};

TEST_F(SpiderTalk, ATalkStampedBeforeAnAnnouncementThatCameFirstIsDeliveredOnce) {
  Links(true);
  User(5, "G4USR");
  LinesTo(5);
  const std::string talk = "PC93^GB7DXS^" + Stamp(10, "") + "^G4USR^G0DXS^*^hi there^H99^\r\n";
  // The neighbour passes the DXSpider's announcement on in the same moment.
  rig.front(0).Lines(2, "PC93^GB7DXS^" + Stamp(10, ".01") + "^*^G0DXS^*^hello all^H98^\r\n");
  rig.front(0).Lines(1, talk);
  rig.Run(milliseconds(200));
  std::vector<std::string> got = LinesTo(5);
  EXPECT_EQ(Count(got, "G4USR de G0DXS: hi there"), 1) << ::testing::PrintToString(got);

  // Copies of either, by any road, are not read again.
  rig.front(0).Lines(2, "PC93^GB7DXS^" + Stamp(10, "") + "^G4USR^G0DXS^*^hi there^H98^\r\n");
  rig.front(0).Lines(1, "PC93^GB7DXS^" + Stamp(10, ".01") + "^*^G0DXS^*^hello all^H99^\r\n");
  rig.front(0).Lines(1, talk);
  rig.Run(milliseconds(200));
  got = LinesTo(5);
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const std::string& l) { return l.find("hi there") != std::string::npos ||
                                                            l.find("hello all") != std::string::npos; }),
            0)
      << ::testing::PrintToString(got);
  // Another talk of the same second, not seen before, is read.
  rig.front(0).Lines(1, "PC93^GB7DXS^" + Stamp(10, ".02") + "^G4USR^G0DXS^*^and again^H99^\r\n");
  rig.Run(milliseconds(200));
  EXPECT_EQ(Count(LinesTo(5), "G4USR de G0DXS: and again"), 1);
}

// Nobody here or behind any other link knows the target: the sender hears so from this
// node, over the link the talk came by, as a user here would.
TEST_F(SpiderTalk, ATalkThatCanBeDeliveredNowhereIsAnsweredToItsSender) {
  Links(false);
  LinesTo(1);
  rig.front(0).Lines(1, "PC93^GB7DXS^" + Stamp(10, "") + "^G4NONE^G0DXS^*^are you there^H99^\r\n");
  rig.Run(milliseconds(200));
  const std::vector<std::string> got = LinesTo(1);
  std::vector<std::string> answers;
  for (const std::string& l : got) {
    if (l.starts_with("PC93^GB7QZA^")) answers.push_back(l.substr(l.find('^', 12)));
  }
  EXPECT_EQ(answers, std::vector<std::string>{
                         "^G0DXS^GB7QZA^*^Talk not sent: G4NONE is not logged in here, and no linked node knows of him.^H99^"})
      << ::testing::PrintToString(got);
}

}  // namespace
}  // namespace qz::nodes::test
