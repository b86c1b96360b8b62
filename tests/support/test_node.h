#pragma once
// A whole node on a temporary home folder and virtual time:
//   qz::test::TestNode t;  t.node.…;  t.loop.advance(50ms);
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/node.h"
#include "platform/clock.h"
#include "platform/event_loop.h"

namespace qz::test {

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qz-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Members are built in this order and torn down in reverse: the node goes before the loop
// it runs on, the home folder last.
struct TestNode {
  explicit TestNode(std::string_view start = "2026-12-14T04:40:00Z")
      : clock(start), loop(clock), node(loop, clock, home.path()) {}

  TempDir home;
  platform::ManualClock clock;
  platform::EventLoop loop;
  Node node;
};

// For tests on real loopback sockets: turns the loop until done() holds or the real-time
// limit passes (a safety net only; a passing test never gets near it).
inline bool RunUntil(platform::EventLoop& loop, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  loop.poll();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Wait (briefly) for a socket event rather than spin, then finish the turn.
    loop.runOneFor(std::chrono::milliseconds(1));
    loop.poll();
  }
  return true;
}

// "<user> <node>" of every user the node's tables hold at other nodes, in order: FullUserList
// with the changes that wait for its next merge.
inline std::vector<std::string> NetworkUsers(const nodes::Nodes& n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n.FullUserListCount && i < static_cast<int>(n.FullUserList.size()); ++i) {
    const std::string& item = n.FullUserList[static_cast<std::size_t>(i)];
    if (!n.UsersToDrop.contains(item)) out.push_back(item);
  }
  out.insert(out.end(), n.UsersToAdd.begin(), n.UsersToAdd.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace qz::test
