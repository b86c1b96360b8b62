#include "stream_numbers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/test_node.h"

using qz::front::ConnectionIds;
using qz::front::ConnId;
using qz::front::StreamNumbers;

namespace {

TEST(FrontStreamNumbersTest, FreedNumbersComeBackLast) {
  StreamNumbers s(4, 100);
  EXPECT_EQ(s.Acquire(), 1);
  EXPECT_EQ(s.Acquire(), 2);
  s.Release(1);
  // 3 and 4 were never used: they go before the 1 just freed.
  EXPECT_EQ(s.Acquire(), 3);
  EXPECT_EQ(s.Acquire(), 4);
  EXPECT_EQ(s.Acquire(), 1);
  EXPECT_EQ(s.Last(), 4);
  EXPECT_EQ(s.InUse(), 4);
}

TEST(FrontStreamNumbersTest, RangeDoublesUpToTheMaximum) {
  StreamNumbers s(2, 5);
  std::vector<int> got;
  for (int i = 0; i < 5; ++i) got.push_back(s.Acquire());
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(s.Last(), 5);  // 2, 4, then capped at 5
  EXPECT_EQ(s.Acquire(), 0);
  s.Release(2);
  EXPECT_EQ(s.Acquire(), 2);
  s.Release(0);   // not a stream
  s.Release(99);  // beyond the range
  EXPECT_EQ(s.Acquire(), 0);
}

TEST(FrontConnectionIdsTest, IdsGrowAcrossRestarts) {
  qz::test::TempDir dir;
  const auto file = dir.path() / "frontend.connid";
  std::vector<std::string> reports;
  const auto report = [&](const std::string& r) { reports.push_back(r); };
  ConnId lastOfFirstRun = 0;
  {
    ConnectionIds ids(file, report);
    EXPECT_EQ(ids.Next(), 1);
    for (int i = 0; i < 1500; ++i) lastOfFirstRun = ids.Next();
    EXPECT_EQ(lastOfFirstRun, 1501);
  }
  // The second run starts above every id the first could have handed out, even though
  // the first ended without a word (as a crash would).
  ConnectionIds again(file, report);
  const ConnId first = again.Next();
  EXPECT_GT(first, lastOfFirstRun);
  EXPECT_EQ(first, 2001);
  EXPECT_TRUE(reports.empty());
}

TEST(FrontConnectionIdsTest, FileWrittenOncePerBlock) {
  qz::test::TempDir dir;
  const auto file = dir.path() / "frontend.connid";
  ConnectionIds ids(file, [](const std::string&) {});
  ids.Next();
  const auto stamp = std::filesystem::last_write_time(file);
  std::filesystem::last_write_time(file, stamp - std::chrono::hours(1));
  for (int i = 0; i < 998; ++i) ids.Next();  // ids 2..999: inside the first block
  EXPECT_EQ(std::filesystem::last_write_time(file), stamp - std::chrono::hours(1));
  ids.Next();  // 1000, still inside
  ids.Next();  // 1001: a new block
  EXPECT_NE(std::filesystem::last_write_time(file), stamp - std::chrono::hours(1));
  std::ifstream in(file);
  long long stored = 0;
  in >> stored;
  EXPECT_EQ(stored, 2001);
}

TEST(FrontConnectionIdsTest, UnwritableFileIsReportedAndIdsStillGrow) {
  qz::test::TempDir dir;
  std::vector<std::string> reports;
  ConnectionIds ids(dir.path() / "missing-folder" / "frontend.connid",
                    [&](const std::string& r) { reports.push_back(r); });
  EXPECT_EQ(ids.Next(), 1);
  EXPECT_EQ(ids.Next(), 2);
  EXPECT_EQ(reports.size(), 1u);
}

// A write that fails once its side file is made leaves no side file behind: the disk is
// full (the side file's writes go to /dev/full here), or the rename fails (a folder stands
// at the name).
TEST(FrontConnectionIdsTest, AFailedWriteLeavesNoSideFile) {
  const struct {
    const char* name;
    void (*put)(const std::filesystem::path& file);
  } cases[] = {
      {"FullDisk", [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/full", f.string() + ".tmp"); }},
      {"FolderAtTheName", [](const std::filesystem::path& f) { std::filesystem::create_directories(f / "in-the-way"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qz::test::TempDir dir;
    const auto file = dir.path() / "frontend.connid";
    c.put(file);
    std::vector<std::string> reports;
    ConnectionIds ids(file, [&](const std::string& r) { reports.push_back(r); });
    EXPECT_EQ(ids.Next(), 1);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "frontend.connid.tmp")));
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.back().find("cannot write"), std::string::npos) << reports.back();
  }
}

}  // namespace
