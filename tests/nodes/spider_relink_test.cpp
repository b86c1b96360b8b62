// The only link to a DXSpider drops and is dialled again. At the new link-up the DXSpider
// sends only its K record, which counts its users, and an A record naming the link; it names
// its users again only in its C record, hours on. So the users this node knew there before
// the link went are listed again once its K record counts as many, by every node of ours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_link_harness.h"
#include "nodes/remote_users.h"
#include "support/network_users.h"

namespace qz::nodes::test {
namespace {

struct ADxSpiderRelinked : ::testing::Test {
  NodeLinkRig rig{2};
  int now = 0;

  ADxSpiderRelinked() {
    for (int n = 0; n < 2; ++n) {
      rig.node(n).ui.Pc9xEnabled = true;
      rig.Streams(n, 10);
    }
    rig.node(0).settings.ClusterCall = "GB7QZC";
    rig.node(1).settings.ClusterCall = "GB7QZB";
    NodeTableEntry(rig.node(0), "GB7DXS", "DXS");
    NodeTableEntry(rig.node(0), "GB7QZB", "QZC");
    NodeTableEntry(rig.node(1), "GB7QZC", "QZC");
    OutgoingEntry(rig.node(1), "GB7QZC", "127.0.0.1");
    rig.LinkNodes(0, 1, "GB7QZC", 1, 1, "GB7QZB");
    rig.Run(milliseconds(3000));
    EXPECT_EQ(rig.node(1).link.Row(1).StreamState, 117);
    now = static_cast<int>(rig.node(0).utc.Tsm());
  }
  // Node 0 dials the DXSpider on the stream: its PC18, and for node 0's configuration and
  // PC20 the A record of the link and its K record counting its users, and PC22; pings.
  void SpiderLinks(int stream, int connId, int stamp, int users) {
    rig.Connect(0, stream, connId, 0);
    rig.Run(milliseconds(500));
    rig.LogIn(0, stream, "GB7DXS");
    rig.Run(milliseconds(500));
    rig.front(0).Lines(stream, "PC18^DXSpider Version: 1.57 Build: 441 pc9x^5457^\r\n");
    rig.Run(milliseconds(500));
    rig.front(0).Lines(stream, "PC92^GB7DXS^" + std::to_string(stamp) + "^A^^5GB7QZC:127.0.0.1^H99^\r\n");
    rig.front(0).Lines(stream, "PC92^GB7DXS^" + std::to_string(stamp) + ".01^K^5GB7DXS:5457:441^1^" +
                                   std::to_string(users) + "^H99^\r\nPC22^\r\n");
    rig.Run(milliseconds(500));
    rig.front(0).Lines(stream, "PC51^GB7QZC^GB7DXS^1^\r\nPC51^GB7QZC^GB7DXS^0^\r\n");
    rig.Run(milliseconds(1000));
    ASSERT_EQ(rig.node(0).link.Row(stream).StreamState, 118);
  }
  std::vector<std::string> Listed(int n) { return qz::test::CountedNetworkUsers(rig.node(n).nodes); }
};

TEST_F(ADxSpiderRelinked, ItsUsersAreListedAgainWhenItsKRecordCountsThem) {
  const std::vector<std::string> itsUsers{"G4DXU GB7DXS", "G4DXV GB7DXS"};
  const struct {
    const char* what;
    int usersCounted;  // by its K record at the new link-up
    std::vector<std::string> listed;
  } cases[] = {
      {"as many as before", 2, itsUsers},
      {"another count: the list no longer holds", 3, {}},
  };
  int stamp = now - 600;
  int connId = 3001;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SpiderLinks(3, connId, stamp, 2);
    rig.front(0).Lines(3, "PC92^GB7DXS^" + std::to_string(stamp + 1) + "^C^5GB7DXS:5457^1G4DXU^1G4DXV^H99^\r\n");
    rig.Run(milliseconds(1000));
    ASSERT_EQ(Listed(0), itsUsers);
    ASSERT_EQ(Listed(1), itsUsers);

    rig.front(0).Send("AA17^GB7DXS^3^" + std::to_string(connId));
    rig.Run(milliseconds(1000));
    ASSERT_EQ(Listed(0), std::vector<std::string>{});
    ASSERT_EQ(Listed(1), std::vector<std::string>{});

    SpiderLinks(3, ++connId, stamp + 120, c.usersCounted);
    EXPECT_EQ(Listed(0), c.listed);
    EXPECT_EQ(Listed(1), c.listed);
    EXPECT_EQ(LinkTowards(rig.node(1), "GB7DXS"), "GB7QZC");

    // Gone again, for the next case.
    rig.front(0).Send("AA17^GB7DXS^3^" + std::to_string(connId++));
    rig.Run(milliseconds(1000));
    stamp += 240;
  }
}

}  // namespace
}  // namespace qz::nodes::test
