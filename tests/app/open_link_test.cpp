#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/open_link.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::app {
namespace {

namespace fs = std::filesystem;

using ::qz::test::Slurp;

// A loopback listener standing in for the front end.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return -1;
    return ::accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct OpenLinkTest : ::testing::Test {
  std::string Log() { return Slurp(t.node.home / "data/debug/error-14-Dec-2026.log"); }
  bool Connected() {
    return test::RunUntil(t.loop, [&] { return t.node.link.WinsockClusterConnected(); });
  }
  test::TestNode t;
  Listener frontEnd;
};

TEST_F(OpenLinkTest, ConnectsToTheConfiguredFrontEnd) {
  t.node.settings.WinsockPort = std::to_string(frontEnd.port());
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
  t.node.link.FrontEndHello = true;
  t.node.link.FrontEndHello2 = true;
  t.node.link.PreHelloReportCount = 3;
  t.node.link.ReaderBusy = true;

  t.node.openLink.cmdConnWinsock_Click();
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
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return ::poll(&p, 1, 0) == 1; }));
  do n = ::recv(first, &byte, 1, 0); while (n > 0);
  EXPECT_EQ(n, 0);
  ::close(first);
  ::close(second);
}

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
  EXPECT_GE(frontEnd.Accept(), 0);
}

TEST_F(OpenLinkTest, BeforeAnyGoodPortTheDefaultStands) {
  t.node.settings.WinsockPort = "x9003";
  t.node.openLink.cmdConnWinsock_Click();
  EXPECT_EQ(t.node.openLink.RemotePort, 9003);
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
  EXPECT_NE(echoed.find("before\r\n"), std::string::npos);
  t.node.ui.ForceMonitorLine = true;
  t.node.ui.DisplayText("after\r\n");
  t.node.startup.EchoMonitor();
  EXPECT_NE(echoed.find(std::string(14, ' ') + "\r\nafter\r\n"), std::string::npos);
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

}  // namespace
}  // namespace qz::app
