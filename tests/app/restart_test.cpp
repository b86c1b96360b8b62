/*
 * Drives the node's restart, close and shutdown paths on a test loop whose time moves by hand, and
 * checks the log, the list files, the flags and the exit status they leave. The main fixture
 * replaces App::StartProcess with a recorder, so a restart runs from StartRestartTimer through the
 * timer's tick to an entry in a list instead of a new process. A derived fixture fills the node's
 * lists beforehand, so that what a close writes can be compared byte for byte. The last test
 * spawns the built program, sends it SIGTERM and reads what it leaves on disk. The log checks
 * depend on the test node's start time, which sets both the log's file name and the dates in its
 * lines.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "support/test_node.h"
#include "support/files.h"

extern char** environ;

namespace qz::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

using ::qz::test::Slurp;

// Waits (in real time) for something another process does; a safety net only.
bool WaitFor(const std::function<bool()>& done) {
  // The steady clock keeps a change of the system time from cutting the wait short or stretching
  // it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

// One call of the replaced StartProcess. The arguments do not repeat the program, so args[0] is
// "wait" and not a path.
struct Started {
  fs::path program;
  std::vector<std::string> args;
};

// The recorder holds this and reads startSucceeds at each call, so a test can switch from failing
// to working starts halfway through.
struct RestartTest : ::testing::Test {
  RestartTest() {
    app.StartProcess = [this](const fs::path& program, const std::vector<std::string>& args) {
      started.push_back({program, args});
      return startSucceeds;
    };
    // A close writes the list files here; the test that needs the folder missing removes it again.
    fs::create_directories(t.node.home / "data/pc9x");
    fs::create_directories(t.node.home / "data/cfg");
  }

  // The date in the name is that of the simulated clock, so the tests must stay before midnight of
  // that day.
  std::string Log() { return Slurp(t.node.home / "data/debug/error-14-Dec-2026.log"); }
  // The log's lines, each without the date, time and memory fields around where + message.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    for (std::string line; std::getline(in, line);) {
      // Skips two space-separated fields: in "D T text  mem = 5" the second space is at 3, so the
      // text starts at 4. With fewer than two spaces, find gives npos, npos + 1 is 0, and the line
      // is kept from its beginning.
      const std::size_t start = line.find(' ', line.find(' ') + 1) + 1;
      // The last marker counts, so a message that holds the same text stays whole. Without a
      // marker, npos goes to substr as the length and takes the rest of the line.
      const std::size_t end = line.rfind("  mem = ");
      lines.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    }
    return lines;
  }
  bool Logged(std::string_view text) { return Log().find(text) != std::string::npos; }

  test::TestNode t;  // 2026-12-14T04:40:00Z
  // A reference into t, so t has to be declared first.
  App& app = t.node.app;
  std::vector<Started> started;
  bool startSucceeds = true;
};

// The second request at 50 ms does not put the tick off: it still comes 100 ms after the first.
// The reason is read at the tick, so the later one reaches the log.
TEST_F(RestartTest, TwoRequestsBeforeTheTickMakeOneRestartWithTheLastReason) {
  app.RestartReason = " UserSysop";
  app.StartRestartTimer();
  t.loop.advance(milliseconds(50));
  app.RestartReason = " error found";
  app.StartRestartTimer();
  EXPECT_TRUE(started.empty()) << "a restart never runs inside the request";
  t.loop.advance(milliseconds(50));

  // ASSERT, because the next checks read started[0].
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, "/proc/self/exe");
  EXPECT_EQ(started[0].args,
            (std::vector<std::string>{"wait", "--home", t.node.home.string()}));
  // A restart logs UnloadingAll before terminated; a close of the window logs the two the other
  // way round.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "RestartExe   error found",
                            "RestartExe Err  Attempting Shell  where =  40  error found",
                            "RestartExe Err  Shell OK where =  40  error found",
                            "3.397 UnloadingAll  14-Dec-2026 04:40:00",
                            "3.397 terminated 14-Dec-2026 04:40:00",
                        }));
  EXPECT_TRUE(app.RestartInProgress);
  EXPECT_TRUE(app.ShuttingDown);
  EXPECT_TRUE(app.ProcessEnded);
  EXPECT_EQ(app.ExitCode, 0);
  EXPECT_TRUE(t.loop.stopped());
  EXPECT_FALSE(app.TmrRestart.Enabled());
  // Five more intervals pass to show that no second start follows.
  t.loop.advance(milliseconds(500));
  EXPECT_EQ(started.size(), 1u);
}

// Only the sysop's SHUTDOWN ends with the status that stops the node and its front end for
// good; the node's own restart, the window's close and a shutdown already under way end with
// 0, which the scripts and units start again.
TEST_F(RestartTest, OnlyTheSysopsShutDownEndsForGood) {
  struct Case {
    const char* what;
    std::function<void(App&)> end;
    int status;
  };
  const Case cases[] = {
      {"SHUTDOWN", [](App& a) { a.ShutDownForGood(); }, App::kExitStopped},
      {"the node's own restart", [](App& a) { a.RestartExe(); }, 0},
      {"the window closed by code", [](App& a) { a.CloseMainWindow(vbFormCode); }, 0},
      {"SHUTDOWN while a shutdown runs",
       [](App& a) {
         // The first call settles the status, so the later ShutDownForGood does not turn 0 into
         // kExitStopped.
         a.ShutDown();
         a.ShutDownForGood();
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own node, because a node ends only once.
    test::TestNode fresh;
    // Keeps the RestartExe case from starting a real process.
    fresh.node.app.StartProcess = [](const fs::path&, const std::vector<std::string>&) { return true; };
    c.end(fresh.node.app);
    EXPECT_TRUE(fresh.node.app.ProcessEnded);
    EXPECT_EQ(fresh.node.app.ExitCode, c.status);
  }
}

// Checks the outcome only: no start, no log line and a timer that is off, whether the request or
// its tick held the restart back.
TEST_F(RestartTest, NoRestartWhileShuttingDown) {
  app.ShuttingDown = true;
  app.RestartReason = " UserSysop";
  app.StartRestartTimer();
  t.loop.advance(milliseconds(100));
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(app.TmrRestart.Enabled());
  EXPECT_FALSE(Logged("RestartExe"));
}

TEST_F(RestartTest, AFailedStartIsLoggedAndALaterRequestTriesAgain) {
  startSucceeds = false;
  app.RestartReason = " UserSysop";
  app.StartRestartTimer();
  t.loop.advance(milliseconds(100));
  // The recorder stores the call before it returns its result, so a failed start counts as well.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(t.node.ui.BackColor, ui::ColorRed);
  EXPECT_TRUE(Logged(" RestartExe Err  Shell failed where =  40  UserSysop "));
  EXPECT_TRUE(Logged(" Shell failed: cannot start /proc/self/exe"));
  // These flags have to be down again after the failure, or the next request would be taken for
  // one during a shutdown or a running restart.
  EXPECT_FALSE(app.ShuttingDown);
  EXPECT_FALSE(app.ProcessEnded);
  EXPECT_FALSE(app.RestartInProgress);

  startSucceeds = true;
  app.CmdIpNotOk_Click();
  // rfind from position 0 can match only at the start, so 0 means that the click has put its own
  // text at the front of the reason.
  EXPECT_EQ(app.RestartReason.rfind(" Restart Prog Button Clicked ", 0), 0u);
  t.loop.advance(milliseconds(100));
  EXPECT_EQ(started.size(), 2u);
  EXPECT_TRUE(app.ProcessEnded);
}

TEST_F(RestartTest, RestartStartsTheProgramWithWait) {
  // A small program stands in for the node: it records its command line.
  const fs::path script = t.node.home / "fake-node";
  {
    // The inner block closes the file before it is run; Linux refuses to execute a file that is
    // still open for writing.
    std::ofstream out(script);
    // The arguments are wait, --home and the home folder, so $3 is the folder in which the mark is
    // written.
    out << "#!/bin/sh\necho \"$@\" > \"$3/started.txt\"\n";
  }
  // A file made by ofstream has no execute permission.
  fs::permissions(script, fs::perms::owner_all);
  App fresh(t.node);  // with the real process start
  fresh.ProgramFile = script;
  fresh.RestartReason = " UserSysop";
  fresh.StartRestartTimer();
  t.loop.advance(milliseconds(100));
  EXPECT_TRUE(fresh.ProcessEnded);
  const fs::path mark = t.node.home / "started.txt";
  // The child runs in real time, which the test loop does not control. The shell creates the file
  // before echo fills it, so the wait is for the line's end and not for the file.
  ASSERT_TRUE(WaitFor([&] { return Slurp(mark).find('\n') != std::string::npos; }));
  EXPECT_EQ(Slurp(mark), "wait --home " + t.node.home.string() + "\n");
}

TEST_F(RestartTest, AMissingProgramFailsTheStart) {
  App fresh(t.node);
  fresh.ProgramFile = t.node.home / "no-such-program";
  fresh.RestartReason = " UserSysop";
  fresh.StartRestartTimer();
  t.loop.advance(milliseconds(100));
  EXPECT_FALSE(fresh.ProcessEnded);
  EXPECT_FALSE(fresh.RestartInProgress);
  EXPECT_TRUE(Logged(" Shell failed where =  40  UserSysop"));
}

// Entry 0 of each list is its title and is not part of the counts: PC92ListCount = 2 covers GB7AAA
// and GB7BBB. The entry "spare" and the blank users lie beyond their counts and must not reach the
// files.
struct Lists : RestartTest {
  Lists() {
    nodes::Nodes& n = t.node.nodes;
    n.NodeTsmList = {" NodeTsmList", "GB7AAA 1200.00"};
    n.PC92List = {" PC92List", "GB7AAA", "GB7BBB", "spare"};
    n.PC92ListCount = 2;
    n.FullUserList = {" FullUserList", "K1ABC GB7AAA", "", ""};
    n.FullUserListCount = 1;
    n.RoutingList = {" RoutingList"};
    n.PC9xDupe = {" PC9xDupe", "abc"};
  }
  fs::path Pc9x(const char* name) { return t.node.home / "data/pc9x" / name; }
  bool AllFiveWritten() {
    return Slurp(Pc9x("NodeTsmList.txt")) == " NodeTsmList\r\nGB7AAA 1200.00\r\n" &&
           Slurp(Pc9x("Pc92list.txt")) == " PC92List\r\nGB7AAA\r\nGB7BBB\r\n" &&
           Slurp(Pc9x("fulllist.txt")) == " FullUserList\r\nK1ABC GB7AAA\r\n" &&
           Slurp(Pc9x("routinglist.txt")) == " RoutingList\r\n" &&
           Slurp(Pc9x("PC9xDupe.txt")) == " PC9xDupe\r\nabc\r\n";
  }
};

TEST_F(Lists, ClosingAndAnsweringNoKeepsTheNodeRunning) {
  app.CloseMainWindow(vbFormControlMenu);
  EXPECT_EQ(Slurp(Pc9x("NodeTsmList.txt")), " NodeTsmList\r\nGB7AAA 1200.00\r\n");
  EXPECT_FALSE(fs::exists(Pc9x("Pc92list.txt")));
  EXPECT_NE(Slurp(t.node.home / "cluster.cfg").find("\r\n"), std::string::npos)
      << "the settings are saved before the question";
  ASSERT_EQ(t.node.ui.OpenQuestions().size(), 1u);
  const ui::Question& q = t.node.ui.OpenQuestions()[0];
  EXPECT_EQ(q.Text, "Do you really want to end program? ");
  EXPECT_EQ(q.Title, "QZ Cluster");
  EXPECT_EQ(q.Buttons, ui::MsgButtons::YesNo);
  EXPECT_EQ(q.Icon, ui::MsgIcon::Question);
  EXPECT_EQ(q.DefaultAnswer, ui::MsgAnswer::No);
  EXPECT_FALSE(app.ShuttingDown) << "nothing waits for the answer";

  EXPECT_TRUE(t.node.ui.AnswerWithDefault(q.Id));  // Enter: No
  EXPECT_TRUE(t.node.ui.OpenQuestions().empty());
  EXPECT_FALSE(app.ShuttingDown);
  EXPECT_FALSE(app.ProcessEnded);
  EXPECT_TRUE(t.node.ui.Loaded);
  EXPECT_FALSE(fs::exists(Pc9x("Pc92list.txt")));
  // 61 s is one interval of the timer behind HourlyTicks, so a count of 1 shows that timers are
  // still served.
  t.loop.advance(milliseconds(61000));  // and the node goes on
  EXPECT_EQ(t.node.scheduler.HourlyTicks, 1);
}

TEST_F(Lists, ClosingAndAnsweringYesEndsTheNode) {
  app.CloseMainWindow(vbFormControlMenu);
  ASSERT_EQ(t.node.ui.OpenQuestions().size(), 1u);
  t.node.ui.AnswerQuestion(t.node.ui.OpenQuestions()[0].Id, ui::MsgAnswer::Yes);
  EXPECT_TRUE(AllFiveWritten());
  // Four entries become three: the title and the two that PC92ListCount covers.
  EXPECT_EQ(t.node.nodes.PC92List.size(), 3u) << "shrunk to its count";
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "3.397 terminated 14-Dec-2026 04:40:00",
                            "3.397 UnloadingAll  14-Dec-2026 04:40:00",
                        }));
  EXPECT_TRUE(app.ProcessEnded);
  EXPECT_EQ(app.ExitCode, 0);
  EXPECT_FALSE(t.node.ui.Loaded);
}

TEST_F(Lists, ASignalWhileTheQuestionIsOpenEndsTheNodeOnce) {
  app.CloseMainWindow(vbFormControlMenu);
  ASSERT_EQ(t.node.ui.OpenQuestions().size(), 1u);
  // Taken before the close, because the answer is given after the node has ended.
  const int id = t.node.ui.OpenQuestions()[0].Id;
  app.CloseMainWindow(vbFormCode);
  EXPECT_TRUE(app.ProcessEnded);
  const std::size_t lines = LogLines().size();
  t.node.ui.AnswerQuestion(id, ui::MsgAnswer::Yes);
  EXPECT_EQ(LogLines().size(), lines);
}

TEST_F(Lists, ACloseByCodeWritesTheListsWithoutAsking) {
  app.CloseMainWindow(vbFormCode);
  EXPECT_TRUE(t.node.ui.OpenQuestions().empty());
  EXPECT_TRUE(AllFiveWritten());
  EXPECT_TRUE(app.ProcessEnded);
  EXPECT_TRUE(t.loop.stopped());
}

TEST_F(Lists, ShutDownWritesTheListsWhenItUnloadsTheWindow) {
  app.ShutDown();  // the sysop command SHUTDOWN
  EXPECT_TRUE(AllFiveWritten());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "3.397 UnloadingAll  14-Dec-2026 04:40:00",
                            "3.397 terminated 14-Dec-2026 04:40:00",
                        }));
  // Neither a second shutdown nor a close afterwards may add a log line.
  app.ShutDown();
  app.CloseMainWindow(vbFormCode);
  EXPECT_EQ(LogLines().size(), 2u) << "runs once";
}

TEST_F(Lists, AMissingListFolderIsReportedAndTheShutdownGoesOn) {
  fs::remove_all(t.node.home / "data/pc9x");
  app.CloseMainWindow(vbFormCode);
  EXPECT_TRUE(app.ProcessEnded);
  EXPECT_TRUE(Logged("UnloadingAll"));
}

// The real program: it runs its loop until SIGTERM, then closes as a close by code does.
TEST(QzclusterProcess, SigtermShutsTheNodeDownInOrder) {
  char self[4096];
  // readlink adds no terminator, so one byte is held back for the one set below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  // The program is expected in the same folder as the test binary.
  const fs::path program = fs::path(self).parent_path() / "qzcluster";
  if (!fs::exists(program)) GTEST_SKIP() << "qzcluster is not built";
  test::TempDir home;
  fs::create_directories(home.path() / "data/pc9x");

  // argv takes writable char pointers, so the texts live in named strings that outlast the spawn.
  std::string programText = program.string(), homeFlag = "--home", homeText = home.path().string();
  char* argv[] = {programText.data(), homeFlag.data(), homeText.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so 0 is success.
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
  // Ready once it catches SIGTERM (bit 15 of the caught-signal mask).
  const fs::path status = "/proc/" + std::to_string(pid) + "/status";
  // A SIGTERM sent before the handler is in place would kill the process by default, and WIFEXITED
  // would fail. Signal 1 is the mask's lowest bit, so 15 needs a shift of 14: 0x4000 gives 1.
  const bool ready = WaitFor([&] {
    std::istringstream in(Slurp(status));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("SigCgt:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> 14) & 1) != 0;
    return false;
  });
  // Must come before the ASSERT, which leaves the test and would let the child run on.
  if (!ready) kill(pid, SIGKILL);
  ASSERT_TRUE(ready);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  // The exit status has a meaning only if the process ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);

  std::string log;
  // The real program uses the real date, so the log's name is not known here and the whole folder
  // is read.
  for (const auto& entry : fs::directory_iterator(home.path() / "data/debug"))
    log += Slurp(entry.path());
  const std::size_t terminated = log.find(" 3.397 terminated ");
  const std::size_t unloading = log.find(" 3.397 UnloadingAll ");
  ASSERT_NE(terminated, std::string::npos) << log;
  ASSERT_NE(unloading, std::string::npos) << log;
  EXPECT_LT(terminated, unloading);
  for (const char* name : {"NodeTsmList.txt", "Pc92list.txt", "fulllist.txt", "routinglist.txt",
                           "PC9xDupe.txt"})
    EXPECT_TRUE(fs::exists(home.path() / "data/pc9x" / name)) << name;
}

}  // namespace
}  // namespace qz::app
