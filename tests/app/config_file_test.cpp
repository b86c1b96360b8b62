// cluster.cfg on disk: the choice of the file at start-up, LoadCfg and SaveCfg with its
// backup rule and the list files after it.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/app.h"
#include "cfg_test_support.h"

namespace qz::app::test {
namespace {

struct ChoiceCase {
  const char* what;
  const char* main;    // nullptr: missing
  const char* backup;  // nullptr: missing
  bool chosen, isBackup, configError;
  const char* tip;
  std::vector<std::string> logged;  // file name and the end of each message
};

TEST(CfgChoice, MainFileThenBackup) {
  const std::string good = "Cluster Call^QZ1ABC\r\n";
  const std::vector<ChoiceCase> cases{
      {"main good", good.c_str(), "y", true, false, false, "", {}},
      // Zeros after a crash, or a file that is no cluster.cfg: a backup with settings stands in.
      {"main junk", "\x01\x02 nothing here", good.c_str(), true, true, true,
       "Cluster.cfg holds no readable setting.  Using cluster.cfg.bak.",
       {"cluster.cfg holds no readable setting; cluster.cfg.bak used"}},
      {"main and backup junk", "x", "y", true, false, false, "",
       {"cluster.cfg holds no readable setting; no usable cluster.cfg.bak either"}},
      {"main junk, backup missing", "Unknown Key^1", nullptr, true, false, false, "",
       {"cluster.cfg holds no readable setting; no usable cluster.cfg.bak either"}},
      {"old comma file", "Cluster Call,QZ1ABC", "y", true, false, false, "", {}},
      {"main missing", nullptr, "y", true, true, true, "Cluster.cfg file not found.  Using cluster.cfg.bak.",
       {"cluster.cfg doesn't exist"}},
      {"main empty", "", "y", true, true, false, "", {"cluster.cfg is empty."}},
      {"both missing", nullptr, nullptr, false, false, true, "Cluster.cfg file not found.  Using cluster.cfg.bak.",
       {"cluster.cfg doesn't exist", "cluster.cfg.bak doesn't exist"}},
      {"both empty", "", "", true, true, true, "", {"cluster.cfg is empty.", "cluster.cfg.bak is empty."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CfgHarness h;
    if (c.main) Put(h.cfg.MainPath(), c.main);
    if (c.backup) Put(h.cfg.BackupPath(), c.backup);
    const CfgChoice choice = h.cfg.ChooseCfgFile();
    EXPECT_EQ(!choice.path.empty(), c.chosen);
    if (c.chosen) {
      EXPECT_EQ(choice.path, c.isBackup ? h.cfg.BackupPath() : h.cfg.MainPath());
    }
    EXPECT_EQ(choice.isBackup, c.isBackup);
    EXPECT_EQ(choice.configErrorShown, c.configError);
    EXPECT_EQ(choice.configErrorTip, c.tip);
    ASSERT_EQ(h.log.entries.size(), c.logged.size());
    for (size_t i = 0; i < c.logged.size(); ++i) {
      EXPECT_EQ(h.log.entries[i].where, "Form_Load");
      EXPECT_EQ(h.log.entries[i].message, h.home().string() + "/" + c.logged[i]);
    }
  }
}

TEST(CfgLoad, BackupStandsInForAMissingMainFile) {
  CfgHarness h;
  Put(h.cfg.BackupPath(), "Cluster Call^QZ1BAK\r\nLogon 1^hello\r\n");
  h.settings.Logon1 = "left over";
  const auto choice = h.cfg.ChooseCfgFile();
  h.cfg.LoadCfg(choice.path);
  EXPECT_EQ(h.settings.ClusterCall, "QZ1BAK");
  EXPECT_EQ(h.settings.Logon1, "hello");
}

TEST(CfgLoad, NoFileLeavesTheReaderDefaults) {
  CfgHarness h;
  h.settings.Logon1 = "left over";
  h.settings.ClusterMemoryMax = 5;
  h.cfg.LoadCfg({});
  EXPECT_EQ(h.settings.Logon1, "");
  EXPECT_EQ(h.settings.ClusterMemoryMax, 1200);
  EXPECT_EQ(h.settings.ClusterCall, "Node Call");
}

TEST(CfgSave, WritesTheFileTheBackupAndEveryListFile) {
  CfgHarness h;
  h.cfg.LoadCfg(fs::path(QZ_FIXTURES) / "cluster.cfg");
  h.cfg.SaveCfg();
  const std::string saved = Slurp(h.cfg.MainPath());
  EXPECT_EQ(saved, Fixture("cluster_saved.cfg"));
  EXPECT_EQ(Slurp(h.cfg.BackupPath()), saved);
  for (const auto& row : ListFileTable()) {
    EXPECT_TRUE(fs::exists(h.ListPath(row.name))) << row.name;
    EXPECT_TRUE(fs::exists(h.ListPath(row.name).string() + ".bak")) << row.name;
  }
  EXPECT_TRUE(h.log.entries.empty());

  // A second save with nothing changed writes the same bytes.
  h.cfg.SaveCfg();
  EXPECT_EQ(Slurp(h.cfg.MainPath()), saved);
}

struct BackupCase {
  const char* what;
  int backupBytesDelta;  // against the main file just written; INT_MIN: missing
  bool replaced;
};

TEST(CfgSave, BackupFollowsOnlyAGrowingFile) {
  const std::vector<BackupCase> cases{
      {"missing", INT_MIN, true}, {"shorter", -1, true}, {"same size", 0, false}, {"longer", 50, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CfgHarness h;
    const std::string expected = CfgFileText(h.settings, ProgramVersion);
    std::string oldBackup;
    if (c.backupBytesDelta != INT_MIN) {
      oldBackup.assign(expected.size() + c.backupBytesDelta, 'x');
      Put(h.cfg.BackupPath(), oldBackup);
    }
    h.cfg.SaveCfg();
    EXPECT_EQ(Slurp(h.cfg.BackupPath()), c.replaced ? expected : oldBackup);
  }
}

TEST(CfgSave, NothingWhileShuttingDown) {
  CfgHarness h;
  h.shuttingDown = true;
  h.cfg.SaveCfg();
  EXPECT_FALSE(fs::exists(h.cfg.MainPath()));
  EXPECT_FALSE(fs::exists(h.ListPath("AnnNok")));
}

// A main file that cannot be written ends the save: no backup, no list file.
TEST(CfgSave, FailedWriteLeavesBackupAndListFilesAlone) {
  CfgHarness h;
  fs::create_directories(h.cfg.MainPath());  // a folder where the file should be
  h.cfg.SaveCfg();
  EXPECT_FALSE(fs::exists(h.cfg.BackupPath()));
  EXPECT_FALSE(fs::exists(h.ListPath("AnnNok")));
  ASSERT_FALSE(h.log.entries.empty());
  EXPECT_EQ(h.log.entries.back().where, "SaveCfg");
  EXPECT_TRUE(h.log.entries.back().message.starts_with(" Where = 10 ")) << h.log.entries.back().message;
}

// Lists of many thousand entries are saved whole: the file has no line limit.
TEST(CfgSave, LongListsAreSavedWhole) {
  CfgHarness h;
  for (int i = 0; i < 20000; ++i) h.settings.LockOuts.Append("LID" + std::to_string(i));
  h.cfg.SaveCfg();
  Settings reloaded;
  ReadCfgText(Slurp(h.cfg.MainPath()), reloaded, ProgramVersion);
  EXPECT_EQ(reloaded.LockOuts.count, 20000);
  EXPECT_EQ(reloaded.LockOuts.items[20000], "LID19999");
}

// The list files are read after cluster.cfg; a list with a file takes its entries from it.
TEST(CfgLoad, ListFilesWinOverClusterCfg) {
  CfgHarness h;
  Put(h.cfg.MainPath(), CrLf({"AnnNok Top^5", "AnnNok^FROMCFG", "DxNok^KEPT"}));
  Put(h.ListPath("AnnNok"), CrLf({"AnnNok", "[Form.Top, .Left, .Height, .Width]", "1", "2", "3", "4", "[Items]",
                                  "FROMFILE"}));
  h.cfg.LoadCfg(h.cfg.MainPath());
  h.lists.ReadAllCfgFiles();
  EXPECT_EQ(h.settings.AnnNok.items, (std::vector<std::string>{"", "FROMFILE"}));
  EXPECT_EQ(h.settings.AnnNokTop, 1);
  EXPECT_EQ(h.settings.DxNok.items, (std::vector<std::string>{"", "KEPT"}));
}

}  // namespace
}  // namespace qz::app::test
