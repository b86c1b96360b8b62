// The version check against a local version server: the exact bytes both ways, and what a
// version list does to the updater window.
#include <chrono>

#include "update/updater_test_support.h"

namespace qz::update::test {

namespace {

using Step = qz::test::LocalVersionServer::Step;
using qz::test::RunUntil;

// Fields 5 to 13: program, US/VE, grid, country file, bad words, front end, special calls,
// BadCwSkDx, bad IP.
const std::string kList = "^QZC^2^a^b^3.398^20240101^20240102^20100101^20240104^1.06^20240105^20240106^20240107";

struct VersionCheckTest : UpdaterTest {
  VersionCheckTest() {
    node.settings.ClusterCall = "QZ9XYZ";
    node.link.FrontEndVersion = "1.05";
    node.environment.SystemName = "Debian 12 6.1.0";
    node.core.errors.MemorySource = [] { return std::optional<std::int64_t>(50 * 1024000); };
    users::AccessLists& lists = node.users.lists;
    lists.BadWords = {"20240104", "WORD"};
    lists.SpecialCalls = {"20240005"};
    lists.BadCwSkDxList = {"  20240006x"};
    lists.TorList = {"20240007 "};
  }
};

TEST_F(VersionCheckTest, QueryReportAndListShowTheNewerRowsInRed) {
  qz::test::LocalVersionServer server({{Step::ReadQuery}, {Step::AskReport, "^R^"}, {Step::ReadReport},
                                       {Step::Send, kList}, {Step::Close}});
  node.settings.UpdateServer = server.Address();
  u.cmdUpdate_Click();
  EXPECT_TRUE(u.frmUpdate.Visible());
  EXPECT_EQ(u.frmUpdate("lblCurrent", 0).Caption, "3.397");
  ASSERT_TRUE(Pump([&] { return u.UpdateReply.size() > 3; }));
  EXPECT_EQ(server.Query(), "^QZC^0^");
  EXPECT_EQ(server.Report(),
            "^QZC^1^QZ9XYZ^^0^^0^^3.397^^20240104^^0^Debian 12 6.1.0^1.05^20240005^50^20240006x^20240007");
  EXPECT_EQ(u.WinsockUpdate.State(), platform::TcpClient::sckClosed);
  EXPECT_NE(ErrorLog().find("ClusterMemoryUsage  Change"), std::string::npos) << ErrorLog();

  ui::Form& f = u.frmUpdate;
  struct Row {
    int row;
    const char* latest;
    const char* button;
    bool red;
  };
  const Row rows[] = {{0, "3.398", "Update", true},     {1, "20240101", "Update", true},
                      {2, "20240102", "Update", true},  {3, "20101004", "Update", true},  // raised to the floor
                      {4, "20240104", "Re-Install", false}, {5, "1.06", "Update", true},
                      {6, "20240105", "Update", true},  {7, "20240107", "Update", true},
                      {8, "20240106", "Update", true}};
  for (const Row& r : rows) {
    EXPECT_EQ(f("lblAvailable", r.row).Caption, r.latest) << r.row;
    EXPECT_EQ(f("cmdInstall", r.row).Caption, r.button) << r.row;
    EXPECT_EQ(f("lblAvailable", r.row).ForeColor == ui::ColorRed, r.red) << r.row;
  }
  EXPECT_FALSE(u.InstallBusy) << "no row is marked for automatic installation";
}

// The server pauses inside the list: the pieces are read as one reply once it is quiet.
TEST_F(VersionCheckTest, ListSplitAcrossReadsIsReadWhole) {
  const std::size_t cut = kList.size() / 2;
  qz::test::LocalVersionServer server({{Step::ReadQuery}, {Step::Send, kList.substr(0, cut)}, {Step::WaitGo},
                                       {Step::Send, kList.substr(cut)}});
  node.settings.UpdateServer = server.Address();
  u.ManualUpdateRequest = true;
  u.GetLatestVersions();
  ASSERT_TRUE(RunUntil(t.loop, [&] { return u.ReplyInHand().size() == cut; }));
  t.loop.advance(std::chrono::milliseconds(kReplyQuietMs - 100));
  EXPECT_TRUE(u.UpdateReply.empty());
  server.Go();
  ASSERT_TRUE(RunUntil(t.loop, [&] { return u.ReplyInHand().size() == kList.size(); }));
  t.loop.advance(std::chrono::milliseconds(kReplyQuietMs));
  ASSERT_EQ(u.UpdateReply.size(), 14U);
  EXPECT_EQ(u.frmUpdate("lblAvailable", 7).Caption, "20240107");
}

// With the window closed, no Updater click and automatic updates off, a list changes
// nothing visible; the installed versions are still refreshed.
TEST_F(VersionCheckTest, UnaskedListWithAutoUpdateOffShowsNothing) {
  qz::test::LocalVersionServer server({{Step::ReadQuery}, {Step::Send, kList}, {Step::Close}});
  node.settings.UpdateServer = server.Address();
  node.settings.AutoUpdateEnabled = false;
  u.GetLatestVersions();
  ASSERT_TRUE(RunUntil(t.loop, [&] { return u.UpdateReply.size() > 3; }));
  EXPECT_FALSE(u.frmUpdate.Loaded());
  EXPECT_EQ(u.CurrentVersions[4], "20240104");
}

TEST_F(VersionCheckTest, AddressCarriesItsPortOrUses9001) {
  struct Case {
    std::string setting, host;
    int port;
  };
  const Case cases[] = {{"updates.qzcluster.example", "updates.qzcluster.example", 9001},
                        {"127.0.0.1:4567", "127.0.0.1", 4567},
                        {"host:0", "host:0", 9001},
                        {"host:99999", "host:99999", 9001}};
  for (const Case& c : cases) {
    node.settings.UpdateServer = c.setting;
    EXPECT_EQ(u.UpdateServerEndpoint(), std::make_pair(c.host, c.port)) << c.setting;
  }
  node.app.DeveloperMode = true;
  node.settings.UpdateTestServer = "test.qzcluster.example";
  EXPECT_EQ(u.UpdateServerEndpoint().first, "test.qzcluster.example");
}

}  // namespace
}  // namespace qz::update::test
