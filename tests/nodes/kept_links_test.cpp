// The settled node links on disk: written when one comes, goes or changes, and read back
// for the very connections the front end reports after a restart, flags and all.
#include <gtest/gtest.h>

#include <string>

#include "link/link.h"
#include "nodes/node_init_flags.h"
#include "support/files.h"
#include "support/test_node.h"

namespace qz::nodes {
namespace {

link::Stream& SettledLink(Node& node, int stream, const std::string& call, int state, int flags, int connId) {
  link::Stream& row = node.link.Row(stream);
  row.Callsign = call;
  row.StreamState = state;
  row.NodeInitFlags = flags;
  row.LinkKind = 3;
  row.ConnId = connId;
  return row;
}

TEST(KeptLinks, ASettledLinkComesBackAsItWasForItsOwnConnection) {
  qz::test::TestNode t;
  Node& node = t.node;
  node.link.LoadStreams(1, 4, 0);
  // A DXSpider that chose the old style keeps that mark; a link still in its handshake, a
  // feed and a user are not kept.
  SettledLink(node, 1, "GB7DXS", 29, kOldStyleLink | kPc22Sent | kTakenBack, 2001);
  SettledLink(node, 2, "GB7QZC", 117, kPc9xLink | kPeerSentPc92, 2002);
  node.link.Row(3) = link::Stream("GB7NEW", 2003, 17);
  node.link.Row(4) = link::Stream("G4ABC", 2004, 7);
  node.nodes.LinksKept.Note();
  EXPECT_EQ(qz::test::Slurp(node.nodes.LinksKept.Path()),
            " Links\r\nGB7DXS 2001 29 " + std::to_string(kOldStyleLink | kPc22Sent) + "\r\nGB7QZC 2002 117 " +
                std::to_string(kPc9xLink | kPeerSentPc92) + "\r\n");

  qz::test::TestNode again;
  std::filesystem::create_directories(again.home.path() / "data/pc9x");
  std::filesystem::copy_file(node.nodes.LinksKept.Path(), again.node.nodes.LinksKept.Path());
  KeptLinks& kept = again.node.nodes.LinksKept;
  link::Stream otherConnection("GB7DXS", 2999, 7);
  EXPECT_FALSE(kept.TakeBack(otherConnection));
  link::Stream same("GB7DXS", 2001, 7);
  ASSERT_TRUE(kept.TakeBack(same));
  EXPECT_EQ(same.StreamState, 29);
  EXPECT_EQ(same.LinkKind, 3);
  EXPECT_EQ(same.NodeInitFlags, kOldStyleLink | kPc22Sent);
  EXPECT_TRUE(OldStylePeer(same));
  // Once only.
  link::Stream twice("GB7DXS", 2001, 7);
  EXPECT_FALSE(kept.TakeBack(twice));
}

// A file not of the node's writing gives back only lines of the right shape, and a last
// line without its end (cut short on the way) not at all.
TEST(KeptLinks, OnlyWholeLinesOfTheRightShapeAreTakenBack) {
  struct Case {
    const char* line;
    bool taken;
  };
  for (const Case& c : {
           Case{"GB7DXS 2001 117 512\r\n", true},
           Case{"GB7DXS 2001 117 512", false},
           Case{"GB7DXS 2001 7 512\r\n", false},
           Case{"GB7DXS 2001 80 512\r\n", false},
           Case{"gb7dxs 2001 117 512\r\n", false},
           Case{"GB7DXS x 117 512\r\n", false},
           Case{"GB7DXS 2001 117\r\n", false},
           Case{"GB7DXS 2001 117 512 9\r\n", false},
           Case{"GB7DXS 2001 117 -5\r\n", false},
       }) {
    SCOPED_TRACE(c.line);
    qz::test::TestNode t;
    qz::test::Put(t.node.nodes.LinksKept.Path(), std::string(" Links\r\n") + c.line);
    link::Stream row("GB7DXS", 2001, 7);
    EXPECT_EQ(t.node.nodes.LinksKept.TakeBack(row), c.taken);
  }
}

}  // namespace
}  // namespace qz::nodes
