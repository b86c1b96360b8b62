// The RBN contest clean-up: contest exchanges glued to the DX call by the decoders, by the
// local weekday and hour.
#include <string>
#include <vector>

#include "feed_test_support.h"

namespace qz::feeds::test {
namespace {

TEST(ContestHourTest, TheContestOfEachLocalWeekdayAndHour) {
  struct Case {
    int weekday, hour, contest;
  };
  for (const Case& c : std::vector<Case>{{2, 0, 2},  {2, 13, 3}, {2, 19, 3}, {2, 12, 0}, {3, 3, 4},
                                         {3, 13, 0}, {4, 12, 5}, {4, 13, 1}, {4, 19, 1}, {5, 3, 1},
                                         {5, 7, 1},  {5, 13, 0}, {6, 0, 2},  {6, 20, 2}, {1, 0, 0},
                                         {7, 20, 0}}) {
    EXPECT_EQ(ContestOfHour(c.weekday, c.hour), c.contest) << c.weekday << " " << c.hour;
  }
}

struct ContestTest : FeedTest {
  // 16 Dec 2026 is a Wednesday. Local time is UTC + offset hours.
  void LocalTime(std::string_view utc, int offsetHours = 0) {
    t.clock.SetWall(utc);
    t.clock.SetUtcOffset(offsetHours * 3600);
    t.node.utc.CheckTodaysDate();
  }
  std::string Clean(std::string line) {
    t.node.feeds.ContestCleanUp(line);
    return line;
  }
  std::string CwFile(std::string_view name) {
    return ::qz::test::Slurp(t.node.home / "data/busted/cw" / (std::string(name) + "-16-Dec-2026.txt"));
  }
};

TEST_F(ContestTest, ACwtExchangeIsCutDuringTheLocalContestHourOnly) {
  const std::string line = FeedLine("DL1ABC-#", "14025.0", "K1ABCCWT", "CW    24 dB  22 WPM  CQ");
  const std::string cleaned = FeedLine("DL1ABC-#", "14025.0", "K1ABC", "CW    24 dB  22 WPM  CQ");
  // 11:30 UTC is 13:30 local two hours east: the Wednesday CWT hour.
  LocalTime("2026-12-16T11:30:00Z", 2);
  EXPECT_EQ(Clean(line), cleaned);
  EXPECT_EQ(CwFile("CWT"), line + "\r\n");
  EXPECT_EQ(t.node.feeds.ContestCutCount, 1);

  // A call whose own suffix is CWT is left alone.
  const std::string suffix = FeedLine("DL1ABC-#", "14025.0", "K1CWT", "CW    24 dB  22 WPM  CQ");
  EXPECT_EQ(Clean(suffix), suffix);
  // Outside the band segment nothing is cleaned.
  const std::string phone = FeedLine("DL1ABC-#", "14200.0", "K1ABCCWT", "CW    24 dB  22 WPM  CQ");
  EXPECT_EQ(Clean(phone), phone);
  // The same UTC hour without the offset is 11 h local: no contest.
  LocalTime("2026-12-16T11:30:00Z", 0);
  EXPECT_EQ(Clean(line), line);
  EXPECT_EQ(t.node.feeds.ContestCutCount, 1);
}

TEST_F(ContestTest, NstAnyDayQrpAlwaysAndALeadingT) {
  LocalTime("2026-12-20T10:00:00Z");  // a Sunday: no contest
  const std::string nst = FeedLine("DL1ABC-#", "7025.0", "K1ABCNST", "CW    24 dB  22 WPM  CQ");
  EXPECT_EQ(Clean(nst), FeedLine("DL1ABC-#", "7025.0", "K1ABC", "CW    24 dB  22 WPM  CQ"));
  EXPECT_EQ(::qz::test::Slurp(t.node.home / "data/busted/cw/NST-20-Dec-2026.txt"), nst + "\r\n");

  std::string qrp = FeedLine("DL1ABC-#", "7025.0", "K1ABC/QRP", "CW    24 dB  22 WPM  CQ");
  std::string moved = FeedLine("DL1ABC-#", "7025.0", "K1ABC", "CW    24 dB  22 WPM  CQ");
  moved.replace(65, 4, "/QRP");
  EXPECT_EQ(Clean(qrp), moved);
  EXPECT_EQ(t.node.feeds.QrpMoveCount, 1);

  // Thursday 3 h local, CWT: an eight-character TK call loses its leading T.
  LocalTime("2026-12-17T03:10:00Z");
  EXPECT_EQ(Clean(FeedLine("DL1ABC-#", "7025.0", "TK1ABCDE", "CW    24 dB  22 WPM  CQ")),
            FeedLine("DL1ABC-#", "7025.0", "K1ABCDE", "CW    24 dB  22 WPM  CQ"));
  // Wednesday 12 h (AWT) the TK rule is off, and TW and TN are not tried either.
  LocalTime("2026-12-16T12:10:00Z");
  const std::string tk = FeedLine("DL1ABC-#", "7025.0", "TK1ABCDE", "CW    24 dB  22 WPM  CQ");
  EXPECT_EQ(Clean(tk), tk);
}

TEST_F(ContestTest, OnlyRbnCwLinesAreCleaned) {
  LocalTime("2026-12-16T13:10:00Z");
  // A skimmer node's line keeps its exchange: the spot is refused later as a contest word.
  t.node.settings.SkimmerCwSpotsVerified = false;
  Line(kSkimmerStream, FeedLine("DL1ABC-#", "14025.0", "K1ABCCWT", "CW    24 dB  22 WPM  CQ", "1310Z"));
  EXPECT_EQ(Available(), "");
  EXPECT_EQ(t.node.feeds.ContestCutCount, 0);
  EXPECT_EQ(t.node.verify.CwtCount, 1);
  // " CW " at column 40 is outside the columns the clean-up looks at.
  std::string early = FeedLine("DL1ABC-#", "14025.0", "K1ABCCWT", "CW    24 dB  22 WPM  CQ");
  early.replace(36, 4, " CW ");
  EXPECT_EQ(Clean(early), early);
}

}  // namespace
}  // namespace qz::feeds::test
