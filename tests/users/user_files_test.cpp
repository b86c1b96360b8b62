// What the node keeps in memory of data/user: the PC41 values every spot asks for come from
// memory, and stay true when the node writes a file (at once) and when someone else writes,
// replaces or removes one by hand (in the loop turns after the change).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/test_node.h"

namespace qz::users {
namespace {

namespace fs = std::filesystem;
using qz::test::Put;

struct UserFilesTest : ::testing::Test {
  UserFilesTest() { fs::create_directories(folder); }

  // The locator PC41forCall gives for the call; empty when it finds no PC41 record.
  std::string Locator(const std::string& call) {
    std::array<std::string, 6> info{};
    return t.node.geo.PC41forCall(call, info) ? info[5] : std::string();
  }
  // Turns the loop on real time until the call's locator is the one expected.
  bool Becomes(const std::string& call, const std::string& locator) {
    return qz::test::RunUntil(t.loop, [&] { return Locator(call) == locator; });
  }
  static std::string Pc41(const std::string& call, const std::string& locator) {
    return "PC41^" + call + "^5^" + locator + "\r\n";
  }

  qz::test::TestNode t;
  const fs::path folder = t.node.home / "data/user";
};

TEST_F(UserFilesTest, FilesWrittenChangedAndRemovedByHandAreSeen) {
  Put(folder / "G4ABC.dat", Pc41("G4ABC", "IO91"));
  EXPECT_EQ(Locator("G4ABC"), "IO91");
  EXPECT_EQ(Locator("W1AW"), "");
  ASSERT_TRUE(t.node.users.userFiles.Watched()) << "no inotify instance to watch the folder with";

  struct Step {
    const char* what;
    std::function<void()> edit;
    const char* call;
    const char* locator;
  };
  const Step steps[] = {
      {"a new file", [&] { Put(folder / "W1AW.dat", Pc41("W1AW", "FN31")); }, "W1AW", "FN31"},
      {"a file rewritten in place", [&] { Put(folder / "G4ABC.dat", Pc41("G4ABC", "JO01")); }, "G4ABC", "JO01"},
      {"a file replaced by rename", [&] {
         Put(folder / ".edit.tmp", Pc41("G4ABC", "IO80"));
         fs::rename(folder / ".edit.tmp", folder / "G4ABC.dat");
       }, "G4ABC", "IO80"},
      {"a file removed", [&] { fs::remove(folder / "W1AW.dat"); }, "W1AW", ""},
      {"a file moved in from elsewhere", [&] {
         Put(t.node.home / "K1ABC.dat", Pc41("K1ABC", "FN42"));
         fs::rename(t.node.home / "K1ABC.dat", folder / "K1ABC.dat");
       }, "K1ABC", "FN42"},
      {"a file moved away", [&] { fs::rename(folder / "G4ABC.dat", folder / "bad-G4ABC"); }, "G4ABC", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.edit();
    EXPECT_TRUE(Becomes(step.call, step.locator)) << Locator(step.call);
  }
  EXPECT_TRUE(t.node.users.userFiles.Watched());
}

// The node's own writes and removals are known within the same turn: no loop turn between
// the write and the next question.
TEST_F(UserFilesTest, TheNodesOwnWritesAreKnownAtOnce) {
  core::Files& files = t.node.core.files;
  EXPECT_EQ(Locator("DL1XYZ"), "");
  files.WriteToHd(folder / "DL1XYZ.dat", "PC41^DL1XYZ^5^JO62", false);
  EXPECT_EQ(Locator("DL1XYZ"), "JO62");
  files.WriteToHd(folder / "DL1XYZ.dat", "PC41^DL1XYZ^5^JO40", false);
  EXPECT_EQ(Locator("DL1XYZ"), "JO40");
  files.RemoveFile(folder / "DL1XYZ.dat");
  EXPECT_EQ(Locator("DL1XYZ"), "");
  files.AppendToHd(folder / "DL1XYZ.dat", "PC41^DL1XYZ^5^JN58");
  EXPECT_EQ(Locator("DL1XYZ"), "JN58");
}

// The folder itself replaced by hand: what was known of the old one is dropped and the new
// one is listed and watched.
TEST_F(UserFilesTest, AFolderReplacedByHandIsListedAfresh) {
  Put(folder / "G4ABC.dat", Pc41("G4ABC", "IO91"));
  EXPECT_EQ(Locator("G4ABC"), "IO91");
  fs::rename(folder, t.node.home / "data/user.old");
  Put(folder / "G4ABC.dat", Pc41("G4ABC", "IO70"));
  Put(folder / "W1AW.dat", Pc41("W1AW", "FN31"));
  EXPECT_TRUE(Becomes("G4ABC", "IO70"));
  EXPECT_EQ(Locator("W1AW"), "FN31");
  EXPECT_TRUE(t.node.users.userFiles.Watched());
}

// Without a folder to watch nothing is known, and every question reads the disk: a file
// that appears is found at once.
TEST_F(UserFilesTest, WithoutAWatchEveryQuestionGoesToTheDisk) {
  fs::remove_all(folder);
  EXPECT_EQ(Locator("G4ABC"), "");
  EXPECT_FALSE(t.node.users.userFiles.Watched());
  Put(folder / "G4ABC.dat", Pc41("G4ABC", "IO91"));
  EXPECT_EQ(Locator("G4ABC"), "IO91");
  // A minute on, the watch is tried again and holds.
  t.loop.advance(std::chrono::minutes(1));
  EXPECT_EQ(Locator("G4ABC"), "IO91");
  EXPECT_TRUE(t.node.users.userFiles.Watched());
}

}  // namespace
}  // namespace qz::users
