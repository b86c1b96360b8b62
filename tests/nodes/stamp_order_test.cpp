// A DXSpider takes a PC92 of an origin only when its stamp is after the last one it took
// from that origin: every link must hear the records of one origin in the order of their
// stamps, whichever queue, timer or handshake step made them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_link_harness.h"

namespace qz::nodes::test {
namespace {

bool HasRecord(const std::vector<std::string>& sent, const std::string& head, const std::string& tail) {
  for (const std::string& s : sent) {
    if (s.starts_with(head) && s.ends_with(tail)) return true;
  }
  return false;
}

// Killed and started again under its front end, the node takes back a DXSpider link and a
// link of its own kind, whose first ping answers come in the same second: each link's K
// record and what it is told of the other link were made in one order, and leave in it;
// the DXSpider's records, passed on, keep their own stamps and order.
TEST(StampOrder, LinksTakenBackAfterARestartHearEachOriginInStampOrder) {
  NodeLinkRig rig{1};
  Node& node = rig.node(0);
  node.settings.ClusterCall = "GB7QZA";
  NodeTableEntry(node, "GB7DXS", "DXS");
  NodeTableEntry(node, "GB7QZC", "QZC");
  OutgoingEntry(node, "GB7DXS", "127.0.0.1");
  OutgoingEntry(node, "GB7QZC", "127.0.0.1");
  node.link.FrontEndVersion = "4.00";
  FakeFrontEnd& front = rig.front(0);
  front.Send("AA01^1^10");
  front.Send("AA38^GB7DXS^1^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2001");
  front.Send("AA38^GB7QZC^2^2^127.0.0.1^cyan^14-Dec-2026 0440Z^1^2002");
  rig.Settle();

  // The clock stands at 16800 s of the day.
  front.Lines(1, "PC51^GB7QZA^GB7DXS^0^\r\n");
  front.Lines(1, "PC92^GB7DXS^16790^C^5GB7DXS:5457^1G4DXU^5GB7QZA^H99^\r\n");
  front.Lines(2, "PC51^GB7QZA^GB7QZC^0^\r\n");
  front.Lines(1, "PC92^GB7DXS^16801^K^5GB7DXS:5457:441^1^1^H99^\r\n");
  // Passed on as a broadcast pair, which the front end would send at once.
  front.Lines(1, "PC92^GB7DXS^16802^A^^1G4DXV^H99^\r\n");
  rig.Run(milliseconds(3000));

  const std::vector<std::string> toDxs = SentOn(front, 1);
  const std::vector<std::string> toQzc = SentOn(front, 2);
  for (const auto* sent : {&toDxs, &toQzc}) {
    EXPECT_TRUE(HasRecord(*sent, "PC92^GB7QZA^", "^K^5GB7QZA:" + std::string(app::VersionNumber) + "^3^0^H99^"));
  }
  EXPECT_TRUE(HasRecord(toDxs, "PC92^GB7QZA^", "^A^^5GB7QZC^H99^"));
  EXPECT_TRUE(HasRecord(toQzc, "PC92^GB7DXS^16790^C^", "^1G4DXU^5GB7QZA^H98^"));
  EXPECT_TRUE(HasRecord(toQzc, "PC92^GB7DXS^16801^K^", "^H98^"));
  EXPECT_TRUE(HasRecord(toQzc, "PC92^GB7DXS^16802^A^", "^1G4DXV^H98^"));
  EXPECT_EQ(StampOutOfOrder(toDxs), "");
  EXPECT_EQ(StampOutOfOrder(toQzc), "");
}

}  // namespace
}  // namespace qz::nodes::test
