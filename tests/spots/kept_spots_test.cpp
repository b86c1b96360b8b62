// A peer's spots that the front end kept while the node was away, handed over at once when
// the node is back, meet the spot limits as they would have met them coming one by one:
// each counts in the minute it reached the front end, which says so ("AA39") before them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "nodes/node_link_harness.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

using std::chrono::seconds;

// A spot of the older-style peer GB7OLD: when it reached the front end, in seconds after
// 04:40:00, and its spotter.
struct KeptSpot {
  int second;
  const char* spotter;
};

struct KeptSpotsCase {
  const char* name;
  std::vector<KeptSpot> spots;
  std::vector<int> droppedAsLive;  // the spots the limits refuse however they come
};

void PrintTo(const KeptSpotsCase& c, std::ostream* os) { *os << c.name; }

// The spot's sentence: its time field is the minute it came, each has a DX call of its own.
std::string Sentence(const KeptSpot& s, int n) {
  char line[160];
  std::snprintf(line, sizeof line, "PC11^%d.0^K%dA%c^14-Dec-2026^04%02dZ^cq %d^%s^GB7OLD^H29^~\r\n", 14010 + n, n % 10,
                static_cast<char>('A' + n), 40 + s.second / 60, n, s.spotter);
  return line;
}

// The DX calls the node took, in the order it took them.
std::vector<std::string> Taken(Node& node) {
  std::vector<std::string> calls;
  const std::string file = qz::test::Slurp(node.spots.DxLogFile("14-Dec-2026"));
  for (std::size_t from = 0, at = file.find("\r\n"); at != std::string::npos; from = at + 2, at = file.find("\r\n", from)) {
    const std::string_view line = std::string_view(file).substr(from, at - from);
    const std::size_t a = line.find('^', line.find('^') + 1);
    calls.emplace_back(line.substr(a + 1, line.find('^', a + 1) - a - 1));
  }
  return calls;
}

struct KeptSpots : ::testing::TestWithParam<KeptSpotsCase> {
  // The node with GB7OLD on its stream 3, the clock at 04:40:00.
  static Node& Prepare(NodeLinkRig& rig) {
    Node& node = rig.node(0);
    node.settings.ClusterCall = "GB7BBB";
    EXPECT_TRUE(qz::test::PutShippedCountryFile(node.home));
    node.geo.cty.ReadWT_Mod();
    node.utc.CheckTodaysDate();
    node.bulletins.DimSpotAndAnnStores(50, 200);
    rig.Streams(0, 10);
    LinkedNode(node, 3, "GB7OLD", 29, 2003);
    rig.loop.advance(seconds(60));
    return node;
  }
  static seconds Until(NodeLinkRig& rig, int second) {
    const auto at = platform::ManualClock::Parse("2026-12-14T04:40:00Z") + seconds(second);
    return std::chrono::duration_cast<seconds>(at - rig.clock.Now());
  }
};

TEST_P(KeptSpots, AnOutageAloneDropsNoSpot) {
  const KeptSpotsCase& c = GetParam();
  std::vector<std::string> expected;
  for (std::size_t n = 0; n < c.spots.size(); ++n) {
    if (std::find(c.droppedAsLive.begin(), c.droppedAsLive.end(), static_cast<int>(n)) != c.droppedAsLive.end()) continue;
    char call[8];
    std::snprintf(call, sizeof call, "K%dA%c", static_cast<int>(n) % 10, static_cast<char>('A' + n));
    expected.emplace_back(call);
  }

  // As they come, one by one.
  NodeLinkRig live(1, "2026-12-14T04:39:00Z");
  Node& liveNode = Prepare(live);
  for (std::size_t n = 0; n < c.spots.size(); ++n) {
    live.loop.advance(Until(live, c.spots[n].second));
    live.front(0).Lines(3, Sentence(c.spots[n], static_cast<int>(n)));
  }
  EXPECT_EQ(Taken(liveNode), expected);

  // Kept by the front end while the node was away, and handed over at once when it is
  // back, each second's lines after their time.
  NodeLinkRig kept(1, "2026-12-14T04:39:00Z");
  Node& keptNode = Prepare(kept);
  kept.loop.advance(Until(kept, c.spots.back().second + 5));
  const std::int64_t start = std::chrono::duration_cast<seconds>(
      platform::ManualClock::Parse("2026-12-14T04:40:00Z").time_since_epoch()).count();
  std::string records;
  for (std::size_t n = 0; n < c.spots.size(); ++n) {
    records += "AA39^3^" + std::to_string(start + c.spots[n].second) + "\x03";
    records += "AA00^3^" + Sentence(c.spots[n], static_cast<int>(n)) + "\x03";
  }
  keptNode.link.WinsockCluster.OnDataArrival(records);
  EXPECT_EQ(Taken(keptNode), expected);
}

// Ten a minute from one spotter, the most the per-spotter limit takes; the first minute of
// a spotter who was also the last of the minute before counts one more, and that spot is
// refused however it comes.
std::vector<KeptSpot> TenAMinute() {
  std::vector<KeptSpot> spots;
  for (int second = 42; second <= 126; second += 6) spots.push_back({second, "G4AAA"});
  return spots;
}

// Eleven in one minute, one too many; within the limit in the next.
std::vector<KeptSpot> OverTheLimitThenWithin() {
  std::vector<KeptSpot> spots;
  for (int second = 0; second <= 50; second += 5) spots.push_back({second, "G4BBB"});
  for (int second = 60; second <= 84; second += 6) spots.push_back({second, "G4BBB"});
  return spots;
}

const KeptSpotsCase kKeptSpotsCases[] = {
    {"TenAMinuteFromOneSpotter", TenAMinute(), {12}},
    {"OverTheLimitThenWithinIt", OverTheLimitThenWithin(), {10}},
};

INSTANTIATE_TEST_SUITE_P(Spots, KeptSpots, ::testing::ValuesIn(kKeptSpotsCases),
                         [](const ::testing::TestParamInfo<KeptSpotsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::nodes::test
