#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_node.h"

namespace {

// The started program runs on its own; wait (with a real deadline) for the file it writes.
std::string WaitForFile(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto done = file.string() + ".done";
  while (!std::filesystem::exists(done)) {
    if (std::chrono::steady_clock::now() > deadline) return "(timed out)";
    std::this_thread::yield();
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StartProcess, RunsTheProgramDetachedWithItsArgumentsAndNoInheritedFiles) {
  qz::test::TempDir dir;
  const auto marker = dir.path() / "marker";
  // A descriptor without close-on-exec, as a socket of the old instance might be.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const std::string script =
      "{ echo \"$1 $2\"; echo $PPID; [ -e /proc/$$/fd/" + std::to_string(leaked) +
      " ] && echo leaked || echo clean; } > \"$0\"; touch \"$0.done\"";
  ASSERT_TRUE(qz::platform::StartProcess("/bin/sh", {"-c", script, marker.string(), "wait", "--home"}));
  close(leaked);

  std::istringstream lines(WaitForFile(marker));
  std::string args, parent, fds;
  std::getline(lines, args);
  std::getline(lines, parent);
  std::getline(lines, fds);
  EXPECT_EQ(args, "wait --home");
  EXPECT_NE(parent, std::to_string(getpid()));  // not our child: it survives our exit
  EXPECT_EQ(fds, "clean");
}

TEST(StartProcess, ReportsAProgramThatCannotBeStarted) {
  qz::test::TempDir dir;
  EXPECT_FALSE(qz::platform::StartProcess(dir.path() / "missing", {}));
  const auto notExecutable = dir.path() / "plain.txt";
  std::ofstream(notExecutable) << "text";
  EXPECT_FALSE(qz::platform::StartProcess(notExecutable, {"wait"}));
}

}  // namespace
