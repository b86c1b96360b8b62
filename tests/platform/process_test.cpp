#include "platform/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/files.h"
#include "support/recording_reporter.h"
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

// Writes past a file size limit of 1,000 bytes, whole and appended; 0 when both failed and
// were reported as too large.
int WritePastAFileSizeLimit(const std::filesystem::path& folder) {
  qz::platform::TakeFileSizeLimitAsWriteError();
  const rlimit limit{1000, 1000};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  qz::test::RecordingReporter log;
  qz::core::Files files(log);
  const std::string big(2000, 'x');
  const bool written = files.WriteToHd(folder / "whole.txt", big, false) || files.AppendToHd(folder / "appended.txt", big);
  const bool told = log.entries.size() == 2 && log.entries[0].message.find("File too large") != std::string::npos &&
                    log.entries[1].message.find("File too large") != std::string::npos;
  return !written && told ? 0 : 1;
}

// Under a file size limit a write that would pass it fails and is reported, whether it
// replaces a file whole or appends to one; the program lives on. Run apart, as the limit
// and the signal's handling hold for the whole process.
TEST(FileSizeLimit, AWritePastItIsReportedAndTheProgramLivesOn) {
  qz::test::TempDir dir;
  EXPECT_EXIT(std::_Exit(WritePastAFileSizeLimit(dir.path())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
