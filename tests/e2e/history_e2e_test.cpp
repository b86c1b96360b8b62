// The history of a restarted node end to end: qzfront and qzcluster on a home whose day
// and month files were written before the start (dated back from today), and a telnet
// user asking SH/DX in its forms, SH/ANN, SH/WWV and SH/WCY.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bulletins/history_test_support.h"
#include "e2e/e2e_support.h"

using qz::e2e::Client;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The UTC date n days back as dd-Mmm-yyyy.
std::string DateBack(int n) {
  // Month names come from this table, not from strftime, so they stay English whatever the locale;
  // tm_mon counts from 0 and indexes it directly.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Whole days of 86400 seconds are enough because the result is read as UTC, which has no
  // summer-time shift: the same time of day n dates earlier.
  const std::time_t at = std::time(nullptr) - static_cast<std::time_t>(n) * 86400;
  std::tm tm{};
  gmtime_r(&at, &tm);
  // Eleven characters and the terminating null fit, as in "05-Mar-2025".
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%s-%04d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900);
  return text;
}

// UTC like DateBack, so that counting back by this number lands in the month before.
int DayOfMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  return tm.tm_mday;
}

// A template with @D0@, @D1@, @D3@ (days back), @M0@ and @M1@ (a date this month and last
// month) filled in.
struct Dates {
  // Members initialise in the order they are declared, so d0 must stay above m0, which copies it.
  std::string d0 = DateBack(0), d1 = DateBack(1), d3 = DateBack(3);
  // Going back by the day of the month reaches the last day of the previous month, and two more
  // stay well inside it: on 15 March, 17 days back is 26 February in a common year. The day
  // therefore has two digits in any month.
  std::string m0 = d0, m1 = DateBack(DayOfMonth() + 2);

  // Works on its own copy of the text, so the templates can be filled again; a text without keys
  // comes back unchanged.
  std::string Fill(std::string text) const {
    const std::pair<const char*, const std::string*> keys[] = {
        {"@D0@", &d0}, {"@D1@", &d1}, {"@D3@", &d3}, {"@M0@", &m0}, {"@M1@", &m1}};
    for (const auto& [key, value] : keys) {
      // Each search starts again at the front; it ends because the dates put in contain no @.
      for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
        // Every key is four characters long; a longer one would leave its tail in the text.
        text.replace(at, 4, *value);
      }
    }
    return text;
  }
};

// The spotter's CQ zone is 14 unless given. Only ON5XX gets another, 5, which is what lets the
// by_zones 5 case pick out a single spot.
qz::test::SpotFields Spot(const char* freq, const char* dx, const char* date, const char* time,
                          const char* comment, const char* spotter, const char* spotterCq = "14") {
  qz::test::SpotFields f;
  // The DX station's country as the intake stored it.
  const std::string call = dx;
  // The order of the tests matters: K1ABC must give K before the two-letter fallback would make it
  // K1, while JA1XYZ and ZL2AB do fall through to JA and ZL.
  f.dxPrefix = call.starts_with("ON") ? "ON" : call.substr(0, 2) == "VK" ? "VK9N" : call.substr(0, 1) == "K" ? "K" : call.substr(0, 2);
  f.freq = freq;
  f.dx = dx;
  f.date = date;
  f.time = time;
  f.comment = comment;
  f.spotter = spotter;
  f.spotterCq = spotterCq;
  return f;
}

// The spots of the fixture, oldest first, and their SH/DX lines.
const char* const kLines[] = {
    " 14025.0  ON4UN       @D3@ 1200Z  cq                        <G4ABC>",
    "  7010.0  K1ABC       @D3@ 1300Z  iota NA-001               <DL1ABC>",
    " 14030.0  ON5XX       @D1@ 1200Z  up 1                      <W1AW>",
    " 21020.0  JA1XYZ      @D1@ 1300Z                            <G4ABC>",
    " 14020.0  VK9NS       @D0@ 0001Z  IOTA OC-001               <DL1ABC>",
    "  3505.0  ON4ZZ       @D0@ 0002Z  cq                        <W1AW>",
    " 14005.0  ZL2AB       @D0@ 0003Z  cq                        <G4ABC>",
};

// The dates are taken once, when the site is built, and serve both the files and the expected
// replies.
struct HistorySite : qz::e2e::Site {
  Dates dates;

  void WriteHistory() {
    const fs::path h = home.path();
    // The list is taken by value because the date templates in it are filled in place before each
    // spot becomes a line.
    const auto spots = [&](const std::string& date, std::vector<qz::test::SpotFields> list) {
      std::vector<std::string> lines;
      for (qz::test::SpotFields& f : list) {
        f.date = dates.Fill(f.date);
        lines.push_back(f.Line());
      }
      qz::test::PutSpotDay(h, date, lines);
    };
    // These are kLines 1 and 2. The spots of all three days must keep the order and content of
    // kLines, since the expected replies refer to them by number.
    spots(dates.d3, {Spot("14025.0", "ON4UN", "@D3@", "1200Z", "cq", "G4ABC"),
                     Spot("7010.0", "K1ABC", "@D3@", "1300Z", "iota NA-001", "DL1ABC")});
    // Two days back is missing.
    spots(dates.d1, {Spot("14030.0", "ON5XX", "@D1@", "1200Z", "up 1", "W1AW", "5"),
                     Spot("21020.0", "JA1XYZ", "@D1@", "1300Z", "", "G4ABC")});
    spots(dates.d0, {Spot("14020.0", "VK9NS", "@D0@", "0001Z", "IOTA OC-001", "DL1ABC"),
                     Spot("3505.0", "ON4ZZ", "@D0@", "0002Z", "cq", "W1AW"),
                     Spot("14005.0", "ZL2AB", "@D0@", "0003Z", "cq", "G4ABC")});

    // The first six characters, dd-Mmm, are the form an announcement line stores.
    const std::string day = dates.d0.substr(0, 6);
    std::string twelve = qz::test::AnnLine("K1ABC", "a damaged line", day, "0930Z");
    // Cutting at the last caret leaves this line a field short; the sh/ann reply below expects it
    // to be passed over and its two neighbours shown.
    twelve.erase(twelve.rfind('^'));
    qz::test::Put(h / "data/ann" / ("ann-" + dates.d0 + ".txt"),
                  qz::test::CrLfLines({qz::test::AnnLine("G4ABC", "hello all", day, "0900Z"), twelve,
                                       qz::test::AnnLine("W1AW", "contest this weekend", day, "1000Z")}));

    // Stored WWV dates have a blank for a leading zero.
    const auto stored = [](std::string d) {
      if (d.front() == '0') d.front() = ' ';
      return d;
    };
    // Dropping the first three characters turns 26-Feb-2025 into Feb-2025, the name of the month
    // file.
    qz::test::Put(h / "data/wwv" / ("wwv-" + dates.m1.substr(3) + ".txt"),
                  qz::test::CrLfLines({"PC23^" + stored(dates.m1) + "^18^140^8^3^Minor storms^DK0WCY^QZ1NODE^H5^~"}));
    qz::test::Put(h / "data/wwv" / ("wwv-" + dates.m0.substr(3) + ".txt"),
                  qz::test::CrLfLines({"PC23^" + stored(dates.m0) + "^3^150^5^2^No Storms^W1AW^QZ1NODE^H5^~"}));
    // The date goes in as it is here, leading zero included, unlike the WWV lines.
    qz::test::Put(h / "data/wcy" / ("wcy-" + dates.m1.substr(3) + ".txt"),
                  qz::test::CrLfLines({"PC73^" + dates.m1 + "^9^140^8^3^2^80^eruptive^act^no^DK0WCY^QZ1NODE^H5^~"}));
    qz::test::Put(h / "data/wcy" / ("wcy-" + dates.m0.substr(3) + ".txt"),
                  qz::test::CrLfLines({"PC73^" + dates.m0 + "^12^150^5^2^2^85^qui^qui^no^DK0WCY^QZ1NODE^H5^~"}));
  }

  void Start() {
    // The files must be in place before the programs run, as the test is about what a starting
    // node finds.
    WriteHistory();
    Site::Start();
  }

};

// What the user got for one command, up to the prompt that ends it.
std::string Ask(Client& user, const std::string& command) {
  // Marked before sending, so that the prompt of the previous command cannot be taken for the end
  // of this one.
  const std::size_t mark = user.Received().size();
  user.Send(command + "\r\n");
  const std::string prompt = "G4ABC de QZ1TST";
  // A timeout returns the partial answer under a mark that no expected reply contains, so the
  // comparison fails and shows what came.
  if (!user.WaitFor(prompt, 10s, mark)) return "(no prompt) " + user.Received().substr(mark);
  return user.Received().substr(mark, user.Received().find(prompt, mark) - mark);
}

// Spot numbers count from 1 and are printed in the order given: {7, 6} puts the newest first. The
// closing date of a finished search is that of spot 1, the oldest, and its line precedes the
// spots.
std::string Lines(const Dates& d, std::initializer_list<int> spots, bool searchEnded) {
  std::string text = searchEnded ? d.Fill("Search ended @D3@ 1200Z\r\n") : std::string();
  for (int i : spots) text += d.Fill(kLines[i - 1]) + "\r\n";
  return text;
}

TEST(HistoryE2e, ARestartedNodeAnswersFromItsDayFiles) {
  HistorySite site;
  site.Start();
  Client user;
  ASSERT_TRUE(site.LogIn(user, "G4ABC")) << user.Received() << site.Outputs();
  const Dates& d = site.dates;

  struct Case {
    const char* command;
    std::string reply;
  };
  // The search-ended line is expected where the files run out before the count is met: sh/dx 5
  // stops at five spots without it, sh/dx 20 finds four and has it. Close forms differ on purpose:
  // "on 20m" is just the band, "on 20" is prefix ON within it.
  const Case cases[] = {
      {"sh/dx 5", Lines(d, {3, 4, 5, 6, 7}, false)},
      {"sh/dx 3", Lines(d, {6}, true)},  // a lone 3 is the 80 m band
      {"sh/dx", Lines(d, {1, 2, 3, 4, 5, 6, 7}, true)},
      {"sh/dx 20", Lines(d, {1, 3, 5, 7}, true)},
      {"sh/dx 14000-14025", Lines(d, {1, 5, 7}, true)},
      {"sh/dx on 20m", Lines(d, {1, 3, 5, 7}, true)},
      {"sh/dx on 20", Lines(d, {1, 3}, true)},
      {"sh/dx on", Lines(d, {1, 3, 6}, true)},
      {"sh/dx by g4abc", Lines(d, {1, 4, 7}, true)},
      {"sh/dx by_zones 5", Lines(d, {3}, true)},
      {"sh/dx info iota", Lines(d, {2, 5}, true)},
      {"sh/dx/2 on", Lines(d, {3, 6}, false)},
      // Countries, looked up in the real country file.
      {"sh/dxcc on4aa", Lines(d, {1, 3, 6}, true)},
      {"sh/dx on9zz*", Lines(d, {1, 3, 6}, true)},
      {"sh/dx *on", Lines(d, {1, 3, 6}, true)},
      {"sh/dx ja1*", Lines(d, {4}, true)},
      {"sh/dx filter", Lines(d, {1, 2, 3, 4, 5, 6, 7}, true)},
      {"sh/dx filter 2", Lines(d, {7, 6}, false)},
      {"sh/dx nosuchcall", d.Fill("Search ended @D3@ 1200Z\r\n*** no records found.\r\n")},
      {"sh/dx by 123 x", "\"SH/DX BY 123 X\" command error.  Spotter Callsign missing or bad.  \r\n"},
      {"sh/ann",
       d.Fill(" Date  Time  To      From       Announcement\r\n"
              "@D0@ 0900Z ALL     G4ABC:     hello all  \r\n"
              "@D0@ 1000Z ALL     W1AW:      contest this weekend  \r\n")},
      {"sh/wwv",
       "Date        Hour   SFI   A   K Forecast                               Logger\r\n" +
           std::string(d.m1.front() == '0' ? " " + d.m1.substr(1) : d.m1) +
           "   18   140   8   3 Minor storms                          <DK0WCY>\r\n" +
           std::string(d.m0.front() == '0' ? " " + d.m0.substr(1) : d.m0) +
           "    3   150   5   2 No Storms                             <W1AW>\r\n"},
      {"sh/wcy",
       "Date        Hour   SFI   A   K Exp.K   R SA    GMF   Aurora   Logger\r\n" + d.m1 +
           "    9   140   8   3     2  80 erupt act       no <DK0WCY> \r\n" + d.m0 +
           "   12   150   5   2     2  85 qui   qui       no <DK0WCY> \r\n"},
  };
  // All cases share one connection and run in turn, each reply read to its prompt before the next
  // command goes out.
  for (const Case& c : cases) {
    std::string expected = c.reply;
    // The announcement lines carry the day and month of the date only.
    if (std::string(c.command) == "sh/ann") {
      // The shortened date no longer matches the full one, so the loop ends once both lines are
      // changed.
      for (std::size_t at = expected.find(d.d0); at != std::string::npos; at = expected.find(d.d0)) {
        expected.replace(at, d.d0.size(), d.d0.substr(0, 6));
      }
    }
    EXPECT_EQ(Ask(user, c.command), expected) << c.command;
  }
  EXPECT_TRUE(site.front->Running());
  EXPECT_TRUE(site.node->Running());
}

}  // namespace
