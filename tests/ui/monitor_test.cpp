// The monitor pane: DisplayText's colours, size limit, views, watchdog and diagnostic
// notes, and the console's output panes.
#include <gtest/gtest.h>

#include <string>

#include "support/test_node.h"

namespace qz::ui {
namespace {

using Runs = std::vector<RichText::Run>;

// Declaration order matters: ui and pane are references into t, so t has to be constructed before
// them. The tests act through ui and t.node and read the result through the const pane.
struct MonitorTest : ::testing::Test {
  explicit MonitorTest(std::string_view start = "2026-12-14T04:40:00Z") : t(start) {
    // Without a view that shows plain lines, most tests here would find an empty pane; those about
    // other views overwrite this value.
    t.node.settings.MonitorMode = 1;  // ALL
  }
  test::TestNode t;
  MainWindow& ui = t.node.ui;
  const RichText& pane = t.node.ui.Rtb[0];
};

TEST_F(MonitorTest, IncomingLinesAreRedHighlightedBlueAndTheNextPlainLineBlack) {
  ui.DisplayText("first\r\n");
  // The arrow starts at offset 12 here, so the line counts as incoming; in the long line below it
  // starts at offset 27 and the line stays plain.
  ui.DisplayText("   12 K1ABC -> PC11^x\r\n");                     // "->" within 16 characters
  ui.DisplayText("back to black\r\n");
  ui.DisplayText("a line far too long before -> it\r\n");         // "->" beyond character 16
  ui.DisplayText("note\r\n", true);
  EXPECT_EQ(pane.Text(),
            "first\r\n   12 K1ABC -> PC11^x\r\nback to black\r\na line far too long before -> it\r\nnote\r\n");
  // Run lengths count the \r\n of each line. The two black lines after the red one, 15 and 34
  // characters, merge into one run of 49.
  EXPECT_EQ(pane.Runs(), (Runs{{7, ColorBlack}, {23, ColorRed}, {15 + 34, ColorBlack}, {6, ColorBlue}}));
  // A highlighted write leaves LastLineColour at 0, although the line itself was blue.
  EXPECT_EQ(ui.LastLineColour, 0u);
}

TEST_F(MonitorTest, AfterAHighlightThePaneKeepsItsColourUntilARedLine) {
  ui.DisplayText("blue\r\n", true);
  ui.DisplayText("still blue\r\n");
  // 6 + 12 characters in a single run: the plain line did not switch the colour back.
  EXPECT_EQ(pane.Runs(), (Runs{{18, ColorBlue}}));
}

TEST_F(MonitorTest, ThePaneCutsAThousandCharactersWhenAWriteWouldPassTwentyThousand) {
  ui.DisplayText(std::string(25000, 'a'));
  EXPECT_EQ(pane.Length(), 25000) << "nothing to cut from an empty pane";
  ui.DisplayText("b");
  // 25000 + 1 passes the limit, so 1000 go and one is added: 25000 - 1000 + 1 = 24001. There is
  // one cut per write, not a loop down to 20000, so an oversized pane stays oversized for a while.
  EXPECT_EQ(pane.Length(), 24001);
  EXPECT_EQ(pane.Text().back(), 'b');
}

// What the pane loses while no console shows it waits in a bounded backlog of whole lines,
// and goes back in front of the pane when one opens; while one shows it, nothing is kept.
TEST_F(MonitorTest, LinesLostBeforeAConsoleOpensComeBackWhenItOpens) {
  ui.DisplayText("note one\r\n");
  // Replacing the text loses "note one" just as Clear does, so both routes have to feed the
  // backlog, in the order of loss.
  ui.Rtb[0].SetText("              \r\n");  // the link opened
  ui.DisplayText("   12 K1ABC -> PC11^x\r\n");
  ui.Rtb[0].Clear();
  ui.DisplayText("now\r\n");
  EXPECT_EQ(ui.MonitorBacklog, "note one\r\n              \r\n   12 K1ABC -> PC11^x\r\n");

  ui.MonitorWatched(true);
  EXPECT_EQ(pane.Text(), "note one\r\n              \r\n   12 K1ABC -> PC11^x\r\nnow\r\n");
  // The backlog holds text without colours: the line that was red comes back black.
  EXPECT_EQ(pane.Runs(), (Runs{{pane.Length(), ColorBlack}}));
  EXPECT_TRUE(ui.MonitorBacklog.empty());
  ui.DisplayText("next\r\n");
  EXPECT_TRUE(pane.Text().ends_with("now\r\nnext\r\n"));

  // Watched, what the pane loses is gone; a second opening adds nothing.
  ui.Rtb[0].Clear();
  ui.MonitorWatched(true);
  EXPECT_EQ(pane.Text(), "");

  // Unwatched again: a busy pane cut many times keeps its newest lines, whole, up to the limit.
  ui.MonitorWatched(false);
  // Lines are 98 to 100 characters long, 39890 in all, so the backlog has to drop its oldest lines
  // to stay within 20000.
  for (int i = 0; i < 400; ++i) ui.DisplayText("line " + std::to_string(i) + std::string(90, '.') + "\r\n");
  ui.Rtb[0].Clear();
  EXPECT_LE(ui.MonitorBacklog.size(), 20000u);
  // The lower bound catches a trim that throws away far more than the few lines needed to get
  // under the limit.
  EXPECT_GT(ui.MonitorBacklog.size(), 19000u);
  EXPECT_TRUE(ui.MonitorBacklog.starts_with("line ")) << ui.MonitorBacklog.substr(0, 40);
  EXPECT_TRUE(ui.MonitorBacklog.ends_with("line 399" + std::string(90, '.') + "\r\n"));
}

TEST_F(MonitorTest, ViewsDecideWhichLinesShow) {
  struct Case {
    int view;
    bool forced;
    bool shown;
  };
  // Views 0 and 16 show a line only when it is forced, 1 and 15 show it unforced, and 7 hides even
  // a forced one.
  const Case cases[] = {{0, false, false}, {0, true, true},  {1, false, true},  {7, true, false},
                        {15, false, true}, {16, false, false}, {16, true, true}, {8, false, false}};
  for (const Case& c : cases) {
    ui.Rtb[0].Clear();
    t.node.settings.MonitorMode = c.view;
    // Set for each case, because view 7 leaves the flag standing and it would leak into the next
    // row.
    ui.ForceMonitorLine = c.forced;
    ui.DisplayText("line\r\n");
    EXPECT_EQ(pane.Length() > 0, c.shown) << "view " << c.view << (c.forced ? " forced" : "");
    if (c.view == 7) {
      EXPECT_TRUE(ui.ForceMonitorLine) << "view 7 keeps the force for the next line";
    }
  }
}

TEST_F(MonitorTest, TheDxViewTagsSpotLines) {
  t.node.settings.MonitorMode = 4;
  ui.DisplayText("PC61^14025.0^K1ABC\r\n");
  EXPECT_EQ(ui.MonitorTag, 61);
  ui.DisplayText("other\r\n");
  EXPECT_EQ(ui.MonitorTag, 0);
  // A tag set beforehand gets a line shown that does not look like a spot; "other", which had
  // none, was hidden.
  ui.MonitorTag = 1161;
  ui.DisplayText("logged spot\r\n");
  EXPECT_EQ(pane.Text(), "PC61^14025.0^K1ABC\r\nlogged spot\r\n");
}

TEST_F(MonitorTest, ThePc41ViewShowsPc41Lines) {
  t.node.settings.MonitorMode = 5;
  ui.DisplayText("PC41^K1ABC^1^John^H99^\r\n");
  ui.DisplayText("PC11^x\r\n");
  EXPECT_EQ(pane.Text(), "PC41^K1ABC^1^John^H99^\r\n");
}

TEST_F(MonitorTest, StreamViewsAskTheTrafficInHand) {
  MainWindow::MonitorTraffic traffic;
  // The callback captures the local by reference, so each change to traffic below is seen by the
  // next DisplayText.
  ui.Traffic = [&] { return traffic; };
  t.node.settings.MonitorMode = 2;
  ui.MonitoredStream = 5;
  traffic.CurrentStream = 4;
  ui.DisplayText("stream 4\r\n");
  traffic.CurrentStream = 5;
  ui.DisplayText("stream 5\r\n");
  t.node.settings.MonitorMode = 6;
  traffic.StreamState = 81;
  ui.DisplayText("rbn\r\n");
  traffic.StreamState = 7;
  ui.DisplayText("user\r\n");
  EXPECT_EQ(pane.Text(), "stream 5\r\nrbn\r\n");
}

TEST_F(MonitorTest, ModeViewsShowOnlyThatModesSpotLinesSentToUsers) {
  MainWindow::MonitorTraffic traffic{.StreamState = 7, .ItemKind = 2};
  ui.Traffic = [&] { return traffic; };
  t.node.settings.MonitorMode = 11;
  ui.FanOutActive = 1;
  ui.ForceMonitorLine = true;
  ui.DisplayText("forced, but no FT8 line\r\n");
  // The only thing changed between the two writes, so this flag alone decides; the force did not
  // help the first line.
  ui.MonitorFt8Line = true;
  ui.DisplayText("FT8 spot\r\n");
  EXPECT_EQ(pane.Text(), "FT8 spot\r\n");
}

TEST_F(MonitorTest, NothingIsWrittenWhileTheWindowIsMinimised) {
  ui.DisplayFrozen = true;
  ui.ForceMonitorLine = true;
  ui.DisplayText("x\r\n");
  EXPECT_EQ(pane.Length(), 0);
}

TEST_F(MonitorTest, AStalledHeartbeatDropsLinesUntilTheNextBeat) {
  t.node.app.StartupComplete = true;
  const int now = static_cast<int>(t.node.utc.LocalSecondsSinceMidnight());
  // The line that finds the beat 11 seconds old is still written. It leaves CpuBusyPending set,
  // and that drops the following line until the heartbeat job clears it.
  t.node.scheduler.HeartbeatTime = now - 11;
  ui.DisplayText("written\r\n");
  ui.DisplayText("dropped\r\n");
  EXPECT_EQ(pane.Text(), "written\r\n");
  EXPECT_TRUE(t.node.scheduler.CpuBusyPending);
  EXPECT_EQ(t.node.scheduler.CpuBusySeconds, 11);
  t.loop.advance(std::chrono::milliseconds(500));  // the heartbeat job
  EXPECT_FALSE(t.node.scheduler.CpuBusyPending);
  ui.DisplayText("shown again\r\n");
  EXPECT_EQ(pane.Text(), "written\r\nshown again\r\n");
}

TEST_F(MonitorTest, AHeartbeatStampRoundedUpIsNoDayOld) {
  t.node.app.StartupComplete = true;
  t.clock.Advance(std::chrono::milliseconds(600));  // 04:40:00.6
  // The stamp is 16801 and the clock 16800.6, so the age is slightly negative. Treating that as a
  // midnight wrap would add 86400 and trip the watchdog.
  t.node.scheduler.HeartbeatTime = 4 * 3600 + 40 * 60 + 1;  // the stamp, rounded up
  ui.DisplayText("a\r\n");
  ui.DisplayText("b\r\n");
  EXPECT_EQ(pane.Text(), "a\r\nb\r\n");
  EXPECT_FALSE(t.node.scheduler.CpuBusyPending);
}

TEST_F(MonitorTest, NoWatchdogBeforeStartUpHasFinished) {
  // At 04:40 this stamp is 16800 seconds old, far beyond the 11 that trip the watchdog once
  // StartupComplete is set.
  t.node.scheduler.HeartbeatTime = 0;
  ui.DisplayText("a\r\n");
  ui.DisplayText("b\r\n");
  EXPECT_EQ(pane.Text(), "a\r\nb\r\n");
}

// The start time goes in through the constructor because t takes it when it is built, before any
// test body runs.
struct MonitorAtMidnightTest : MonitorTest {
  MonitorAtMidnightTest() : MonitorTest("2026-12-14T00:00:02Z") {}
};

TEST_F(MonitorAtMidnightTest, AHeartbeatJustBeforeMidnightDoesNotTripTheWatchdog) {
  t.node.app.StartupComplete = true;
  t.node.scheduler.HeartbeatTime = 86399;
  ui.DisplayText("a\r\n");
  ui.DisplayText("b\r\n");
  EXPECT_EQ(pane.Text(), "a\r\nb\r\n");
  // The wrap is undone: 2 - 86399 + 86400 = 3 seconds.
  EXPECT_EQ(t.node.scheduler.CpuBusySeconds, 3);
}

TEST_F(MonitorTest, DupeMsgGoesBeforeTheLastLineBreakInDeveloperModeOnly) {
  ui.DisplayText("spot line\r\n");
  ui.DupeMsg("ignored\r\n", ColorBlue);
  EXPECT_EQ(pane.Text(), "spot line\r\n");
  t.node.app.DeveloperMode = true;
  t.node.startup.DiagnosticLines = 1;
  ui.DupeMsg(" Dupe^\r\n", ColorBlue);
  EXPECT_EQ(pane.Text(), "spot line Dupe^\r\n\r\n") << "inserted before the final line break";
  // "spot line" fills offsets 0 to 8 and the eight inserted characters 9 to 16, so offset 17 is
  // the original \r, still black.
  EXPECT_EQ(pane.ColourAt(9), ColorBlue);
  EXPECT_EQ(pane.ColourAt(17), ColorBlack);
  // With text shorter than a line break there is nothing to insert before: the message goes at the
  // end, and takes the black of the pane instead of the red asked for.
  ui.Rtb[0].SetText("x");
  ui.DupeMsg("n", ColorRed);
  EXPECT_EQ(pane.Text(), "xn");
  EXPECT_EQ(pane.ColourAt(1), ColorBlack);
}

TEST_F(MonitorTest, ElevenSpotLinesLeaveTheLastTenInTheSpotsPane) {
  for (int i = 1; i <= 11; ++i) ui.ShowLastTenLines("line " + std::to_string(i) + "\r\n");
  std::string expected;
  // The break stands in front of each line and the trailing one is dropped, so the pane never ends
  // in an empty line.
  for (int i = 2; i <= 11; ++i) expected += "\r\n  line " + std::to_string(i);
  EXPECT_EQ(ui.Rtb[1].Text(), expected);
}

TEST_F(MonitorTest, AnnouncementLinesAreIndentedAndThePaneIsCappedAt150000) {
  ui.AppendToRtb2("To ALL de K1ABC: hello\r\n");
  EXPECT_EQ(ui.Rtb[2].Text(), "\r\n  To ALL de K1ABC: hello");
  ui.Rtb[2].SetText(std::string(150001, 'a'));
  ui.AppendToRtb2("x\r\n");
  // Past 150000 the pane is cut to 100000, not merely to the cap, and then gets the five
  // characters "\r\n  x".
  EXPECT_EQ(ui.Rtb[2].Length(), 100000 + 5);
  // The last two characters are removed whatever they are: here "le" goes, while the break inside
  // the text stays.
  ui.AppendToRtb2("mid\r\ndle");
  EXPECT_EQ(ui.Rtb[2].Text().substr(ui.Rtb[2].Length() - 10), "\r\n  mid\r\nd");
}

TEST_F(MonitorTest, AWwvHeaderEmptiesTheWwvPane) {
  ui.AppendToRtb3("old\r\n");
  // The header clears the pane before it is written itself, so it becomes the first line of the
  // new table.
  ui.AppendToRtb3("Date        Hour   SFI\r\n");
  ui.AppendToRtb3("14-Dec-2026   03   150\r\n");
  EXPECT_EQ(ui.Rtb[3].Text(), "\r\n  Date        Hour   SFI\r\n  14-Dec-2026   03   150");
}

TEST_F(MonitorTest, ConfigurationLinesGoToTheUsersListWithTwoBlanks) {
  ui.frmCluster.Show();
  Control& list = ui.frmCluster("lstUsers", 1);
  // Only text closed by a line break becomes an entry, so "unfinished" is left out.
  ui.AddLinesToUserList("first\r\nsecond\r\nunfinished");
  EXPECT_EQ(list.List, (std::vector<std::string>{"  first", "  second"}));
}

}  // namespace
}  // namespace qz::ui
