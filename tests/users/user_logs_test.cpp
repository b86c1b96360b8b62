// The day logs of log-ins, log-outs and reconnects: the exact lines of the three files,
// the minute's delay, the day turn, a restart, a front-end reconnect, and a day of any size
// that stays on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/test_node.h"

namespace qz::users {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using qz::test::Put;
using qz::test::Slurp;

struct UserLogsTest : ::testing::Test {
  explicit UserLogsTest(std::string_view start = "2026-12-14T09:07:45Z") : t(start) {
    t.node.link.LoadStreams(1, 4, 0);
    t.node.link.CurrentStream = 2;
  }
  void Event(const std::string& call, const std::string& address, std::string_view code) {
    link::Stream& s = t.node.link.Row(2);
    s.Callsign = call;
    s.Address = address;
    t.node.link.CurrentStream = 2;
    t.node.users.UpdateUserLog(code);
  }
  std::string File(const std::string& date, const std::string& suffix) {
    return Slurp(t.node.home / "data/log/user" / (date + suffix));
  }
  // The calls of the log-outs in the by-arrival file of the day, in order.
  std::vector<std::string> LogOuts() {
    std::vector<std::string> calls;
    const std::string day = File("14-Dec-2026", "-time.dat");
    for (std::string_view line : core::SplitViews(day, '\n')) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.ends_with(" 0")) calls.emplace_back(line.substr(0, line.find(' ')));
    }
    return calls;
  }

  qz::test::TestNode t;
  Users& users = t.node.users;
};

TEST_F(UserLogsTest, AnEventReachesTheThreeFilesWithinAMinute) {
  Event("N0CALL-2", "192.0.2.1", "1");
  EXPECT_FALSE(std::filesystem::exists(t.node.home / "data/log/user/14-Dec-2026-cs.dat"));
  t.loop.advance(seconds(61));
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "N0CALL 0907:45 192.0.2.1 1 -2\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"), "\r\nN0CALL-2 0907:45 192.0.2.1 1\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-ip.dat"), "192.0.2.1 0907:45 N0CALL-2 1\r\n");
  EXPECT_FALSE(t.node.scheduler.Timer1[19].Enabled());  // until the next event

  // A call without SSID; two log-outs in the same second are one entry in the sorted lists.
  t.clock.Advance(seconds(14));
  Event("G0ABC", "AGW", "1");
  Event("N0CALL-2", "192.0.2.1", "0");
  Event("N0CALL-2", "192.0.2.1", "0");
  t.loop.advance(seconds(61));
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"),
            "G0ABC 0909:00 AGW 1 0\r\nN0CALL 0907:45 192.0.2.1 1 -2\r\nN0CALL 0909:00 192.0.2.1 0 -2\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"),
            "\r\nN0CALL-2 0907:45 192.0.2.1 1\r\nG0ABC 0909:00 AGW 1\r\nN0CALL-2 0909:00 192.0.2.1 0\r\n"
            "N0CALL-2 0909:00 192.0.2.1 0\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-ip.dat"),
            "192.0.2.1 0907:45 N0CALL-2 1\r\n192.0.2.1 0909:00 N0CALL-2 0\r\nAGW 0909:00 G0ABC 1\r\n");
}

TEST_F(UserLogsTest, EventsComeAtMostOnceAMinuteToTheFiles) {
  Event("N0CALL", "192.0.2.1", "1");
  t.loop.advance(seconds(30));
  Event("N0CALL", "192.0.2.1", "0");
  t.loop.advance(seconds(30));
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "");
  t.loop.advance(seconds(1));
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "N0CALL 0907:45 192.0.2.1 1 0\r\nN0CALL 0908:15 192.0.2.1 0 0\r\n");
}

struct UserLogsMidnightTest : UserLogsTest {
  UserLogsMidnightTest() : UserLogsTest("2026-12-14T23:59:50Z") {}
};

TEST_F(UserLogsMidnightTest, TheFirstEventOfADayClosesTheDayBefore) {
  Event("N0CALL", "192.0.2.1", "1");
  t.clock.Advance(seconds(20));
  Event("G0ABC", "192.0.2.7", "1");
  // The old day is written at once, with its own event only.
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "N0CALL 2359:50 192.0.2.1 1 0\r\n");
  EXPECT_EQ(users.UserLogDate, "15-Dec-2026");
  EXPECT_EQ(users.DayLogByCall, (core::StringArray{"G0ABC 0000:10 192.0.2.7 1 0"}));
  t.loop.advance(seconds(61));
  EXPECT_EQ(File("15-Dec-2026", "-time.dat"), "\r\nG0ABC 0000:10 192.0.2.7 1\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "N0CALL 2359:50 192.0.2.1 1 0\r\n");
}

TEST_F(UserLogsTest, ARestartReadsTheDayBackAndAddsToIt) {
  Event("N0CALL-2", "192.0.2.1", "1");
  t.node.app.ShutDown();  // writes at once
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "N0CALL 0907:45 192.0.2.1 1 -2\r\n");

  platform::EventLoop loop(t.clock);
  Node again(loop, t.clock, t.node.home);
  again.link.LoadStreams(1, 4, 0);
  again.users.LoadUserLogs();
  EXPECT_EQ(again.users.UserLogDate, "14-Dec-2026");
  link::Stream& s = again.link.Row(1);
  s.Callsign = "A1B";
  s.Address = "198.51.100.7";
  again.link.CurrentStream = 1;
  again.users.UpdateUserLog("2");
  again.users.DelayedWriteUpdateUserLog();
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "A1B 0907:45 198.51.100.7 2 0\r\nN0CALL 0907:45 192.0.2.1 1 -2\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"),
            "\r\nN0CALL-2 0907:45 192.0.2.1 1\r\nA1B 0907:45 198.51.100.7 2\r\n");
}

// A folder where the day's by-arrival file should be is named at the start, once, and
// passed over.
TEST_F(UserLogsTest, ADayFileThatIsNoRegularFileIsNamedAtTheStart) {
  std::filesystem::create_directories(t.node.home / "data/log/user/14-Dec-2026-time.dat");
  users.LoadUserLogs();
  EXPECT_EQ(users.UserLogDate, "14-Dec-2026");
  const std::string log = Slurp(t.node.home / "data/debug/error-14-Dec-2026.log");
  const std::string named = "data/log/user/14-Dec-2026-time.dat is not a regular file: it is not read";
  const std::size_t at = log.find(named);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(named, at + 1), std::string::npos) << log;
}

// A node killed without warning keeps every event older than a second or so: the
// by-arrival file has it, and the next start puts it into the sorted files that SH/LOG
// searches by call and by address.
TEST_F(UserLogsTest, AKilledNodeLosesNoEventOlderThanASecond) {
  Event("N0CALL-2", "192.0.2.1", "1");
  t.loop.advance(seconds(61));
  t.clock.Advance(seconds(20));
  Event("G0ABC", "AGW", "1");
  Event("N0CALL-2", "192.0.2.1", "0");
  t.loop.advance(seconds(1));
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"),
            "\r\nN0CALL-2 0907:45 192.0.2.1 1\r\nG0ABC 0909:06 AGW 1\r\nN0CALL-2 0909:06 192.0.2.1 0\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "N0CALL 0907:45 192.0.2.1 1 -2\r\n");

  // Killed here: the node's lists are lost, and a new node starts on the same home.
  platform::EventLoop loop(t.clock);
  Node again(loop, t.clock, t.node.home);
  again.users.LoadUserLogs();
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"),
            "G0ABC 0909:06 AGW 1 0\r\nN0CALL 0907:45 192.0.2.1 1 -2\r\nN0CALL 0909:06 192.0.2.1 0 -2\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-ip.dat"),
            "192.0.2.1 0907:45 N0CALL-2 1\r\n192.0.2.1 0909:06 N0CALL-2 0\r\nAGW 0909:06 G0ABC 1\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"),
            "\r\nN0CALL-2 0907:45 192.0.2.1 1\r\nG0ABC 0909:06 AGW 1\r\nN0CALL-2 0909:06 192.0.2.1 0\r\n");
}

// The log-ins and log-outs the links have not been told of yet are on the disk within a
// second, beside the open log-ins, and a node killed then finds them there. What is no call
// of this node's writing (one its own check would refuse or change) is skipped and counted.
TEST_F(UserLogsTest, TheUntoldBatchIsOnTheDiskWithinASecond) {
  const std::filesystem::path open = users.OpenLogInsPath();
  Event("N0CALL-2", "192.0.2.1", "1");
  t.node.nodes.BatchUser("N0CALL-2", true);
  t.node.nodes.BatchUser("G0ABC", false);
  t.loop.advance(milliseconds(999));
  EXPECT_FALSE(std::filesystem::exists(open));
  t.loop.advance(milliseconds(1));
  EXPECT_EQ(Slurp(open), "2^0^N0CALL-2^192.0.2.1\r\nA^N0CALL-2\r\nD^G0ABC\r\n");

  Put(open, Slurp(open) + "A^\r\nD^G0 ABC\r\nX^G4XYZ\r\nD^G4XYZ^1\r\nA^" + std::string(31, 'K') +
                "\r\n3^7^\x01G4XYZ^10.0.0.8\r\nA^g4abc\r\nD^G4XYZ\x1b[2J\r\n4^8^G4ABC-123^10.0.0.9\r\n");
  platform::EventLoop loop(t.clock);
  Node again(loop, t.clock, t.node.home);
  again.users.LoadUserLogs();
  EXPECT_EQ(again.nodes.AddUserList, (core::StringArray{" AddUserList", "N0CALL-2"}));
  EXPECT_EQ(again.nodes.DeleteUserList, (core::StringArray{" DeleteUserList", "G0ABC"}));
  EXPECT_TRUE(again.users.LeftOversWait());
  EXPECT_NE(Slurp(t.node.home / "data/debug/error-14-Dec-2026.log").find("open.txt: 9 lines skipped"),
            std::string::npos);

}

// A by-arrival day file that takes nothing takes nothing else with it: the log-ins and the
// batch the links were not told reach open.txt within a second all the same, the file is
// named once however many events come, and what waits for it in memory is bounded. Once it
// takes lines again it gets what was kept, and the error log says how much was dropped.
struct UserLogsUnwritableDayFile : UserLogsTest, ::testing::WithParamInterface<qz::test::UnwritableFile> {};

TEST_P(UserLogsUnwritableDayFile, OpenLogInsAreStillWritten) {
  const std::filesystem::path day = t.node.home / "data/log/user/14-Dec-2026-time.dat";
  const std::filesystem::path errors = t.node.home / "data/debug/error-14-Dec-2026.log";
  qz::test::PutUnwritable(day, GetParam());
  users.LoadUserLogs();
  Event("N0CALL-2", "192.0.2.1", "1");
  t.node.nodes.BatchUser("N0CALL-2", true);
  t.loop.advance(milliseconds(1000));
  EXPECT_EQ(Slurp(users.OpenLogInsPath()), "2^0^N0CALL-2^192.0.2.1\r\nA^N0CALL-2\r\n");

  for (int i = 0; i < 120; ++i) {
    Event("N0CALL-2", "192.0.2.1", i % 2 == 0 ? "0" : "1");
    t.loop.advance(seconds(1));
  }
  std::string log = Slurp(errors);
  EXPECT_EQ(qz::test::TimesIn(log, day.filename().string()), 1u) << log;

  for (std::size_t i = 0; i < Users::kDayLogHeldMost; ++i) Event("N0CALL-2", "192.0.2.1", "2");
  const std::size_t waiting = users.DayLogByTime.size() - 1;
  EXPECT_LE(waiting, Users::kDayLogHeldMost);
  EXPECT_GE(waiting, Users::kDayLogHeldMost / 2);
  std::filesystem::remove(day);
  t.loop.advance(seconds(1));
  // A new file: its empty first line, then every event kept.
  const std::string kept = File("14-Dec-2026", "-time.dat");
  EXPECT_EQ(static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n')), waiting + 1);
  log = Slurp(errors);
  EXPECT_NE(log.find("events of the by-arrival day log were dropped"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Kinds, UserLogsUnwritableDayFile, ::testing::ValuesIn(qz::test::kUnwritableFiles),
                         [](const ::testing::TestParamInfo<qz::test::UnwritableFile>& info) {
                           return std::string(info.param.name);
                         });

// open.txt is taken only in the shapes the node writes: an address as the front end gives
// one (a control byte, or a line of kilobytes, would reach the day logs as it stands), and
// no more log-ins and log-outs than the node has streams (a file of hundreds of thousands
// would stall the start, then go to the links as one line that no peer takes).
TEST_F(UserLogsTest, OpenLogInsAreTakenOnlyInTheShapesTheNodeWrites) {
  std::string text =
      "1^5^G4AAA^192.0.2.1\r\n2^6^G4AAB^2001:db8::1\r\n3^7^G4AAC^fe80::1%eth0\r\n4^8^G4AAD^\r\n"
      "5^9^G4AAE^192.0.2.5\x07\x1b[2J\r\n6^10^G4AAF^" + std::string(65, '1') + "\r\n";
  for (int i = 0; i < link::kMaxStreams + 5; ++i) {
    text += std::string("A^M0") + static_cast<char>('A' + i / 676 % 26) + static_cast<char>('A' + i / 26 % 26) +
            static_cast<char>('A' + i % 26) + "\r\n";
  }
  Put(users.OpenLogInsPath(), text);
  platform::EventLoop loop(t.clock);
  Node again(loop, t.clock, t.node.home);
  again.link.LoadStreams(1, 10, 0);
  again.users.LoadUserLogs();
  EXPECT_EQ(again.nodes.AddUserList.size(), static_cast<std::size_t>(link::kMaxStreams) + 1);
  const std::string log = Slurp(t.node.home / "data/debug/error-14-Dec-2026.log");
  EXPECT_NE(log.find("open.txt: 2 lines skipped: not a log-in or a call"), std::string::npos) << log;
  EXPECT_NE(log.find("open.txt: 5 log-ins and log-outs skipped: more than 10000"), std::string::npos) << log;

  // None of them is reported back by the front end: the log-ins taken are logged out.
  again.users.AwaitReports();
  loop.advance(seconds(7));
  const std::string day = File("14-Dec-2026", "-time.dat");
  for (const char* call : {"G4AAA", "G4AAB", "G4AAC", "G4AAD"}) EXPECT_NE(day.find(call), std::string::npos) << day;
  for (const char* call : {"G4AAE", "G4AAF"}) EXPECT_EQ(day.find(call), std::string::npos) << day;
}

// Nor are a node's calls taken from open.txt for users': not the node's own, not a link's of
// its table, not a node it has heard of. The links would hear of them as this node's users,
// and the day log would log the node out. The log says how many lines were passed over.
TEST_F(UserLogsTest, OpenLogInsTakeNoNodesCall) {
  Put(users.OpenLogInsPath(),
      "1^5^GB7BBB^192.0.2.1\r\n2^6^GB7AAA^192.0.2.2\r\n3^7^GB7FAR^192.0.2.3\r\n4^8^G4AAA^192.0.2.4\r\n"
      "A^GB7BBB\r\nA^GB7AAA\r\nD^GB7FAR\r\nA^G4AAB\r\nD^G4AAC\r\n");
  platform::EventLoop loop(t.clock);
  Node again(loop, t.clock, t.node.home);
  again.settings.ClusterCall = "GB7BBB";
  again.settings.NodeTable.NodeCall.push_back("GB7AAA");
  again.settings.NodeTable.NodeType.push_back("QZC");
  again.nodes.NodeTsmList = {" NodeTsmList", "GB7FAR 14-0907"};
  again.link.LoadStreams(1, 10, 0);
  again.users.LoadUserLogs();
  EXPECT_EQ(again.nodes.AddUserList, (core::StringArray{" AddUserList", "G4AAB"}));
  EXPECT_EQ(again.nodes.DeleteUserList, (core::StringArray{" DeleteUserList", "G4AAC"}));
  const std::string log = Slurp(t.node.home / "data/debug/error-14-Dec-2026.log");
  EXPECT_NE(log.find("open.txt: 6 lines skipped: a node's call, not a user's"), std::string::npos) << log;

  again.users.AwaitReports();
  loop.advance(seconds(7));
  EXPECT_EQ(LogOuts(), (std::vector<std::string>{"G4AAA"}));
}

// A log-out waits a second for the day log. Whatever rewrites open.txt in that second writes
// the day log first: a node killed then neither loses the log-out nor has it twice.
struct LogOutBeforeKillCase {
  const char* name;
  void (*rewrite)(UserLogsTest& test);  // on stream 3, right after the log-out on stream 2
};

void PrintTo(const LogOutBeforeKillCase& c, std::ostream* os) { *os << c.name; }

struct UserLogsLogOutBeforeKill : UserLogsTest, ::testing::WithParamInterface<LogOutBeforeKillCase> {};

TEST_P(UserLogsLogOutBeforeKill, TheLogOutIsInTheDayLogOnce) {
  link::Stream& other = t.node.link.Row(3);
  other.Callsign = "G0ABC";
  other.Address = "AGW";
  other.ConnId = 7;
  t.node.link.CurrentStream = 3;
  users.UpdateUserLog("1");
  Event("N0CALL-2", "192.0.2.1", "1");
  t.loop.advance(milliseconds(1000));
  Event("N0CALL-2", "192.0.2.1", "0");
  t.node.link.CurrentStream = 3;
  GetParam().rewrite(*this);
  t.loop.advance(milliseconds(100));

  platform::EventLoop loop(t.clock);
  Node again(loop, t.clock, t.node.home);
  again.link.LoadStreams(1, 4, 0);
  again.users.LoadUserLogs();
  again.users.AwaitReports();
  loop.advance(seconds(7));
  const std::vector<std::string> out = LogOuts();
  EXPECT_EQ(std::count(out.begin(), out.end(), "N0CALL-2"), 1);
}

const LogOutBeforeKillCase kLogOutBeforeKillCases[] = {
    {"AnotherUserSaidBye", [](UserLogsTest& test) { test.users.SaidBye(3); }},
    {"TheBatchLeft", [](UserLogsTest& test) { test.users.UserBatchSent(); }},
    {"ASysopLoggedIn",
     [](UserLogsTest& test) {
       test.t.node.link.Row(3).SysopLevel = 1;
       test.users.UpdateUserLog("2");
     }},
};

INSTANTIATE_TEST_SUITE_P(Rewrites, UserLogsLogOutBeforeKill, ::testing::ValuesIn(kLogOutBeforeKillCases),
                         [](const ::testing::TestParamInfo<LogOutBeforeKillCase>& info) {
                           return std::string(info.param.name);
                         });

// open.txt takes a change as lines appended to it, and is rewritten whole only once they
// outgrow it. The steps below log users in and out on streams 1 to 250, a sysop among them.
struct OpenLogInsChanges : UserLogsTest {
  OpenLogInsChanges() { t.node.link.LoadStreams(1, 250, 0); }
  // A log-in (code "1") or a log-out ("0") on the stream, with the batch the links will be
  // told of, as the node's log-in and log-out do them; or a sysop's log-in ("2", with his
  // level) of the user logged in there.
  void OnStream(int stream, const std::string& call, std::string_view code, int sysopLevel = 0) {
    link::Stream& s = t.node.link.Row(stream);
    s.Callsign = call;
    s.Address = "10.0.0." + std::to_string(stream);
    s.ConnId = 2000 + stream;
    s.SysopLevel = sysopLevel;
    t.node.link.CurrentStream = stream;
    if (code != "2") t.node.nodes.BatchUser(call, code == "1");
    users.UpdateUserLog(code);
  }
  // The batch told to the links, as the node sends it.
  void BatchSent() {
    t.node.nodes.AddUserList.assign(1, " AddUserList");
    t.node.nodes.DeleteUserList.assign(1, " DeleteUserList");
    users.UserBatchSent();
  }
  static std::string OpenCall(int i) { return "G4" + std::string(1, char('A' + i / 26 % 26)) + char('A' + i % 26) + "X"; }
};

struct OpenLogInsKillCase {
  const char* name;
  void (*before)(OpenLogInsChanges& test);  // what the node did before it was killed
};

void PrintTo(const OpenLogInsKillCase& c, std::ostream* os) { *os << c.name; }

struct OpenLogInsKilled : OpenLogInsChanges, ::testing::WithParamInterface<OpenLogInsKillCase> {};

// A node killed at any point after a change reached the disk finds the log-ins, their
// rights and BYEs, and the batch the links were not told, as they were: the file of lines
// appended reads as the whole file would.
TEST_P(OpenLogInsKilled, TheRestartedNodeFindsWhatItHad) {
  OnStream(1, "G4AAA", "1");
  OnStream(2, "G4BBB-2", "1");
  t.loop.advance(seconds(1));
  GetParam().before(*this);
  const std::string had = users.OpenLogInsText();
  ASSERT_FALSE(had.empty());

  platform::EventLoop loop(t.clock);
  Node again(loop, t.clock, t.node.home);
  again.link.LoadStreams(1, 250, 0);
  again.users.LoadUserLogs();
  EXPECT_EQ(again.users.OpenLogInsText(), had);
  EXPECT_TRUE(again.users.LeftOversWait());
  const std::string log = Slurp(t.node.home / "data/debug/error-14-Dec-2026.log");
  EXPECT_EQ(log.find("open.txt"), std::string::npos) << log;
}

const OpenLogInsKillCase kOpenLogInsKillCases[] = {
    {"AfterTheFirstWrite", [](OpenLogInsChanges&) {}},
    {"AfterALogIn",
     [](OpenLogInsChanges& test) {
       test.OnStream(3, "G4CCC", "1");
       test.t.loop.advance(seconds(1));
     }},
    {"AfterALogOut",
     [](OpenLogInsChanges& test) {
       test.OnStream(1, "G4AAA", "0");
       test.t.loop.advance(seconds(1));
     }},
    {"AsTheBatchLeft",
     [](OpenLogInsChanges& test) {
       test.OnStream(3, "G4CCC", "1");
       test.BatchSent();
     }},
    {"AfterTheBatchLeftAndAnotherBegan",
     [](OpenLogInsChanges& test) {
       test.BatchSent();
       test.OnStream(1, "G4AAA", "0");
       test.OnStream(3, "G4CCC", "1");
       test.OnStream(3, "G4CCC", "0");
       test.OnStream(4, "G4DDD", "1");
       test.t.loop.advance(seconds(1));
     }},
    {"AsASysopLoggedIn",
     [](OpenLogInsChanges& test) {
       test.OnStream(3, "K1SYS", "1");
       test.t.loop.advance(seconds(1));
       test.OnStream(3, "K1SYS", "2", 5);
     }},
    {"AsAUserSaidBye", [](OpenLogInsChanges& test) { test.users.SaidBye(2); }},
    {"AfterEveryoneLeftAndOneCame",
     [](OpenLogInsChanges& test) {
       test.OnStream(1, "G4AAA", "0");
       test.OnStream(2, "G4BBB-2", "0");
       test.BatchSent();
       test.t.loop.advance(seconds(1));
       test.OnStream(2, "G4EEE", "1");
       test.t.loop.advance(seconds(1));
     }},
    {"AfterManyChangesRewroteTheFile",
     [](OpenLogInsChanges& test) {
       for (int i = 0; i < 300; ++i) {
         test.OnStream(3 + i % 40, OpenLogInsChanges::OpenCall(i % 40), i / 40 % 2 == 0 ? "1" : "0");
         if (i % 7 == 0) test.BatchSent();
         test.t.loop.advance(seconds(1));
       }
     }},
};

INSTANTIATE_TEST_SUITE_P(KillPoints, OpenLogInsKilled, ::testing::ValuesIn(kOpenLogInsKillCases),
                         [](const ::testing::TestParamInfo<OpenLogInsKillCase>& info) {
                           return std::string(info.param.name);
                         });

// A last line an append cut short (a full disk) is left out, and said so: a log-in from
// "10.0." is not the one from 10.0.0.3. The node's next write rewrites the file whole.
TEST_F(OpenLogInsChanges, ALastLineCutShortIsLeftOut) {
  OnStream(1, "G4AAA", "1");
  t.loop.advance(seconds(1));
  OnStream(3, "G4CCC", "1");
  t.loop.advance(seconds(1));
  const std::filesystem::path open = users.OpenLogInsPath();
  const std::string text = Slurp(open);
  ASSERT_TRUE(text.ends_with("\r\n3^2003^G4CCC^10.0.0.3\r\n")) << text;
  Put(open, text.substr(0, text.size() - 4));

  platform::EventLoop loop(t.clock);
  Node again(loop, t.clock, t.node.home);
  again.link.LoadStreams(1, 250, 0);
  again.users.LoadUserLogs();
  EXPECT_EQ(again.users.OpenLogInsText(), "1^2001^G4AAA^10.0.0.1\r\nA^G4AAA\r\nA^G4CCC");
  const std::string log = Slurp(t.node.home / "data/debug/error-14-Dec-2026.log");
  EXPECT_NE(log.find("open.txt: its last line, cut short, skipped"), std::string::npos) << log;
  again.nodes.BatchUser("G4FFF", true);
  loop.advance(seconds(1));
  EXPECT_EQ(Slurp(open), again.users.OpenLogInsText() + "\r\n");
}

// What a batch of log-ins and log-outs costs the disk does not grow with the users logged
// in: 25 times as many cost no more than the lines of what changed, and their whole file
// now and then.
TEST_F(OpenLogInsChanges, ABatchCostsWhatChangedNotTheUsersLoggedIn) {
  std::vector<double> perBatch;
  for (const int count : {8, 200}) {
    SCOPED_TRACE(count);
    for (int i = 0; i < count; ++i) OnStream(1 + i, OpenCall(i), "1");
    BatchSent();
    t.loop.advance(seconds(1));
    const std::int64_t before = users.OpenLogInsBytesHanded();
    constexpr int kBatches = 400;
    for (int b = 0; b < kBatches; ++b) {
      // One user logs out, another in, and the links are told.
      OnStream(1 + b % count, OpenCall(b % count), "0");
      t.loop.advance(seconds(1));
      OnStream(1 + b % count, OpenCall(b % count), "1");
      BatchSent();
    }
    perBatch.push_back(static_cast<double>(users.OpenLogInsBytesHanded() - before) / kBatches);
    EXPECT_LT(perBatch.back(), static_cast<double>(users.OpenLogInsText().size()) / 4 + 100);
    for (int i = 0; i < count; ++i) OnStream(1 + i, OpenCall(i), "0");
    BatchSent();
  }
  EXPECT_LT(perBatch[1], 2.5 * perBatch[0]) << perBatch[0] << " bytes a batch with 8 users logged in";
}

// A write cut short leaves a line without its end: the next event starts a line of its own.
TEST_F(UserLogsTest, AnEventAfterALineCutShortStartsItsOwnLine) {
  Put(t.node.home / "data/log/user/14-Dec-2026-time.dat", "\r\nG0ABC 0907:40 AGW 1\r\nN0C");
  users.LoadUserLogs();
  Event("N0CALL-2", "192.0.2.1", "1");
  t.loop.advance(seconds(1));
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"),
            "\r\nG0ABC 0907:40 AGW 1\r\nN0C\r\nN0CALL-2 0907:45 192.0.2.1 1\r\n");
}

// The front end's reconnect reloads the day: what the last minute brought is written first.
TEST_F(UserLogsTest, NothingIsLostAtAFrontEndReconnect) {
  Event("N0CALL-2", "192.0.2.1", "1");
  t.loop.advance(seconds(61));
  t.clock.Advance(seconds(5));
  Event("N0CALL-2", "192.0.2.1", "0");
  users.LoadUserLogs();
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"), "\r\nN0CALL-2 0907:45 192.0.2.1 1\r\nN0CALL-2 0908:51 192.0.2.1 0\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-ip.dat"), "192.0.2.1 0907:45 N0CALL-2 1\r\n192.0.2.1 0908:51 N0CALL-2 0\r\n");
}

TEST_F(UserLogsTest, AShortRemnantAtTheEndOfAFileIsDropped) {
  Put(t.node.home / "data/log/user/14-Dec-2026-cs.dat", "N0CALL 0907:45 192.0.2.1 1 -2\r\nN0CA\r\n");
  Put(t.node.home / "data/log/user/14-Dec-2026-time.dat", "\r\n");
  Put(t.node.home / "data/log/user/14-Dec-2026-ip.dat", "short\r\nx\r\n");
  users.LoadUserLogs();
  Event("G0ABC", "192.0.2.7", "1");
  users.DelayedWriteUpdateUserLog();
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"), "G0ABC 0907:45 192.0.2.7 1 0\r\nN0CALL 0907:45 192.0.2.1 1 -2\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"), "\r\nG0ABC 0907:45 192.0.2.7 1\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-ip.dat"), "192.0.2.7 0907:45 G0ABC 1\r\n");
}

// Whether a call has logged in here is searched for in the files once; the calls found
// nowhere (addressees of mail passing through) are remembered only up to a bound, and the
// answers stay right past it.
TEST_F(UserLogsTest, TheCallsFoundNowhereAreRememberedUpToABound) {
  Put(t.node.home / "data/log/user/10-Dec-2026-cs.dat", "G0OLD 0901:00 10.0.0.8 1 0\r\n");
  std::size_t found = 0;
  for (std::size_t i = 0; i < 2 * Users::kMaxNotLoggedHere + 10; ++i) {
    found += users.LoggedInHere("M" + std::to_string(i) + "ZZ") ? 1 : 0;
  }
  EXPECT_EQ(found, 0u);
  EXPECT_LE(users.NotLoggedHereCount(), Users::kMaxNotLoggedHere);
  EXPECT_TRUE(users.LoggedInHere("G0OLD"));
  Event("M7ZZ-2", "192.0.2.7", "1");
  EXPECT_TRUE(users.LoggedInHere("M7ZZ"));
  EXPECT_FALSE(users.LoggedInHere("M8ZZ"));
}

// The day is not read into memory, however big: the events wait for the minute's write,
// which adds them to what the files hold (in order, and once in the sorted files).
TEST_F(UserLogsTest, TheDayStaysOnTheDiskHoweverBig) {
  const std::filesystem::path folder = t.node.home / "data/log/user";
  std::string cs, time = "\r\n", ip;
  for (int i = 0; i < 20000; ++i) {
    char call[16];
    std::snprintf(call, sizeof call, "K%05dX", i);  // ascending
    cs += std::string(call) + " 0100:00 10.0.0.1 1 0\r\n";
    time += std::string(call) + " 0100:00 10.0.0.1 1\r\n";
    ip += "10.0.0.1 0100:00 " + std::string(call) + " 1\r\n";
  }
  // One event the file holds already: an entry of the sorted files is not doubled.
  cs += "N0CALL 0907:45 192.0.2.1 0 0\r\n";
  time += "N0CALL 0907:45 192.0.2.1 0\r\n";
  Put(folder / "14-Dec-2026-cs.dat", cs);
  Put(folder / "14-Dec-2026-time.dat", time);
  Put(folder / "14-Dec-2026-ip.dat", ip);
  users.LoadUserLogs();
  EXPECT_EQ(users.DayLogByCall, core::StringArray{""});
  EXPECT_EQ(users.DayLogByTime, core::StringArray{""});
  EXPECT_EQ(users.DayLogByAddress, core::StringArray{""});

  Event("K10000X-2", "10.0.0.1", "0");
  Event("N0CALL", "192.0.2.1", "0");
  EXPECT_EQ(users.DayLogByCall.size(), 2u);
  EXPECT_EQ(users.DayLogByTime.size(), 3u);  // with its empty element 0
  t.loop.advance(seconds(61));
  EXPECT_EQ(users.DayLogByCall, core::StringArray{""});
  const std::string after = "K10000X 0100:00 10.0.0.1 1 0\r\n";
  const std::size_t at = cs.find(after) + after.size();
  EXPECT_EQ(File("14-Dec-2026", "-cs.dat"),
            cs.substr(0, at) + "K10000X 0907:45 10.0.0.1 0 -2\r\n" + cs.substr(at));
  EXPECT_EQ(File("14-Dec-2026", "-time.dat"),
            time + "K10000X-2 0907:45 10.0.0.1 0\r\nN0CALL 0907:45 192.0.2.1 0\r\n");
  EXPECT_EQ(File("14-Dec-2026", "-ip.dat"),
            ip + "10.0.0.1 0907:45 K10000X-2 0\r\n192.0.2.1 0907:45 N0CALL 0\r\n");
}

}  // namespace
}  // namespace qz::users
