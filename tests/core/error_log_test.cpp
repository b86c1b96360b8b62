/*
 * Follows an error report from the line it writes to what it sets off in the node. ErrorHandler
 * stamps the report with UTC time, adds the memory figure and appends the line to that day's file
 * under data/debug; standard error takes the line when the file cannot. Through the hooks the same
 * report reaches the node's watchdog, which may beep, colour the main window, show a warning or
 * request a restart. The tests steer this with a clock and a memory source of their own, then read
 * the file, the window and the restart request.
 */
#include "core/error_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "core/files.h"
#include "platform/memory.h"
#include "support/test_node.h"
#include "support/files.h"

namespace qz::core {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMb = 1024000;  // the log's megabyte

using ::qz::test::Slurp;

// A log of the node's home and clock that hands what it learns to the node, as the node's
// own log does.
void HookToNode(ErrorLog& log, Node& node) {
  // The checks read the window and the restart state of this same node, so a log hooked to another
  // node would leave them unchanged.
  log.Watchdog = node.core.errors.Watchdog;
  log.Failed = node.core.errors.Failed;
  log.MemoryShown = node.core.errors.MemoryShown;
}

// log takes its home and clock from t, so t has to be declared first. The memory source reads
// memoryBytes at the time of the call, which lets a test change the reading between two reports.
struct ErrorLogTest : ::testing::Test {
  ErrorLogTest() {
    HookToNode(log, t.node);
    log.MemorySource = [this] { return memoryBytes; };
  }
  fs::path Day(const char* date) {
    return t.node.home / "data/debug" / (std::string("error-") + date + ".log");
  }

  test::TestNode t;  // 2026-12-14T04:40:00Z
  ErrorLog log{t.node.home, t.clock};
  // One byte short of 151 units, so that the expected 150 also shows that the figure is cut off,
  // not rounded.
  std::optional<std::int64_t> memoryBytes = 150 * kMb + kMb - 1;
};

TEST_F(ErrorLogTest, WritesTheExactLineIntoTheDayFile) {
  // The step is 1 h 30 min 32.1 s on top of 04:40:00; the tenth does not appear in the stamp.
  t.clock.Advance(std::chrono::milliseconds(5'432'100));  // 06:10:32.1
  // A space follows the where text and another follows the message, and the memory text starts
  // with its own. The where text's trailing space therefore shows as two, and the empty message
  // below leaves three spaces before mem.
  log.ErrorHandler("ProcessPC11 ", "Subscript out of range where = 40");
  EXPECT_EQ(Slurp(Day("14-Dec-2026")),
            "14-Dec-2026 0610:32Z ProcessPC11  Subscript out of range where = 40  mem = 150\r\n");
  log.ErrorHandler("Bad Words loaded", "");
  EXPECT_EQ(Slurp(Day("14-Dec-2026")),
            "14-Dec-2026 0610:32Z ProcessPC11  Subscript out of range where = 40  mem = 150\r\n"
            "14-Dec-2026 0610:32Z Bad Words loaded   mem = 150\r\n");
  EXPECT_EQ(log.CurrentMemoryMb, 150);
  EXPECT_EQ(log.LastLoggedMemory, 150);
  EXPECT_EQ(t.node.ui.MemoryButtonCaption, " mem = 150");
}

TEST_F(ErrorLogTest, EntriesEitherSideOfUtcMidnightGoToTwoFiles) {
  // Local time is five hours behind, so the local date stays the 5th throughout.
  t.clock.SetWall("2024-03-05T23:59:59Z");
  t.clock.SetUtcOffset(-5 * 3600);
  log.ErrorHandler("before", "midnight");
  // Locally this is only the step from 18:59:59 to 19:00:00, so a file name or stamp taken from
  // local time would put both lines under the 5th.
  t.clock.Advance(std::chrono::seconds(1));
  log.ErrorHandler("after", "midnight");
  EXPECT_EQ(Slurp(Day("05-Mar-2024")), "05-Mar-2024 2359:59Z before midnight  mem = 150\r\n");
  EXPECT_EQ(Slurp(Day("06-Mar-2024")), "06-Mar-2024 0000:00Z after midnight  mem = 150\r\n");
}

// The rules are tried in this order: restart under way, memory above the limit, resource text in
// the report, memory near the limit. Some rows trigger two rules at once to prove it: 1201 with
// "out of memory" must give the memory reason, and 1150 with the same text must restart instead of
// warn.
TEST_F(ErrorLogTest, WatchdogRulesInTheirOrder) {
  struct Case {
    const char* name;
    bool restartInProgress;
    bool startupComplete;
    int memoryMb;
    const char* where;
    const char* message;
    // expected
    int beeps;
    std::uint32_t backColor;
    bool indicatorShown;
    const char* indicatorCaption;
    const char* restartReason;  // nullptr: no restart requested
  };
  const std::uint32_t plain = ui::ColorDefault, red = ui::ColorRed, yellow = ui::ColorYellow;
  // With the limit at 1200, 1201 restarts, 1101 to 1200 warns and 1100 does nothing. The resource
  // texts match in either case. The word automation counts at the end of the where text or the
  // message, but not when a letter follows it.
  const Case cases[] = {
      {"restart under way only beeps", true, true, 5000, "x ", "OUT OF MEMORY", 1, red, false, "",
       nullptr},
      {"memory above the limit", false, true, 1234, "x ", "y", 0, plain, true, "",
       " Memory Used > ClusterMemoryMax 1234 1200"},
      {"just above the limit", false, true, 1201, "x ", "y", 0, plain, true, "",
       " Memory Used > ClusterMemoryMax 1201 1200"},
      {"memory rule before resource texts", false, true, 1201, "x ", "out of memory", 0, plain,
       true, "", " Memory Used > ClusterMemoryMax 1201 1200"},
      {"at the limit only warns", false, true, 1200, "x ", "y", 0, yellow, true,
       " Memory Used = 1200 so must restart soon.", nullptr},
      {"limit - 99 warns", false, true, 1101, "x ", "y", 0, yellow, true,
       " Memory Used = 1101 so must restart soon.", nullptr},
      {"limit - 100 is quiet", false, true, 1100, "x ", "y", 0, plain, false, "", nullptr},
      {"before start-up no memory rules", false, false, 5000, "x ", "y", 0, plain, false, "",
       nullptr},
      {"before start-up resource texts count", false, false, 5000, "x ", "No Timer Available", 0,
       plain, true, "", " error found"},
      {"lower-case out of memory", false, true, 10, "x ", "out of memory", 0, plain, true, "",
       " error found"},
      {"no buffer space", false, true, 10, "Winsock ", "no buffer space available", 0, plain, true,
       "", " error found"},
      {"out of string space", false, true, 10, "x ", "Out of string space", 0, plain, true, "",
       " error found"},
      {"automation in the where text", false, true, 10, "Automation", "error", 0, plain, true, "",
       " error found"},
      {"automation at the end of the message", false, true, 10, "x ", "automation", 0, plain, true,
       "", " error found"},
      {"automation inside a word", false, true, 10, "x ", "automationx", 0, plain, false, "",
       nullptr},
      {"resource text before the warning", false, true, 1150, "x ", "OUT OF MEMORY", 0, plain, true,
       "", " error found"},
  };
  for (const Case& c : cases) {
    // Colours, beeps and restart requests stay in the node, so a shared one would carry the result
    // of one case into the next.
    test::TestNode fresh;
    ErrorLog watched(fresh.node.home, fresh.clock);
    HookToNode(watched, fresh.node);
    // A whole multiple of the unit, so the figure the rules compare is exactly memoryMb.
    watched.MemorySource = [&] { return std::int64_t{c.memoryMb} * kMb; };
    fresh.node.app.RestartInProgress = c.restartInProgress;
    fresh.node.app.StartupComplete = c.startupComplete;

    watched.ErrorHandler(c.where, c.message);

    const ui::MainWindow& ui = fresh.node.ui;
    EXPECT_EQ(ui.Beeps, c.beeps) << c.name;
    EXPECT_EQ(ui.BackColor, c.backColor) << c.name;
    // The label turns yellow with the warning but does not follow the red of a restart under way.
    EXPECT_EQ(ui.Label2.BackColor, c.backColor == yellow ? yellow : plain) << c.name;
    EXPECT_EQ(ui.lblTick[7].Visible, c.indicatorShown) << c.name;
    EXPECT_EQ(ui.lblTick[7].Caption, c.indicatorCaption) << c.name;
    EXPECT_EQ(fresh.node.app.RestartRequests, c.restartReason ? 1 : 0) << c.name;
    EXPECT_EQ(fresh.node.app.RestartReason, c.restartReason ? c.restartReason : "") << c.name;
  }
}

TEST_F(ErrorLogTest, UnwritableLogFolderDoesNotFeedOnItself) {
  // No folder can be created below a regular file, whatever rights the process has, so this fails
  // for a privileged user too.
  std::ofstream(t.node.home / "data") << "a file where the data folder should be";
  testing::internal::CaptureStderr();
  log.ErrorHandler("first ", "OUT OF MEMORY");
  // A file routine that fails reports to the log, whose own append fails as well.
  Files files(log);
  EXPECT_FALSE(files.AppendToHd(t.node.home / "data/dx/spots.txt", "spot"));
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_FALSE(fs::exists(t.node.home / "data/debug"));
  EXPECT_NE(err.find("first  OUT OF MEMORY  mem = 150"), std::string::npos) << err;
  EXPECT_NE(err.find("AppendToHd " + (t.node.home / "data/dx/spots.txt").string()),
            std::string::npos)
      << err;
  // The watchdog still ran for the first line; the append failure asked for nothing more.
  EXPECT_EQ(t.node.app.RestartReason, " error found");
  // The report of the failed append holds no resource text and memory stands at 150, so no
  // watchdog rule applies to it.
  EXPECT_EQ(t.node.app.RestartRequests, 1);
}

// A FIFO at the day file (here with a reader, so that a log that wrote into it would not hang
// the test) gets no line: it is named once on standard error, and each line goes there.
TEST_F(ErrorLogTest, ADayFileThatIsNoRegularFileIsNamedOnceOnStandardError) {
  fs::create_directories(Day("14-Dec-2026").parent_path());
  ASSERT_EQ(::mkfifo(Day("14-Dec-2026").c_str(), 0600), 0);
  // Without O_NONBLOCK this open would wait for a writer, and none is meant to come.
  const int reader = ::open(Day("14-Dec-2026").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  testing::internal::CaptureStderr();
  log.ErrorHandler("first", "line");
  log.ErrorHandler("second", "line");
  const std::string err = testing::internal::GetCapturedStderr();
  char buffer[16];
  // Zero (no writer) and -1 (nothing to read yet) both pass; a positive count would mean that a
  // line got into the FIFO.
  EXPECT_LT(::read(reader, buffer, sizeof buffer), 1);
  ::close(reader);
  const std::string named = Day("14-Dec-2026").string() + " is not a regular file";
  EXPECT_NE(err.find(named), std::string::npos) << err;
  // The first and last match at the same place mean exactly one mention. The check above is needed
  // as well, since both searches would also agree on finding nothing.
  EXPECT_EQ(err.find(named), err.rfind(named)) << err;
  EXPECT_NE(err.find("0440:00Z first line"), std::string::npos) << err;
  EXPECT_NE(err.find("0440:00Z second line"), std::string::npos) << err;
}

TEST_F(ErrorLogTest, AReportFromInsideAReportIsNotWrittenAsALine) {
  // The source runs while the outer report is being built, and it reports each time it is called.
  // If the inner report measured memory as well, the two would call each other without end.
  log.MemorySource = [this] {
    log.ErrorHandler("inner ", "report");
    return std::optional<std::int64_t>(7 * kMb);
  };
  testing::internal::CaptureStderr();
  log.ErrorHandler("outer ", "report");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Slurp(Day("14-Dec-2026")), "14-Dec-2026 0440:00Z outer  report  mem = 7\r\n");
  EXPECT_NE(err.find("inner  report"), std::string::npos) << err;
}

// A clock that works until broken is set, so the node and the log can be built on it before a
// reading of the time throws.
struct FlakyClock : platform::Clock {
  platform::WallTime Now() const override {
    if (broken) throw std::runtime_error("clock broken");
    return inner.Now();
  }
  int UtcOffsetSeconds(platform::WallTime at) const override { return inner.UtcOffsetSeconds(at); }
  std::int64_t SteadyMs() const override { return inner.SteadyMs(); }

  platform::ManualClock inner{"2026-12-14T04:40:00Z"};
  bool broken = false;
};

// The node is put together by hand because the clock has to be the flaky one. The restart reason
// is " Error Handler " followed by the text of the exception, which must not leave ErrorHandler.
TEST(ErrorLogFault, AFaultInsideRequestsARestartAndWritesNoLine) {
  test::TempDir home;
  FlakyClock clock;
  platform::EventLoop loop{clock};
  Node node{loop, clock, home.path()};
  ErrorLog log(node.home, clock);
  HookToNode(log, node);
  clock.broken = true;
  EXPECT_NO_THROW(log.ErrorHandler("x ", "y"));
  EXPECT_EQ(node.app.RestartReason, " Error Handler clock broken");
  EXPECT_EQ(node.app.RestartRequests, 1);
  EXPECT_FALSE(fs::exists(home.path() / "data/debug"));
}

TEST_F(ErrorLogTest, GetMemoryUsedTruncatesToUnitsOf1024000Bytes) {
  struct Case {
    std::int64_t bytes;
    const char* text;
    int mb;
  };
  // 1'023'999 is one byte short of a unit and gives 0. 1'258'291'200 / 1'024'000 is 1228.8 and
  // gives 1228, although it is 1200 units of 1024 * 1024.
  const Case cases[] = {
      {1'024'000, " mem = 1", 1},
      {1'023'999, " mem = 0", 0},
      {0, " mem = 0", 0},
      {1'258'291'200, " mem = 1228", 1228},
  };
  for (const Case& c : cases) {
    memoryBytes = c.bytes;
    EXPECT_EQ(log.GetMemoryUsed(), c.text);
    EXPECT_EQ(log.CurrentMemoryMb, c.mb);
    EXPECT_EQ(t.node.ui.MemoryButtonCaption, c.text);
  }
  // A failed measurement keeps the figure and shows nothing new.
  memoryBytes = 5 * kMb;
  // Stores a known 5 first, so that the failed reading after it has a figure to keep.
  log.GetMemoryUsed();
  memoryBytes.reset();
  EXPECT_EQ(log.GetMemoryUsed(), "");
  EXPECT_EQ(log.CurrentMemoryMb, 5);
  log.ErrorHandler("where", "message");
  // Without a reading the line is still written. It ends with the space that follows the message.
  EXPECT_EQ(Slurp(Day("14-Dec-2026")), "14-Dec-2026 0440:00Z where message \r\n");
}

TEST(ErrorLogMemory, ReadsVmRssOfTheProcessStatus) {
  // The kB of the status text are 1024 bytes, so 1000 kB make exactly one unit of the log. The
  // VmHWM line ahead of it has to be passed over.
  EXPECT_EQ(platform::ParseVmRssBytes("Name:\tqz\nVmHWM:\t  999 kB\nVmRSS:\t   1000 kB\n"),
            1'024'000);
  EXPECT_EQ(platform::ParseVmRssBytes("VmRSS: 4 kB"), 4096);
  // The name counts only at the start of a line, and a line without digits, as in the next check,
  // gives no value instead of 0.
  EXPECT_EQ(platform::ParseVmRssBytes("Name:\tqz\nXVmRSS:\t1 kB\n"), std::nullopt);
  EXPECT_EQ(platform::ParseVmRssBytes("VmRSS:\t kB\n"), std::nullopt);
  EXPECT_EQ(platform::ParseVmRssBytes(""), std::nullopt);
  auto own = platform::ResidentSetBytes();
  ASSERT_TRUE(own.has_value());
  EXPECT_GT(*own, 0);
}

}  // namespace
}  // namespace qz::core
