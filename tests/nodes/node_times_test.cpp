// The node time table: which PC92 K and PC93 sentences are new, what the table keeps of
// them, the silent-node pass and the file that carries the table across restarts.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nodes/pc92_relay.h"
#include "nodes/pc9x_stamp.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::nodes {
namespace {

std::string K(const std::string& node, const std::string& stamp, const std::string& hop = "H99",
              const std::string& version = "3397", const std::string& users = "7") {
  return "PC92^" + node + "^" + stamp + "^K^5" + node + ":" + version + "^2^" + users + "^" + hop + "^";
}

std::string Pc93(const std::string& node, const std::string& stamp, const std::string& hop = "H99",
                 const std::string& text = "hello all") {
  return "PC93^" + node + "^" + stamp + "^*^G4ABC^*^" + text + "^" + hop + "^";
}

struct NodeTimesTest : ::testing::Test {
  qz::test::TestNode t;
  Nodes& nodes = t.node.nodes;
  NodeTimesTest() {
    t.node.settings.ClusterCall = "GB7AAA";
    nodes.NodeTsmList = {" NodeTsmList"};
  }
};

TEST_F(NodeTimesTest, OnlyNewSentencesPass) {
  struct Case {
    const char* what;
    std::vector<std::string> table;  // the records before
    std::string lastKNode;
    std::string line;
    bool taken;
    std::vector<std::string> after;  // the records after
  };
  const std::vector<std::string> b1000{"GB7BBB 1000"};
  const std::vector<Case> cases = {
      {"a first PC93", {}, "", Pc93("GB7BBB", "1000"), true, {"GB7BBB 1000"}},
      {"the same stamp", b1000, "", Pc93("GB7BBB", "1000"), false, b1000},
      {"0.01 s newer", b1000, "", Pc93("GB7BBB", "1000.01"), true, {"GB7BBB 1000.01"}},
      {"850 s older: a late copy", b1000, "", Pc93("GB7BBB", "150"), false, b1000},
      {"950 s older: the new day", b1000, "", Pc93("GB7BBB", "50"), true, {"GB7BBB 50"}},
      {"far older is the new day", {"GB7BBB 50000"}, "", Pc93("GB7BBB", "40000"), true, {"GB7BBB 40000"}},
      {"K just after midnight", {"GB7BBB 86100 3 C"}, "", K("GB7BBB", "600"), false, {"GB7BBB 86100 3 C"}},
      {"PC93 just after midnight", {"GB7BBB 86100 3 C"}, "", Pc93("GB7BBB", "600"), true, {"GB7BBB 600 3 C"}},
      {"K under 60 s newer", {"GB7BBB 1000 3 C"}, "", K("GB7BBB", "1059"), false, {"GB7BBB 1000 3 C"}},
      {"K 60 s newer", {"GB7BBB 1000 3 C"}, "", K("GB7BBB", "1060"), true, {"GB7BBB 1060 7 C"}},
      // Each K of a node passes in turn, also when no other node's K came in between.
      {"the same node's next K", {"GB7BBB 1000 3 C"}, "GB7BBB", K("GB7BBB", "1900"), true, {"GB7BBB 1900 7 C"}},
      {"K with .01", {"GB7BBB 1000 3 C"}, "", K("GB7BBB", "1900.01"), true, {"GB7BBB 1900.01 7 C"}},
      {"K with .5", {"GB7BBB 1000 3 C"}, "", K("GB7BBB", "1900.5"), false, {"GB7BBB 1000 3 C"}},
      {"a first K, two colons", {}, "", K("GB7BBB", "1000", "H99", "5457:441"), true, {"GB7BBB 1000 7 S"}},
      {"hop 89", {}, "", Pc93("GB7BBB", "1000", "H89"), false, {}},
      {"hop 90", {}, "", Pc93("GB7BBB", "1000", "H90"), true, {"GB7BBB 1000"}},
      {"hop of one digit", {}, "", Pc93("GB7BBB", "1000", "H9"), false, {}},
      {"hop H100", {}, "", Pc93("GB7BBB", "1000", "H100"), false, {}},
      {"stamp 86400", {}, "", Pc93("GB7BBB", "86400"), false, {}},
      {"negative stamp", {}, "", Pc93("GB7BBB", "-5"), false, {}},
      {"a stamp that is no number", {}, "", Pc93("GB7BBB", "12x"), false, {}},
      {"PC11 in the text", {}, "", Pc93("GB7BBB", "1000", "H99", "see PC11 here"), false, {}},
      {"its own sentence back", {}, "", Pc93("GB7AAA", "1000"), false, {}},
      {"an invalid node call", {}, "", Pc93("QZ9XXX", "1000"), false, {}},
      {"sorted in", {"GB7AAB 5", "GB7CCC 7"}, "", Pc93("GB7BBB", "1000"), true, {"GB7AAB 5", "GB7BBB 1000", "GB7CCC 7"}},
      {"a silent node wakes", {"GB7BBB -1 3 C"}, "", K("GB7BBB", "500"), true, {"GB7BBB 500 7 C"}},
      // Past ".99" a DXSpider counts on within the second: ".100" is its hundred-and-first
      // sentence of that second, not a tenth.
      {".100 after .99", {"GB7BBB 1000.99"}, "", Pc93("GB7BBB", "1000.100"), true, {"GB7BBB 1000.100"}},
      {".99 after .100 is a copy", {"GB7BBB 1000.100"}, "", Pc93("GB7BBB", "1000.99"), false, {"GB7BBB 1000.100"}},
      {".101 after .100", {"GB7BBB 1000.100"}, "", Pc93("GB7BBB", "1000.101"), true, {"GB7BBB 1000.101"}},
      {"the next second after .150", {"GB7BBB 1000.150"}, "", Pc93("GB7BBB", "1001"), true, {"GB7BBB 1001"}},
      {".1 is ten hundredths", {"GB7BBB 1000.1"}, "", Pc93("GB7BBB", "1000.09"), false, {"GB7BBB 1000.1"}},
      {".10 is .1", {"GB7BBB 1000.1"}, "", Pc93("GB7BBB", "1000.10"), false, {"GB7BBB 1000.1"}},
      {".11 after .1", {"GB7BBB 1000.1"}, "", Pc93("GB7BBB", "1000.11"), true, {"GB7BBB 1000.11"}},
  };
  for (const Case& c : cases) {
    // A table as a node finds it at its start: what it took in before is not remembered.
    qz::test::TestNode fresh;
    fresh.node.settings.ClusterCall = "GB7AAA";
    Nodes& n = fresh.node.nodes;
    n.NodeTsmList = {" NodeTsmList"};
    n.NodeTsmList.insert(n.NodeTsmList.end(), c.table.begin(), c.table.end());
    n.LastKNode = c.lastKNode;
    EXPECT_EQ(n.ProcessPC9xTimes(c.line), c.taken) << c.what;
    std::vector<std::string> after(n.NodeTsmList.begin() + 1, n.NodeTsmList.end());
    EXPECT_EQ(after, c.after) << c.what;
  }
}

// The sentences of one node reach this node by roads of their own, in an order of their
// own: a PC93 stamped before the newest one taken of its node is taken in when no PC93 of
// that stamp and text was, for as long as a stamp stays current. What the node took in
// before it started it cannot tell: a stamp up to the one it found is judged by itself.
TEST_F(NodeTimesTest, APc93OlderThanItsNodesLastIsTakenUnlessItWasSeen) {
  struct Step {
    std::string line;
    bool taken;
    int laterMs = 0;  // time passing after it
  };
  const struct {
    const char* what;
    std::vector<std::string> table;
    std::vector<Step> steps;
    std::string stored;  // the node's record at the end
  } cases[] = {
      {"a talk after the announcement stamped after it",
       {"GB7BBB 900"},
       {{Pc93("GB7BBB", "1000.01"), true}, {Pc93("GB7BBB", "1000", "H99", "hi there"), true}},
       "GB7BBB 1000.01"},
      {"a copy by another road, its count lowered",
       {"GB7BBB 900"},
       {{Pc93("GB7BBB", "1000.01"), true},
        {Pc93("GB7BBB", "1000", "H99", "hi there"), true},
        {Pc93("GB7BBB", "1000", "H98", "hi there"), false},
        {Pc93("GB7BBB", "1000.01", "H98"), false}},
       "GB7BBB 1000.01"},
      {"another text at a stamp taken", {"GB7BBB 900"},
       {{Pc93("GB7BBB", "1000"), true}, {Pc93("GB7BBB", "1000", "H99", "other"), true}}, "GB7BBB 1000"},
      {"up to the stamp the node found, by the stamp alone",
       {"GB7BBB 1000"},
       {{Pc93("GB7BBB", "1000.01"), true}, {Pc93("GB7BBB", "999", "H99", "hi there"), false}},
       "GB7BBB 1000.01"},
      // (Stamps of the hour the clock stands at: the node stays heard meanwhile.)
      {"a quarter of an hour on, the memory has let it go to the stamp alone",
       {"GB7BBB 16000"},
       {{Pc93("GB7BBB", "16100.01"), true, 901000},
        {Pc93("GB7BBB", "16100", "H99", "hi there"), false},
        {Pc93("GB7BBB", "16100.01", "H98"), false},
        {Pc93("GB7BBB", "16100.02"), true}},
       "GB7BBB 16100.02"},
  };
  for (const auto& c : cases) {
    qz::test::TestNode fresh;
    fresh.node.settings.ClusterCall = "GB7AAA";
    Nodes& n = fresh.node.nodes;
    n.NodeTsmList = {" NodeTsmList"};
    n.NodeTsmList.insert(n.NodeTsmList.end(), c.table.begin(), c.table.end());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(n.ProcessPC9xTimes(c.steps[i].line), c.steps[i].taken) << c.what << ", step " << i;
      fresh.loop.advance(std::chrono::milliseconds(c.steps[i].laterMs));
    }
    EXPECT_EQ(n.NodeTsmList.back(), c.stored) << c.what;
  }
}

// Every stamp the node wrote into its files, or a peer sends, reads as the second and the
// count within it; what is no stamp reads as nothing.
TEST(Pc9xStampReader, ReadsSecondsAndCountWithinTheSecond) {
  struct Case {
    const char* text;
    std::int64_t seconds;
    std::int64_t count;  // -1: no stamp
  };
  const std::vector<Case> cases = {
      {"1200", 1200, 0},        {"1200.00", 1200, 0},     {"1200.01", 1200, 1},  {"1200.1", 1200, 10},
      {"1200.10", 1200, 10},    {"1200.5", 1200, 50},     {"1200.99", 1200, 99}, {"1200.100", 1200, 100},
      {"1200.101", 1200, 101},  {"0", 0, 0},              {"86399.99", 86399, 99},
      {"1200.999999", 1200, 999999},
      {"", 0, -1},              {"-1", 0, -1},            {"86400", 0, -1},      {"1200.", 0, -1},
      {".5", 0, -1},            {"1200.1234567", 0, -1},  {"+5", 0, -1},         {"12 0", 0, -1},
      {"12x", 0, -1},           {"1e3", 0, -1},           {"1200.0.1", 0, -1},
  };
  for (const Case& c : cases) {
    const std::optional<Pc9xStamp> stamp = ReadPc9xStamp(c.text);
    if (c.count < 0) {
      EXPECT_FALSE(stamp.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(stamp.has_value()) << c.text;
    EXPECT_EQ(stamp->Seconds(), c.seconds) << c.text;
    EXPECT_EQ(stamp->Count(), c.count) << c.text;
  }
  // A stamp this node makes reads back from its text as the same stamp.
  for (std::int64_t h : {0, 1, 9, 10, 11, 99, 100, 101, 110, 120010, 8639999}) {
    EXPECT_EQ(ReadPc9xStamp(StampText(h)), (Pc9xStamp{h / 100 * Pc9xStamp::kCountsPerSecond + h % 100})) << h;
  }
}

TEST_F(NodeTimesTest, ARunFromOneNodeGivesTheSameAnswersAsTheSearch) {
  // The shortcut for a run of one node's sentences must not outlive an insertion before it.
  EXPECT_TRUE(nodes.ProcessPC9xTimes(Pc93("GB7MMM", "100")));
  EXPECT_TRUE(nodes.ProcessPC9xTimes(Pc93("GB7MMM", "101")));
  EXPECT_TRUE(nodes.ProcessPC9xTimes(Pc93("GB7AAB", "100")));
  EXPECT_FALSE(nodes.ProcessPC9xTimes(Pc93("GB7MMM", "101")));
  EXPECT_TRUE(nodes.ProcessPC9xTimes(Pc93("GB7MMM", "102")));
  EXPECT_EQ(nodes.NodeTsmList, (core::StringArray{" NodeTsmList", "GB7AAB 100", "GB7MMM 102"}));
}

TEST_F(NodeTimesTest, TotalsCountLiveNodesOfKnownKinds) {
  nodes.NodeTsmList = {" NodeTsmList", "GB7BBB 100 3 C", "GB7CCC 100 5 S", "GB7DDD -1 9 C", "GB7EEE 100 4 X",
                       "GB7FFF 100"};
  nodes.ShowNodeUserTotals();
  EXPECT_EQ(nodes.NetworkNodeCount, 2);
  EXPECT_EQ(nodes.NetworkUserCount, 8);
  // The summary line counts the nodes and users the links named, none here: the counts the
  // nodes announced of themselves are not shown.
  EXPECT_EQ(nodes.NodeUserTotalsText, "Users Local  0  Total  0  Nodes 0");
}

TEST_F(NodeTimesTest, TheTimeOutPassMarksSilentNodes) {
  struct Case {
    const char* start;  // the clock
    std::string record;
    bool marked;
  };
  const std::vector<Case> cases = {
      {"2026-12-14T11:06:40Z", "GB7BBB 28000 3 C", true},   // 40000: 12000 s old
      {"2026-12-14T11:06:40Z", "GB7BBB 29000 3 C", false},  // 11000 s old
      {"2026-12-14T00:16:40Z", "GB7BBB 80000 3 C", false},  // 1000: from the day before
      {"2026-12-14T00:16:40Z", "GB7BBB 1950 3 C", true},    // ahead of the clock: a day old
      {"2026-12-14T11:06:40Z", "GB7BBB 90000", true},       // no stamp of any day
  };
  for (const Case& c : cases) {
    qz::test::TestNode node(c.start);
    Nodes& n = node.node.nodes;
    n.NodeTsmList = {" NodeTsmList", c.record};
    n.NodeTimeOut();
    const bool marked = n.NodeTsmList[1].find(" -1") != std::string::npos;
    EXPECT_EQ(marked, c.marked) << c.start << " " << c.record;
  }
}

// Written a few seconds after a change, not only at the close: a node killed and started
// again still knows its peers' newest stamps, and that they speak PC92.
TEST_F(NodeTimesTest, TheTableReachesItsFileSoonAfterAChange) {
  const std::filesystem::path file = t.node.home / "data/pc9x/NodeTsmList.txt";
  std::filesystem::create_directories(file.parent_path());  // as the start makes it
  ASSERT_TRUE(nodes.ProcessPC9xTimes("PC93^GB7BBB^1000^*^G4ABC^*^hello^H99^"));
  t.loop.advance(std::chrono::milliseconds(4900));
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(nodes.ProcessPC9xTimes("PC93^GB7BBB^1001^*^G4ABC^*^again^H99^"));
  t.loop.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(qz::test::Slurp(file), " NodeTsmList\r\nGB7BBB 1001\r\n");
}

TEST_F(NodeTimesTest, TheTableRoundTripsThroughItsFileWithoutSilentNodes) {
  // As the close of the main window writes it (the whole list, CRLF after each line).
  const std::filesystem::path file = t.node.home / "data/pc9x/NodeTsmList.txt";
  qz::test::Put(file, " NodeTsmList\r\nGB7BBB 1000 3 C\r\nGB7CCC -1 5 S\r\nGB7DDD 1200.01\r\n");
  nodes.NodeTsmList.clear();
  nodes.LoadNodeTsmList();
  EXPECT_EQ(nodes.NodeTsmList, (core::StringArray{" NodeTsmList", "GB7BBB 1000 3 C", "GB7DDD 1200.01"}));
  // The totals count what was loaded at once, not at the next K record an hour on.
  EXPECT_EQ(nodes.NetworkNodeCount, 1);
  EXPECT_EQ(nodes.NetworkUserCount, 3);

  // Out of order, a single field, a missing file.
  qz::test::Put(file, " NodeTsmList\r\nGB7ZZZ 5\r\nGB7AAB\r\nGB7BBB 7 1 C\r\n");
  nodes.LoadNodeTsmList();
  EXPECT_EQ(nodes.NodeTsmList, (core::StringArray{" NodeTsmList", "GB7BBB 7 1 C", "GB7ZZZ 5"}));
  std::filesystem::remove(file);
  nodes.LoadNodeTsmList();
  EXPECT_EQ(nodes.NodeTsmList, (core::StringArray{" NodeTsmList"}));
  EXPECT_EQ(nodes.NetworkNodeCount, 0);
  EXPECT_EQ(nodes.NetworkUserCount, 0);

  // A file written longer ago than a node may stay silent: a node restarted a day later near
  // the same hour would otherwise refuse its peers' new stamps as late copies.
  const auto writtenAgo = [&](std::chrono::seconds age) {
    qz::test::Put(file, " NodeTsmList\r\nGB7BBB 1000 3 C\r\n");
    std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(t.clock.Now() - age));
    nodes.LoadNodeTsmList();
    return nodes.NodeTsmList;
  };
  EXPECT_EQ(writtenAgo(std::chrono::hours(24)), (core::StringArray{" NodeTsmList"}));
  EXPECT_EQ(writtenAgo(std::chrono::hours(4)), (core::StringArray{" NodeTsmList"}));
  EXPECT_EQ(writtenAgo(std::chrono::minutes(5)), (core::StringArray{" NodeTsmList", "GB7BBB 1000 3 C"}));
}

}  // namespace
}  // namespace qz::nodes
