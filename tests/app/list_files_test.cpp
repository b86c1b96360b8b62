// The list files of data/cfg/: the seven-line header, the entries, the backup rule and the
// reader's tolerance of older and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <system_error>
#include <vector>

#include "app/sysop_password.h"
#include "cfg_test_support.h"

namespace qz::app::test {
namespace {

std::string Header(std::string_view name, std::string_view top, std::string_view left, std::string_view height,
                   std::string_view width) {
  return CrLf({name, "[Form.Top, .Left, .Height, .Width]", top, left, height, width, "[Items]"});
}

TEST(ListFiles, WrittenWithTheSevenLineHeaderAndReadBack) {
  CfgHarness h;
  h.settings.LockOutsTop = 10;
  h.settings.LockOutsLeft = 20;
  h.settings.LockOutsHeight = 30;
  h.settings.LockOutsWidth = 40;
  h.settings.LockOuts.Append("LID1");
  h.settings.LockOuts.Append("LID2");
  h.lists.SaveCfgFile("LockOuts");
  EXPECT_EQ(Slurp(h.ListPath("LockOuts")), Header("LockOuts", "10", "20", "30", "40") + CrLf({"LID1", "LID2"}));

  Settings fresh;
  ListFiles other(fresh, h.files, h.log, h.home());
  other.ReadCfgFile("LockOuts");
  EXPECT_EQ(fresh.LockOuts, h.settings.LockOuts);
  EXPECT_EQ(fresh.LockOutsTop, 10);
  EXPECT_EQ(fresh.LockOutsWidth, 40);
}

TEST(ListFiles, EmptyListIsTheSevenLinesAndReadsBackEmpty) {
  CfgHarness h;
  h.lists.SaveCfgFile("DxNok");
  EXPECT_EQ(Slurp(h.ListPath("DxNok")), Header("DxNok", "0", "0", "4275", "3240"));
  h.settings.DxNok.Append("STALE");
  h.lists.ReadCfgFile("DxNok");
  EXPECT_EQ(h.settings.DxNok.items, std::vector<std::string>{""});
  EXPECT_EQ(h.settings.DxNok.count, 0);
}

TEST(ListFiles, TheTwelveListsInReadingOrder) {
  std::vector<std::string_view> names;
  for (const auto& row : ListFileTable()) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"AnnNok", "Nodes", "LocalNodes", "BadNodes", "LockOuts",
                                                  "SpotterNok", "SkimmerNok", "DxNok", "SkimmerDoNotVerify",
                                                  "SkimmerDxNok", "Sysop", "BullAddress"}));
  EXPECT_EQ(FindListFile("LocalBadIp"), nullptr);  // kept in cluster.cfg only
}

struct ListReadCase {
  const char* what;
  std::string text;
  std::vector<std::string> entries;  // AnnNok after reading
  int top, height;
};

TEST(ListFiles, ReaderCases) {
  const std::string items = CrLf({"A", "", "B"});
  const std::vector<ListReadCase> cases{
      {"empty line skipped", Header("AnnNok", "1", "2", "3", "4") + items, {"", "A", "B"}, 1, 3},
      {"older name = value geometry", Header("x", "Top = 120", "Left = 5", "Height = 7", "Width = 9") + "A",
       {"", "A"}, 120, 7},
      {"no final CRLF", Header("x", "1", "2", "3", "4") + "A", {"", "A"}, 1, 3},
      {"fewer than seven lines", "AnnNok\r\nx\r\n1\r\n2\r\n3\r\n4", {"", "OLD"}, 99, 98},
      {"geometry not a number: earlier values stay", Header("x", "1", "2", "big", "4") + items, {"", "OLD"}, 1, 98},
      {"blank line of two pieces ends the reading", Header("x", "1", " 2", "3", "4") + items, {"", "OLD"}, 99, 98},
      {"LF line ends, as an editor writes them", "AnnNok\n[Form.Top]\n1\n2\n3\n4\n[Items]\nA\n\nB\n",
       {"", "A", "B"}, 1, 3},
      {"LF and CR LF mixed", "AnnNok\r\nx\n1\r\n2\n3\n4\r\n[Items]\nA\r\nB", {"", "A", "B"}, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CfgHarness h;
    h.settings.AnnNok.Append("OLD");
    h.settings.AnnNokTop = 99;
    h.settings.AnnNokHeight = 98;
    Put(h.ListPath("AnnNok"), c.text);
    h.lists.ReadCfgFile("AnnNok");
    EXPECT_EQ(h.settings.AnnNok.items, c.entries);
    EXPECT_EQ(h.settings.AnnNok.count, static_cast<int>(c.entries.size()) - 1);
    EXPECT_EQ(h.settings.AnnNokTop, c.top);
    EXPECT_EQ(h.settings.AnnNokHeight, c.height);
  }
}

TEST(ListFiles, MissingFileReadsTheBackupAndEmptyFileIsDeletedFirst) {
  CfgHarness h;
  Put(h.ListPath("SkimmerNok").string() + ".bak", Header("SkimmerNok", "1", "2", "3", "4") + CrLf({"FROMBAK"}));
  Put(h.ListPath("SkimmerNok"), "");
  h.lists.ReadCfgFile("SkimmerNok");
  EXPECT_EQ(h.settings.SkimmerNok.count, 0);
  EXPECT_FALSE(fs::exists(h.ListPath("SkimmerNok")));
  h.lists.ReadCfgFile("SkimmerNok");
  EXPECT_EQ(h.settings.SkimmerNok.items, (std::vector<std::string>{"", "FROMBAK"}));
}

TEST(ListFiles, NeitherFileNorBackupKeepsTheList) {
  CfgHarness h;
  h.settings.LocalNodes.Append("KEEP");
  h.settings.LocalNodesTop = 5;
  h.lists.ReadAllCfgFiles();
  EXPECT_EQ(h.settings.LocalNodes.items, (std::vector<std::string>{"", "KEEP"}));
  EXPECT_EQ(h.settings.LocalNodesTop, 5);
}

struct ListBackupCase {
  const char* what;
  int backupLines;  // -1: missing
  bool replaced;
};

// The backup follows the file only while the file grows in lines.
TEST(ListFiles, BackupRule) {
  const std::vector<ListBackupCase> cases{
      {"missing", -1, true}, {"fewer lines", 8, true}, {"as many lines", 9, false}, {"more lines", 12, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CfgHarness h;
    const std::string backup = h.ListPath("AnnNok").string() + ".bak";
    std::string old;
    for (int i = 0; i < c.backupLines; ++i) old += "old\r\n";
    if (c.backupLines >= 0) Put(backup, old);
    h.settings.AnnNok.Append("A");
    h.settings.AnnNok.Append("B");  // 7 + 2 lines
    h.lists.SaveCfgFile("AnnNok");
    EXPECT_EQ(Slurp(backup), c.replaced ? Slurp(h.ListPath("AnnNok")) : old);
  }
}

TEST(ListFiles, WriteFailureIsLoggedWithListAndStep) {
  CfgHarness h;
  fs::remove_all(h.home() / "data" / "cfg");  // a whole-file write does not create folders
  h.lists.SaveCfgFile("AnnNok");
  EXPECT_FALSE(fs::exists(h.ListPath("AnnNok")));
  EXPECT_FALSE(h.log.entries.empty());

  // A sysop list longer than its tables is a fault at step 30; the file stays as it was.
  CfgHarness g;
  g.settings.SysopList.Append("AB1CD x 1");
  g.lists.SaveCfgFile("Sysop");
  ASSERT_EQ(g.log.entries.size(), 1u);
  EXPECT_EQ(g.log.entries[0].where, "SaveCfgFile ");
  EXPECT_TRUE(g.log.entries[0].message.starts_with("Sysop Where = 30 ")) << g.log.entries[0].message;
  EXPECT_FALSE(fs::exists(g.ListPath("Sysop")));
}

// A full disk fails the first save of the sysop list: no empty Sysop.cfg is left behind, which
// the next start would read as a list of no sysop.
TEST(ListFiles, AFailedFirstSaveOfTheSysopListLeavesNoEmptyFile) {
  CfgHarness h;
  h.settings.SysopList.Append("AB1CD x 1");
  h.settings.SysopCall = {"", "AB1CD"};
  h.settings.SysopPassword = {"", HashSysopPassword("s3cret")};
  h.settings.SysopLevel = {0, 1};
  h.files.WriteFault = [](const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); };
  h.lists.SaveCfgFile("Sysop");
  EXPECT_FALSE(fs::exists(h.ListPath("Sysop")));
  EXPECT_FALSE(fs::exists(h.ListPath("Sysop").string() + ".bak"));
  EXPECT_EQ(h.log.entries.size(), 1u);

  // The disk has room again: the file is written, and then a failing backup leaves no empty one.
  int writes = 0;
  h.files.WriteFault = [&](const fs::path&) {
    return ++writes == 1 ? std::error_code() : std::make_error_code(std::errc::no_space_on_device);
  };
  h.lists.SaveCfgFile("Sysop");
  EXPECT_TRUE(fs::exists(h.ListPath("Sysop")));
  EXPECT_FALSE(fs::exists(h.ListPath("Sysop").string() + ".bak"));
}

// A list of any size a node could really hold is read: a LockOuts of 1.7 MB locks out its
// last call too.
TEST(ListFiles, ALongListIsReadWhole) {
  CfgHarness h;
  std::string items;
  int n = 0;
  while (items.size() < 1'700'000) items += "LID" + std::to_string(++n) + "\r\n";
  Put(h.ListPath("LockOuts"), Header("LockOuts", "1", "2", "3", "4") + items);
  h.lists.ReadCfgFile("LockOuts");
  ASSERT_EQ(h.settings.LockOuts.count, n);
  EXPECT_EQ(h.settings.LockOuts.items[n], "LID" + std::to_string(n));
  EXPECT_TRUE(h.log.entries.empty()) << h.log.entries[0];
}

// Gives the error of a read that fails at path, and lets every other read be.
std::function<std::error_code(const fs::path&)> FailingReadOf(const fs::path& path) {
  return [path](const fs::path& read) {
    return read == path ? std::make_error_code(std::errc::permission_denied) : std::error_code();
  };
}

// A list file that is there but not read (too large, or a read that fails) leaves the list
// as it was and is named to the sysop. The list held is then not what the file holds, so no
// save (every console window that closes saves all lists) writes over the file or its
// backup, until a reading takes the file again.
TEST(ListFiles, AListFileNotReadIsNamedAndNeverSavedOver) {
  for (const bool tooLarge : {true, false}) {
    SCOPED_TRACE(tooLarge ? "too large" : "unreadable");
    CfgHarness h;
    std::vector<std::string> warned;
    h.files.Warning = [&](std::string_view line) { warned.emplace_back(line); };
    const fs::path file = h.ListPath("DxNok");
    const fs::path backup = file.string() + ".bak";
    const std::string held = Header("DxNok", "1", "2", "3", "4") + CrLf({"K1ABC", "W1XYZ"});
    if (tooLarge) {
      qz::test::PutPastListBound(file, held);
    } else {
      Put(file, held);
      h.files.ReadFault = FailingReadOf(file);
    }
    Put(backup, held);
    const std::uintmax_t size = fs::file_size(file);
    h.settings.DxNok.Append("FROMCFG");

    h.lists.ReadCfgFile("DxNok");
    EXPECT_EQ(h.settings.DxNok.items, (std::vector<std::string>{"", "FROMCFG"}));
    const std::string said =
        file.string() + (tooLarge ? " holds " + std::to_string(size) + " bytes, more than the " +
                                        std::to_string(core::Files::kListFileMost) + " a list file may hold"
                                  : " cannot be read (Permission denied)") +
        ": it is not read";
    EXPECT_EQ(warned, std::vector<std::string>{said});
    EXPECT_EQ(h.log.entries, (std::vector<RecordingReporter::Entry>{{"GetListData", said}}));

    h.log.entries.clear();
    h.lists.SaveCfgFile("DxNok");
    EXPECT_EQ(fs::file_size(file), size);
    EXPECT_EQ(Slurp(backup), held);
    EXPECT_TRUE(h.log.entries.size() == 1 && h.log.entries[0].where == "SaveCfgFile " &&
                h.log.entries[0].message.starts_with("DxNok not written"))
        << ::testing::PrintToString(h.log.entries);

    h.files.ReadFault = nullptr;
    Put(file, held);
    h.lists.ReadCfgFile("DxNok");
    EXPECT_EQ(h.settings.DxNok.items, (std::vector<std::string>{"", "K1ABC", "W1XYZ"}));
    h.settings.DxNok.Append("N0NEW");
    h.lists.SaveCfgFile("DxNok");
    EXPECT_EQ(Slurp(file), held + CrLf({"N0NEW"}));
  }
}

// The sysop list lives in its file alone. An empty or unreadable Sysop.cfg gives way to its
// backup, and says so: read as no list, the node ran without a sysop and his call logged in
// with any password. A Sysop.cfg too large to read keeps its list and is not replaced by the
// older backup; one that cannot be read beside an empty backup is not written over either.
TEST(ListFiles, AnEmptyOrUnreadableSysopFileGivesWayToItsBackup) {
  const std::string header = Header("Sysop", "1", "2", "3", "4");
  const std::string sysop = "AB1CD " + HashSysopPassword("s3cret") + " 1";
  const std::string backupText = header + CrLf({sysop});
  struct Case {
    const char* what;
    std::function<void(CfgHarness&, const fs::path&)> spoil;
    std::vector<std::string> said;  // to the sysop, after the log's GetListData line if any
  };
  const std::string taken = ": the list is read from its backup data/cfg/Sysop.cfg.bak";
  const std::vector<Case> cases{
      {"empty", [](CfgHarness&, const fs::path& file) { Put(file, ""); }, {"data/cfg/Sysop.cfg was empty" + taken}},
      {"unreadable",
       [&](CfgHarness& h, const fs::path& file) {
         Put(file, header + CrLf({"ZZ9ZZ x 1"}));
         h.files.ReadFault = FailingReadOf(file);
       },
       {"cannot be read", "data/cfg/Sysop.cfg was not read" + taken}},
      {"too large", [&](CfgHarness&, const fs::path& file) { qz::test::PutPastListBound(file, header); },
       {"a list file may hold"}},
      {"unreadable, with an empty backup",
       [&](CfgHarness& h, const fs::path& file) {
         Put(file, header + CrLf({"ZZ9ZZ x 1"}));
         Put(file.string() + ".bak", "");
         h.files.ReadFault = FailingReadOf(file);
       },
       {"cannot be read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CfgHarness h;
    std::vector<std::string> warned;
    h.files.Warning = [&](std::string_view line) { warned.emplace_back(line); };
    const fs::path file = h.ListPath("Sysop");
    Put(file.string() + ".bak", backupText);
    c.spoil(h, file);
    const std::uintmax_t size = fs::file_size(file);
    const std::string backupBefore = Slurp(file.string() + ".bak");
    h.lists.ReadCfgFile("Sysop");
    EXPECT_EQ(warned.size(), c.said.size());
    for (std::size_t i = 0; i < std::min(warned.size(), c.said.size()); ++i)
      EXPECT_NE(warned[i].find(c.said[i]), std::string::npos) << warned[i];

    const bool fromBackup = c.said.back().ends_with(taken);
    const Settings& s = h.settings;
    if (fromBackup) {
      EXPECT_TRUE(!h.log.entries.empty() &&
                  h.log.entries.back() == (RecordingReporter::Entry{"ReadCfgFile", c.said.back()}))
          << ::testing::PrintToString(h.log.entries);
      EXPECT_EQ(s.SysopList.items, (std::vector<std::string>{"", sysop}));
      EXPECT_EQ(s.SysopCall, (std::vector<std::string>{"", "AB1CD", ""}));
      EXPECT_EQ(s.SysopLevel, (std::vector<std::int32_t>{0, 1, 0}));
    } else {
      EXPECT_EQ(s.SysopList.count, 0);
    }
    // A save writes the list taken from the backup; one not read stays unwritten.
    h.lists.SaveCfgFile("Sysop");
    if (fromBackup) {
      EXPECT_EQ(Slurp(file), backupText);
    } else {
      EXPECT_EQ(fs::file_size(file), size);
    }
    EXPECT_EQ(Slurp(file.string() + ".bak"), backupBefore);
  }
}

// Nothing is hashed of a Sysop.cfg too large for its list to be read: with as many clear
// passwords as it could hold, the hashing would take a core for hours, for a list not used.
TEST(ListFiles, NoPasswordOfASysopFileNotReadIsHashed) {
  CfgHarness h;
  int hashed = 0;
  h.lists.Hash = [&](std::string_view password) {
    ++hashed;
    return std::string(password);
  };
  qz::test::PutPastListBound(h.ListPath("Sysop"), Header("Sysop", "1", "2", "3", "4") + CrLf({"AB1CD s3cret 1"}));
  h.lists.HashClearSysopPasswords();
  EXPECT_EQ(hashed, 0);
  EXPECT_EQ(fs::file_size(h.ListPath("Sysop")), core::Files::kListFileMost + 1);
  EXPECT_TRUE(h.log.entries.empty());
}

TEST(ListFiles, NodesCarryTheirTypes) {
  CfgHarness h;
  h.settings.NodeTable.NodeCall = {"", "GB7AAA", "SK1MMR"};
  h.settings.NodeTable.NodeType = {"", "QZC", "SKM"};
  h.lists.SaveCfgFile("Nodes");
  EXPECT_EQ(Slurp(h.ListPath("Nodes")), Header("Nodes", "0", "0", "4275", "3240") + CrLf({"GB7AAA QZC", "SK1MMR SKM"}));

  // Each reading fills the table again from entry 1; extra pieces are ignored.
  Put(h.ListPath("Nodes"), Header("Nodes", "0", "0", "1", "1") + CrLf({"GB7ZZZ DXS extra"}));
  h.lists.ReadCfgFile("Nodes");
  EXPECT_EQ(h.settings.NodeTable.NodeCall, (std::vector<std::string>{"", "GB7ZZZ"}));
  EXPECT_EQ(h.settings.NodeTable.NodeType, (std::vector<std::string>{"", "DXS"}));
}

// Mended: a "Nodes" line without a blank used to end the reading, so the nodes after it were
// lost and the next save wrote the shortened table over the file.
TEST(ListFiles, NodesLineWithoutTypeIsSkippedAndLogged) {
  CfgHarness h;
  Put(h.ListPath("Nodes"), Header("Nodes", "0", "0", "1", "1") + CrLf({"GB7AAA QZC", "BROKEN", "SK1MMR SKM"}));
  h.lists.ReadCfgFile("Nodes");
  EXPECT_EQ(h.settings.NodeTable.NodeCall, (std::vector<std::string>{"", "GB7AAA", "SK1MMR"}));
  EXPECT_EQ(h.settings.NodeTable.NodeType, (std::vector<std::string>{"", "QZC", "SKM"}));
  ASSERT_EQ(h.log.entries.size(), 1u);
  EXPECT_EQ(h.log.entries[0].where, "ReadCfgFile");
  EXPECT_NE(h.log.entries[0].message.find("BROKEN"), std::string::npos);

  h.lists.SaveCfgFile("Nodes");
  const std::string saved = Slurp(h.ListPath("Nodes"));
  EXPECT_NE(saved.find("SK1MMR SKM\r\n"), std::string::npos);
}

TEST(ListFiles, SysopLinesFillTheTables) {
  CfgHarness h;
  Put(h.ListPath("Sysop"), Header("Sysop", "1", "2", "3", "4") +
                               CrLf({"AB1CD pw1 1", "EF2GH pw2", "IJ3KL pw3 5 ", "MN4OP pw4 x"}));
  h.lists.ReadCfgFile("Sysop");
  const Settings& s = h.settings;
  EXPECT_EQ(s.SysopList.items,
            (std::vector<std::string>{"", "AB1CD pw1 1", "EF2GH pw2", "IJ3KL pw3 5 ", "MN4OP pw4 x"}));
  EXPECT_EQ(s.SysopList.count, 4);
  // Rows 0..n with n the lines after the header, the final empty one included.
  EXPECT_EQ(s.SysopCall, (std::vector<std::string>{"", "AB1CD", "", "", "MN4OP", ""}));
  EXPECT_EQ(s.SysopPassword[1], "pw1");
  EXPECT_EQ(s.SysopLevel, (std::vector<std::int32_t>{0, 1, 0, 0, 0, 0}));
}

// Sysop passwords: an older file's plain password still works, the next save stores only its
// hash, and the hash verifies after the file is read again.
TEST(ListFiles, SysopPasswordsAreStoredHashed) {
  CfgHarness h;
  Put(h.ListPath("Sysop"), Header("Sysop", "1", "2", "3", "4") + CrLf({"AB1CD s3cret 1", "EF2GH other 0"}));
  h.lists.ReadCfgFile("Sysop");
  EXPECT_TRUE(VerifySysopPassword(h.settings.SysopPassword[1], "s3cret"));
  EXPECT_FALSE(VerifySysopPassword(h.settings.SysopPassword[1], "S3CRET"));

  h.lists.SaveCfgFile("Sysop");
  const std::string saved = Slurp(h.ListPath("Sysop"));
  EXPECT_EQ(saved.find("s3cret"), std::string::npos);
  EXPECT_EQ(saved.find("other"), std::string::npos);
  EXPECT_TRUE(IsSysopPasswordHash(h.settings.SysopPassword[1]));
  EXPECT_EQ(h.settings.SysopList.items[1], "AB1CD " + h.settings.SysopPassword[1] + " 1");

  Settings reread;
  ListFiles other(reread, h.files, h.log, h.home());
  other.ReadCfgFile("Sysop");
  ASSERT_EQ(reread.SysopList.count, 2);
  EXPECT_EQ(reread.SysopCall[1], "AB1CD");
  EXPECT_EQ(reread.SysopLevel[1], 1);
  EXPECT_TRUE(VerifySysopPassword(reread.SysopPassword[1], "s3cret"));
  EXPECT_FALSE(VerifySysopPassword(reread.SysopPassword[1], "wrong"));
  EXPECT_TRUE(VerifySysopPassword(reread.SysopPassword[2], "other"));

  // A hash already stored is kept as it is: saving again writes the same file.
  other.SaveCfgFile("Sysop");
  EXPECT_EQ(Slurp(h.ListPath("Sysop")), saved);
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The sysop list holds the password hashes: a new file is the owner's alone, and a backup
// is never more open than its file, whether it is made, refreshed or left as it was.
TEST(ListFiles, BackupsKeepTheModeOfTheirFile) {
  CfgHarness h;
  h.settings.SysopList.Append("AB1CD x 1");
  h.settings.SysopCall = {"", "AB1CD"};
  h.settings.SysopPassword = {"", "s3cret"};
  h.settings.SysopLevel = {0, 1};
  h.lists.SaveCfgFile("Sysop");
  const fs::path file = h.ListPath("Sysop");
  fs::path backup = file;
  backup += ".bak";
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ModeOf(backup), 0600u);
  EXPECT_EQ(Slurp(backup), Slurp(file));

  // A backup left open by an older version is closed at the next save, refreshed or not.
  fs::permissions(backup, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  h.lists.SaveCfgFile("Sysop");
  EXPECT_EQ(ModeOf(backup), 0600u);

  // Any list's backup follows its file; a plain list file keeps whatever the sysop gave it.
  h.settings.DxNok.Append("K1ABC");
  h.lists.SaveCfgFile("DxNok");
  fs::permissions(h.ListPath("DxNok"), fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(h.ListPath("DxNok").string() + ".bak");
  h.lists.SaveCfgFile("DxNok");
  EXPECT_EQ(ModeOf(h.ListPath("DxNok")), 0600u);
  EXPECT_EQ(ModeOf(h.ListPath("DxNok").string() + ".bak"), 0600u);
  EXPECT_TRUE(h.log.entries.empty());
}

// A password in clear (an older file, or one edited by hand) is hashed at start, in the
// file and in its backup, before anything reads them; hashes and other lines stay as they were.
TEST(ListFiles, StartUpHashesClearSysopPasswordsInTheFileAndItsBackup) {
  CfgHarness h;
  const std::string stored = HashSysopPassword("kept");
  const std::string header = Header("Sysop", "1", "2", "3", "4");
  Put(h.ListPath("Sysop"), header + CrLf({"AB1CD s3cret 1", "EF2GH " + stored + " 0", "odd line"}));
  Put(h.ListPath("Sysop").string() + ".bak", header + CrLf({"AB1CD older 1"}));
  h.lists.HashClearSysopPasswords();

  const std::string file = Slurp(h.ListPath("Sysop"));
  const std::string backup = Slurp(h.ListPath("Sysop").string() + ".bak");
  EXPECT_EQ(file.find("s3cret"), std::string::npos) << file;
  EXPECT_EQ(backup.find("older"), std::string::npos) << backup;
  EXPECT_EQ(file.substr(0, header.size()), header);
  EXPECT_NE(file.find("\r\nEF2GH " + stored + " 0\r\nodd line\r\n"), std::string::npos) << file;
  ASSERT_EQ(h.log.entries.size(), 2u);
  EXPECT_EQ(h.log.entries[0].message, "1 sysop passwords in clear stored as hashes in Sysop.cfg");
  EXPECT_EQ(h.log.entries[1].message, "1 sysop passwords in clear stored as hashes in Sysop.cfg.bak");

  h.lists.ReadCfgFile("Sysop");
  EXPECT_TRUE(IsSysopPasswordHash(h.settings.SysopPassword[1]));
  EXPECT_TRUE(VerifySysopPassword(h.settings.SysopPassword[1], "s3cret"));
  EXPECT_TRUE(VerifySysopPassword(h.settings.SysopPassword[2], "kept"));

  // Nothing left in clear: the files are not touched again.
  h.lists.HashClearSysopPasswords();
  EXPECT_EQ(Slurp(h.ListPath("Sysop")), file);
  EXPECT_EQ(h.log.entries.size(), 2u);
}

// A Sysop.cfg of n clear passwords ("CALL<i> pw<i> 1"), and a stand-in for the hash that
// counts the calls made on the loop's thread and on others, and gives one real hash for all.
struct ClearSysopRig {
  explicit ClearSysopRig(int n) {
    std::string items;
    for (int i = 0; i < n; ++i) items += "CALL" + std::to_string(i) + " pw" + std::to_string(i) + " 1\r\n";
    Put(h.ListPath("Sysop"), Header("Sysop", "1", "2", "3", "4") + items);
    h.lists.Hash = [this](std::string_view) {
      ++(std::this_thread::get_id() == loopThread ? onLoop : aside);
      return stored;
    };
  }
  bool HashingEnds() {
    return qz::test::RunUntil(h.t.loop, [&] { return !h.lists.HashingAside(); });
  }

  CfgHarness h;
  const std::string stored = HashSysopPassword("any");
  const std::thread::id loopThread = std::this_thread::get_id();
  std::atomic<int> onLoop = 0;
  std::atomic<int> aside = 0;
};

// A Sysop.cfg of 1,000 clear passwords: the start hashes none of them on the loop, where each
// would hold every user's answer for a good part of a second. The clear passwords log in
// meanwhile; once the worker is done, the file and the tables hold the hashes.
TEST(ListFiles, AStartHashesClearSysopPasswordsOffTheLoop) {
  ClearSysopRig rig(1000);
  CfgHarness& h = rig.h;
  h.lists.HashClearSysopPasswordsAside(h.t.loop);
  h.lists.ReadAllCfgFiles();
  EXPECT_EQ(rig.onLoop, 0);
  ASSERT_EQ(h.settings.SysopList.count, 1000);
  EXPECT_TRUE(VerifySysopPassword(h.settings.SysopPassword[7], "pw6"));

  ASSERT_TRUE(rig.HashingEnds());
  EXPECT_EQ(rig.onLoop, 0);
  EXPECT_EQ(rig.aside, 1000);
  EXPECT_EQ(Slurp(h.ListPath("Sysop")).find(" pw"), std::string::npos);
  ASSERT_EQ(h.log.entries.size(), 1u);
  EXPECT_EQ(h.log.entries[0].message, "1000 sysop passwords in clear stored as hashes in Sysop.cfg");
  EXPECT_EQ(h.settings.SysopPassword[7], rig.stored);
  EXPECT_EQ(h.settings.SysopList.items[7], "CALL6 " + rig.stored + " 1");
}

// A save of the list while the worker hashes (the settings of a new home are saved at once)
// leaves the passwords it is hashing to it: they reach the file, and the backup, when it is done.
TEST(ListFiles, ASaveWhileHashingAsideLeavesThePasswordsToTheWorker) {
  ClearSysopRig rig(200);
  CfgHarness& h = rig.h;
  h.lists.HashClearSysopPasswordsAside(h.t.loop);
  h.lists.ReadAllCfgFiles();
  h.lists.SaveCfgFile("Sysop");
  EXPECT_EQ(rig.onLoop, 0);

  ASSERT_TRUE(rig.HashingEnds());
  EXPECT_EQ(rig.onLoop, 0);
  for (const std::string suffix : {"", ".bak"}) {
    const std::string text = Slurp(h.ListPath("Sysop").string() + suffix);
    EXPECT_EQ(text.find(" pw"), std::string::npos) << suffix;
    EXPECT_NE(text.find("CALL199 " + rig.stored + " 1"), std::string::npos) << suffix;
  }
}

// A node that stops while the worker hashes waits for the password in hand only; the file
// keeps its clear passwords for the next start.
TEST(ListFiles, DroppingTheListsEndsTheHashingAside) {
  ClearSysopRig rig(1000);
  CfgHarness& h = rig.h;
  const std::string file = Slurp(h.ListPath("Sysop"));
  std::atomic<int> hashed = 0;
  std::promise<void> begun;
  {
    Settings settings;
    ListFiles lists(settings, h.files, h.log, h.home());
    lists.Hash = [&](std::string_view password) {
      if (++hashed == 1) begun.set_value();
      return HashSysopPassword(password);  // the real cost, so that the stop meets the worker mid-way
    };
    lists.HashClearSysopPasswordsAside(h.t.loop);
    begun.get_future().wait();
  }
  EXPECT_LT(hashed, 20);
  h.t.loop.poll();
  EXPECT_EQ(Slurp(h.ListPath("Sysop")), file);
  EXPECT_TRUE(h.log.entries.empty());
}

// A Sysop.cfg written by hand on Linux has LF line ends. At start its password in clear is
// hashed and the file rewritten with CR LF, and the call is a sysop with that password:
// read as one line, the list would be empty and the call would log in unasked.
TEST(ListFiles, AHandWrittenSysopFileWithLfEndsIsHashedAndRead) {
  CfgHarness h;
  const std::string lf = "Sysop\n[Form.Top, .Left, .Height, .Width]\n0\n0\n6000\n4300\n[Items]\nG4SYS secret123 1\n";
  Put(h.ListPath("Sysop"), lf);
  h.lists.HashClearSysopPasswords();
  const std::string file = Slurp(h.ListPath("Sysop"));
  EXPECT_EQ(file.find("secret123"), std::string::npos) << file;
  const std::string header = Header("Sysop", "0", "0", "6000", "4300");
  EXPECT_EQ(file.substr(0, header.size()), header) << file;
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), std::count(file.begin(), file.end(), '\r')) << file;
  ASSERT_EQ(h.log.entries.size(), 1u);
  EXPECT_EQ(h.log.entries[0].message, "1 sysop passwords in clear stored as hashes in Sysop.cfg");

  h.lists.ReadAllCfgFiles();
  const Settings& s = h.settings;
  ASSERT_EQ(s.SysopList.count, 1);
  EXPECT_EQ(s.SysopCall[1], "G4SYS");
  EXPECT_EQ(s.SysopLevel[1], 1);
  EXPECT_TRUE(VerifySysopPassword(s.SysopPassword[1], "secret123"));
  EXPECT_EQ(s.SysopHeight, 6000);

  // The same file with a password already hashed reads alike, without a rewrite.
  Settings again;
  ListFiles other(again, h.files, h.log, h.home());
  Put(h.ListPath("Sysop"), "Sysop\nx\n0\n0\n6000\n4300\n[Items]\nG4SYS " + s.SysopPassword[1] + " 1\n");
  other.HashClearSysopPasswords();
  other.ReadCfgFile("Sysop");
  EXPECT_EQ(again.SysopCall, s.SysopCall);
  EXPECT_EQ(again.SysopPassword, s.SysopPassword);
  EXPECT_EQ(h.log.entries.size(), 1u);
}

// A sysop list the sysop made (or copied in) readable to others is the owner's alone once
// the node writes hashes into it: by a save, and by the start-up hashing of clear passwords.
TEST(ListFiles, TheSysopListIsWrittenPrivateWhateverModeItHad) {
  const auto open = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const std::string header = Header("Sysop", "1", "2", "3", "4");
  for (const bool atStart : {false, true}) {
    SCOPED_TRACE(atStart ? "start-up hashing" : "save");
    CfgHarness h;
    const fs::path file = h.ListPath("Sysop");
    Put(file, header + CrLf({"AB1CD s3cret 1"}));
    Put(file.string() + ".bak", header + CrLf({"AB1CD older 1"}));
    fs::permissions(file, open);
    fs::permissions(file.string() + ".bak", open);
    if (atStart) {
      h.lists.HashClearSysopPasswords();
    } else {
      h.lists.ReadCfgFile("Sysop");
      h.lists.SaveCfgFile("Sysop");
    }
    EXPECT_EQ(Slurp(file).find("s3cret"), std::string::npos);
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(file.string() + ".bak"), 0600u);
  }
}

// A sysop list that is a link to a file elsewhere is replaced by a file of the node's own,
// the owner's alone; the file it linked to keeps its mode and its text.
TEST(ListFiles, ASysopListThatIsALinkBecomesAPrivateFileOfItsOwn) {
  const std::string header = Header("Sysop", "1", "2", "3", "4");
  for (const bool atStart : {false, true}) {
    SCOPED_TRACE(atStart ? "start-up hashing" : "save");
    CfgHarness h;
    const fs::path file = h.ListPath("Sysop");
    const fs::path elsewhere = file.parent_path() / "shared-sysop-list";
    const std::string shared = header + CrLf({"AB1CD s3cret 1"});
    Put(elsewhere, shared);
    fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read);
    fs::create_symlink(elsewhere, file);
    if (atStart) {
      h.lists.HashClearSysopPasswords();
    } else {
      h.lists.ReadCfgFile("Sysop");
      h.lists.SaveCfgFile("Sysop");
    }
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(Slurp(file).find("s3cret"), std::string::npos);
    EXPECT_EQ(ModeOf(elsewhere), 0644u);
    EXPECT_EQ(Slurp(elsewhere), shared);
  }
}

TEST(ListFiles, ReadAllRunsTheAccessListLoaderLast) {
  CfgHarness h;
  std::vector<bool> calls;
  h.lists.LoadBadCwSkDx = [&](bool rewrite) { calls.push_back(rewrite); };
  h.lists.ReadAllCfgFiles();
  EXPECT_EQ(calls, std::vector<bool>{true});
}

}  // namespace
}  // namespace qz::app::test
