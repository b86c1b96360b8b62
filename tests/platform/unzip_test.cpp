/*
 * Writes small archives into a temporary folder, unpacks them with Unzip and checks both the
 * reported result and the files on disk. SafeEntryName, the test of a single entry name, is also
 * checked directly.
 */
#include "platform/unzip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_node.h"
#include "support/files.h"
#include "support/zip_maker.h"

using qz::platform::SafeEntryName;
using qz::platform::Unzip;
using qz::test::MakeZip;
using qz::test::Slurp;
using qz::test::Put;

namespace fs = std::filesystem;

namespace {

TEST(Unzip, ExtractsEveryEntry) {
  qz::test::TempDir dir;
  Put(dir.path() / "a.zip", MakeZip({{"badwords.dat", "20250101\r\nWORD\r\n"}, {"sub/b.txt", "b"}}));
  // Put there first so that extraction has to replace an existing file.
  Put(dir.path() / "out" / "badwords.dat", "older");
  const auto out = Unzip(dir.path() / "a.zip", dir.path() / "out");
  ASSERT_TRUE(out.ok) << out.message;
  EXPECT_EQ(Slurp(dir.path() / "out" / "badwords.dat"), "20250101\r\nWORD\r\n");  // the new one wins
  EXPECT_EQ(Slurp(dir.path() / "out" / "sub" / "b.txt"), "b");
  EXPECT_EQ(out.names.size(), 2U);
}

// An archive with an entry that climbs out of the folder is refused whole; one cut short
// does not open. Neither leaves a file.
TEST(Unzip, RefusesEscapingAndDamagedArchives) {
  qz::test::TempDir dir;
  // The harmless entry stands before the bad one, so its absence afterwards shows that a refusal
  // leaves nothing behind, even from entries ahead of the offending one.
  Put(dir.path() / "evil.zip", MakeZip({{"fine.txt", "ok"}, {"../escaped.txt", "bad"}}));
  const std::string good = MakeZip({{"fine.txt", std::string(5000, 'q')}});
  Put(dir.path() / "cut.zip", good.substr(0, good.size() / 2));
  for (const char* name : {"evil.zip", "cut.zip"}) {
    const auto out = Unzip(dir.path() / name, dir.path() / "out");
    EXPECT_FALSE(out.ok) << name;
    EXPECT_FALSE(out.message.empty()) << name;
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "fine.txt")) << name;
  }
  // Relative to the out folder, the climbing entry would land here.
  EXPECT_FALSE(fs::exists(dir.path() / "escaped.txt"));
}

TEST(Unzip, EntryNames) {
  struct Case {
    const char* name;
    bool safe;
  };
  // A trailing slash, as on a folder entry, is accepted. Dot parts, empty parts, a leading slash,
  // backslash paths and a drive prefix are refused, even where the path might resolve inside the
  // folder, as "./x" does.
  const Case cases[] = {{"file.dat", true},     {"dir/file.dat", true}, {"dir/", true},
                        {"../x", false},        {"a/../../x", false},   {"/etc/passwd", false},
                        {"a\\..\\x", false},    {"./x", false},         {"a//b", false},
                        {"", false},            {"C:x", false}};
  for (const Case& c : cases) EXPECT_EQ(SafeEntryName(c.name), c.safe) << c.name;
}

}  // namespace
