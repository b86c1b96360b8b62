// The version check against a local version server: the exact bytes both ways, and what a
// version list does to the updater window.
#include <chrono>

#include <boost/asio/ip/tcp.hpp>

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
  // The check's start and end are in the log, where the sysop sees that the updater runs.
  const std::string log = ErrorLog();
  const std::size_t asked = log.find("UpdateCheck asking " + server.Address() + " for the newest versions");
  const std::size_t answered = log.find("UpdateCheck answered: newest program 3.398, this one 3.397");
  EXPECT_NE(asked, std::string::npos) << log;
  EXPECT_NE(answered, std::string::npos) << log;
  EXPECT_LT(asked, answered);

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

// A check that fails or gets no answer ends in the log too, with the reason; an empty
// server address asks nothing and logs nothing.
TEST_F(VersionCheckTest, EveryCheckEndsInTheLogWhateverBecameOfIt) {
  const auto count = [&](std::string_view text) {
    const std::string log = ErrorLog();
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  {
    boost::asio::ip::tcp::acceptor closed(t.loop.io(), {boost::asio::ip::make_address("127.0.0.1"), 0});
    node.settings.UpdateServer = "127.0.0.1:" + std::to_string(closed.local_endpoint().port());
  }
  u.GetLatestVersions();
  ASSERT_TRUE(Pump([&] { return count("UpdateCheck failed: ") == 1; })) << ErrorLog();
  EXPECT_NE(ErrorLog().find("UpdateCheck failed: Connection is forcefully rejected"), std::string::npos) << ErrorLog();

  qz::test::LocalVersionServer silent({{Step::ReadQuery}, {Step::Close}});
  node.settings.UpdateServer = silent.Address();
  u.GetLatestVersions();
  ASSERT_TRUE(Pump([&] { return count("UpdateCheck the server closed without an answer") == 1; })) << ErrorLog();

  qz::test::LocalVersionServer slow({{Step::ReadQuery}, {Step::WaitGo}});
  node.settings.UpdateServer = slow.Address();
  u.GetLatestVersions();
  ASSERT_TRUE(Pump([&] { return slow.Query() == "^QZC^0^"; }));
  u.GetLatestVersions();  // the next check comes first
  EXPECT_EQ(count("UpdateCheck no answer before the next check"), 1) << ErrorLog();
  slow.Go();

  node.settings.UpdateServer.clear();
  const int asked = count("UpdateCheck asking");
  u.GetLatestVersions();
  EXPECT_EQ(count("UpdateCheck asking"), asked);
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
