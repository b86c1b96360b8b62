// SH/LOG over day files laid out by hand: by call, call-SSID, prefix, address and time,
// the count, "not found", the busy answer and a reply for a connection that has gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/link_test_support.h"
#include "support/files.h"

namespace qz::users {
namespace {

using qz::test::Put;
using std::chrono::milliseconds;

constexpr int kUser = 5;
constexpr int kOther = 6;

// Today and yesterday on the test clock (14-Dec-2026).
constexpr std::string_view kTodayCs =
    "G0ABC 0800:00 198.51.100.7 1 0\r\n"
    "N0CALL 0907:45 192.0.2.1 1 -2\r\n"
    "N0CALL 1010:00 192.0.2.1 0 -2\r\n"
    "N0CALL 1100:00 203.0.113.5 2 0\r\n"
    "N0CALLX 1200:00 192.0.2.9 1 0\r\n";
constexpr std::string_view kTodayIp =
    "192.0.2.1 0907:45 N0CALL-2 1\r\n"
    "192.0.2.1 1010:00 N0CALL-2 0\r\n"
    "192.0.2.9 1200:00 N0CALLX 1\r\n"
    "198.51.100.7 0800:00 G0ABC 1\r\n"
    "203.0.113.5 1100:00 N0CALL 2\r\n";
constexpr std::string_view kTodayTime =
    "\r\n"
    "G0ABC 0800:00 198.51.100.7 1\r\n"
    "N0CALL-2 0907:45 192.0.2.1 1\r\n"
    "N0CALL-2 1010:00 192.0.2.1 0\r\n"
    "N0CALL 1100:00 203.0.113.5 2\r\n"
    "N0CALLX 1200:00 192.0.2.9 1\r\n";

struct ShowLogTest : ::testing::Test, link::test::LinkHarness {
  ShowLogTest() {
    Streams(8);
    ConnectLink();
    User(kUser, "K1ABC", 7, 123);
    User(kOther, "G0ABC", 7, 124);
    Row(kUser).CustomPrompt = "P>";
    Row(kOther).CustomPrompt = "P>";
    const std::filesystem::path folder = t.node.home / "data/log/user";
    Put(folder / "14-Dec-2026-cs.dat", kTodayCs);
    Put(folder / "14-Dec-2026-ip.dat", kTodayIp);
    Put(folder / "14-Dec-2026-time.dat", kTodayTime);
    Put(folder / "13-Dec-2026-cs.dat", "N0CALL 2300:00 192.0.2.1 1 -5\r\n");
    Put(folder / "13-Dec-2026-ip.dat", "192.0.2.1 2300:00 N0CALL-5 1\r\n");
    Put(folder / "13-Dec-2026-time.dat", "\r\nN0CALL-5 2300:00 192.0.2.1 1\r\n");
  }

  void Type(int stream, std::string_view line) {
    link.CurrentStream = stream;
    t.node.commands.UsersRequest(line);
  }
  // The texts sent to each stream since the last call, joined.
  std::string TextFor(int stream) {
    const std::string bytes = Available();
    std::string text;
    std::size_t start = 0;
    for (std::size_t end = bytes.find('\x04'); end != std::string::npos; end = bytes.find('\x04', start)) {
      const std::vector<std::string> f = Fields(bytes.substr(start, end - start));
      if (f.size() >= 3 && f[0] == "0" && f[1] == std::to_string(stream)) text += f[2];
      start = end + 1;
    }
    return text;
  }
  static std::vector<std::string> Fields(const std::string& record) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t at = record.find('\x03'); at != std::string::npos; at = record.find('\x03', start)) {
      f.push_back(record.substr(start, at - start));
      start = at + 1;
    }
    f.push_back(record.substr(start));
    return f;
  }
  // Types the command, lets the search run and answers the whole exchange.
  std::string Ask(std::string_view line, int stream = kUser) {
    Type(stream, line);
    t.loop.advance(milliseconds(5));
    return TextFor(stream);
  }
};

constexpr std::string_view kAccepted = "*** Processing SH/LOG request may take some time.  QRX.\r\n\r\nP>\r\n";

// Every line ends with CR LF, the last one too, so that a spot sent next starts a line.
TEST_F(ShowLogTest, ByCallWithEverySsidOldestFirst) {
  Row(kUser).SysopLevel = 1;
  EXPECT_EQ(Ask("sh/log n0call"), std::string(kAccepted) +
                                       "\r\n13-Dec-2026 2300 User logged in    N0CALL-5        192.0.2.1"
                                       "\r\n14-Dec-2026 0907 User logged in    N0CALL-2        192.0.2.1"
                                       "\r\n14-Dec-2026 1010 User logged out   N0CALL-2        192.0.2.1"
                                       "\r\n14-Dec-2026 1100 User reconnected  N0CALL          203.0.113.5\r\n");
  EXPECT_FALSE(t.node.users.ShowLogBusy);
}

// SH/LOG CALL is as current as the events: those the sorted file does not hold yet are
// answered too, and the events of one second come in the order they happened (the sorted
// file puts a log-out, code 0, before a log-in of the same second).
TEST_F(ShowLogTest, ByCallTheEventsOfASecondInTheOrderTheyCame) {
  const std::filesystem::path folder = t.node.home / "data/log/user";
  const auto answer = [](std::vector<std::pair<const char*, bool>> events) {
    std::string text(kAccepted);
    for (const auto& [time, in] : events) {
      text += std::string("\r\n14-Dec-2026 ") + time + (in ? " User logged in    " : " User logged out   ") +
              "K9SEC           192.0.2.7";
    }
    return text + "\r\n";
  };
  struct Case {
    const char* what;
    std::string sorted;     // K9SEC's lines of the by-call file
    std::string arrivals;   // K9SEC's lines of the by-arrival file
    std::vector<const char*> held;  // codes of events now (0440:00), not written yet
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"written: in, then out", "K9SEC 0500:00 192.0.2.7 0 0\r\nK9SEC 0500:00 192.0.2.7 1 0\r\n",
       "K9SEC 0500:00 192.0.2.7 1\r\nK9SEC 0500:00 192.0.2.7 0\r\n", {}, answer({{"0500", true}, {"0500", false}})},
      {"written: out, then in again", "K9SEC 0500:00 192.0.2.7 0 0\r\nK9SEC 0500:00 192.0.2.7 1 0\r\n",
       "K9SEC 0500:00 192.0.2.7 0\r\nK9SEC 0500:00 192.0.2.7 1\r\n", {}, answer({{"0500", false}, {"0500", true}})},
      {"not written yet", "", "", {"1", "0"}, answer({{"0440", true}, {"0440", false}})},
      {"one written, one not", "K9SEC 0440:00 192.0.2.7 1 0\r\n", "K9SEC 0440:00 192.0.2.7 1\r\n", {"0"},
       answer({{"0440", true}, {"0440", false}})},
  };
  Row(kUser).SysopLevel = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(folder / "14-Dec-2026-cs.dat", c.sorted);
    Put(folder / "14-Dec-2026-time.dat", "\r\n" + c.arrivals);
    t.node.users.UserLogDate = "14-Dec-2026";
    t.node.users.DayLogByCall.assign(1, std::string());
    t.node.users.DayLogByTime.assign(1, std::string());
    t.node.users.DayLogByAddress.assign(1, std::string());
    User(7, "K9SEC", 7, 125);
    Row(7).Address = "192.0.2.7";
    for (const char* code : c.held) {
      link.CurrentStream = 7;
      t.node.users.UpdateUserLog(code);
    }
    EXPECT_EQ(Ask("sh/log k9sec"), c.expected);
  }
}

TEST_F(ShowLogTest, ByCallSsidPrefixAndCount) {
  Row(kUser).SysopLevel = 1;
  EXPECT_EQ(Ask("sh/log N0CALL-2"), std::string(kAccepted) +
                                         "\r\n14-Dec-2026 0907 User logged in    N0CALL-2        192.0.2.1"
                                         "\r\n14-Dec-2026 1010 User logged out   N0CALL-2        192.0.2.1\r\n");
  // The newest n events, still oldest first.
  EXPECT_EQ(Ask("sh/log/2 N0*"), std::string(kAccepted) +
                                      "\r\n14-Dec-2026 1100 User reconnected  N0CALL          203.0.113.5"
                                      "\r\n14-Dec-2026 1200 User logged in    N0CALLX         192.0.2.9\r\n");
  EXPECT_EQ(Ask("sh/log N0C*"), std::string(kAccepted) +
                                     "\r\n13-Dec-2026 2300 User logged in    N0CALL-5        192.0.2.1"
                                     "\r\n14-Dec-2026 0907 User logged in    N0CALL-2        192.0.2.1"
                                     "\r\n14-Dec-2026 1010 User logged out   N0CALL-2        192.0.2.1"
                                     "\r\n14-Dec-2026 1100 User reconnected  N0CALL          203.0.113.5"
                                     "\r\n14-Dec-2026 1200 User logged in    N0CALLX         192.0.2.9\r\n");
}

TEST_F(ShowLogTest, ByAddressForTheSysop) {
  Row(kUser).SysopLevel = 1;
  EXPECT_EQ(Ask("sh/log 192.0.2.1"), std::string(kAccepted) +
                                          "\r\n13-Dec-2026 2300 User logged in    192.0.2.1       N0CALL-5"
                                          "\r\n14-Dec-2026 0907 User logged in    192.0.2.1       N0CALL-2"
                                          "\r\n14-Dec-2026 1010 User logged out   192.0.2.1       N0CALL-2\r\n");
  EXPECT_EQ(Ask("sh/log 192.0.2.*"), std::string(kAccepted) +
                                          "\r\n13-Dec-2026 2300 User logged in    192.0.2.1       N0CALL-5"
                                          "\r\n14-Dec-2026 0907 User logged in    192.0.2.1       N0CALL-2"
                                          "\r\n14-Dec-2026 1010 User logged out   192.0.2.1       N0CALL-2"
                                          "\r\n14-Dec-2026 1200 User logged in    192.0.2.9       N0CALLX\r\n");
}

// Who connected from where is the sysop's to know: a user gets neither address searches
// nor the address field.
TEST_F(ShowLogTest, AUserSeesNoAddresses) {
  EXPECT_EQ(Ask("sh/log 192.0.2.1"),
            std::string(kAccepted) + "Sorry, SH/LOG by address is for the sysop only.\r\n");
  EXPECT_EQ(Ask("sh/log agw"), std::string(kAccepted) + "Sorry, SH/LOG by address is for the sysop only.\r\n");
  EXPECT_EQ(Ask("sh/log N0CALL-2"), std::string(kAccepted) +
                                         "\r\n14-Dec-2026 0907 User logged in    N0CALL-2"
                                         "\r\n14-Dec-2026 1010 User logged out   N0CALL-2\r\n");
}

TEST_F(ShowLogTest, WithoutAnArgumentTheNewestEventsOfTheNode) {
  Row(kUser).SysopLevel = 1;
  EXPECT_EQ(Ask("sh/log"), std::string(kAccepted) +
                                "\r\n13-Dec-2026 2300 User logged in    N0CALL-5        192.0.2.1"
                                "\r\n14-Dec-2026 0800 User logged in    G0ABC           198.51.100.7"
                                "\r\n14-Dec-2026 0907 User logged in    N0CALL-2        192.0.2.1"
                                "\r\n14-Dec-2026 1010 User logged out   N0CALL-2        192.0.2.1"
                                "\r\n14-Dec-2026 1100 User reconnected  N0CALL          203.0.113.5"
                                "\r\n14-Dec-2026 1200 User logged in    N0CALLX         192.0.2.9\r\n");
  EXPECT_EQ(Ask("sh/log/1"), std::string(kAccepted) +
                                  "\r\n14-Dec-2026 1200 User logged in    N0CALLX         192.0.2.9\r\n");
}

// A big day is searched in place: the block of a call in the middle of 60,000 lines, and
// the newest lines of a prefix.
TEST_F(ShowLogTest, ABigDayFileIsSearchedInPlace) {
  Row(kUser).SysopLevel = 1;
  std::string cs;
  for (int i = 0; i < 60000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "K%05dX %02d%02d:00 10.0.%d.%d 1 0\r\n", i / 3, i / 3 % 24, i % 60, i / 250 % 250,
                  i % 250);
    cs += line;
  }
  Put(t.node.home / "data/log/user/14-Dec-2026-cs.dat", cs);
  EXPECT_EQ(Ask("sh/log K12345X"), std::string(kAccepted) +
                                        "\r\n14-Dec-2026 0915 User logged in    K12345X         10.0.148.35"
                                        "\r\n14-Dec-2026 0916 User logged in    K12345X         10.0.148.36"
                                        "\r\n14-Dec-2026 0917 User logged in    K12345X         10.0.148.37\r\n");
  EXPECT_EQ(Ask("sh/log/2 K1999*"), std::string(kAccepted) +
                                         "\r\n14-Dec-2026 0758 User logged in    K19999X         10.0.239.248"
                                         "\r\n14-Dec-2026 0759 User logged in    K19999X         10.0.239.249\r\n");
}

TEST_F(ShowLogTest, ACallInNoFileIsNotFound) {
  EXPECT_EQ(Ask("sh/log Q9ZZZ-3"), std::string(kAccepted) + "Q9ZZZ not found\r\n");
  EXPECT_EQ(Ask("sh/log G0ABC-3"), std::string(kAccepted) + "G0ABC not found\r\n");
}

TEST_F(ShowLogTest, OneSearchAtATime) {
  Type(kUser, "sh/log n0call");
  const std::string logBefore = ErrorLog();
  Type(kOther, "sh/log n0call");
  // One answer and one prompt, the command's own; nothing for the error log.
  EXPECT_EQ(TextFor(kOther), "SH/LOG is currently busy.  Please try again in a few minutes.\r\nP>\r\n");
  EXPECT_EQ(ErrorLog(), logBefore);
  t.loop.advance(milliseconds(5));
  EXPECT_NE(TextFor(kUser).find("N0CALL-5"), std::string::npos);
  EXPECT_NE(Ask("sh/log n0call", kOther).find("N0CALL-5"), std::string::npos);
}

// The search runs ten files at a time; between them other work goes on: here a second
// request, refused, and a new connection on the requester's stream, which gets nothing.
TEST_F(ShowLogTest, TheSearchYieldsToTheLoopAndDropsTheReplyOfAGoneConnection) {
  Type(kUser, "sh/log Q9ZZZ");
  EXPECT_EQ(TextFor(kUser), kAccepted);
  bool ranBetween = false;
  // Due with the search's timer and armed after it: runs after its first ten files.
  t.loop.addTimer(t.clock.SteadyMs() + 1, [&] {
    ranBetween = t.node.users.ShowLogBusy;
    Row(kUser).ConnId = 999;
    Type(kOther, "sh/log n0call");
  });
  t.loop.advance(milliseconds(5));
  EXPECT_TRUE(ranBetween);
  EXPECT_FALSE(t.node.users.ShowLogBusy);
  EXPECT_EQ(TextFor(kOther), "SH/LOG is currently busy.  Please try again in a few minutes.\r\nP>\r\n");
  EXPECT_EQ(TextFor(kUser), "");
}

}  // namespace
}  // namespace qz::users
