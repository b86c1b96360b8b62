// Parked spots of skimmers on the do-not-verify list: the five slots and their one-shot
// timers, cancelling by a confirming report, and the second look when the wait runs out,
// which sends an unconfirmed spot once, as not verified, through the spot intake.
#include <map>
#include <string>
#include <vector>

#include "feeds/feed_test_support.h"

namespace qz::feeds::test {
namespace {

std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct ParkedSpotTest : FeedTest {
  ParkedSpotTest() {
    t.node.settings.SkimmerCwSpotsVerified = true;
    t.node.settings.SkimmerDupesNotAllowed = false;
    t.node.settings.SkimmerDoNotVerify.Append("DL1ABC");
  }
  verify::Verify& v = t.node.verify;
  platform::Timer& Timer(int k) { return t.node.scheduler.Timer1[static_cast<std::size_t>(25 + k)]; }
  void Wait(int ms) { t.loop.advance(std::chrono::milliseconds(ms)); }
  verify::UniqueSpotArray::Row& Cw() { return v.Unique.Rows[0]; }
  std::string BustedFile(std::string_view name) {
    return ::qz::test::Slurp(t.node.home / "data" / "busted" / std::string(name));
  }
};

TEST_F(ParkedSpotTest, ASixthParkReplacesSlotZeroAndOnlyFiveSecondLooksFollow) {
  for (int i = 0; i < 6; ++i) v.ParkSpot("record " + std::to_string(i), "K" + std::to_string(i) + "AB", 140250);
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(Timer(k).Enabled()) << k;
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedRecord, "record 5");
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedDx, "K5AB");
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedFreq, "140250");
  EXPECT_EQ(v.ParkedSpotSlots[4].ParkedRecord, "record 4");
  Wait(4999);
  EXPECT_EQ(v.ParkedSpotSlots[1].ParkedRecord, "record 1");
  Wait(1);
  for (int k = 0; k < 5; ++k) {
    EXPECT_FALSE(Timer(k).Enabled()) << k;
    EXPECT_EQ(v.ParkedSpotSlots[static_cast<std::size_t>(k)].ParkedRecord, "") << k;
    // An expired slot keeps its call and frequency.
    EXPECT_FALSE(v.ParkedSpotSlots[static_cast<std::size_t>(k)].ParkedDx.empty()) << k;
  }
}

TEST_F(ParkedSpotTest, ASpotTakesTheFirstFreeSlotAndWaitsItsFullInterval) {
  v.ParkSpot("a", "K1AB", 140250);
  v.ParkSpot("b", "K2AB", 140250);
  Wait(3000);
  v.ParkSpot("c", "K3AB", 140250);
  Wait(2000);  // slots 0 and 1 ran out
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedRecord, "");
  EXPECT_EQ(v.ParkedSpotSlots[2].ParkedRecord, "c");
  v.ParkSpot("d", "K4AB", 140250);  // the first free slot again
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedRecord, "d");
  Wait(3000);
  EXPECT_EQ(v.ParkedSpotSlots[2].ParkedRecord, "");
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedRecord, "d");
}

TEST_F(ParkedSpotTest, AReportCancelsWithinThreeUnitsOfTheSameCall) {
  struct Case {
    std::string_view dx;
    std::int64_t freq;
    int cancelled;
  };
  for (const Case& c : {Case{"K1ABC", 140253, 1}, Case{"K1ABC", 140247, 1}, Case{"K1ABC", 140254, 0},
                        Case{"K1ABC", 140246, 0}, Case{"k1abc", 140250, 0}, Case{"K1AB", 140250, 0}}) {
    v.ParkSpot("r", "K1ABC", 140250);
    EXPECT_EQ(v.CancelParkedSpots(c.dx, c.freq, false), c.cancelled) << c.dx << " " << c.freq;
    EXPECT_EQ(Timer(0).Enabled(), c.cancelled == 0) << c.dx << " " << c.freq;
    Timer(0).Enabled(false);
  }
}

TEST_F(ParkedSpotTest, CancellingWithRaisingStopsOneSlotAndItsNextWaitIsTenSeconds) {
  v.ParkSpot("a", "K1ABC", 140250);
  v.ParkSpot("b", "K1ABC", 140251);
  int first = -1;
  EXPECT_EQ(v.CancelParkedSpots("K1ABC", 140250, true, &first), 1);
  EXPECT_EQ(first, 0);
  EXPECT_TRUE(Timer(1).Enabled());
  EXPECT_EQ(v.CancelParkedSpots("K1ABC", 140250, false), 1);  // without raising: every match
  EXPECT_EQ(Timer(0).Interval(), 10000);
  EXPECT_EQ(Timer(1).Interval(), 5000);

  v.ParkSpot("c", "W1AW", 70100);  // slot 0 again
  Wait(9999);
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedRecord, "c");
  Wait(1);
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedRecord, "");
}

TEST_F(ParkedSpotTest, AnUnconfirmedSpotGoesOutOnceAsNotVerifiedWhenItsWaitRunsOut) {
  Rbn(FeedLine("DL1ABC-#", "14025.0", "K1ABC", kCq));
  EXPECT_EQ(Available(), "");
  const std::string& record = v.ParkedSpotSlots[0].ParkedRecord;
  const std::string pc11 = "PC11^14025^K1ABC^14-Dec-2026^0440Z^CW 24 dB 22 WPM CQ^DL1ABC-#^DK0RBN^H1^~^";
  ASSERT_TRUE(record.starts_with(pc11)) << record;
  EXPECT_TRUE(record.substr(pc11.size()).starts_with("QZ11^14025^K1ABC^")) << record;
  EXPECT_TRUE(record.ends_with("\r\n"));
  EXPECT_TRUE(Timer(0).Enabled());

  Wait(5000);
  // The sentence handed to the spot intake: the spotter without its "-#", one hop left
  // (which the intake marks as the last, "H0", in place).
  EXPECT_EQ(t.node.nodes.RxSplit, (core::StringArray{"PC11", "14025", "K1ABC", "14-Dec-2026", "0440Z",
                                                      "CW 24 dB 22 WPM CQ", "DL1ABC", "DK0RBN", "H0", "~"}));
  EXPECT_EQ(v.FeedSpotRecord[6], "DL1ABC-#");
  EXPECT_EQ(v.FeedSpotRecord[8], "H1");
  const std::string got = Available();
  const std::map<int, std::string> users = UserText(got);
  ASSERT_EQ(users.count(3), 1u) << got;
  EXPECT_NE(users.at(3).find("DX de DL1ABC:    14025.0  K1ABC        CW 24 dB 22 WPM CQ"), std::string::npos)
      << users.at(3);
  EXPECT_EQ(users.count(5), 0u);  // VE3XYZ takes no skimmer spots
  EXPECT_EQ(got.find("PC11"), std::string::npos);  // no node link gets it
  EXPECT_FALSE(v.SkimmerProcessorSpot);
  EXPECT_EQ(t.node.feeds.SkimmerSpotCount, 1);
  EXPECT_EQ(Cw().count[static_cast<std::size_t>(Cw().current)], "1");
  const std::string line = " 14-Dec 0440Z K1ABC          14025 Not Verified  1 DL1ABC-#";
  EXPECT_EQ(v.NotVerifiedRing.Listing("H"), "\r\nH\r\n\r\n" + line + "\r\n");
  EXPECT_EQ(BustedFile("NotVerified-14-Dec-2026.txt"), line + "\r\n");

  // A later confirmation counts; it does not send the spot a second time.
  Minutes(1);
  Rbn(FeedLine("G0LUJ-#", "14025.1", "K1ABC", kCq, "0441Z"));
  const std::string after = Available();
  EXPECT_EQ(Occurrences(after, "DX de G0LUJ-#"), 2u) << after;  // G4ABC and W1AW
  EXPECT_EQ(after.find("DL1ABC"), std::string::npos) << after;
  Wait(10000);
  EXPECT_EQ(Available().find("DL1ABC"), std::string::npos);
}

TEST_F(ParkedSpotTest, AConfirmationWithinTheWaitCancelsTheSecondLook) {
  Rbn(FeedLine("DL1ABC-#", "14025.0", "K1ABC", kCq));
  Rbn(FeedLine("G0LUJ-#", "14025.3", "K1ABC", kCq));
  const std::string got = Available();
  EXPECT_EQ(Occurrences(got, "DX de G0LUJ-#"), 2u) << got;
  EXPECT_EQ(got.find("DL1ABC"), std::string::npos) << got;  // the parked spot is not released
  EXPECT_FALSE(Timer(0).Enabled());
  EXPECT_EQ(v.ParkedSpotSlots[0].ParkedDx, "");
  EXPECT_EQ(Cw().count[static_cast<std::size_t>(Cw().current)], " 3");
  Wait(5000);
  EXPECT_EQ(Available().find("DX de"), std::string::npos);
}

TEST_F(ParkedSpotTest, ACallOnTheBadDxListIsReportedAsBustedAtTheSecondLook) {
  Rbn(FeedLine("DL1ABC-#", "14025.0", "K1ABC", kCq));
  t.node.settings.DxNok.Append("K1ABC");
  Wait(5000);
  EXPECT_EQ(UserText(Available()).size(), 0u);
  const std::string line = " 14-Dec 0440Z K1ABC        14025.0 *Sysop Add*     DL1ABC-# CW" + std::string(7, ' ');
  ASSERT_EQ(line.size(), 69u);
  EXPECT_EQ(v.BustedRing.Listing("H"), "\r\nH\r\n\r\n" + line + "\r\n");
  EXPECT_EQ(BustedFile("Busted-14-Dec-2026.txt"), line.substr(0, 63) + "\r\n");
}

TEST_F(ParkedSpotTest, AHeldSpotReleasedByTheSecondLookGoesOutAtOnce) {
  // G0LUJ's report is held; DL1ABC's report of the same call in the same window would
  // confirm it, but DL1ABC's spot is parked before the ring shows G0LUJ's entry to it.
  v.ParkSpot(
      "PC11^14025.0^K1ABC^14-Dec-2026^0440Z^CW 24 dB 22 WPM CQ^DL1ABC-#^DK0RBN^H1^~^", "K1ABC", 140250);
  Rbn(FeedLine("G0LUJ-#", "14025.1", "K1ABC", kCq));
  EXPECT_EQ(Available(), "");
  Wait(5000);
  const std::string got = Available();
  EXPECT_NE(got.find("DX de DL1ABC:"), std::string::npos) << got;
  EXPECT_NE(got.find("DX de G0LUJ-#:"), std::string::npos) << got;
  EXPECT_TRUE(v.HeldFirstSpots.empty());
}

// The second look that finds another skimmer's entry of the call within the same minute
// takes it over with the parked spot's own stamp: the skimmer's repeat of its report, read
// a minute later, is known as a repeat at once, neither parked nor reported as not verified.
TEST_F(ParkedSpotTest, AnEntryTakenOverAtTheSecondLookCarriesTheParkedSpotsStamp) {
  v.ParkSpot(
      "PC11^14025.0^K1ABC^14-Dec-2026^0439Z^CW 24 dB 22 WPM CQ^DL1ABC-#^DK0RBN^H1^~^", "K1ABC", 140250);
  Rbn(FeedLine("G0LUJ-#", "14025.1", "K1ABC", kCq, "0440Z"));
  Wait(5000);
  ASSERT_NE(Available().find("DX de DL1ABC:"), std::string::npos);
  Minutes(1);
  Rbn(FeedLine("DL1ABC-#", "14025.0", "K1ABC", kCq, "0439Z"));
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(Timer(k).Enabled()) << k;
  Wait(5000);
  EXPECT_EQ(Available().find("DL1ABC"), std::string::npos);
  EXPECT_EQ(v.NotVerifiedRing.Listing("H"), "\r\nH\r\n\r\n");
}

TEST_F(ParkedSpotTest, AnotherSkimmersExpiredHeldSpotIsReportedAsUniqueAtTheSecondLook) {
  Rbn(FeedLine("G0LUJ-#", "7018.3", "RW1M", kCq));  // held, never confirmed
  Minutes(13);
  // A spot parked without an entry of its own is new at its second look: it goes out once,
  // as not verified, and is not parked again.
  v.ParkSpot("PC11^14025.0^K1ABC^14-Dec-2026^0453Z^CW 24 dB 22 WPM CQ^DL1ABC-#^DK0RBN^H1^~^", "K1ABC", 140250);
  Wait(5000);
  EXPECT_EQ(v.UniqueCount, 1);
  EXPECT_EQ(v.UniqueRing.Listing("H"), "\r\nH\r\n\r\n * No Data * \r\n");
  const std::string unique = BustedFile("Unique-14-Dec-2026.txt");
  EXPECT_TRUE(unique.starts_with("\r\n        These are calls/frequencies")) << unique;
  EXPECT_TRUE(unique.ends_with("  Date  Time  Call          Freq   Error       Pts Node\r\n\r\n * No Data *  \r\n"))
      << unique;
  EXPECT_NE(Available().find("DX de DL1ABC:"), std::string::npos);
  EXPECT_NE(v.NotVerifiedRing.Listing("").find(" 14-Dec 0453Z K1ABC"), std::string::npos);
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(Timer(k).Enabled()) << k;
}

TEST_F(ParkedSpotTest, ARecordOfTooFewFieldsIsFiledAsBadFormatWithoutARestart) {
  v.ParkSpot("PC11^14025.0^K1ABC", "K1ABC", 140250);
  Wait(5000);
  EXPECT_EQ(BustedFile("BadFormat-14-Dec-2026.txt"), "PC11^14025.0^K1ABC\r\n");
  EXPECT_EQ(t.node.app.RestartRequests, 0);
  EXPECT_EQ(Available(), "");
}

}  // namespace
}  // namespace qz::feeds::test
