// The ports a test hands to the programs it starts: test processes run side by side, and
// two of them must never start programs on one port (a user of one would log in at the
// other's node).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

#include "e2e/e2e_support.h"

namespace {

constexpr int kPorts = 300;
using Ports = std::array<int, kPorts>;

// A test process of its own that takes its ports, reports them and holds them until its
// release pipe closes.
struct PortTaker {
  pid_t pid = -1;
  int report = -1, release = -1;

  PortTaker() {
    int toParent[2], toChild[2];
    if (pipe(toParent) != 0 || pipe(toChild) != 0) return;
    pid = fork();
    if (pid == 0) {
      Ports ports{};
      for (int& port : ports) port = qz::e2e::FreePort();
      const bool sent = write(toParent[1], ports.data(), sizeof ports) == sizeof ports;
      char end = 0;
      close(toChild[1]);
      while (read(toChild[0], &end, 1) > 0) {
      }
      _exit(sent ? 0 : 1);
    }
    close(toParent[1]);
    close(toChild[0]);
    report = toParent[0];
    release = toChild[1];
  }
  bool Read(Ports& ports) const {
    return read(report, ports.data(), sizeof ports) == static_cast<ssize_t>(sizeof ports);
  }
  // Both takers are released before either is waited for: the second one holds a copy
  // of the first one's release pipe, made when it was forked.
  void Release() {
    close(report);
    close(release);
  }
  bool Ended() const {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

TEST(PortsTest, TwoTestProcessesRunningTogetherNeverGetTheSamePort) {
  PortTaker one, two;
  ASSERT_GT(one.pid, 0);
  ASSERT_GT(two.pid, 0);
  Ports first{}, second{};
  ASSERT_TRUE(one.Read(first));
  ASSERT_TRUE(two.Read(second));
  one.Release();
  two.Release();
  EXPECT_TRUE(one.Ended());
  EXPECT_TRUE(two.Ended());

  std::set<int> shared(first.begin(), first.end());
  std::erase_if(shared, [&](int port) { return std::find(second.begin(), second.end(), port) == second.end(); });
  EXPECT_TRUE(shared.empty()) << shared.size() << " ports handed to both, e.g. " << *shared.begin();
  // Nor twice to one process.
  EXPECT_EQ(std::set<int>(first.begin(), first.end()).size(), first.size());
}

}  // namespace
