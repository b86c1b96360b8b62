/*
 * Drives the node's link to the front end over real loopback sockets. A typical test puts a
 * listener's port in WinsockPort, presses cmdConnWinsock_Click, runs the node's loop until the
 * link is up and then accepts the connection to see the node's side of it from outside. The press
 * only begins the connect; its completion, a refusal and a close by the peer all reach the node
 * through the loop, so a test has to run the loop before it checks for them. Reconnect waits are
 * passed by advancing the loop's clock, not by sleeping.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/open_link.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::app {
namespace {

namespace fs = std::filesystem;

using ::qz::test::Slurp;

// A loopback listener standing in for the front end; port 0 takes any free one.
class Listener {
 public:
  // With port 0 the system picks the port at bind, and getsockname reads the number back so that
  // port() can go into the node's settings. Once listen has run, the system completes connections
  // by itself, so the node can reach the connected state before Accept is called.
  explicit Listener(int port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Without SO_REUSEADDR a port whose closed connections still linger could refuse a new bind,
    // and one test below opens a second listener on the port of the first.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // A connection already waiting, or -1.
  int Accept() {
    // The wait ends after 2 seconds, so a connection that never comes gives -1 instead of hanging
    // the test. The node's loop does not run meanwhile. The caller owns the returned descriptor
    // and closes it.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return -1;
    return ::accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct OpenLinkTest : ::testing::Test {
  // The file name holds a fixed day, so only entries logged under that date are found here.
  std::string Log() { return Slurp(t.node.home / "data/debug/error-14-Dec-2026.log"); }
  bool Connected() {
    return qz::test::RunUntil(t.loop, [&] { return t.node.link.WinsockClusterConnected(); });
  }
  qz::test::TestNode t;
  // Declared after the node and so destroyed before it: the listening socket is closed while the
  // node still exists.
  Listener frontEnd;
};

TEST_F(OpenLinkTest, ConnectsToTheConfiguredFrontEnd) {
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  // Shown beforehand, so that the check after the press proves the press hid it.
  t.node.ui.lblTick[1].Visible = true;
  t.node.openLink.cmdConnWinsock_Click();
  EXPECT_FALSE(t.node.ui.lblTick[1].Visible);
  EXPECT_TRUE(t.node.ui.lblTick[4].Visible);
  EXPECT_EQ(t.node.ui.lblTick[4].Caption, "Winsock");
  ASSERT_TRUE(Connected());
  const int peer = frontEnd.Accept();
  EXPECT_GE(peer, 0);
  EXPECT_EQ(t.node.openLink.RemotePort, frontEnd.port());
  ::close(peer);
}

TEST_F(OpenLinkTest, APressWhileConnectedReopensTheLinkAndClearsTheHello) {
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  t.node.openLink.cmdConnWinsock_Click();
  ASSERT_TRUE(Connected());
  const int first = frontEnd.Accept();
  ASSERT_GE(first, 0);
  // Values a used link could have left behind, all different from the reset state, so that each
  // check below can tell whether the press cleared them.
  t.node.link.FrontEndHello = true;
  t.node.link.FrontEndHello2 = true;
  t.node.link.PreHelloReportCount = 3;
  t.node.link.ReaderBusy = true;

  t.node.openLink.cmdConnWinsock_Click();
  // The loop has not run since the press, so these checks show that the press itself resets the
  // state, before the new connection is up.
  EXPECT_EQ(t.node.ui.lblTick[4].BackColor, ui::ColorYellow);
  EXPECT_FALSE(t.node.link.FrontEndHello);
  EXPECT_FALSE(t.node.link.FrontEndHello2);
  EXPECT_EQ(t.node.link.PreHelloReportCount, 0);
  EXPECT_FALSE(t.node.link.ReaderBusy);
  ASSERT_TRUE(Connected());
  const int second = frontEnd.Accept();
  EXPECT_GE(second, 0);
  // The first connection was closed by the node.
  char byte;
  ssize_t n;
  pollfd p{first, POLLIN, 0};
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return ::poll(&p, 1, 0) == 1; }));
  // Bytes sent before the close, such as the greeting, also make poll report the socket readable,
  // so they are read off first. recv gives 0 at an orderly end of the stream and -1 on an error,
  // which the check tells apart.
  do n = ::recv(first, &byte, 1, 0); while (n > 0);
  EXPECT_EQ(n, 0);
  ::close(first);
  ::close(second);
}

// The first press with a good port sets RemotePort. "abcd" cannot be converted, so the second
// press logs the mismatch, leaves RemotePort alone and still opens the link with it.
TEST_F(OpenLinkTest, APortOfLettersIsLoggedAndThePreviousPortStays) {
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  t.node.openLink.cmdConnWinsock_Click();
  ASSERT_TRUE(Connected());
  ::close(frontEnd.Accept());

  t.node.settings.WinsockPort = "abcd";
  t.node.openLink.cmdConnWinsock_Click();
  EXPECT_NE(Log().find("cmdConnWinsock_Click Type mismatch 140"), std::string::npos) << Log();
  EXPECT_EQ(t.node.openLink.RemotePort, frontEnd.port());
  ASSERT_TRUE(Connected());
  // The first connection was already taken off the queue, so another one waiting here shows that
  // the press with the bad port did connect.
  EXPECT_GE(frontEnd.Accept(), 0);
}

TEST_F(OpenLinkTest, BeforeAnyGoodPortTheDefaultStands) {
  t.node.settings.WinsockPort = "x9003";
  t.node.openLink.cmdConnWinsock_Click();
  EXPECT_EQ(t.node.openLink.RemotePort, 9003);
  // Only the state right after the press is checked, without running the loop, since the test has
  // no listener of its own on port 9003.
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckConnecting);
}

TEST_F(OpenLinkTest, TheMonitorIsEmptiedAfterItsTextWasEchoed) {
  std::string echoed;
  t.node.startup.MonitorEcho = [&](std::string_view text) { echoed.append(text); };
  t.node.ui.ForceMonitorLine = true;
  t.node.ui.DisplayText("before\r\n");
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  t.node.openLink.cmdConnWinsock_Click();
  EXPECT_EQ(t.node.ui.Monitor, std::string(14, ' ') + "\r\n");
  // The test has not called EchoMonitor yet, so the press must have passed the pending text on
  // before it emptied the monitor; in the other order "before" would be lost.
  EXPECT_NE(echoed.find("before\r\n"), std::string::npos);
  t.node.ui.ForceMonitorLine = true;
  t.node.ui.DisplayText("after\r\n");
  t.node.startup.EchoMonitor();
  // The blank line and the new text must follow each other directly: after the emptying, the echo
  // goes on from the start of the new monitor text, with nothing skipped.
  EXPECT_NE(echoed.find(std::string(14, ' ') + "\r\nafter\r\n"), std::string::npos);
}

// Opening the link starts the console's watch afresh: the callsign box loses the colour of
// the stream it followed, and the box of the last refused callsign is emptied.
TEST_F(OpenLinkTest, OpeningTheLinkResetsTheCallsignBoxAndTheLastRefusedCall) {
  ui::MainForm& main = t.node.ui.frmCluster;
  main.Show();
  ui::Control* refused = main.Find("txtBadCall");
  ASSERT_NE(refused, nullptr);
  // Both boxes get something to lose first, so that the checks after the press can see the reset.
  refused->SetText("k1 abc");
  main("Text2").BackColor = ui::ColorYellow;
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  t.node.openLink.cmdConnWinsock_Click();
  EXPECT_EQ(main("Text2").BackColor, ui::ColorWindowBackground);
  EXPECT_EQ(refused->Text(), "");
}

TEST_F(OpenLinkTest, AnUpdateFileIsNeverMadeTheProgramHere) {
  fs::create_directories(t.node.home / "data/unzipped");
  std::ofstream(t.node.home / "data/unzipped/cluster3398.exe") << "not checked";
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  t.node.openLink.cmdConnWinsock_Click();
  EXPECT_TRUE(fs::exists(t.node.home / "data/unzipped/cluster3398.exe"));
  EXPECT_FALSE(fs::exists(t.node.home / "cluster.exe"));
  EXPECT_EQ(Log().find("Rename "), std::string::npos);
}

// What the node sent on a connection the fake front end accepted, once n bytes are in.
std::string ReadFrom(qz::test::TestNode& t, int fd, std::size_t n) {
  // Gathers pieces until n bytes are in: for n = 10, a piece of 6 bytes keeps the loop running and
  // 4 more end it. The result can be longer than n, as a read takes up to 256 bytes, or shorter if
  // RunUntil gives up first.
  std::string got;
  qz::test::RunUntil(t.loop, [&] {
    char buf[256];
    // A blocking read would stop the very loop that has to send the bytes, so an empty socket must
    // return at once.
    const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) got.append(buf, static_cast<std::size_t>(r));
    return got.size() >= n;
  });
  return got;
}

TEST_F(OpenLinkTest, AfterTheFrontEndRestartsTheNodeLinksAgainByItself) {
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  t.node.openLink.cmdConnWinsock_Click();
  ASSERT_TRUE(Connected());
  const int first = frontEnd.Accept();
  ASSERT_GE(first, 0);
  EXPECT_EQ(ReadFrom(t, first, 10), "QZ Cluster");

  // The front end goes away; the node sees it and lets the dead socket go.
  ::close(first);
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] {
    return t.node.link.WinsockCluster.State() == platform::TcpClient::sckClosed;
  }));
  EXPECT_TRUE(t.node.ui.lblTick[4].Visible);
  EXPECT_EQ(t.node.ui.lblTick[4].BackColor, ui::ColorRed);
  EXPECT_TRUE(t.node.openLink.Reconnecting());

  // Nothing happens before the next attempt is due; then the node connects on its own
  // and greets the front end as on any new link.
  t.loop.advance(std::chrono::milliseconds(OpenLink::kReconnectMs - 1));
  // One millisecond short of kReconnectMs nothing may have started; the next millisecond makes the
  // attempt due, which pins the wait from both sides.
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckClosed);
  t.loop.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(Connected());
  const int second = frontEnd.Accept();
  ASSERT_GE(second, 0);
  EXPECT_EQ(ReadFrom(t, second, 10), "QZ Cluster");
  EXPECT_FALSE(t.node.ui.lblTick[4].Visible);
  EXPECT_FALSE(t.node.openLink.Reconnecting());
  ::close(second);
}

TEST_F(OpenLinkTest, WhileTheFrontEndIsAwayTheNodeKeepsTryingQuietly) {
  // Held by pointer so that it can be closed in the middle of the test; the fixture's own listener
  // is not used here.
  auto front = std::make_unique<Listener>();
  const int port = front->port();
  t.node.settings.WinsockPort = std::to_string(port);
  t.node.openLink.cmdConnWinsock_Click();
  ASSERT_TRUE(Connected());
  const int first = front->Accept();
  ASSERT_GE(first, 0);
  ::close(first);
  front.reset();  // nothing listens on the port now: every attempt is refused
  ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] { return t.node.openLink.Reconnecting(); }));
  // Taken after the loss was noticed, so that whatever the loss itself wrote does not count
  // against the attempts.
  const std::string monitorBefore = t.node.ui.Monitor;
  for (int attempt = 0; attempt < 3; ++attempt) {
    t.loop.advance(std::chrono::milliseconds(OpenLink::kReconnectMs));
    // The refusal comes back as a socket event; the next attempt is then armed again.
    ASSERT_TRUE(qz::test::RunUntil(t.loop, [&] {
      return t.node.link.WinsockCluster.State() == platform::TcpClient::sckClosed;
    })) << attempt;
  }
  EXPECT_EQ(t.node.ui.Monitor, monitorBefore) << "no help box, no emptied monitor per attempt";
  EXPECT_EQ(Log().find("WinsockCluster "), std::string::npos) << Log();

  // Takes the same port again, because the node goes on dialling the port of its last press. One
  // more period is then enough, as each refusal arms the next attempt.
  Listener back(port);
  t.loop.advance(std::chrono::milliseconds(OpenLink::kReconnectMs));
  ASSERT_TRUE(Connected());
  const int fd = back.Accept();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadFrom(t, fd, 10), "QZ Cluster");
  ::close(fd);
}

// A close by the front end starts the reconnect wait, as the tests above show; a close by the node
// must not, or a link shut on purpose would come back.
TEST_F(OpenLinkTest, ALinkTheNodeClosedItselfStaysClosed) {
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  t.node.openLink.cmdConnWinsock_Click();
  ASSERT_TRUE(Connected());
  const int fd = frontEnd.Accept();
  t.node.link.WinsockCluster.Close();  // as "Save" in the link dialog does
  // Three whole periods, so that a wait armed by the close would have come due by now.
  t.loop.advance(std::chrono::milliseconds(3 * OpenLink::kReconnectMs));
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckClosed);
  EXPECT_FALSE(t.node.openLink.Reconnecting());
  ::close(fd);
}

TEST_F(OpenLinkTest, TheConnWinsockButtonIsEnabledByTheHistoryLoadAndOpensTheLink) {
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
  ui::MainForm& main = t.node.ui.frmCluster;
  main.Show();
  EXPECT_FALSE(main("cmdConnWinsock").Enabled);
  // Goes through the window, where a disabled button swallows the click. The other tests call
  // cmdConnWinsock_Click directly and so need no enabling first.
  main.UserClick("cmdConnWinsock");
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckClosed) << "disabled";

  t.node.openLink.EnableButton();
  EXPECT_TRUE(t.node.openLink.cmdConnWinsockEnabled);
  EXPECT_TRUE(main("cmdConnWinsock").Enabled);
  main.UserClick("cmdConnWinsock");
  ASSERT_TRUE(Connected());
  const int fd = frontEnd.Accept();
  EXPECT_GE(fd, 0);
  ::close(fd);

  // A window drawn after the history load shows the button enabled as well.
  main.Unload();
  // EnableButton is not called again, so the new window has to take the state from what the node
  // kept.
  main.Show();
  EXPECT_TRUE(main("cmdConnWinsock").Enabled);
}

}  // namespace
}  // namespace qz::app
