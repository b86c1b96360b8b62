/*
 * Runs a complete node through its start-up and checks what it leaves behind: settings, files,
 * error log, monitor text and timers. A start-up test first prepares the home folder and the
 * hooks, because Form_Load reads the configuration and does its work in that one call, or as far
 * as a wait or a lock lets it. What is left then runs from the event loop, which the tests move on
 * by hand, so waits of many seconds take no real time. The last tests call the tables and the
 * system-name helpers directly, without starting a node.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/environment.h"
#include "app/starter_data.h"
#include "app/startup.h"
#include "app/sysop_password.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

using ::qz::test::Slurp;

// Moves on by one character after a hit, not by the length of the part, so overlapping hits count
// too: "aa" is found twice in "aaa". The part must not be empty, as an empty one matches at each
// position.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What a node said as it started on a home holding these files: its error log, its monitor
// and the warnings for whoever started it.
struct StartReport {
  std::string log, monitor, warned;
};
// Builds a new node for each call, so cases run in a loop can't see each other's files or
// messages. Without a sysopFile no Sysop.cfg is written at all, which is a different case from
// passing an empty text.
StartReport StartOn(const std::string& cfg, const std::optional<std::string>& sysopFile = std::nullopt) {
  test::TestNode node;
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before Form_Load opens the file.
  std::ofstream(node.node.home / "cluster.cfg", std::ios::binary) << cfg;
  if (sysopFile) test::Put(node.node.home / "data/cfg/Sysop.cfg", *sysopFile);
  StartReport said;
  // Both hooks have to be in place before Form_Load: it speaks while it runs, and what it said
  // before a hook was set would be lost to the report.
  node.node.startup.MonitorEcho = [&](std::string_view text) { said.monitor.append(text); };
  node.node.startup.OnWarning = [&](std::string_view text) { said.warned.append(text).append("\n"); };
  node.node.startup.Form_Load();
  // The log's name carries the day, so this path holds only while the test node's clock stands on
  // 14 December 2026.
  said.log = Slurp(node.node.home / "data/debug/error-14-Dec-2026.log");
  return said;
}

// GoogleTest builds a new fixture for each test, so each one begins with its own node that has not
// started yet. The test decides when to call Form_Load, after it has put files in the home and
// changed what it needs.
struct StartupTest : ::testing::Test {
  StartupTest() {
    t.node.startup.MonitorEcho = [this](std::string_view text) { echoed.append(text); };
  }
  fs::path home() const { return t.node.home; }
  std::string Log() { return Slurp(home() / "data/debug/error-14-Dec-2026.log"); }
  // Replaces the whole file and writes the bytes as given, so callers put the "\r\n" line ends
  // into the text themselves. It has to come before Form_Load to have an effect on the start.
  void WriteCfg(const std::string& lines) { std::ofstream(home() / "cluster.cfg", std::ios::binary) << lines; }

  test::TestNode t;  // Monday 14 December 2026
  // Gathers the monitor text from the first word on. The pane in ui.Monitor is emptied when the
  // link opens, so after a complete start the earlier messages can be found only here.
  std::string echoed;
};

TEST_F(StartupTest, AnEmptyFolderBecomesAWorkingNode) {
  // Set before the start, because the start line in the error log names this path and is checked
  // below.
  t.node.app.ProgramFile = home() / "bin" / "qzcluster";
  t.node.startup.Form_Load();

  for (std::string_view folder : DataFolders()) EXPECT_TRUE(fs::is_directory(home() / folder)) << folder;
  const std::string cfg = Slurp(home() / "cluster.cfg");
  EXPECT_NE(cfg.find("Cluster Call^Node Call\r\n"), std::string::npos);
  EXPECT_NE(cfg.find("Winsock Port^9003\r\n"), std::string::npos);
  EXPECT_NE(echoed.find("\r\n*** READY ***\r\n"), std::string::npos);
  // Opening the link empties the pane.
  EXPECT_EQ(t.node.ui.Monitor, std::string(14, ' ') + "\r\n");

  EXPECT_TRUE(t.node.startup.Finished);
  EXPECT_EQ(t.node.startup.StepsFailed, 0) << Log();
  EXPECT_TRUE(t.node.app.StartupComplete);
  EXPECT_FALSE(t.node.app.StartingUp);
  EXPECT_FALSE(t.node.app.ProcessEnded);
  // The loop has not been advanced since Form_Load, so the connection has been asked for but is
  // not yet made or refused.
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckConnecting);
  EXPECT_EQ(t.node.openLink.RemoteHost, "127.0.0.1");
  EXPECT_EQ(t.node.openLink.RemotePort, 9003);
  EXPECT_EQ(t.node.scheduler.HourlyTicks, 55);
  EXPECT_TRUE(t.node.scheduler.Timer1[9].Enabled());
  EXPECT_EQ(t.node.history.NewUserFlags, 254);  // "Auto Start" is on by default
  EXPECT_TRUE(t.node.openLink.cmdConnWinsockEnabled);

  const std::string log = Log();
  const std::string main = (home() / "cluster.cfg").string();
  const std::size_t mainMissing = log.find("Form_Load " + main + " doesn't exist");
  const std::size_t backupMissing = log.find("Form_Load " + main + ".bak doesn't exist");
  // Both lines must be found before their places are compared: npos is larger than any position,
  // so a missing backup line would still pass the "less than" check.
  EXPECT_NE(mainMissing, std::string::npos) << log;
  EXPECT_NE(backupMissing, std::string::npos);
  EXPECT_LT(mainMissing, backupMissing);
  // The error log's folder is made first, and with it data/: nothing is missing later.
  EXPECT_EQ(log.find("Path not found"), std::string::npos);
  // The start line names the program that runs.
  EXPECT_NE(log.find(std::string("3.397 in ") + (home() / "bin" / "qzcluster").string() + " Started at"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Startup Sub finished"), std::string::npos);
  EXPECT_EQ(log.find("Starting second instance"), std::string::npos);
  // With neither cluster.cfg nor its backup the node runs on defaults, and this label tells the
  // sysop so although no step failed.
  EXPECT_TRUE(t.node.ui.lblTick[12].Visible);
  EXPECT_EQ(t.node.ui.lblTick[12].Caption, "Config Error");
  EXPECT_EQ(t.node.ui.lblTick[4].BackColor, ui::ColorYellow);
  EXPECT_TRUE(t.node.ui.lblTick[4].Visible);
}

// Form_Load returns at once with StartingUp set, and the loop's timer carries the start on later.
// The folder data/dx serves as the mark: it is absent during the pause and present after it, so
// the folders are made in the part that was put off.
TEST_F(StartupTest, WaitPausesBeforeTheVersionStepWithoutBlocking) {
  t.node.app.CommandLine = "wait";
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.ui.Monitor, "Wait 10 seconds\r\n\r\n");
  EXPECT_TRUE(t.node.app.StartingUp);
  EXPECT_FALSE(t.node.startup.Finished);
  EXPECT_FALSE(fs::exists(home() / "data/dx"));
  // Stops one millisecond short of the pause and then adds the last one, which pins the length to
  // exactly kWaitMs.
  t.loop.advance(milliseconds(Startup::kWaitMs - 1));
  EXPECT_FALSE(t.node.startup.Finished);
  t.loop.advance(milliseconds(1));
  EXPECT_TRUE(t.node.startup.Finished);
  EXPECT_TRUE(fs::is_directory(home() / "data/dx"));
  EXPECT_NE(echoed.find("Wait 10 seconds\r\n"), std::string::npos);
  EXPECT_NE(echoed.find("*** READY ***"), std::string::npos);
}

// The word is compared with its case: "WAIT" is not "wait", so the start is finished when
// Form_Load returns, without the loop being advanced.
TEST_F(StartupTest, OtherArgumentTextsDoNotWait) {
  t.node.app.CommandLine = "WAIT";
  t.node.startup.Form_Load();
  EXPECT_TRUE(t.node.startup.Finished);
}

// Plays another program that has the file open. A flock belongs to the open file, not to the
// process, so this lock stands against the node's own open of the same file even though both are
// in one process. The file must exist before the lock is taken, as the open does not create it.
struct HeldLock {
  explicit HeldLock(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY)) { ::flock(fd, LOCK_SH); }
  ~HeldLock() { Release(); }
  // Closing the descriptor gives up the lock. Setting fd to -1 lets the destructor run after a
  // release by hand without closing the number again, which by then could belong to another file.
  void Release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd;
};

TEST_F(StartupTest, ALockedConfigFileIsTriedSixTimesThenStartUpEndsWithAnErrorCode) {
  // The message about open instances names the program by the last part of this path, here
  // "qzcluster".
  t.node.app.ProgramFile = home() / "bin" / "qzcluster";
  WriteCfg("Cluster Call^QZ9ABC\r\n");
  HeldLock lock(home() / "cluster.cfg");
  t.node.startup.Form_Load();
  EXPECT_NE(t.node.ui.Monitor.find("Trying to open cluster.cfg.  Try # 1\r\n"
                                   "  ... close any instances of qzcluster which are open\r\n"),
            std::string::npos);
  // The first try is made inside Form_Load and each step of the loop brings one more: 1 + 5 = 6.
  // The sixth failure ends the start, with no further wait.
  for (int i = 0; i < 5; ++i) t.loop.advance(milliseconds(Startup::kLockRetryMs));
  // The pane itself can be counted here, since a start that ends at the lock never opens the link
  // and so never empties it.
  EXPECT_EQ(Count(t.node.ui.Monitor, "Trying to open cluster.cfg.  Try # "), 6);
  EXPECT_NE(t.node.ui.Monitor.find("Try # 6\r\n"), std::string::npos);
  EXPECT_TRUE(t.node.app.ProcessEnded);
  EXPECT_EQ(t.node.app.ExitCode, Startup::kExitCfgLocked);
  EXPECT_NE(t.node.app.ExitCode, 0);
  EXPECT_FALSE(t.node.startup.FatalMessage.empty());
  EXPECT_NE(Log().find(t.node.startup.FatalMessage), std::string::npos);
  EXPECT_FALSE(t.node.app.StartupComplete);
  EXPECT_FALSE(t.node.app.StartingUp);
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckClosed);
  // Another minute must bring no seventh try, which shows that the retry timer does not outlive
  // the failed start.
  t.loop.advance(milliseconds(60000));
  EXPECT_EQ(Count(t.node.ui.Monitor, "Try # "), 6);
}

// The lock is given up between the first and the second try. The second one succeeds without
// writing a "Try #" line, so the count stays at 1.
TEST_F(StartupTest, StartUpGoesOnOnceTheLockIsFreed) {
  WriteCfg("Cluster Call^QZ9ABC\r\n");
  HeldLock lock(home() / "cluster.cfg");
  t.node.startup.Form_Load();
  EXPECT_FALSE(t.node.startup.Finished);
  // "Node Call" is the default, so seeing it here proves that no setting is taken from a file that
  // is still locked.
  EXPECT_EQ(t.node.settings.ClusterCall, "Node Call");  // not read yet
  lock.Release();
  t.loop.advance(milliseconds(Startup::kLockRetryMs));
  EXPECT_TRUE(t.node.startup.Finished);
  EXPECT_EQ(t.node.settings.ClusterCall, "QZ9ABC");
  EXPECT_EQ(Count(echoed, "Try # "), 1);
  EXPECT_FALSE(t.node.app.ProcessEnded);
}

// There is no cluster.cfg, so the backup is the file that gets read. The lock on it is held
// throughout, yet the settings arrive and LockTries stays at 0.
TEST_F(StartupTest, TheBackupIsNeverLockTested) {
  std::ofstream(home() / "cluster.cfg.bak", std::ios::binary) << "Cluster Call^QZ9BAK\r\n";
  HeldLock lock(home() / "cluster.cfg.bak");
  t.node.startup.Form_Load();
  EXPECT_TRUE(t.node.startup.Finished);
  EXPECT_EQ(t.node.settings.ClusterCall, "QZ9BAK");
  EXPECT_EQ(t.node.startup.LockTries, 0);
}

// The bad line stands between good ones, so the test sees both that earlier values are kept and
// that reading goes on after it. IpRequired keeps its default, false, and the port 9100 still
// reaches the link.
TEST_F(StartupTest, AnUnreadableLineCostsOnlyThatLine) {
  WriteCfg("Cluster Call^QZ9ABC\r\nIP Required^maybe\r\nWinsock Port^9100\r\nLogon 1^Hello\r\n");
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.settings.ClusterCall, "QZ9ABC");
  EXPECT_FALSE(t.node.settings.IpRequired);
  EXPECT_EQ(t.node.settings.WinsockPort, "9100");
  EXPECT_EQ(t.node.settings.Logon1, "Hello");
  EXPECT_EQ(t.node.openLink.RemotePort, 9100);
  const std::string log = Log();
  // The failure is logged in two wordings, with the step number before and after the message, and
  // both are expected. The whole line is logged too, so the sysop can find it in his file.
  EXPECT_NE(log.find("Type mismatch where = 300 Type mismatch maybe"), std::string::npos) << log;
  EXPECT_NE(log.find("Type mismatch maybe where = 300"), std::string::npos);
  EXPECT_NE(log.find("IP Required^maybe"), std::string::npos);
  EXPECT_TRUE(t.node.app.StartupComplete);
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckConnecting);
}

// "maybe" is fine as the text of Logon 2 but not as a yes or no for IP Required. If the bad line
// were looked up by its value alone, the first line holding "maybe" would be dropped instead, and
// Logon 2 would be lost.
TEST_F(StartupTest, AnEarlierLineWithTheSameValueIsKept) {
  WriteCfg("Logon 2^maybe\r\nIP Required^maybe\r\nCluster Call^QZ9ABC\r\n");
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.settings.Logon2, "maybe");
  EXPECT_EQ(t.node.settings.ClusterCall, "QZ9ABC");
}

// The default 7401 is put in both places, the feed's port and the setting, so the two agree
// afterwards. The feed's timer is still armed and the start runs to READY: a bad port costs the
// sysop a log line, not the feed.
TEST_F(StartupTest, AnFt8PortThatIsNoNumberFallsBackToItsDefault) {
  WriteCfg("Modes^1\r\nFT8 URL^feed.example\r\nFT8 Port^abc\r\n");
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.feeds.WinsockFt8RemoteHost, "feed.example");
  EXPECT_EQ(t.node.feeds.WinsockFt8RemotePort, 7401);
  EXPECT_EQ(t.node.settings.Ft8Port, "7401");
  EXPECT_TRUE(t.node.feeds.tmrConnect[0].Enabled());
  EXPECT_EQ(t.node.feeds.tmrConnect[0].Interval(), 61000);
  EXPECT_NE(Log().find("FT8 Port abc is no port number; 7401 used"), std::string::npos);
  EXPECT_TRUE(t.node.app.StartupComplete);
  EXPECT_NE(echoed.find("*** READY ***"), std::string::npos);
}

TEST_F(StartupTest, TheFt8FeedIsArmedOnlyWhenItReconnectsByItself) {
  WriteCfg("Modes^4\r\nFT8 Port^7402\r\n");
  t.node.startup.Form_Load();
  EXPECT_FALSE(t.node.feeds.tmrConnect[0].Enabled());
  // The port stays 0 although the file gives 7402: the feed's address is not filled in either when
  // its timer is left off.
  EXPECT_EQ(t.node.feeds.WinsockFt8RemotePort, 0);
}

// The hook notes the call as it stands at the moment it runs. Had the console been started before
// the file was read, callSeen would be "Node Call".
TEST_F(StartupTest, TheConsoleStartsOnceTheConfigurationIsRead) {
  WriteCfg("Cluster Call^QZ9ABC\r\n");
  std::string callSeen;
  int starts = 0;
  t.node.startup.StartConsole = [&] {
    ++starts;
    callSeen = t.node.settings.ClusterCall;
  };
  t.node.startup.Form_Load();
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(callSeen, "QZ9ABC");
}

// The exception thrown by the hook is caught inside the start, which counts it in StepsFailed and
// goes on to the next step. The link is opened afterwards, so it must not depend on the console
// having started.
TEST_F(StartupTest, AFailingStepIsLoggedWithItsNumberAndTheRestStillRuns) {
  t.node.startup.StartConsole = [] { throw std::runtime_error("console port in use"); };
  t.node.startup.Form_Load();
  const std::string log = Log();
  EXPECT_NE(log.find("Form_Load console port in use where = 440 console port in use "), std::string::npos)
      << log;
  EXPECT_NE(log.find("Form_Load console port in use  where = 440"), std::string::npos);
  EXPECT_EQ(t.node.startup.StepsFailed, 1);
  EXPECT_TRUE(t.node.app.StartupComplete);
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckConnecting);
}

TEST_F(StartupTest, WithAutoStartOffTheLinkOpensWithoutTheHistory) {
  WriteCfg("Auto Start^0\r\n");
  t.node.startup.Form_Load();
  // The start button stays visible for the sysop, and the history's own start has not run: no
  // flags, no spot time and no log line. The link is dialled all the same.
  EXPECT_TRUE(t.node.history.cmdStartVisible);
  EXPECT_EQ(t.node.history.NewUserFlags, 0);
  EXPECT_EQ(t.node.history.SpotTimeHigh, 0);
  EXPECT_FALSE(t.node.openLink.cmdConnWinsockEnabled);
  EXPECT_EQ(Log().find("StartUp sub running"), std::string::npos);
  EXPECT_NE(echoed.find("*** READY ***"), std::string::npos);
  EXPECT_EQ(t.node.link.WinsockCluster.State(), platform::TcpClient::sckConnecting);

  t.node.history.cmdStart_Click();
  EXPECT_FALSE(t.node.history.cmdStartVisible);
  EXPECT_EQ(t.node.history.NewUserFlags, 254);
  EXPECT_TRUE(t.node.openLink.cmdConnWinsockEnabled);
  // Shows the button again by hand to allow a second click. That click hides it once more but must
  // not run the start a second time, so the log line below is counted and not just looked for.
  t.node.history.cmdStartVisible = true;
  t.node.history.cmdStart_Click();
  EXPECT_FALSE(t.node.history.cmdStartVisible);
  EXPECT_EQ(Count(Log(), "StartUp sub running"), 1);
  EXPECT_EQ(Count(Log(), " in " + t.node.app.RunningProgram().string() + " StartUp sub running"), 1);
}

// A logon text of blanks counts as none and gets the welcome built from the call. XPstyle ends up
// false although the file says True.
TEST_F(StartupTest, ANodeWithAConfigurationGetsItsWelcomeAndLosesItsOwnManifestOnly) {
  WriteCfg("Cluster Call^QZ9ABC\r\nXPstyle^True\r\nLogon 1^   \r\n");
  std::ofstream(home() / "cluster.exe.manifest") << "x";
  std::ofstream(home() / "other.manifest") << "x";
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.settings.Logon1, "Welcome to QZ9ABC");
  EXPECT_FALSE(t.node.settings.XPstyle);
  EXPECT_FALSE(fs::exists(home() / "cluster.exe.manifest"));
  EXPECT_TRUE(fs::exists(home() / "other.manifest")) << "another program's file is not the node's to remove";
  EXPECT_FALSE(t.node.app.DeveloperMode);
  EXPECT_EQ(t.node.startup.DiagnosticLines, 0);
}

// The same manifest as in the test before, but no cluster.cfg: a node without a configuration
// neither makes up a welcome nor deletes the file.
TEST_F(StartupTest, WithoutAConfigurationTheLogonTextAndManifestsStay) {
  std::ofstream(home() / "cluster.exe.manifest") << "x";
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.settings.Logon1, "");
  EXPECT_TRUE(fs::exists(home() / "cluster.exe.manifest"));
}

// Developer mode follows from the Cluster Call in the file, so it is known only after the
// configuration is read. It spares the manifest, which a node with another call would delete.
TEST_F(StartupTest, ADeveloperCallRunsInDeveloperMode) {
  WriteCfg("Cluster Call^QZ1DEV\r\n");
  std::ofstream(home() / "cluster.exe.manifest") << "x";
  t.node.startup.Form_Load();
  EXPECT_TRUE(t.node.app.DeveloperMode);
  EXPECT_EQ(t.node.startup.DiagnosticLines, 1);
  EXPECT_TRUE(fs::exists(home() / "cluster.exe.manifest"));
}

// The file says False, yet the setting ends as true. The file gives only Left, but a value so far
// off the screen puts the whole window at 0, 0 with a size of 7000 by 7000, so the sysop can see
// it again.
TEST_F(StartupTest, SettingsThatStartUpOverrules) {
  WriteCfg("Skimmer Data Spots Verified^False\r\nLeft^-200000\r\n");
  t.node.startup.Form_Load();
  EXPECT_TRUE(t.node.settings.SkimmerDataSpotsVerified);
  EXPECT_EQ(t.node.settings.MainLeft, 0);
  EXPECT_EQ(t.node.settings.MainTop, 0);
  EXPECT_EQ(t.node.settings.MainWidth, 7000);
  EXPECT_EQ(t.node.settings.MainHeight, 7000);
}

// The first start of a new version shows the node directory once; the same version does not.
TEST_F(StartupTest, ANewVersionShowsTheNodeDirectoryPage) {
  std::vector<std::string> opened;
  t.node.ui.OnShellOpen = [&](const std::string& address) { opened.push_back(address); };
  WriteCfg("Cluster Call^QZ1ABC\r\nNode Directory URL^https://d.example/nodes\r\nLast Version Reported^3.396\r\n");
  t.node.startup.Form_Load();
  // Comparing the whole list also proves that the page is opened just once. The address is the
  // configured one with "?node=" and the call added.
  EXPECT_EQ(opened, std::vector<std::string>{"https://d.example/nodes?node=QZ1ABC"});

  // The fixture's node has already started, so the second half needs a new one. Its file names
  // 3.397, the version that runs, and therefore nothing is opened.
  test::TestNode again;
  std::vector<std::string> openedAgain;
  again.node.ui.OnShellOpen = [&](const std::string& address) { openedAgain.push_back(address); };
  test::Put(again.node.home / "cluster.cfg", "Cluster Call^QZ1ABC\r\nLast Version Reported^3.397\r\n");
  again.node.startup.Form_Load();
  EXPECT_TRUE(openedAgain.empty());
}

// A fresh home takes spots from the start: it gets the shipped country file and loads it.
TEST_F(StartupTest, AHomeWithoutACountryFileGetsTheStarterCopy) {
  t.node.startup.Form_Load();
  const fs::path cty = home() / "data/files/cty_wt_mod.dat";
  EXPECT_EQ(Slurp(cty), Slurp(StarterCountryFile()));
  EXPECT_NE(echoed.find("Country file cty_wt_mod.dat installed from the starter data\r\n"), std::string::npos)
      << echoed;
  // The copy alone would not prove that the file is used; the country count shows that it was also
  // loaded in the same start.
  EXPECT_GT(t.node.geo.cty.CountryCount(), 330);
  EXPECT_EQ(Log().find("File missing"), std::string::npos) << Log();
  EXPECT_EQ(t.node.startup.StepsFailed, 0);
}

// A country file in place (one the updater brought, or the sysop's own) is never replaced.
TEST_F(StartupTest, ACountryFileInPlaceIsKept) {
  // A single made-up country, so the file can't be mistaken for the shipped one. The bytes are
  // compared afterwards, which would also catch a file that was read and written back in another
  // form.
  const std::string own = "Own Land:  14:  28:  EU:   50.00:    -8.00:    -1.0:  QQ9:\r\n    QQ9;\r\n";
  test::Put(home() / "data/files/cty_wt_mod.dat", own);
  t.node.startup.Form_Load();
  EXPECT_EQ(Slurp(home() / "data/files/cty_wt_mod.dat"), own);
  EXPECT_EQ(echoed.find("installed from the starter data"), std::string::npos);
}

// A cluster.cfg of zeros (a crash while it was copied) or of junk would run the node on the
// defaults, with no call and the default link port; the backup's settings are taken.
TEST_F(StartupTest, AConfigFileWithoutAnyReadableSettingGivesWayToItsBackup) {
  // Built with a length and a fill character, because a literal would end at its first zero. The
  // file exists and is not empty, so neither check would be enough to turn to the backup; only
  // reading it shows that it holds no setting.
  WriteCfg(std::string(4096, '\0'));
  test::Put(home() / "cluster.cfg.bak", "Cluster Call^QZ1BAK\r\nWinsock Port^9100\r\n");
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.settings.ClusterCall, "QZ1BAK");
  EXPECT_EQ(t.node.settings.WinsockPort, "9100");
  EXPECT_EQ(t.node.openLink.RemotePort, 9100);
  EXPECT_TRUE(t.node.startup.Choice.isBackup);
  EXPECT_NE(Log().find("cluster.cfg holds no readable setting; cluster.cfg.bak used"), std::string::npos)
      << Log();
  // The label is lit although the backup gave good settings, so the sysop learns that the main
  // file is broken.
  EXPECT_EQ(t.node.ui.lblTick[12].Caption, "Config Error");
}

// A sysop password typed into the list file by hand is stored as a hash at the next start,
// not at the next save, which may be far off.
TEST_F(StartupTest, ClearSysopPasswordsAreHashedAtStart) {
  WriteCfg("Cluster Call^QZ1ABC\r\n");  // a configured node saves nothing at start
  test::Put(home() / "data/cfg/Sysop.cfg",
            "Sysop\r\n[Form.Top, .Left, .Height, .Width]\r\n0\r\n0\r\n6000\r\n4300\r\n[Items]\r\n"
            "K1SYS Secret-7 1\r\n");
  t.node.startup.Form_Load();
  // Hashed beside the loop, which answers users meanwhile.
  ASSERT_TRUE(test::RunUntil(t.loop, [&] { return !t.node.listFiles.HashingAside(); }));
  EXPECT_EQ(Slurp(home() / "data/cfg/Sysop.cfg").find("Secret-7"), std::string::npos);
  // The first call in the list lands at index 1, so two entries are needed before it can be read.
  ASSERT_GE(t.node.settings.SysopPassword.size(), 2u);
  // The stored text is not compared with a fixed hash; what counts is that the password the sysop
  // typed still opens his account.
  EXPECT_TRUE(VerifySysopPassword(t.node.settings.SysopPassword[1], "Secret-7"));
}

// A list without a sysop lets the sysop's own call in as a user: start-up says so in the
// error log, the monitor and to whoever started the node.
TEST_F(StartupTest, ASysopListWithoutASysopIsReportedAtStart) {
  const std::string header = "Sysop\r\n[Form.Top, .Left, .Height, .Width]\r\n0\r\n0\r\n6000\r\n4300\r\n[Items]\r\n";
  const std::string noCall = "No sysop: data/cfg/Sysop.cfg lists no call, so every call logs in without a password";
  const std::string noRights = "No sysop: data/cfg/Sysop.cfg gives no call the sysop's rights";
  // The last number of an item is the call's level: 0 gives no rights, 1 makes a sysop. A missing
  // file and a file with only its header get the same message, while a list with calls but no
  // sysop gets another, as the remedy differs.
  struct Case {
    const char* what;
    std::optional<std::string> file;  // none: no file
    std::string said;                 // empty: nothing
  } cases[] = {
      {"no file", std::nullopt, noCall},
      {"header only", header, noCall},
      {"a call without rights", header + "K1USR Secret-7 0\r\n", noRights},
      {"a sysop", header + "K1USR Secret-7 0\r\nK1SYS Secret-8 1\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StartReport said = StartOn("Cluster Call^GB7ABC\r\n", c.file);
    if (c.said.empty()) {
      EXPECT_EQ(said.log.find("No sysop"), std::string::npos) << said.log;
      EXPECT_EQ(said.warned, "");
      continue;
    }
    EXPECT_NE(said.log.find("Form_Load " + c.said), std::string::npos) << said.log;
    EXPECT_NE(said.monitor.find(c.said), std::string::npos) << said.monitor;
    // Position 0 is stricter than merely found: the missing sysop has to be the first warning. The
    // configured call is a valid one, so no complaint about it comes before.
    EXPECT_EQ(said.warned.find(c.said), 0u) << said.warned;
  }
}

// An emptied Sysop.cfg beside its backup: the node starts with the backup's sysop, not as a
// node without one, and says where his list came from, in the error log, the monitor and to
// whoever started it.
TEST_F(StartupTest, AnEmptySysopFileGivesWayToItsBackupAtStart) {
  std::string warned;
  t.node.startup.OnWarning = [&](std::string_view text) { warned.append(text).append("\n"); };
  WriteCfg("Cluster Call^GB7ABC\r\n");
  // The file is there but has no bytes. A check for existence alone would accept it and leave the
  // node without a sysop.
  test::Put(home() / "data/cfg/Sysop.cfg", "");
  test::Put(home() / "data/cfg/Sysop.cfg.bak", "Sysop\r\n[Form.Top, .Left, .Height, .Width]\r\n0\r\n0\r\n6000\r\n"
                                               "4300\r\n[Items]\r\nK1SYS " + HashSysopPassword("Secret-8") + " 1\r\n");
  t.node.startup.Form_Load();
  const Settings& s = t.node.settings;
  ASSERT_GE(s.SysopCall.size(), 2u);
  EXPECT_EQ(s.SysopCall[1], "K1SYS");
  EXPECT_EQ(s.SysopLevel[1], 1);
  const std::string said = "data/cfg/Sysop.cfg was empty: the list is read from its backup data/cfg/Sysop.cfg.bak";
  EXPECT_NE(Log().find("ReadCfgFile " + said), std::string::npos) << Log();
  EXPECT_NE(echoed.find(said), std::string::npos) << echoed;
  // The added line end shows that the warning stops after the backup's name, with nothing behind
  // it.
  EXPECT_NE(warned.find(said + "\n"), std::string::npos) << warned;
  EXPECT_EQ(warned.find("No sysop"), std::string::npos) << warned;
}

// A node call that other nodes of this kind refuse at their log-in prompt would show only
// in the front end's log, minutes after a dial: start-up says so, where the sysop looks.
TEST_F(StartupTest, ANodeCallThatPeersRefuseIsReportedAtStart) {
  const std::string refused = "Cluster Call \"QZ4AAA\" is not a valid callsign: nodes of this kind refuse it";
  const std::string unnamed = "Cluster Call \"Node Call\" is not a valid callsign: nodes of this kind refuse it";
  // Without a Cluster Call line the default "Node Call" stands, and it is reported just like a
  // wrong call. An SSID such as "-2" does not make a good call invalid.
  struct Case {
    const char* what;
    const char* cfg;
    std::string said;  // empty: nothing
  } cases[] = {
      {"unknown prefix", "Cluster Call^QZ4AAA\r\n", refused},
      {"no call", "Winsock Port^9003\r\n", unnamed},
      {"a call", "Cluster Call^GB7ABC\r\n", ""},
      {"a call with an SSID", "Cluster Call^GB7ABC-2\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StartReport said = StartOn(c.cfg);
    if (c.said.empty()) {
      EXPECT_EQ(said.log.find("Cluster Call"), std::string::npos) << said.log;
      // Looks for the words "Cluster Call" and not for an empty text: these homes have no
      // Sysop.cfg, so the warning about the missing sysop is there in any case.
      EXPECT_EQ(said.warned.find("Cluster Call"), std::string::npos) << said.warned;
      continue;
    }
    EXPECT_NE(said.log.find("Form_Load " + c.said), std::string::npos) << said.log;
    EXPECT_NE(said.monitor.find(c.said), std::string::npos) << said.monitor;
    EXPECT_NE(said.warned.find(c.said), std::string::npos) << said.warned;
  }
}

// A value below a setting's lowest is not taken; the sysop hears which, and what stays.
TEST_F(StartupTest, AMaxMemBelowItsLowestIsReportedAndTheDefaultStays) {
  std::string warned;
  t.node.startup.OnWarning = [&](std::string_view text) { warned.append(text).append("\n"); };
  WriteCfg("Cluster Call^QZ1ABC\r\nMaxMem^500\r\n");
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.settings.ClusterMemoryMax, 1200);
  const std::string said = "cluster.cfg: MaxMem 500 is below 800: not taken, 1200 stays";
  EXPECT_NE(Log().find("Form_Load " + said), std::string::npos) << Log();
  EXPECT_NE(echoed.find(said), std::string::npos) << echoed;
  EXPECT_NE(warned.find(said), std::string::npos) << warned;
}

// The limit itself belongs to the allowed range: 800 is taken and the log does not mention it,
// where 500 is refused.
TEST_F(StartupTest, AMaxMemAtItsLowestIsTakenWithoutAWord) {
  WriteCfg("Cluster Call^QZ1ABC\r\nMaxMem^800\r\n");
  t.node.startup.Form_Load();
  EXPECT_EQ(t.node.settings.ClusterMemoryMax, 800);
  EXPECT_EQ(Log().find("MaxMem"), std::string::npos) << Log();
}

// A process id that names no running process, for temporary files of a save cut short.
long DeadPid() {
  // Counts down from near the top of the process ids that 64-bit Linux can give out. If no free
  // one turns up the result is -1, which the caller must check before it builds file names from
  // it.
  for (long pid = 4194000; pid > 100000; --pid) {
    // Signal 0 sends nothing and only asks whether the process exists. A failure alone is not
    // enough: EPERM means a running process of another user, so only ESRCH counts as gone.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return pid;
  }
  return -1;
}

// Saves cut short leave ".<file>.tmp-<pid>-<n>" beside the file; start-up deletes those of
// processes that are gone, in the folders the node writes, and nothing else.
TEST_F(StartupTest, TemporaryFilesOfUnfinishedSavesAreSwept) {
  const long dead = DeadPid();
  ASSERT_GT(dead, 0);
  const std::string d = std::to_string(dead);
  const std::vector<fs::path> swept = {
      home() / (".cluster.cfg.tmp-" + d + "-1"),
      home() / ("data/cfg/.DxNok.cfg.tmp-" + d + "-12"),
      home() / ("data/user/.K1ABC.dat.tmp-" + d + "-3"),
      home() / ("data/cfg/.Nodes.cfg.tmp-" + std::to_string(::getpid()) + "-7"),  // this process saves nothing yet
  };
  // Each of these misses one condition for deletion, and the sweep must test them all. The fourth
  // has the leading dot and a dead process id but lacks the number after it, so it is not a name
  // the writers make.
  const std::vector<fs::path> kept = {
      home() / "data/cfg/.DxNok.cfg.tmp-1-4",         // a running process (init) may be saving
      home() / ("data/cfg/DxNok.cfg.tmp-" + d + "-4"),  // not the writers' form
      home() / "frontend.connid.tmp",                  // the front end's own
      home() / ("data/cfg/.DxNok.cfg.tmp-" + d),
      home() / ("elsewhere/.DxNok.cfg.tmp-" + d + "-4"),  // not a folder the node writes
  };
  for (const auto& path : swept) test::Put(path, "half");
  for (const auto& path : kept) test::Put(path, "half");
  t.node.startup.Form_Load();
  for (const auto& path : swept) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  // The number in the log has to match the list of swept files above, so a file added there
  // changes this text too.
  EXPECT_NE(Log().find("RemoveOrphanTempFiles 4 files of unfinished saves deleted"), std::string::npos) << Log();
}

// A second node on the folder of a running one ends before it reads its settings, saying
// which folder; the first runs on.
TEST_F(StartupTest, ASecondNodeOnTheSameFolderIsRefused) {
  t.node.startup.Form_Load();
  // Shares the loop, the clock and the home with the fixture's node. That node has to be started
  // first, since it takes hold of the folder during its start.
  Node second(t.loop, t.clock, home());
  second.startup.Form_Load();
  EXPECT_FALSE(t.node.startup.SecondInstance);
  EXPECT_FALSE(t.node.app.ProcessEnded);
  EXPECT_TRUE(second.startup.SecondInstance);
  EXPECT_TRUE(second.app.ProcessEnded);
  EXPECT_EQ(second.app.ExitCode, Startup::kExitHomeHeld);
  EXPECT_EQ(second.startup.FatalMessage, "another node runs on " + home().string() + ": this one does not start");
  // Step tells how far the start has come. Below 200 the second node has not yet touched the
  // configuration of the one that runs.
  EXPECT_LT(second.startup.Step, 200) << "ended before it chose its configuration file";
  EXPECT_NE(Log().find("Starting second instance "), std::string::npos);
}

// A node restarting itself starts its successor with "wait" before it ends: the successor
// waits for the folder, and takes it once its predecessor has gone.
TEST_F(StartupTest, ARestartedNodeWaitsForItsPredecessorToLetTheFolderGo) {
  const fs::path folder = home() / "site";
  fs::create_directories(folder);
  // Held by a pointer so that the test can destroy the node halfway through, which is what lets
  // the folder go.
  auto first = std::make_unique<Node>(t.loop, t.clock, folder);
  first->startup.Form_Load();
  Node successor(t.loop, t.clock, folder);
  successor.app.CommandLine = "wait";
  successor.startup.Form_Load();
  // Passes the pause and several retries while the predecessor still lives. The successor must be
  // neither ended nor finished, unlike a second node started without "wait", which ends at once.
  t.loop.advance(std::chrono::milliseconds(Startup::kWaitMs + 3 * Startup::kHomeRetryMs));
  EXPECT_FALSE(successor.app.ProcessEnded);
  EXPECT_FALSE(successor.startup.Finished);
  first.reset();
  // One retry after the folder is free is enough for the successor to take it and get beyond step
  // 200, to its configuration.
  t.loop.advance(std::chrono::milliseconds(Startup::kHomeRetryMs));
  EXPECT_FALSE(successor.startup.SecondInstance);
  EXPECT_FALSE(successor.app.ProcessEnded);
  EXPECT_GT(successor.startup.Step, 200);
}

TEST_F(StartupTest, ValuesSetForTheRestOfTheNode) {
  t.node.startup.Form_Load();
  const Startup& s = t.node.startup;
  EXPECT_EQ(s.DecimalSeparator, ".");
  EXPECT_EQ(s.DecimalPointFlag, 1);
  EXPECT_EQ(s.BandName[0], "All");
  EXPECT_EQ(s.BandName[1], "160");
  EXPECT_EQ(s.BandName[15], "MW");
  EXPECT_EQ(s.BandName[18], "23");
  // The checked fillers hold three blanks more than their index: 0 gives 3 and 14 gives 17. Index
  // 15 breaks the pattern and is empty.
  EXPECT_EQ(s.BlankFiller[0], "   ");
  EXPECT_EQ(s.BlankFiller[14], std::string(17, ' '));
  EXPECT_EQ(s.BlankFiller[15], "");
  // The three texts are padded to the same 17 characters, so what follows them in a log lines up.
  EXPECT_EQ(s.UserLogEventText[0], "User logged out  ");
  EXPECT_EQ(s.UserLogEventText[1], "User logged in   ");
  EXPECT_EQ(s.UserLogEventText[2], "User reconnected ");
  EXPECT_EQ(s.AddOnMask, 0x7600);
  EXPECT_EQ(s.HopLimit, 100);
  EXPECT_EQ(s.UtcTimeText, "0440Z");
  EXPECT_EQ(t.node.ui.lblSpotData[69].Caption, "16000");
  EXPECT_EQ(t.node.geo.GridFolder, home() / "data/grid/");
  EXPECT_EQ(t.node.link.LocalSkimmerList.size(), 1u);
  EXPECT_EQ(t.node.link.LocalSkimmerList[0], " Local Skimmer List");
  EXPECT_EQ(s.MainWindowCaption, "QZ Cluster 3.397 Node Call   " + t.node.app.RunningProgram().string());
}

TEST(CommentMarkers, TheTableInItsOrder) {
  const auto table = CommentMarkerTable();
  // Has to stop the test on a mismatch: the loop below runs over the table's length and would
  // otherwise read past the 18 expected pairs.
  ASSERT_EQ(table.size(), 18u);
  const std::pair<const char*, const char*> expected[] = {
      {")", ">"},      {"(", "<"},     {">>", ">"},     {" SAT:", ">"},  {"<<", "<"},  {"--", "-"},
      {" >", ">"},     {"==", "="},    {":ES:", "<>"},  {":TR:", "<>"},  {":SAT:", "<>"},
      {":MS:", "<>"},  {":FAI:", "<>"}, {":EME:", "<>"}, {"-ES-", "<>"}, {"-TR-", "<>"},
      {" <", "<"},     {"> ", ">"},
  };
  // Compares place by place, so a marker that is present but has moved fails as well. Blanks are
  // part of a marker: " >" and "> " are two entries.
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].marker, expected[i].first) << i;
    EXPECT_EQ(table[i].replacement, expected[i].second) << i;
  }
}

TEST(DataFolders, CreatedInTheirOrder) {
  const auto folders = DataFolders();
  ASSERT_EQ(folders.size(), 32u);
  // "data/ann" stands before "data" itself, so making the folders in this order works only if
  // data/ is there already or missing parents are made too.
  EXPECT_EQ(folders.front(), "data/ann");
  EXPECT_EQ(folders[1], "data");
  EXPECT_EQ(folders.back(), "data/badnodes");
}

TEST(DeveloperMode, OnlyTheExactCallsSwitchItOn) {
  // Lower case, an added "-2" or "/P", the default name and an empty call must all leave the mode
  // off: the call is compared whole and with its case.
  for (const char* call : {"Node Call", "qz1dev", "QZ1DEV-2", "QZ1DEV/P", "K1ABC", ""}) {
    test::TestNode t;
    std::string c = call;
    t.node.environment.SetDeveloperMode(c);
    EXPECT_FALSE(t.node.app.DeveloperMode) << call;
  }
  for (std::string_view dev : kDeveloperCalls) {
    test::TestNode t;
    t.node.environment.SetDeveloperMode(std::string(dev));
    EXPECT_TRUE(t.node.app.DeveloperMode) << dev;
    // An ordinary call after a developer's does not clear the flag. This is also why each round of
    // both loops builds a new node.
    t.node.environment.SetDeveloperMode("K1ABC");
    EXPECT_TRUE(t.node.app.DeveloperMode);  // never switched off
  }
}

// Known words are shortened wherever they stand, such as Server to Svr and Enterprise to Enter,
// while Professional stays whole. A name with none of these words comes back unchanged.
TEST(SystemName, ProductNamesAreShortened) {
  EXPECT_EQ(ShortenProductName("Windows 10 Pro"), "W 10 Pro");
  EXPECT_EQ(ShortenProductName("Windows Server 2019 Datacenter"), "W Svr 2019 Datacenter");
  EXPECT_EQ(ShortenProductName("Windows 7 Professional"), "W 7 Professional");
  EXPECT_EQ(ShortenProductName("Windows 7 Enterprise Edition"), "W 7 Enter Edition");
  EXPECT_EQ(ShortenProductName("Windows Server Standard Premium Ultimate x"), "W Svr Std Prem Ult x");
  EXPECT_EQ(ShortenProductName("Debian GNU/Linux 12 (bookworm)"), "Debian GNU/Linux 12 (bookworm)");
}

TEST(SystemName, PrettyNameOfAnOsRelease) {
  // The NAME line comes first on purpose: its key is also the end of PRETTY_NAME and must not be
  // taken for it. The quotes are removed if there are any, and a missing key gives nullopt, not an
  // empty text.
  EXPECT_EQ(PrettyNameOf("NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(PrettyNameOf("PRETTY_NAME=Plain\n"), "Plain");
  EXPECT_EQ(PrettyNameOf("NAME=x\n"), std::nullopt);
}

TEST(SystemName, NameAndBuildOrAMessageBox) {
  test::TestNode t;
  // Replaces the reading of the real system, so the result does not depend on the machine the test
  // runs on. The shortened name and the build are joined by a blank.
  t.node.environment.IdentitySource = [] { return SystemIdentity{"Windows 10 Pro", "19045"}; };
  EXPECT_EQ(t.node.environment.getWin10os(), "W 10 Pro 19045");
  t.node.environment.IdentitySource = [] { return std::optional<SystemIdentity>(); };
  EXPECT_EQ(t.node.environment.getWin10os(), "");
  // A source without an answer gives an empty name and one message box. The count of one also
  // shows that the successful call before it asked nothing.
  ASSERT_EQ(t.node.ui.OpenQuestions().size(), 1u);
  EXPECT_EQ(t.node.ui.OpenQuestions()[0].Text, "Error opening key.");
}

// Reads the machine the test runs on, so only the presence of a name can be checked, not its text.
TEST(SystemName, TheRealSystemHasAName) {
  const auto id = ReadSystemIdentity();
  ASSERT_TRUE(id.has_value());
  EXPECT_FALSE(id->productName.empty());
}

}  // namespace
}  // namespace qz::app
