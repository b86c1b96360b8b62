// Announcements and talk end to end on one node: qzfront and qzcluster on loopback, two
// telnet users; one announces and talks, the other sees both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"
#include "support/test_node.h"

using qz::e2e::Client;
using namespace std::chrono_literals;

namespace {

TEST(BulletinsE2e, ALocalAnnouncementAndTalkReachTheOtherUser) {
  qz::e2e::Site site;
  site.Start();
  Client sender, other;
  ASSERT_TRUE(site.LogIn(sender, "G4ABC")) << sender.Received() << site.Outputs();
  ASSERT_TRUE(site.LogIn(other, "W1AW")) << other.Received();

  std::size_t mark = other.Received().size();
  sender.Send("ANNOUNCE hello everybody\r\n");
  ASSERT_TRUE(other.WaitFor("To LOCAL de G4ABC <", 20s, mark)) << other.Received() << site.Outputs();
  ASSERT_TRUE(other.WaitFor("> : hello everybody \r\n", 5s, mark)) << other.Received();
  ASSERT_TRUE(sender.WaitFor("To LOCAL de G4ABC <", 10s)) << sender.Received();

  mark = other.Received().size();
  const std::size_t senderMark = sender.Received().size();
  sender.Send("TALK W1AW hi there\r\n");
  ASSERT_TRUE(other.WaitFor("W1AW de G4ABC: hi there\r\n", 20s, mark)) << other.Received();
  ASSERT_TRUE(sender.WaitFor("G4ABC de ", 10s, senderMark)) << sender.Received();
  EXPECT_TRUE(site.node->Running());
}

}  // namespace
