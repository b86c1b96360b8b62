// The day file reader: the same lines as the whole file split at its line ends, from either
// end and across its read pieces, and a bisection that finds a block in a big sorted file
// by reading a few pieces of it.
#include "users/day_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/test_node.h"

namespace qz::users {
namespace {

using qz::test::Put;

struct DayFileTest : ::testing::Test {
  qz::test::TempDir dir;
  std::filesystem::path path = dir.path() / "day.dat";

  std::vector<std::string> Forward(DayFile& f, std::uint64_t from, std::uint64_t to) {
    std::vector<std::string> lines;
    EXPECT_TRUE(f.Forward(from, to, [&](std::string_view line, std::uint64_t, std::uint64_t) {
      lines.emplace_back(line);
      return true;
    }));
    return lines;
  }
  std::vector<std::string> Backward(DayFile& f, std::uint64_t from, std::uint64_t to) {
    std::vector<std::string> lines;
    EXPECT_TRUE(f.Backward(from, to, [&](std::string_view line, std::uint64_t, std::uint64_t) {
      lines.emplace_back(line);
      return true;
    }));
    std::reverse(lines.begin(), lines.end());
    return lines;
  }
};

TEST_F(DayFileTest, LinesFromEitherEnd) {
  const std::string longLine(70000, 'L');  // longer than a read piece and than kMaxLine
  const struct {
    std::string text;
    std::vector<std::string> lines;  // as the walks hand them over
    std::uint64_t contentEnd;
  } cases[] = {
      {"A\r\nB\r\n", {"A", "B", ""}, 4},
      {"A\r\nB", {"A", "B"}, 4},
      {"\r\nA\r\n\r\nB\r\n\r\n", {"", "A", "", "B", "", ""}, 8},
      {"A\nB\r\n", {"A", "B", ""}, 3},
      {"x\r\n" + longLine + "\r\ny\r\n", {"x", longLine.substr(0, DayFile::kMaxLine), "y", ""}, 70006},
      {"", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    Put(path, c.text);
    DayFile f(path);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.ContentEnd(), c.contentEnd);
    std::vector<std::string> forward = Forward(f, 0, f.size());
    std::vector<std::string> expected = c.lines;
    // A forward walk ends at the last line end; a backward walk starts with what follows it.
    if (!expected.empty() && expected.back().empty() && !c.text.empty() && c.text.back() == '\n') expected.pop_back();
    EXPECT_EQ(forward, expected);
    if (!c.text.empty()) {
      EXPECT_EQ(Backward(f, 0, f.size()), c.lines);
    }
  }
  EXPECT_FALSE(DayFile(dir.path() / "missing.dat").ok());
}

TEST_F(DayFileTest, ALongLineIsCopiedWhole) {
  const std::string longLine(200000, 'L');
  Put(path, "a\r\n" + longLine + "\r\n");
  DayFile f(path);
  std::string copied;
  ASSERT_TRUE(f.Forward(0, f.size(), [&](std::string_view line, std::uint64_t start, std::uint64_t end) {
    if (line.size() < DayFile::kMaxLine) return true;
    return f.Copy(start, end, [&](std::string_view piece) {
      copied.append(piece);
      return true;
    });
  }));
  EXPECT_EQ(copied, longLine);
}

// A sorted file of 300,000 lines (about 10 MB): blocks are found by bisection, reading a few
// pieces of the file, and agree with a search of the whole file's lines.
TEST_F(DayFileTest, ABlockOfABigSortedFileCostsAFewReads) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "K%04dQ %04d:00 10.0.0.%d 1 0", i / 7, i % 2400, i % 250);
    lines.emplace_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& l : lines) sorted += l + "\r\n";
  Put(path, sorted + "\r\n\r\n");
  for (const std::string key : {"K0000Q ", "K1234Q ", "K42857Q", "K9999Q ", "A", "K12", "L"}) {
    SCOPED_TRACE(key);
    DayFile f(path);
    const std::uint64_t end = f.ContentEnd();
    const std::uint64_t from = f.Partition(end, [&](std::string_view l) { return l < key; });
    const std::uint64_t to = f.Partition(end, [&](std::string_view l) { return l < key || l.starts_with(key); });
    const auto first = std::lower_bound(lines.begin(), lines.end(), key);
    auto last = first;
    while (last != lines.end() && last->starts_with(key)) ++last;
    std::vector<std::string> block = Backward(f, from, to);
    std::erase(block, std::string());  // the walk hands over the empty line at a line start
    EXPECT_EQ(block, std::vector<std::string>(first, last));
    EXPECT_LT(f.BytesRead(), f.size() / 20);
  }
}

}  // namespace
}  // namespace qz::users
