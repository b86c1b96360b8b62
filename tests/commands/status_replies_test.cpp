// The settings report, SH/VERSION and the uptime texts.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app.h"
#include "commands/commands.h"
#include "commands/commands_test_support.h"

namespace qz::test {
namespace {

using commands::UptimeText;

// Fixes the texts that tell a user about his settings and about the running node. Days take three
// places, hours two and minutes always two digits in an uptime. The settings report is built from
// the user's option word, spot format and width. RunningTime turns the start times into the uptime
// texts that SH/VERSION prints next to the versions of the loaded data. The clock of the test
// moves only when a test advances it, so the expected times are exact.
TEST(Uptime, Form) {
  EXPECT_EQ(UptimeText(0, 0, 0), "  0 days  0:00");
  EXPECT_EQ(UptimeText(1, 0, 0), "  1 day  0:00");  // " day " is one shorter than " days "
  EXPECT_EQ(UptimeText(2, 13, 7), "  2 days 13:07");
  EXPECT_EQ(UptimeText(100, 0, 5), "100 days  0:05");
}

class Status : public CommandsTest {};

// The report of a new user (option word 254) on a plain client.
const char* const kNewUserReport =
    "       Callsign: K1ABC\r\n"
    "           Name: John\r\n"
    "      Home Node: \r\n"
    "       Home QTH: \r\n"
    "       Location: \r\n"
    "        Locator: \r\n"
    " Login Info Req: No\r\n"
    "   Req Announce: Yes\r\n"
    "       Req Beep: No\r\n"
    "       Req Echo: No\r\n"
    "       Req Talk: Yes\r\n"
    "        Req WCY: Yes\r\n"
    "        Req WWV: Yes\r\n"
    "         Req WX: Yes\r\n"
    "   Req DX Spots: Yes\r\n"
    " Dx 2 Digit Res: No\r\n"
    "  Req BoB Spots: Yes\r\n"
    " Req Self Spots: Yes\r\n"
    "Req Beacon Spot: Yes\r\n"
    "Req FT4   Spots: No\r\n"
    "Req FT8   Spots: No\r\n"
    "Req CW    Spots: Yes\r\n"
    "Req RTTY  Spots: Yes\r\n"
    "Req PSK   Spots: No\r\n"
    "Req MSK144 Spot: No\r\n"
    "Req SkimmerSpot: No\r\n"
    "Req Skimmer Own: Yes\r\n"
    "Req SkimmerDupe: No\r\n"
    "Req PSKReporter: Yes\r\n"
    "Enhanced DxSpot: No\r\n"
    "  Show US State: No\r\n"
    " Show Cty/State: No\r\n"
    "   Show CQ Zone: No\r\n"
    "   Show DX Grid: No\r\n"
    "  Show ITU Zone: No\r\n"
    "  DX Spot Width: 75\r\n"
    "   Type of User: U \r\n";

// Three spellings lead to one report. The option word 254 holds the bits 0x02 to 0x80, so 0x800,
// which asks for two decimals, is off and that line says No.
TEST_F(Status, NewUserReport) {
  EXPECT_EQ(Type("STAT/USER"), std::string(kNewUserReport) + "<P>");
  EXPECT_EQ(Type("statuser"), std::string(kNewUserReport) + "<P>");
  EXPECT_EQ(Type("sh/stat/user"), std::string(kNewUserReport) + "<P>");
}

TEST_F(Status, ReportFollowsTheBits) {
  // With every bit set these five options turn to No, because for them a set bit refuses; the new
  // user has the bits clear and reads Yes. The other options checked say Yes.
  User().UserFlags = 0xFFFFFFFFu;
  User().SpotFormat = 1;
  User().Width = 132;
  const std::string r = Type("stat");
  for (const char* no : {"Req Beacon Spot: No", "Req CW    Spots: No", "Req RTTY  Spots: No",
                         "Req Skimmer Own: No", "Req PSKReporter: No"}) {
    EXPECT_NE(r.find(std::string(no) + "\r\n"), std::string::npos) << no;
  }
  EXPECT_NE(r.find(" Req Self Spots: Yes\r\n"), std::string::npos);
  EXPECT_NE(r.find("Req MSK144 Spot: Yes\r\n"), std::string::npos);
  EXPECT_NE(r.find("Enhanced DxSpot: Yes\r\n"), std::string::npos);
  EXPECT_NE(r.find("  DX Spot Width: 132\r\n"), std::string::npos);
  // The enhanced form is reported for -1 as well as for 1, not for 1 alone.
  User().SpotFormat = -1;
  EXPECT_NE(Type("stat").find("Enhanced DxSpot: Yes\r\n"), std::string::npos);
}

// The front end has given no start time, so its uptime and version stay blank on the first line.
// For the lists the first element is what is printed as the version.
TEST_F(Status, VersionBeforeTheFrontEndReported) {
  // SH/VERSION reads the installed versions afresh from the loaded data.
  t.node.geo.usdb.USDB = {"20261201"};
  t.node.geo.GridFileHeader = "2612";
  t.node.geo.cty.CtyFileVersion = 20240323;
  t.node.users.lists.BadWords = {"17"};
  t.node.users.lists.SpecialCalls = {"9"};
  t.node.users.lists.TorList = {"240"};
  t.node.environment.SystemName = "Debian 12 6.1.0";
  const std::string expected = std::string("Winsock:    Uptime     Version \r\n") +
                               "Cluster:    Uptime   0 days  0:00    Version " +
                               app::ProgramVersion + "\r\n" +
                               "USDB (US/VE): 20261201\r\n"
                               "Grid Squares: 2612\r\n"
                               "Countries:    20240323\r\n"
                               "Bad Words:    17\r\n"
                               "Special Call: 9\r\n"
                               "Win OS:       Debian 12 6.1.0\r\n"
                               "Tor List:   240\r\n<P>";
  EXPECT_EQ(Type("sh/ver"), expected);
}

// The clock stands at 04:40 on 14 December, so a start at 03:30 gives 1:10.
TEST_F(Status, RunningTimeOncePerMinute) {
  commands::Commands& c = t.node.commands;
  c.FrontEndStartTime = "14-Dec-2026 03:30:00";
  c.RunningTime();
  EXPECT_EQ(c.NodeUptime, "  0 days  0:00");
  EXPECT_EQ(c.FrontEndUptime, "  0 days  1:10");
  t.clock.Advance(std::chrono::seconds(30));
  c.FrontEndStartTime = "2026-12-13 04:40:00";
  c.RunningTime();  // same minute: nothing recomputed
  EXPECT_EQ(c.FrontEndUptime, "  0 days  1:10");
  // It is now 05:44:30 on 15 December. The node has run 25 hours and 4 minutes, and the front end,
  // counted from 04:40 on the 13th, 49 hours and 4 minutes. This also shows that both ways of
  // writing the date are read.
  t.clock.Advance(std::chrono::hours(25) + std::chrono::minutes(4));
  c.RunningTime();
  EXPECT_EQ(c.NodeUptime, "  1 day  1:04");
  EXPECT_EQ(c.FrontEndUptime, "  2 days  1:04");
}

// At 05:40 local time a start at 05:00 is 40 minutes ago. Compared with UTC, which stands at
// 04:40, it would lie in the future.
TEST_F(Status, FrontEndStartTimeIsLocalTime) {
  t.clock.SetUtcOffset(3600);  // local = UTC + 1 h: 05:40 local
  commands::Commands& c = t.node.commands;
  c.FrontEndStartTime = "14-Dec-2026 05:00:00";
  c.RunningTime();
  EXPECT_EQ(c.FrontEndUptime, "  0 days  0:40");
}

// A start time that cannot be read leaves the front end's text as it was, and the node's own
// uptime is still worked out.
TEST_F(Status, UnreadableFrontEndStartTimeKeepsTheOldUptime) {
  commands::Commands& c = t.node.commands;
  c.FrontEndUptime = "  3 days  0:00";
  c.FrontEndStartTime = "yesterday";
  c.RunningTime();
  EXPECT_EQ(c.FrontEndUptime, "  3 days  0:00");
  EXPECT_EQ(c.NodeUptime, "  0 days  0:00");
}

}  // namespace
}  // namespace qz::test
