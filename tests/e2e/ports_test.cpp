// The ports a test hands to the programs it starts: test processes run side by side, and
// two of them must never start programs on one port (a user of one would log in at the
// other's node).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "e2e/e2e_support.h"

namespace {

constexpr int kPorts = 300;

TEST(PortsTest, TwoTestProcessesRunningTogetherNeverGetTheSamePort) {
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other test process: it takes its ports, reports them and holds them until told.
    std::array<int, kPorts> ports{};
    for (int& port : ports) port = qz::e2e::FreePort();
    const bool sent = write(toParent[1], ports.data(), sizeof ports) == sizeof ports;
    char done = 0;
    const bool heard = read(toChild[0], &done, 1) == 1;
    _exit(sent && heard ? 0 : 1);
  }
  std::array<int, kPorts> theirs{};
  ASSERT_EQ(read(toParent[0], theirs.data(), sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  std::vector<int> ours;
  for (int i = 0; i < kPorts; ++i) ours.push_back(qz::e2e::FreePort());
  ASSERT_EQ(write(toChild[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::set<int> shared(theirs.begin(), theirs.end());
  std::erase_if(shared, [&](int port) { return std::find(ours.begin(), ours.end(), port) == ours.end(); });
  EXPECT_TRUE(shared.empty()) << shared.size() << " ports handed to both, e.g. " << *shared.begin();
  // Nor twice to one process.
  EXPECT_EQ(std::set<int>(ours.begin(), ours.end()).size(), ours.size());
}

}  // namespace
