// qzcluster from an empty folder against a small front end of the test's own: the data
// folders and cluster.cfg appear, the monitor shows "*** READY ***" and the link's
// handshake completes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings.h"
#include "support/test_node.h"
#include "support/files.h"

extern char** environ;

namespace qz::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A sanitized node among many tests at once has taken over 20 s to reach its front end.
constexpr auto kLimit = std::chrono::seconds(60);

using ::qz::test::Slurp;

// Reads whatever fd has until done() holds or the limit passes.
bool ReadUntil(int fd, std::string& into, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kLimit;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) != 1) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return done();
    into.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// The front end's end of the link: listens, takes the node's connection, speaks the
// handshake.
class FakeFrontEnd {
 public:
  // port 0: any free port.
  explicit FakeFrontEnd(int port) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 2) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~FakeFrontEnd() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listen_);
  }
  bool listening() const { return port_ != 0; }
  int port() const { return port_; }

  bool Accept() {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())) != 1) return false;
    peer_ = ::accept(listen_, nullptr, nullptr);
    return peer_ >= 0;
  }
  bool Send(const std::string& bytes) {
    return ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Waits for the text among what the node sent since the last expectation.
  bool Expect(const std::string& text) {
    const bool ok = ReadUntil(peer_, received_, [&] { return received_.find(text) != std::string::npos; });
    if (ok) received_.erase(0, received_.find(text) + text.size());
    return ok;
  }
  const std::string& received() const { return received_; }

 private:
  int listen_ = -1;
  int port_ = 0;
  int peer_ = -1;
  std::string received_;
};

// qzcluster --home DIR, its monitor copied to a pipe.
class Node {
 public:
  explicit Node(const fs::path& home) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = std::string(QZ_BIN_DIR) + "/qzcluster";
    const std::string homeArg = home.string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--home"),
                               const_cast<char*>(homeArg.c_str()), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("QZ_MONITOR_STDOUT=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~Node() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }
  bool started() const { return pid_ > 0; }
  bool MonitorShows(const std::string& text) {
    return ReadUntil(stdout_, monitor_, [&] { return monitor_.find(text) != std::string::npos; });
  }
  // SIGTERM, then the exit code (-1 when it did not end in time).
  int Stop() {
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + kLimit;
    int status = 0;
    while (Clock::now() < deadline) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::poll(nullptr, 0, 10);
    }
    return -1;
  }
  const std::string& monitor() const { return monitor_; }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string monitor_;
};

// The node's side of the handshake, as the front end sees it.
void Handshake(FakeFrontEnd& frontEnd) {
  ASSERT_TRUE(frontEnd.Accept());
  ASSERT_TRUE(frontEnd.Expect("QZ Cluster")) << frontEnd.received();
  ASSERT_TRUE(frontEnd.Send("QRV qzfront 0100^/opt/qzfront\x03"));
  ASSERT_TRUE(frontEnd.Expect(std::string(app::kDefaultQrvAnswer))) << frontEnd.received();
  ASSERT_TRUE(frontEnd.Send("AA18\x03"));
  ASSERT_TRUE(frontEnd.Expect("rxAA18")) << frontEnd.received();
}

void ExpectAWorkingNode(const fs::path& home, Node& node) {
  EXPECT_TRUE(node.MonitorShows("\r\n*** READY ***\r\n")) << node.monitor();
  for (const char* folder : {"data/debug", "data/dx", "data/cfg", "data/user/bad", "data/busted/ft8",
                             "data/badspotsTor", "data/unzipped", "data/log/user", "data/badnodes"}) {
    EXPECT_TRUE(fs::is_directory(home / folder)) << folder;
  }
}

TEST(StartupE2e, AnEmptyFolderBecomesANodeThatConnectsToTheFrontEnd) {
  // An empty folder knows only the default link address, 127.0.0.1:9003.
  FakeFrontEnd frontEnd(9003);
  if (!frontEnd.listening()) GTEST_SKIP() << "port 9003 is taken on this machine";
  test::TempDir home;
  Node node(home.path());
  ASSERT_TRUE(node.started());

  Handshake(frontEnd);
  ExpectAWorkingNode(home.path(), node);
  const std::string cfg = Slurp(home.path() / "cluster.cfg");
  EXPECT_NE(cfg.find("Cluster Call^Node Call\r\n"), std::string::npos);
  EXPECT_NE(cfg.find("Winsock Port^9003\r\n"), std::string::npos);
  EXPECT_EQ(node.Stop(), 0);
}

TEST(StartupE2e, TheConfiguredFrontEndIsTheOneConnected) {
  FakeFrontEnd frontEnd(0);
  ASSERT_TRUE(frontEnd.listening());
  test::TempDir home;
  std::ofstream(home.path() / "cluster.cfg", std::ios::binary)
      << "Cluster Call^QZ9TST\r\nWinsock Port^" << frontEnd.port() << "\r\n";
  Node node(home.path());
  ASSERT_TRUE(node.started());

  Handshake(frontEnd);
  ExpectAWorkingNode(home.path(), node);
  std::string log;
  for (const auto& entry : fs::directory_iterator(home.path() / "data/debug")) log += Slurp(entry.path());
  EXPECT_NE(log.find("Startup Sub finished"), std::string::npos) << log;
  EXPECT_EQ(node.Stop(), 0);
}

}  // namespace
}  // namespace qz::e2e
