// A peer's C record that leaves many nodes out of its list: the map drops them a slice a loop
// turn, a user's command that came in the same read is answered at the end of the first
// turn, and the peer's next record waits until the list is dropped. GB7AAA with its peer
// GB7BBB on stream 1 and G4USR on stream 2; the map drops eight links a slice.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "node_link_harness.h"
#include "nodes/network_map.h"
#include "nodes/remote_users.h"
#include "support/files.h"

namespace qz::nodes::test {
namespace {

struct ListInSlices : ::testing::Test {
  static constexpr std::size_t kSlice = 8;
  static constexpr int kLeaves = 40;
  NodeLinkRig rig{1};
  Node& node = rig.node(0);

  ListInSlices() {
    node.settings.ClusterCall = "GB7AAA";
    EXPECT_TRUE(qz::test::PutShippedCountryFile(node.home));
    node.geo.cty.ReadWT_Mod();
    node.utc.CheckTodaysDate();
    node.bulletins.DimSpotAndAnnStores(50, 200);
    node.nodes.Network = NetworkMap(kSlice);
    rig.Streams(0, 10);
    LinkedNode(node, 1, "GB7BBB", 117, 101);
    rig.Connect(0, 2, 5002, 1, "10.0.0.2");
    rig.LogIn(0, 2, "G4USR");
    rig.Run(milliseconds(600));
    EXPECT_EQ(node.link.Row(2).StreamState, 7);
  }

  static std::string SlicedLeaf(int i) { return "GB" + std::to_string(1000 + i); }
  // The peer's node `namer` (stamp 100) names the leaves linked to it; taken and settled.
  void LeavesNamedBy(const std::string& namer) {
    std::string named = "PC92^" + namer + "^100^A^";
    for (int i = 0; i < kLeaves; ++i) named += "^5" + SlicedLeaf(i);
    rig.front(0).Lines(1, named + "^H99^\r\n");
    rig.Settle();
    ASSERT_EQ(LeavesKnown(), kLeaves);
    ASSERT_FALSE(nodes::NetworkWorkLeft(node));
    TextToUser();
    rig.front(0).records.clear();
  }
  // The leaves the map still holds.
  int LeavesKnown() const {
    int known = 0;
    for (int i = 0; i < kLeaves; ++i) known += node.nodes.Network.Ways().contains(SlicedLeaf(i)) ? 1 : 0;
    return known;
  }
  std::string TextToUser() {
    rig.front(0).Take();
    std::string all;
    for (const Fields& f : rig.front(0).records) {
      if (f.size() >= 3 && f[0] == "0" && f[1] == "2") all += f[2];
    }
    return all;
  }
};

TEST_F(ListInSlices, AUserIsAnsweredBeforeTheListIsDroppedAndThePeerWaitsForIt) {
  LeavesNamedBy("GB7BBB");

  node.link.WinsockCluster.OnDataArrival(
      "AA00^1^PC92^GB7BBB^101^C^5GB7BBB:5457^1G4BBB^H99^\r\n\x03"
      "AA00^2^SH/DX\r\n\x03"
      "AA00^1^PC92^GB7BBB^102^A^^5GB7NEW^H99^\r\n\x03");
  rig.loop.poll();
  // The reply leaves with the first turn, which dropped one slice of the links.
  EXPECT_FALSE(TextToUser().empty());
  EXPECT_EQ(LeavesKnown(), kLeaves - static_cast<int>(kSlice));
  EXPECT_FALSE(node.nodes.Network.Ways().contains("GB7NEW"));
  int turns = 1;
  while (node.nodes.Network.Dropping() && turns < 100) {
    const int known = LeavesKnown();
    rig.loop.poll();
    ++turns;
    EXPECT_EQ(known - LeavesKnown(), static_cast<int>(kSlice)) << "turn " << turns;
    if (node.nodes.Network.Dropping()) {
      EXPECT_FALSE(node.nodes.Network.Ways().contains("GB7NEW")) << "turn " << turns;
    }
  }
  EXPECT_EQ(turns, kLeaves / static_cast<int>(kSlice));
  rig.Settle();
  EXPECT_EQ(LeavesKnown(), 0);
  EXPECT_TRUE(node.nodes.Network.Ways().contains("GB7NEW"));
  EXPECT_TRUE(node.nodes.Network.Ways().contains("GB7BBB"));
}

// A change outside the reader's pass (a record taken by a timer) has no next pass sure to
// follow it: the list goes whole at once.
TEST_F(ListInSlices, OutsideTheReadersPassAListIsDroppedWhole) {
  LeavesNamedBy("GB7BBB");
  ASSERT_FALSE(node.link.ReaderBusy);
  node.nodes.Network.NamedWhole("GB7BBB", "GB7BBB", {});
  ASSERT_TRUE(node.nodes.Network.Dropping());
  NetworkChanged(node);
  EXPECT_FALSE(node.nodes.Network.Dropping());
  EXPECT_EQ(LeavesKnown(), 0);
  EXPECT_TRUE(node.nodes.Network.Ways().contains("GB7BBB"));
}

}  // namespace
}  // namespace qz::nodes::test
