// OutputSpotToAll for every kind of item: which link gets which node line, which users get
// feed spots (own calls, skimmer dupes, reporter spots), announcements and bulletins; and
// the distribution statistics with their rings.
#include "spots/intake_test_support.h"

namespace qz::spots::test {
namespace {

constexpr std::uint32_t kSkimmerSpots = 0x80000;
constexpr std::uint32_t kSkimmerDupes = 0x200000;
constexpr std::uint32_t kNoOwn = 0x10000000;
constexpr std::uint32_t kNoPskReporter = 0x20000000;

struct FanOutTest : IntakeTest {
  FanOutTest() {
    for (int u = 3; u <= 5; ++u) Row(u).UserFlags |= kSkimmerSpots;
  }
  Spots& s = t.node.spots;

  // A CW skimmer spot of K1ABC as the feed intake hands it on, with its key.
  void FeedSpot(std::int64_t key, std::string_view dx = "K1ABC", std::int32_t flags = 8 | 16) {
    geo::Lookup& lookup = t.node.geo.lookup;
    lookup.LookupSlot = 3;
    lookup.Slot().DxCall = std::string(dx);
    s.FeedSpotFlag = true;
    s.SpotFlags = flags;
    s.SkMode = 0;
    s.FeedSpotKey = key;
    s.FeedSpotEntry = 0;
    s.SpotTimeText = "0440Z";
    BuildDxDeLines("SK1MM-#", "14025.0", "14025.00", dx, "CW 12 dB", s.DxDeLine1, s.DxDeLine2);
    s.QZ11Line = "QZ11^14025.0^" + std::string(dx) + "^feed^\r\n";
    link.ItemKind = 2;
    link.CurrentStream = 0;
    s.OutputSpotToAll("");
  }
  std::string FeedLine(int width = 75) {
    return "DX de SK1MM-#:   14025.0  K1ABC        CW 12 dB" + std::string(static_cast<std::size_t>(width) - 52, ' ') +
           "0440Z\r\n";
  }
  std::string FeedLine80() {
    return "DX de SK1MM-#:  14025.00  K1ABC        CW 12 dB" + std::string(28, ' ') + "0440Z\r\n";
  }
  void Seconds(int n) {
    t.clock.Advance(std::chrono::seconds(n));
    t.node.utc.CheckTodaysDate();
  }
};

TEST_F(FanOutTest, AFeedSpotGoesToUsersOnlyAndLeavesStreamZeroCurrent) {
  Row(3).UserFlags |= kSkimmerSpots;
  link.CurrentStream = 4;
  FeedSpot(1);
  const std::string got = Available();
  EXPECT_EQ(got.find("PC11"), std::string::npos);
  EXPECT_NE(got.find(Out({"0", "3", FeedLine(), "13"})), std::string::npos) << got;
  EXPECT_EQ(link.CurrentStream, 0);
  EXPECT_EQ(s.stats.FeedSpotsSent, 1);
  EXPECT_EQ(s.stats.SkimmerUserCount, 3);
}

// What the user streams (3 and up) received; the node links on 1 and 2 are left out.
std::map<int, std::string> UserText(std::string_view bytes) {
  std::map<int, std::string> text = link::test::TextPerStream(bytes);
  std::erase_if(text, [](const auto& entry) { return entry.first < 3; });
  return text;
}

TEST_F(FanOutTest, ARepeatedSkimmerSpotWaitsForItsWindow) {
  t.node.settings.SkimmerDupesNotAllowed = false;
  UserRow(5, "VE3XYZ", 75, 0, kNewUserFlags | kSkimmerSpots, 15);
  Row(4).UserFlags |= kSkimmerDupes;  // W1AW takes every report
  FeedSpot(7);
  Available();
  FeedSpot(8);
  Available();
  Seconds(100);
  FeedSpot(7);  // the same spot again: only W1AW, who takes dupes, sees it
  std::string got = Available();
  EXPECT_EQ(UserText(got), (std::map<int, std::string>{{4, FeedLine80()}})) << got;
  Seconds(83);  // 183 seconds after the first report; the node links are pinged meanwhile
  FeedSpot(7);
  got = Available();
  // G4ABC and VE3XYZ see the same line: one broadcast pair carries it to both.
  EXPECT_EQ(UserText(got),
            (std::map<int, std::string>{{3, FeedLine()}, {4, FeedLine80()}, {5, FeedLine()}}))
      << got;
  EXPECT_NE(got.find(Out({"-2", "1", "3\x05" "13\x05" "5\x05" "15\x05", "1"})), std::string::npos) << got;
  // "Skimmer Dupes Not Allowed" overrides the user's wish: W1AW gets it once more (his
  // ring starts now), and then no more.
  t.node.settings.SkimmerDupesNotAllowed = true;
  FeedSpot(7);
  EXPECT_TRUE(Gets(Out({"0", "4", FeedLine80(), "14"})));
  FeedSpot(7);
  EXPECT_EQ(Available(), "");
}

TEST_F(FanOutTest, TheSpottedUserGetsHisOwnSkimmerSpot) {
  UserRow(3, "K1ABC", 75, 0, kNewUserFlags, 13);  // the DX himself, no skimmer option
  Row(4).UserFlags = kNewUserFlags | kNoOwn;                  // NOOWN without SKIMMERSPOTS: none
  Row(5).UserFlags = kNewUserFlags | kNoOwn | kSkimmerSpots;  // through the filters like anyone
  FeedSpot(3);
  const std::string got = Available();
  EXPECT_NE(got.find(Out({"0", "3", FeedLine(), "13"})), std::string::npos) << got;
  EXPECT_EQ(got.find("\x03" "4\x03"), std::string::npos) << got;
  EXPECT_NE(got.find(Out({"0", "5", s.QZ11Line, "15"})), std::string::npos) << got;
}

TEST_F(FanOutTest, ReporterSpotsOnlyForTheirOwnCallWhenSoSet) {
  UserRow(3, "K1ABC", 75, -1, kNewUserFlags, 13);
  Row(5).UserFlags |= kNoPskReporter;
  s.ReporterOwnOnly = true;
  t.node.filters.bandPlan.Ft8FeedSpot = true;
  FeedSpot(3);
  const std::string got = Available();
  // The own-spot QZ11 line: up to the last "^" before the final five characters, the
  // position text, "^" and CRLF.
  EXPECT_NE(got.find(Out({"0", "3", "QZ11^14025.0^K1ABC^" + s.SpotPositionText() + "^\r\n", "13"})),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find("\x03" "4\x03"), std::string::npos);
  EXPECT_EQ(got.find("\x03" "5\x03"), std::string::npos);
  t.node.filters.bandPlan.Ft8FeedSpot = false;
}

TEST_F(FanOutTest, EachLinkStateGetsItsNodeLine) {
  Streams(9);
  const std::pair<int, int> states[] = {{3, 35}, {4, 117}, {5, 118}, {6, 119}, {7, 29}};
  for (const auto& [stream, state] : states) NodeLink(stream, "QZ" + std::to_string(stream) + "X", state, 20 + stream);
  NodeLink(8, "QZ8X", 27, 28);
  Row(8).FeedMark = 2;  // a feed connection never takes node lines
  core::SplitToArray("PC61^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^192.0.2.5^H5^~", t.node.nodes.RxSplit,
                     "^");
  link.CurrentStream = 2;  // arrives from QZ3NODE (state 28)
  s.ProcessPC11("PC61^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^192.0.2.5^H5^~", true, false);
  const std::string addr = "PC61^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^192.0.2.5^H4^~\r\n";
  const std::string pc11 = "PC11^14025.0^K1ABC^14-Dec-2026^0440Z^CQ^DL1ABC^QZ2NODE^H4^~\r\n";
  // QZ2NODE on stream 1 is the origin and gets nothing.
  EXPECT_TRUE(Gets(Out({"0", "3", addr, "23"}) + Out({"0", "4", addr, "24"}) + Out({"0", "5", addr, "25"}) +
                   Out({"0", "6", addr, "26"}) + Out({"0", "7", pc11, "27"})));
}

// Announcements reach the links that read no PC93 as PC12, from a user here or from a link;
// one whose hops are spent (a local one) reaches no link.
TEST_F(FanOutTest, AnnouncementsReachTheLinksOfTheOldStyleAsPc12) {
  s.AnnNodeLine = "PC12^G4ABC^*^hello^*^QZ1NODE^0^H29^~\r\n";
  s.AnnUserLine = "To ALL de G4ABC: hello\r\n";
  link.ItemKind = 8;
  link.CurrentStream = 3;
  s.OutputSpotToAll("QZ1NODE");
  // Every user sees the same line: one broadcast pair for all of them.
  const std::string toUsers =
      Out({"-1", "1", s.AnnUserLine, "1"}) + Out({"-2", "1", "3\x05" "13\x05" "4\x05" "14\x05" "5\x05" "15\x05", "1"});
  EXPECT_TRUE(Gets(Out({"0", "1", s.AnnNodeLine, "11"}) + Out({"0", "2", s.AnnNodeLine, "12"}) + toUsers));
  s.AnnNodeLine = "PC12^G4ABC^LOCAL^hello^*^QZ1NODE^0^H0^~\r\n";
  s.OutputSpotToAll("QZ1NODE");
  EXPECT_TRUE(Gets(toUsers));
  s.AnnNodeLine = "PC12^G4ABC^*^hello^*^QZ1NODE^0^H29^~\r\n";
  EXPECT_EQ(link.CurrentStream, 3);
  EXPECT_EQ(link.ItemKind, 8);  // the kind stays for announcements

  s.Pc12FromNode = true;
  link.CurrentStream = 1;
  s.OutputSpotToAll("QZ9NODE");
  EXPECT_TRUE(Gets(Out({"0", "2", s.AnnNodeLine, "12"}) + toUsers));
}

TEST_F(FanOutTest, ANodesOnlyResendTouchesNoUserAndNoCounter) {
  FromNode(1, Pc11());
  Available();
  const auto sent = s.stats.SpotLinesSent;
  s.NodesOnlySpot = true;
  link.ItemKind = 2;
  link.CurrentStream = 1;
  EXPECT_FALSE(s.OutputSpotToAll("QZ2NODE"));
  EXPECT_TRUE(Gets(Out({"0", "2", s.Pc11Line, "12"})));
  EXPECT_EQ(s.stats.SpotLinesSent, sent);
  s.NodesOnlySpot = false;
}

TEST(FanOutStatsTest, CountsAreFormattedWithThousandsAndZeroIsBlank) {
  EXPECT_EQ(FormatCount(0), "");
  EXPECT_EQ(FormatCount(7), "7");
  EXPECT_EQ(FormatCount(1234), "1,234");
  EXPECT_EQ(FormatCount(1234567), "1,234,567");
}

TEST(KeyTimeRingTest, IsNewestFirstAndGrowsKeepingPositions) {
  KeyTimeRing ring;
  ring.Resize(3);
  for (int k = 1; k <= 4; ++k) ring.Push(k, 100 + k);
  EXPECT_EQ(ring.At(0).key, 4);
  EXPECT_EQ(ring.At(1).key, 3);
  EXPECT_EQ(ring.At(2).key, 2);  // key 1 gave way
  ring.Grow(6);
  EXPECT_EQ(ring.At(0).key, 4);
  EXPECT_EQ(ring.At(2).key, 2);
  EXPECT_EQ(ring.At(3).time, 0);  // a new slot reads as never filled
  ring.Push(5, 105);
  EXPECT_EQ(ring.At(0).key, 5);
  EXPECT_EQ(ring.At(3).key, 2);
}

TEST_F(FanOutTest, RecentFeedSpotsAreCountedOncePerKeyAndPskShowsNothing) {
  s.UniquesTicked = true;
  FeedSpot(11);
  FeedSpot(12);
  EXPECT_EQ(t.node.ui.SpotDataText[83], "1");
  FeedSpot(11);  // already counted
  EXPECT_EQ(t.node.ui.SpotDataText[83], "1");
  EXPECT_EQ(s.stats.FeedSpotCountByMode[0], 3);
  const std::string before = t.node.ui.SpotDataText[86];
  s.SkMode = 3;
  s.FeedSpotKey = 40;
  s.UpdateSpotTimingStats();
  EXPECT_EQ(s.stats.RecentSpotKeys[3].At(0).key, 40);
  EXPECT_EQ(t.node.ui.SpotDataText[86], before);
}

// The main window's own labels show the spot lines sent to users, the users who took the
// last skimmer spot and the most that ever did; statistic text 18 is yellow while a spot
// had a contest exchange cut from its comment, white otherwise.
TEST_F(FanOutTest, TheMainWindowShowsTheLinesSentAndTheSkimmerUsers) {
  t.node.app.StartingUp = false;
  ui::MainWindow& ui = t.node.ui;
  ui.frmCluster.Show();
  FeedSpot(31);
  ASSERT_EQ(s.stats.SkimmerUserCount, 3);
  EXPECT_EQ(ui.lblStat[1].Caption, FormatCount(s.stats.SpotLinesSent));
  EXPECT_EQ(ui.lblStat[7].Caption, "3");
  EXPECT_EQ(ui.lblStat[8].Caption, "3");
  ui.PaintMainForm();
  EXPECT_EQ(ui.frmCluster("lblStat", 1).Caption, FormatCount(s.stats.SpotLinesSent));
  EXPECT_EQ(ui.frmCluster("lblStat", 8).Caption, "3");

  Row(5).StreamState = 0;  // gone
  const std::int64_t sent = s.stats.SpotLinesSent;
  FeedSpot(32, "K2ABC", 8 | 16 | 1);
  EXPECT_GT(s.stats.SpotLinesSent, sent);
  EXPECT_EQ(ui.lblStat[1].Caption, FormatCount(s.stats.SpotLinesSent));
  EXPECT_EQ(ui.lblStat[7].Caption, "2");
  EXPECT_EQ(ui.lblStat[8].Caption, "3") << "the highest stays";
  EXPECT_EQ(ui.SpotDataColour[18], ui::ColorYellow);
  ui.RefreshSpotStatLabels();
  EXPECT_EQ(ui.lblSpotData[18].BackColor, ui::ColorYellow);
  FeedSpot(33, "K3ABC");
  EXPECT_EQ(ui.SpotDataColour[18], ui::ColorWhite);
}

}  // namespace
}  // namespace qz::spots::test
