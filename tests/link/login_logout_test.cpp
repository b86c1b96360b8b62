// UserLoggedInOut: who hears of a local user's log-in and log-out.
#include <string>

#include "link/link.h"
#include "link_test_support.h"

namespace qz::link::test {
namespace {

struct LoginLogoutTest : LinkFixture {
  LoginLogoutTest() { Streams(12); }
  std::string Own() { return t.node.settings.ClusterCall; }
};

TEST_F(LoginLogoutTest, ClassicNodeLinksGetThePcSentenceAndAskingUsersTheNotice) {
  ConnectLink();
  User(2, "K1ABC", 7, 20);
  User(3, "W1AW", 7, 30);
  Row(3).UserFlags = 0x10000;  // SET/LOGIN
  User(4, "N0XYZ", 7, 40);     // did not ask
  User(5, "GB7AAA", 27, 50);
  User(6, "GB7BBB", 17, 60);   // handshake not finished
  User(7, "GB7CCC", 117, 70);  // PC92 node: told through the batches
  User(8, "SK1", 80, 80);
  User(9, "SUM", 99, 90);
  User(10, "GB7DDD", 100, 100);
  Row(2).UserFlags = 0x10000;  // the user who logs in asked too: no notice about itself

  link.CurrentStream = 2;
  link.UserLoggedInOut(true);
  EXPECT_EQ(link.CurrentStream, 2);
  EXPECT_TRUE(Gets(
            Out({"0", "3", "Logging in user on node " + Own() + ": K1ABC\r\n", "30"}) +
                Out({"0", "5", "PC16^" + Own() + "^K1ABC - 1^H99^\r\n", "50"}) +
                Out({"0", "10", "PC16^" + Own() + "^K1ABC - 1^H99^\r\n", "100"})));
  EXPECT_TRUE(t.node.nodes.UserByNodeChanged);

  link.UserLoggedInOut(false);
  EXPECT_TRUE(Gets(
            Out({"0", "3", "Logging out user on node " + Own() + ": K1ABC\r\n", "30"}) +
                Out({"0", "5", "PC17^K1ABC^" + Own() + "^H99^\r\n", "50"}) +
                Out({"0", "10", "PC17^K1ABC^" + Own() + "^H99^\r\n", "100"})));
}

TEST_F(LoginLogoutTest, AFreeStreamOrOneWithoutACallAnnouncesNothing) {
  ConnectLink();
  User(3, "W1AW", 7, 30);
  Row(3).UserFlags = 0x10000;
  User(5, "GB7AAA", 27, 50);
  User(2, "K1ABC", 0);
  User(4, "   ", 7);
  for (int s : {2, 4}) {
    link.CurrentStream = s;
    link.UserLoggedInOut(true);
    EXPECT_EQ(link.CurrentStream, s);
  }
  EXPECT_EQ(Available(), "");
}

// The PC92 batch of log-ins and log-outs goes 30 s after the first change to its lists:
// a later log-in joins the batch under way and puts it off no further, and a stream that
// closes without having logged in starts none.
TEST_F(LoginLogoutTest, ALogInJoinsTheUserBatchUnderWayOrStartsOneThirtySecondsOn) {
  ConnectLink();  // without the front end a batch has nowhere to go and waits
  platform::Timer& batch = t.node.scheduler.Timer1[14];
  ASSERT_TRUE(batch.Enabled());
  t.loop.advance(std::chrono::seconds(20));
  User(2, "K1ABC", 7);
  link.CurrentStream = 2;
  link.UserLoggedInOut(true);
  t.loop.advance(std::chrono::seconds(9));
  EXPECT_TRUE(batch.Enabled());
  t.loop.advance(std::chrono::seconds(1));
  EXPECT_FALSE(batch.Enabled());  // gone at 30 s, as it was due
  EXPECT_EQ(t.node.nodes.AddUserList, (core::StringArray{" AddUserList"}));

  User(3, "HELLO", 1);  // typed at the log-in prompt, never logged in
  link.CurrentStream = 3;
  link.UserLoggedInOut(false);
  EXPECT_FALSE(batch.Enabled());

  User(4, "W1AW", 7);
  link.CurrentStream = 4;
  link.UserLoggedInOut(true);
  t.loop.advance(std::chrono::seconds(15));
  link.CurrentStream = 3;
  link.UserLoggedInOut(false);
  t.loop.advance(std::chrono::seconds(14));
  EXPECT_TRUE(batch.Enabled());
  t.loop.advance(std::chrono::seconds(1));
  EXPECT_FALSE(batch.Enabled());  // 30 s after W1AW's log-in
}

TEST_F(LoginLogoutTest, TheMonitoredCallBoxFollowsTheUser) {
  t.node.ui.frmCluster.Show();
  ui::Control* box = t.node.ui.frmCluster.Find("Text2");
  if (box == nullptr) GTEST_SKIP() << "the main window has no call box yet";
  box->SetText("K1ABC");
  User(2, "K1ABC", 7);
  t.node.ui.MonitoredStream = 2;
  link.CurrentStream = 2;
  link.UserLoggedInOut(true);
  EXPECT_EQ(box->BackColor, kCyan);
  link.UserLoggedInOut(false);
  EXPECT_EQ(box->BackColor, ui::ColorYellow);
  EXPECT_EQ(t.node.ui.MonitoredStream, 0);
}

}  // namespace
}  // namespace qz::link::test
