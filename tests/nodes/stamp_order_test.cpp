// A DXSpider takes a PC92 of an origin only when its stamp is after the last one it took
// from that origin: every link must hear the records of one origin in the order of their
// stamps, whichever queue, timer or handshake step made them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "node_link_harness.h"
#include "nodes/pc92_relay.h"
#include "support/files.h"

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

// A node's records kept here came in another order than their stamps' (a newer one first,
// an older one by a slower road): a new link is told of them in stamp order, so that it
// refuses none as older than one it took just before. A DXSpider is sent none it refuses
// for a stamp a quarter of an hour or more off its clock; a node of this kind takes those.
TEST(StampOrder, ANodesKeptRecordsGoToANewLinkInStampOrder) {
  NodeLinkRig rig{1};  // the clock stands at 16800 s of the day
  Node& node = rig.node(0);
  node.settings.ClusterCall = "GB7QZA";
  NodeTableEntry(node, "GB7DXS", "DXS");
  NodeTableEntry(node, "GB7QZC", "QZC");
  rig.Streams(0, 10);
  LinkedNode(node, 1, "GB7QZB", 117, 101);
  const std::string link = "PC92^GB7QZB^16790.02^A^^5GB7XXX^H98^";
  const std::string users = "PC92^GB7QZB^16500^A^^1G4AAA^H98^";
  const std::string stale = "PC92^GB7QZB^15000^A^^1G4OLD^H98^";
  for (const std::string& record : {link, users, stale}) node.nodes.Records.Take(record);

  LinkedNode(node, 2, "GB7QZC", 117, 102);
  LinkedNode(node, 3, "GB7DXS", 118, 103);
  for (int stream : {2, 3}) {
    node.link.CurrentStream = stream;
    SendNodesBehind(node);
  }
  rig.Run(milliseconds(500));
  const auto ofQzb = [&](int stream) {
    std::vector<std::string> out;
    for (const std::string& s : SentOn(rig.front(0), stream)) {
      if (s.starts_with("PC92^GB7QZB^")) out.push_back(s);
    }
    return out;
  };
  EXPECT_EQ(ofQzb(2), (std::vector<std::string>{stale, users, link}));
  EXPECT_EQ(ofQzb(3), (std::vector<std::string>{users, link}));
}

// An announcement of a DXSpider, as PC93.
std::string SpiderAnn(const std::string& stamp) {
  return "PC93^GB7DXS^" + stamp + "^*^G4DXU^*^news at " + stamp + "^H99^";
}

// A DXSpider that makes more than a hundred sentences in one second counts on past ".99"
// (".100", ".101"): each is new and goes on in the order it was made, announcements and A
// records alike. A node started again between ".99" and ".100" reads its time table back
// from its file and takes ".100" as the next.
TEST(StampOrder, StampsPastNinetyNineAreTakenInOrderAlsoAcrossARestart) {
  NodeLinkRig rig{1};
  ASSERT_TRUE(qz::test::PutShippedCountryFile(rig.homes[0]->path()));
  const auto setUp = [](Node& node) {
    node.settings.ClusterCall = "GB7QZA";
    node.link.FrontEndVersion = "4.00";
    node.geo.cty.ReadWT_Mod();
    node.utc.CheckTodaysDate();
    node.bulletins.DimSpotAndAnnStores(50, 200);
    node.nodes.LoadNodeTsmList();  // as the start does
  };
  const auto linkUp = [&](Node& node) {
    rig.Streams(0, 10);
    LinkedNode(node, 1, "GB7DXS", 117, 101);
    LinkedNode(node, 2, "GB7QZC", 117, 102);
    rig.Settle();
    rig.front(0).Take();
    rig.front(0).records.clear();
  };
  const auto fromSpider = [&](const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    rig.front(0).Lines(1, text);
    rig.Settle();
    rig.front(0).Take();
    // What GB7QZC was sent of GB7DXS's sentences.
    std::vector<std::string> passed;
    for (const std::string& s : SentOn(rig.front(0), 2)) {
      if (s.starts_with("PC93^GB7DXS^") || s.starts_with("PC92^GB7DXS^")) passed.push_back(s);
    }
    rig.front(0).records.clear();
    return passed;
  };
  const auto relayed = [](const std::string& line) { return line.substr(0, line.size() - 4) + "H98^"; };
  setUp(rig.node(0));
  linkUp(rig.node(0));

  std::vector<std::string> run;
  for (const char* count : {"98", "99", "100", "101"}) run.push_back(SpiderAnn("16800." + std::string(count)));
  for (const char* count : {"98", "99", "100", "101"}) {
    run.push_back("PC92^GB7DXS^16801." + std::string(count) + "^A^^1G4U" + count + "^H99^");
  }
  std::vector<std::string> expected;
  for (const std::string& line : run) expected.push_back(relayed(line));
  const std::vector<std::string> passed = fromSpider(run);
  EXPECT_EQ(passed, expected);
  EXPECT_EQ(StampOutOfOrder(passed), "");

  const std::vector<std::string> before = {SpiderAnn("16802.98"), SpiderAnn("16802.99")};
  EXPECT_EQ(fromSpider(before), (std::vector<std::string>{relayed(before[0]), relayed(before[1])}));
  rig.Run(milliseconds(5500));
  const std::filesystem::path table = rig.homes[0]->path() / "data/pc9x/NodeTsmList.txt";
  ASSERT_EQ(qz::test::Slurp(table), " NodeTsmList\r\nGB7DXS 16802.99\r\n");
  // Written at the hour the virtual clock shows, as on a real one: not a file of long ago.
  std::filesystem::last_write_time(table, std::chrono::file_clock::from_sys(rig.clock.Now()));

  linkUp(rig.Restart(0, setUp));
  const std::vector<std::string> after = {SpiderAnn("16802.99"), SpiderAnn("16802.100"), SpiderAnn("16802.101")};
  EXPECT_EQ(fromSpider(after), (std::vector<std::string>{relayed(after[1]), relayed(after[2])}));
}

}  // namespace
}  // namespace qz::nodes::test
