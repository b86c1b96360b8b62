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

// What a telnet user types as IAC IAC (a data byte 255) reaches no other user: to a
// telnet client a lone 255 starts a command, and an IAC SB swallows all that follows it.
// Control bytes of a talk text arrive as blanks.
TEST(BulletinsE2e, TelnetAndControlBytesOfOneUserReachNoOtherTerminal) {
  qz::e2e::Site site;
  site.Start();
  Client sender, other;
  ASSERT_TRUE(site.LogIn(sender, "G4ABC")) << sender.Received() << site.Outputs();
  ASSERT_TRUE(site.LogIn(other, "W1AW")) << other.Received();

  const std::size_t mark = other.Received().size();
  sender.Send("ann hi \xff\xff\xfa\x18 end\r\n");
  ASSERT_TRUE(other.WaitFor("> : hi \xfa  end \r\n", 20s, mark)) << other.Received() << site.Outputs();
  sender.Send("TALK W1AW t\x01" "A\x07" "B\x1b" "C \xff\xff\xfa\xff\xff\xf0 end\r\n");
  ASSERT_TRUE(other.WaitFor("W1AW de G4ABC: t A B C \xfa\xf0 end\r\n", 20s, mark)) << other.Received();
  EXPECT_EQ(other.Received().find('\xff', mark), std::string::npos) << other.Received();

  // A one-word announcement is refused, and the prompt follows as after every command.
  const std::size_t senderMark = sender.Received().size();
  sender.Send("ann hello\r\n");
  ASSERT_TRUE(sender.WaitFor("Announcement not sent - the text needs two words or more\r\nG4ABC de ", 20s, senderMark))
      << sender.Received();
}

}  // namespace
