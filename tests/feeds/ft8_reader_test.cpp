// The FT8/PSK-reporter feed reader: reporter lines, cut across reads, through the mode
// boxes, the windows and the feed chain to the users; bad lines lose only themselves.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "feed_test_support.h"
#include "link/user_flags.h"
#include "support/ft8_server.h"

namespace qz::feeds::test {
namespace {

using ::qz::test::ReporterLine;

struct Ft8ReaderTest : FeedTest {
  void SetUp() override {
    FeedTest::SetUp();
    Row(3).UserFlags |= link::kFlagFt8 | link::kFlagFt4;
    Feeds& feeds = t.node.feeds;
    feeds.Ft8.Ft8SpotsSeen = true;  // logged in: the log-in is the connection test's
    Tick({kBoxFt8, kBoxFt4, kBoxRtty, kBoxPsk, kBoxMsk});
  }
  void Tick(std::initializer_list<int> boxes) {
    Feeds& feeds = t.node.feeds;
    feeds.Ft8.ChkPsk.fill(0);
    for (int b : boxes) feeds.Ft8.ChkPsk[static_cast<std::size_t>(b)] = 1;
    feeds.ChkPsk_Click(0);
  }
  void Arrives(std::string_view bytes) { t.node.feeds.WinsockFt8_DataArrival(std::string(bytes)); }
  // What user G4ABC (stream 3) has received since the last look.
  std::string ToUser() { return link::test::TextPerStream(Available())[3]; }
  long HandedOn() const { return t.node.feeds.Ft8.LinesHandedOn; }
};

TEST_F(Ft8ReaderTest, EachModeWordIsTakenByItsBoxInItsWindowAndTemplate) {
  struct ModeCase {
    std::string name;
    std::string line;
    std::string userLine;  // what the user's spot line holds from column 7 to 72; empty: none
  };
  // The DX calls differ so that no case repeats another.
  const std::vector<ModeCase> cases = {
      {"FT8 at its dial", ReporterLine("DL1ABC", "14075236", "JA1AAA"),
       "DL1ABC-#:  14074.0  JA1AAA       FT8  -12 dB 1236 Hz"},
      {"FT4 window start", ReporterLine("DL1ABC", "14085000", "JA1AAB", "FT4   "),
       "DL1ABC-#:  14084.0  JA1AAB       FT4  -12 dB 1000 Hz"},
      {"MSK144", ReporterLine("DL1ABC", "50261000", "JA1AAC", "MSK144"),
       "DL1ABC-#:  50260.0  JA1AAC       MSK144  -12 dB"},
      {"JS8 always dropped", ReporterLine("DL1ABC", "14079000", "JA1AAD", "JS8   "), ""},
      {"CW always dropped", ReporterLine("DL1ABC", "14025000", "JA1AAE", "CW    "), ""},
      {"PSK63 not taken", ReporterLine("DL1ABC", "14070500", "JA1AAF", "PSK63 "), ""},
      {"FT8 on a dial", ReporterLine("DL1ABC", "14074000", "JA1AAG"), ""},
      {"FT8 above every window", ReporterLine("DL1ABC", "14079000", "JA1AAH"), ""},
      {"no DX locator", ReporterLine("DL1ABC", "14075236", "JA1AAI", "FT8", "-12", "0440Z", "JO31", "    "), ""},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.line.size(), 75u);
    Arrives(c.line + "\r\n");
    const std::string got = ToUser();
    if (c.userLine.empty()) {
      EXPECT_EQ(got, "");
    } else {
      ASSERT_GE(got.size(), 60u) << got;
      EXPECT_EQ(got.substr(6, c.userLine.size()), c.userLine) << got;
    }
  }
}

// Every mode that carries a DX locator drops a line without one and says so on the monitor.
TEST_F(Ft8ReaderTest, ALineWithoutADxLocatorIsDroppedWithItsDiagnosticLineInEveryMode) {
  t.node.settings.MonitorMode = 6;
  t.node.app.DeveloperMode = true;
  t.node.startup.DiagnosticLines = 1;
  t.node.ui.MonitorVisible = true;
  t.node.ui.MonitorSkimmerTraffic = true;
  struct ModeCase {
    const char* mode;
    const char* hz;
  };
  const std::vector<ModeCase> cases = {
      {"FT8   ", "14075236"}, {"FT4   ", "14085000"}, {"RTTY  ", "14083512"}, {"MSK144", "50261000"}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    t.node.ui.Rtb[0].SetText("\r\n");
    const std::string line = ReporterLine("DL1ABC", c.hz, "JA1AAA", c.mode, "-12", "0440Z", "JO31", "    ");
    Arrives(line + "\r\n");
    EXPECT_EQ(HandedOn(), 0);
    const std::string& pane = t.node.ui.Rtb[0].Text();
    EXPECT_NE(pane.find("\r\n        Rptr ->    " + line + " Dropped,  No DX Grid"), std::string::npos) << pane;
  }
  EXPECT_EQ(ToUser(), "");
}

TEST_F(Ft8ReaderTest, AModeWhoseBoxIsUntickedIsDropped) {
  Tick({kBoxFt4, kBoxCw});
  Arrives(ReporterLine("DL1ABC", "14075236", "JA1AAA") + "\r\n");
  Arrives(ReporterLine("DL1ABC", "14025000", "JA1AAB", "CW    ") + "\r\n");
  EXPECT_EQ(ToUser(), "");
  EXPECT_EQ(HandedOn(), 0);
}

// Reporter RTTY spots carry the RTTY bit, so the user's mode filter lets them through; they
// wait for a second spotter like every RTTY spot, and the confirmation sends both at once.
TEST_F(Ft8ReaderTest, RttySpotsGoOutAndAHeldOneIsReleasedAtOnce) {
  // Both reports of the signal, not one.
  t.node.settings.SkimmerDupesNotAllowed = false;
  Row(3).UserFlags |= kSkimmerDupes;
  Arrives(ReporterLine("DL1ABC", "14083512", "JA1XYZ", "RTTY  ", " 12") + "\r\n");
  EXPECT_EQ(ToUser(), "");
  Arrives(ReporterLine("G4XYZ", "14083518", "JA1XYZ", "RTTY  ", " 15") + "\r\n");
  const std::string got = ToUser();
  EXPECT_NE(got.find("DL1ABC-#: 14083.51  JA1XYZ       RTTY +12 dB CQ"), std::string::npos) << got;
  EXPECT_NE(got.find("G4XYZ-#:   14083.5  JA1XYZ       RTTY +15 dB CQ"), std::string::npos) << got;
  EXPECT_TRUE(t.node.verify.HeldFirstSpots.empty());
}

TEST_F(Ft8ReaderTest, APsk31SpotHasItsOwnCommentAndFrequency) {
  Arrives(ReporterLine("DL1ABC", "14075236", "JA1AAA") + "\r\n" +
          ReporterLine("DL1ABC", "14070350", "JA1XYZ", "PSK31 ", " 10") + "\r\n");
  const std::string got = ToUser();
  ASSERT_NE(got.find("FT8  -12 dB 1236 Hz"), std::string::npos) << got;
  EXPECT_NE(got.find("DL1ABC-#:  14070.3  JA1XYZ       PSK31 10 dB CQ"), std::string::npos) << got;
}

// The stream of a busy minute, cut at awkward places: inside "DX de", inside the call,
// between CR and LF, right after the CR; bad lines among the good ones.
TEST_F(Ft8ReaderTest, LinesCutAcrossReadsAreJoinedOnceAndBadLinesLoseOnlyThemselves) {
  std::vector<std::string> lines;
  const char* calls[] = {"JA1AAA", "JA1AAB", "JA1AAC", "JA1AAD", "JA1AAE", "JA1AAF", "JA1AAG", "JA1AAH"};
  for (int i = 0; i < 8; ++i) lines.push_back(ReporterLine("DL1ABC", std::to_string(14075000 + i * 100), calls[i]));
  std::string noNumber = ReporterLine("DL1ABC", "140X5236", "JA1BAD");
  // An MSK144 line whose DX call runs on to the end of the line.
  std::string noBlank = ReporterLine("DL1ABC", "50261000", "JA1ZZZZZZZZZZ", "MSK144");
  noBlank.replace(51, 19, std::string(19, 'X'));
  std::string text;
  for (int i = 0; i < 8; ++i) {
    text += lines[static_cast<std::size_t>(i)] + "\r\n";
    if (i == 2) text += noNumber + "\r\n";
    if (i == 5) text += noBlank + "\r\n";
  }
  const std::size_t cuts[] = {3, 76, 77, 95, 190, 231, 233, 300, 380, 460, 539, 541, text.size()};
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    Arrives(text.substr(from, cut - from));
    from = cut;
  }
  const std::string got = ToUser();
  for (const char* call : calls) {
    const std::size_t first = got.find(call);
    EXPECT_NE(first, std::string::npos) << call;
    EXPECT_EQ(got.find(call, first + 1), std::string::npos) << call << " twice";
  }
  EXPECT_EQ(HandedOn(), 8);
  EXPECT_EQ(t.node.feeds.Ft8.BadLines, 2);
  EXPECT_EQ(t.node.feeds.Ft8.Ft8PartialLine, "");
}

TEST_F(Ft8ReaderTest, APieceWithoutLineEndWaitsWholeAndDoesNotCountAsTraffic) {
  Feeds& feeds = t.node.feeds;
  feeds.Ft8.Ft8IdleMinutes = 2;
  const std::string line = ReporterLine("DL1ABC", "14075236", "JA1AAA");
  Arrives(line.substr(0, 40));
  EXPECT_EQ(feeds.Ft8.Ft8PartialLine, line.substr(0, 40));
  EXPECT_EQ(feeds.Ft8.Ft8IdleMinutes, 2);
  Arrives(line.substr(40, 20));
  EXPECT_EQ(feeds.Ft8.Ft8PartialLine, line.substr(0, 60));
  Arrives(line.substr(60) + "\r\n");
  EXPECT_EQ(feeds.Ft8.Ft8IdleMinutes, 0);
  EXPECT_EQ(HandedOn(), 1);
  // A line that lost its LF to the previous read, and one with a blank too many.
  std::string wide = ReporterLine("DL1ABC", "14075300", "JA1AAC");
  wide.insert(wide.find("   "), " ");
  Arrives(ReporterLine("DL1ABC", "14075236", "JA1AAB") + "\r");
  Arrives("\n" + wide + "\r\n");
  EXPECT_EQ(HandedOn(), 3);
}

TEST_F(Ft8ReaderTest, TextWithoutLineEndIsKeptOnlyAFewLinesLongAndLoggedOnce) {
  Feeds& feeds = t.node.feeds;
  const std::string flood(64 * 1024, 'X');
  for (int i = 0; i < 50; ++i) Arrives(flood);
  EXPECT_LE(feeds.Ft8.Ft8PartialLine.size(), 4u * 77u);
  Arrives("\r\n" + flood);  // after a line end, a flood is a new one
  EXPECT_LE(feeds.Ft8.Ft8PartialLine.size(), 4u * 77u);
  const std::string log = ErrorLog();
  const std::string mark = "text without line end dropped";
  const std::size_t first = log.find(mark);
  ASSERT_NE(first, std::string::npos) << log;
  const std::size_t second = log.find(mark, first + 1);
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_EQ(log.find(mark, second + 1), std::string::npos) << log;
  // The reader goes on with the lines that follow.
  Arrives("\r\n" + ReporterLine("DL1ABC", "14075236", "JA1AAA") + "\r\n");
  EXPECT_EQ(HandedOn(), 1);
  EXPECT_EQ(feeds.Ft8.Ft8PartialLine, "");
}

TEST_F(Ft8ReaderTest, StaleLinesAreCountedAndShown) {
  Feeds& feeds = t.node.feeds;
  struct ClockCase {
    std::string time;
    bool stale;  // counted
  };
  // The clock stands at 04:40.
  const std::vector<ClockCase> cases = {
      {"0433Z", false}, {"0432Z", true}, {"0441Z", false}, {"0442Z", false}, {"0200Z", true},
  };
  long counted = 0;
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.time);
    Arrives(ReporterLine("DL1ABC", "14075236", "JA1AAA", "FT8", "-12", c.time) + "\r\n");
    if (c.stale) ++counted;
    EXPECT_EQ(feeds.Ft8.Ft8StaleCount, counted);
    EXPECT_EQ(feeds.Ft8.Ft8TimeLabelShown, c.stale);
  }
  // Only the line of the next minute is near enough the clock for the parser.
  EXPECT_EQ(HandedOn(), 1);
  EXPECT_EQ(feeds.Ft8.Ft8StaleText, "2");
}

// A line is good from one minute ahead of the clock to seven minutes behind it, and the
// minutes of the day wrap at midnight both ways: a line of 0000 read at 23:59 (the
// reporter's clock a little ahead) is as good as one of 1201 read at 12:00. Only a line
// too old is counted as stale.
TEST_F(Ft8ReaderTest, TheClockCheckAcrossTheDayAndMidnight) {
  Feeds& feeds = t.node.feeds;
  struct ClockCase {
    int minutesOn;  // the clock moves on this far first
    std::string time;
    bool bad;
    bool counted;
  };
  // From 04:40: to 12:00, to 23:59, then to 00:05 the next day.
  const std::vector<ClockCase> cases = {
      {440, "1201Z", false, false}, {0, "1202Z", true, false}, {0, "1153Z", false, false},
      {0, "1152Z", true, true},     {719, "0000Z", false, false}, {0, "0001Z", true, false},
      {0, "2352Z", false, false},   {0, "2351Z", true, true},   {6, "2358Z", false, false},
      {0, "2357Z", true, true},     {0, "0006Z", false, false}, {0, "0007Z", true, false},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.time);
    if (c.minutesOn != 0) Minutes(c.minutesOn);
    const long before = feeds.Ft8.Ft8StaleCount;
    Arrives(ReporterLine("DL1ABC", "14075236", "JA1AAA", "FT8", "-12", c.time) + "\r\n");
    EXPECT_EQ(feeds.Ft8.Ft8TimeBad, c.bad);
    EXPECT_EQ(feeds.Ft8.Ft8StaleCount - before, c.counted ? 1 : 0);
  }
}

TEST_F(Ft8ReaderTest, OwnSpotsOnlyTakesSpotsOfLoggedInUsers) {
  Tick({kBoxFt8, kBoxOwnOnly});
  LoggedIn(3, "G4ABC", 13);
  Arrives(ReporterLine("DL1ABC", "14075236", "JA1AAA") + "\r\n");
  EXPECT_EQ(HandedOn(), 0);
  Arrives(ReporterLine("DL1ABC", "14075236", "G4ABC", "FT8", "-12", "0440Z", "JO31", "IO91") + "\r\n");
  EXPECT_EQ(HandedOn(), 1);
  const auto per = link::test::TextPerStream(Available());
  EXPECT_NE(per.count(3), 0u);
  EXPECT_EQ(per.count(4), 0u);
}

TEST_F(Ft8ReaderTest, TheSpottersSuffixIsCutAndAMisplacedDashDropsTheLine) {
  std::string suffixed = ReporterLine("DL1ABC-#", "14075236", "JA1AAA");
  Arrives(suffixed + "\r\n");
  EXPECT_NE(ToUser().find("DL1ABC-#:  14074.0  JA1AAA"), std::string::npos);
  Arrives(ReporterLine("D-1ABC", "14075236", "JA1AAB") + "\r\n");
  EXPECT_EQ(HandedOn(), 1);
}

// A reporter station that the country file cannot place is looked at once more as "PA/"
// and its call, and its spots go out. A text that cannot be a call at all ("Q" first) is
// still refused by the parser's test of the call's form.
TEST_F(Ft8ReaderTest, AnUnplacedReporterIsPlacedAsPaAndItsCall) {
  Arrives(ReporterLine("1B1ABC", "14075236", "JA1AAA") + "\r\n");
  Arrives(ReporterLine("1B2ABC", "14075236", "JA1AAB") + "\r\n");
  const std::string got = ToUser();
  EXPECT_NE(got.find("1B1ABC-#:  14074.0  JA1AAA"), std::string::npos) << got;
  EXPECT_NE(got.find("1B2ABC-#:  14074.0  JA1AAB"), std::string::npos) << got;
  EXPECT_EQ(t.node.geo.lookup.Slots[kReporterSlot].OriginPrefix, "PA");
  Arrives(ReporterLine("Q1ABC", "14075236", "JA1AAC") + "\r\n");
  EXPECT_EQ(ToUser(), "");
  EXPECT_EQ(HandedOn(), 2);
}

// An FT8 spot whose DX locator lies outside the DX call's country is stopped and told in the
// error log: the locator with the zone and country it contradicts, then the spot, whose calls
// the log names by their size only.
TEST_F(Ft8ReaderTest, AnFt8SpotWithADxLocatorOutsideItsCountryIsLogged) {
  Arrives(ReporterLine("DL1ABC", "14075236", "JA1AAA", "FT8", "-12", "0440Z", "JO31", "IO91") + "\r\n");
  EXPECT_EQ(ToUser(), "");
  const std::string log = ::qz::test::Slurp(t.node.core.errors.ErrorLogPath(t.clock.Now()));
  const std::size_t grid = log.find("WinsockFT8-DataArrival   Bad DX Grid =IO91 CQ=  25 CTY=JA  ");
  const std::size_t spot =
      log.find("WinsockFT8-DataArrival   FT8 spot on 14074 kHz dropped, DX call of 6 bytes, spotter of 6 bytes  ");
  EXPECT_NE(grid, std::string::npos) << log;
  EXPECT_NE(spot, std::string::npos) << log;
  EXPECT_LT(grid, spot);
  EXPECT_EQ(log.find("JA1AAA"), std::string::npos);
  // A spot whose locator fits its country leaves no line.
  Arrives(ReporterLine("DL1ABC", "14075236", "JA1AAB") + "\r\n");
  EXPECT_NE(ToUser().find("JA1AAB"), std::string::npos);
  EXPECT_EQ(::qz::test::Slurp(t.node.core.errors.ErrorLogPath(t.clock.Now())), log);
}

// Reporters of one DX call in a row share the reporter slot's verdict on the call. A spot
// refused for its locator names its own reporter in the busted day file, and the next
// reporters' spots of the call go out; a call refused for itself (the sysop's bad DX list)
// stays refused, and each of its repeats is filed under its own reporter and told on the
// monitor with the reason.
TEST_F(Ft8ReaderTest, ALocatorRefusalNamesOnlyItsReporterAndTheCallsNextSpotsGoOut) {
  t.node.settings.SkimmerDupesNotAllowed = false;
  Row(3).UserFlags |= kSkimmerDupes;
  t.node.settings.DxNok.Append("K9BAD");
  t.node.settings.MonitorMode = 6;
  t.node.app.DeveloperMode = true;
  t.node.startup.DiagnosticLines = 1;
  t.node.ui.MonitorVisible = true;
  t.node.ui.MonitorSkimmerTraffic = true;
  const std::filesystem::path busted = t.node.home / "data" / "busted" / "Busted-14-Dec-2026.txt";
  struct RowCase {
    const char* spotter;
    const char* dx;
    const char* dxGrid;
    bool sent;
    std::string filed;  // the line the busted day file gains; empty: none
  };
  const std::vector<RowCase> cases = {
      {"DL1ABC", "G4XYZ", "PM95", false, " 14-Dec 0440Z G4XYZ        14074.0 Grid Cty PM95   DL1ABC FT8 PskR "},
      {"DL2ABC", "G4XYZ", "IO91", true, ""},
      {"DL3ABC", "G4XYZ", "IO91", true, ""},
      {"DL1ABC", "K9BAD", "FN42", false, " 14-Dec 0440Z K9BAD        14074.0 *Sysop Add*2    DL1ABC FT8 PskR "},
      {"DL2ABC", "K9BAD", "FN42", false, " 14-Dec 0440Z K9BAD        14074.0 *Sysop Add*2    DL2ABC FT8 PskR "},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(std::string(c.spotter) + " " + c.dx);
    const std::string before = ::qz::test::Slurp(busted);
    t.node.ui.Rtb[0].Clear();
    Arrives(ReporterLine(c.spotter, "14075236", c.dx, "FT8", "-12", "0440Z", "JO31", c.dxGrid) + "\r\n");
    const std::string got = ToUser();
    EXPECT_EQ(got.find(std::string(c.spotter) + "-#:  14074.0  " + c.dx) != std::string::npos, c.sent) << got;
    const std::string after = ::qz::test::Slurp(busted);
    ASSERT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(before.size()), c.filed.empty() ? "" : c.filed + "\r\n");
  }
  // The repeat of the refused call: both lines, the reason in black.
  const ui::RichText& pane = t.node.ui.Rtb[0];
  const std::size_t told = pane.Text().find(" Dropped, Bad dx  *Sysop Add*2   ");
  ASSERT_NE(told, std::string::npos) << pane.Text();
  EXPECT_EQ(pane.ColourAt(static_cast<int>(told) + 1), ui::ColorMagenta);
  EXPECT_EQ(pane.ColourAt(static_cast<int>(told) + 18), 0u);
}

// A spot of a call that the slot has not built before is looked at afresh even when its
// previous spot was refused for its locator: it goes out with its own locator, country and
// position, not with those of the call the slot built last. A call the slot has built keeps
// its own data when a spot of it with a wrong locator was refused in between.
TEST_F(Ft8ReaderTest, AfterALocatorRefusalTheCallsNextSpotCarriesItsOwnData) {
  t.node.settings.SkimmerDupesNotAllowed = false;
  Row(3).UserFlags |= kSkimmerDupes;
  t.node.settings.DxNok.Append("K9BAD");
  const std::string io91 = t.node.geo.GridToLatLong("IO91");
  const std::string pm95 = t.node.geo.GridToLatLong("PM95");
  ASSERT_NE(io91, pm95);
  struct SpotCase {
    const char* spotter;
    const char* dx;
    const char* dxGrid;
    bool sent;
    const char* prefix;  // field 16 of the spot's QZ11 line
    std::string position;  // field 21
  };
  const std::vector<SpotCase> cases = {
      {"DL1ABC", "JA1AAA", "PM95", true, "JA", pm95},
      {"DL1ABC", "G4XYZ", "PM95", false, "", ""},
      {"DL2ABC", "G4XYZ", "IO91", true, "G", io91},
      {"DL1ABC", "K9BAD", "FN42", false, "", ""},
      {"DL3ABC", "G4XYZ", "PM95", false, "", ""},
      {"DL4ABC", "G4XYZ", "PM95", true, "G", io91},
  };
  for (const SpotCase& c : cases) {
    SCOPED_TRACE(std::string(c.spotter) + " " + c.dx + " " + c.dxGrid);
    t.node.spots.QZ11Line.clear();
    Arrives(ReporterLine(c.spotter, "14075236", c.dx, "FT8", "-12", "0440Z", "JO31", c.dxGrid) + "\r\n");
    const std::string got = ToUser();
    EXPECT_EQ(got.find(std::string(c.spotter) + "-#:  14074.0  " + c.dx) != std::string::npos, c.sent) << got;
    if (!c.sent) continue;
    std::vector<std::string> fields(1);
    for (char ch : t.node.spots.QZ11Line) {
      if (ch == '^') {
        fields.emplace_back();
      } else {
        fields.back() += ch;
      }
    }
    ASSERT_GT(fields.size(), 21u) << t.node.spots.QZ11Line;
    EXPECT_EQ(fields[2], c.dx);
    EXPECT_EQ(fields[16], c.prefix);
    const std::string ownGrid = c.position == io91 ? "IO91" : "PM95";
    EXPECT_EQ(fields[18], ownGrid);
    EXPECT_EQ(fields[21], c.position);
    EXPECT_EQ(t.node.geo.lookup.Slots[kReporterSlot].DxLocator, ownGrid);
  }
}

// The DX locator label shows the locator of the reporter's last spot; a spot refused for its
// call or its locator leaves it blank, never showing the locator of the spot before it.
TEST_F(Ft8ReaderTest, TheDxLocatorLabelNeverShowsTheLocatorOfAnEarlierSpot) {
  t.node.settings.SkimmerDupesNotAllowed = false;
  Row(3).UserFlags |= kSkimmerDupes;
  t.node.settings.DxNok.Append("K9BAD");
  struct LabelCase {
    const char* spotter;
    const char* dx;
    const char* hz;
    const char* mode;
    const char* dxGrid;
    std::string shown;  // label 33 after the spot
    std::uint32_t colour;
  };
  const std::vector<LabelCase> cases = {
      {"DL1ABC", "JA1AAA", "14075236", "FT8", "PM95", "PM95", ui::ColorCyan},
      {"DL1ABC", "K9BAD", "14075236", "FT8", "FN42", "    ", ui::ColorWhite},
      {"DL2ABC", "G4XYZ", "14075236", "FT8", "IO91", "IO91", ui::ColorCyan},
      {"DL1ABC", "JA1AAB", "14075236", "FT8", "IO91", "    ", ui::ColorWhite},
      {"DL3ABC", "JA1AAC", "14083512", "RTTY  ", "PM95", "PM95", ui::ColorCyan},
      {"DL3ABC", "K9BAD", "14083512", "RTTY  ", "FN42", "    ", ui::ColorWhite},
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(std::string(c.spotter) + " " + c.dx + " " + c.dxGrid);
    Arrives(ReporterLine(c.spotter, c.hz, c.dx, c.mode, "-12", "0440Z", "JO31", c.dxGrid) + "\r\n");
    EXPECT_EQ(t.node.ui.SpotDataText[33], c.shown);
    EXPECT_EQ(t.node.ui.SpotDataColour[33], c.colour);
  }
}

// Refused spots log two lines each, but the feed adds at most a budget of lines a minute;
// what it left out is counted once its minute has ended, and when the feed closes.
TEST_F(Ft8ReaderTest, TheFeedsLogLinesKeepToABudgetAndWhatIsLeftOutIsCounted) {
  const std::filesystem::path file = t.node.core.errors.ErrorLogPath(t.clock.Now());
  auto feedLines = [&] {
    const std::string log = ::qz::test::Slurp(file);
    int n = 0;
    for (std::size_t at = log.find("WinsockFT8-DataArrival"); at != std::string::npos;
         at = log.find("WinsockFT8-DataArrival", at + 1)) {
      ++n;
    }
    return n;
  };
  // Fifteen spots of Japanese calls with a locator in England.
  auto batch = [](std::string_view head) {
    std::string lines;
    for (char c = 'A'; c < 'A' + 15; ++c) {
      lines += ReporterLine("DL1ABC", "14075236", std::string(head) + c, "FT8", "-12", "0440Z", "JO31", "IO91");
      lines += "\r\n";
    }
    return lines;
  };
  Arrives(batch("JA1AA"));
  EXPECT_EQ(feedLines(), core::LineBudget::kLinesPerMinute);
  t.loop.advance(std::chrono::seconds(61));
  const std::string counted = "ErrorHandler 10 lines about the FT8 feed left out in the minutes before";
  EXPECT_NE(::qz::test::Slurp(file).find(counted), std::string::npos) << ::qz::test::Slurp(file);

  // A new minute, a new budget; a feed that closes has its count written at once.
  Arrives(batch("JA1AB"));
  EXPECT_EQ(feedLines(), 2 * core::LineBudget::kLinesPerMinute);
  t.node.feeds.WinsockFt8_Close();
  EXPECT_NE(::qz::test::Slurp(file).find("ErrorHandler 10 lines about the FT8 feed left out before its link closed"),
            std::string::npos);
}

}  // namespace
}  // namespace qz::feeds::test
