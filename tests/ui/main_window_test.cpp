// The main window on its model: the monitor selector and views, the statistic labels and
// their deferred refresh, the layout rules, the console's panes, the tab strips, and the
// small buttons and menus.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/sorted_list.h"
#include "support/test_node.h"
#include "ui/stat_labels.h"

namespace qz::ui {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

// Each test starts from a fresh node whose main form is already loaded and shown. Input goes in
// through the form's User... calls, which act as the sysop would, or straight through the window's
// own methods. Results are read back from the labels and panes the window keeps, from the form's
// controls and from the node's settings. Timed work runs when the test advances the loop's clock,
// so a deferred refresh can be checked to the millisecond.
struct MainWindowTest : ::testing::Test {
  // StartingUp is cleared before Show, so the form loads as it does in a running node. A test of
  // the start-up itself needs a node of its own, because this form is already shown when a test
  // body begins.
  MainWindowTest() {
    t.node.app.StartingUp = false;
    form.Show();
  }
  // Streams are numbered from 1, so both tables get one slot more than n: Streams(6) gives slots 0
  // to 6. The stream table and the labels are sized together because one stream number indexes
  // both.
  void Streams(int n) {
    t.node.link.StreamTable.resize(static_cast<std::size_t>(n) + 1);
    ui.lblcalls.resize(static_cast<std::size_t>(n) + 1);
    t.node.link.FirstStream = 1;
    t.node.link.HighestStreamLabel = n;
  }
  // The reference points into the table, so take it after Streams has given the table its size.
  link::Stream& Row(int s) { return t.node.link.StreamTable[static_cast<std::size_t>(s)]; }
  // The window's outer width for a tab strip of the given width.
  void StripWidth(int width) { form.Move(form.Left, form.Top, width + 360, 9000); }

  // Declared first because the references below bind to its parts, and members are initialised in
  // the order they are declared.
  test::TestNode t;
  MainWindow& ui = t.node.ui;
  MainForm& form = t.node.ui.frmCluster;
  const RichText& pane = t.node.ui.Rtb[0];
};

// --- the monitor ------------------------------------------------------------------------

TEST_F(MainWindowTest, EachViewShowsItsTrafficInItsColour) {
  // What DisplayText does depends on the view, the tag and the busted flag held by the window as
  // well as on its two arguments, so a row carries all five. The colour of a row that is not shown
  // is never read.
  struct Case {
    int view;
    int tag;             // MonitorTag before the line
    bool busted;         // MonitorBusted
    bool highlight;
    std::string text;
    bool shown;
    std::uint32_t colour;  // of the line when shown
  };
  // View 1 gives the three colours: a line with a stream number and an arrow is red, a highlighted
  // one blue, a plain one black. View 4 takes the PC11 line and refuses the PC41 one, but takes a
  // line of neither kind under tag 1161. View 5 takes the PC41 line even behind a stream prefix. A
  // busted line is refused by view 7 and taken by view 8, which refuses the same kind of line when
  // it is not busted.
  const Case cases[] = {
      {0, 0, false, false, "anything\r\n", false, 0},
      {1, 0, false, false, "plain\r\n", true, ColorBlack},
      {1, 0, false, false, "   5 K1ABC -> DX\r\n", true, ColorRed},
      {1, 0, false, true, "note\r\n", true, ColorBlue},
      {4, 0, false, false, "PC11^14025^K1ABC\r\n", true, ColorBlack},
      {4, 0, false, false, "PC41^K1ABC\r\n", false, 0},
      {4, 1161, false, false, "logged\r\n", true, ColorBlack},
      {5, 0, false, false, "   7 GB7AA -> PC41^K1ABC\r\n", true, ColorRed},
      {5, 0, false, false, "PC11^x\r\n", false, 0},
      {7, 0, true, false, "busted\r\n", false, 0},
      {8, 0, true, false, "busted\r\n", true, ColorBlack},
      {8, 0, false, false, "not busted\r\n", false, 0},
      {15, 0, false, false, "index\r\n", true, ColorBlack},
      {16, 0, false, false, "own\r\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("view " + std::to_string(c.view) + " " + c.text);
    // Pane, last colour, view, tag and flag are all set anew for each row, so no row depends on
    // the one before it.
    ui.Rtb[0].Clear();
    ui.LastLineColour = 0;
    t.node.settings.MonitorMode = c.view;
    ui.MonitorTag = c.tag;
    ui.MonitorBusted = c.busted;
    ui.DisplayText(c.text, c.highlight);
    // A hidden line leaves the pane empty, and no row has an empty text, so the comparison is
    // false exactly when the line was kept out.
    ASSERT_EQ(pane.Text() == c.text, c.shown);
    if (c.shown) {
      // One run means that the whole line, its line break included, was added in a single colour.
      ASSERT_EQ(pane.Runs().size(), 1u);
      EXPECT_EQ(pane.Runs()[0].colour, c.colour);
    }
  }
}

// The Grids button answers in the monitor at once, whatever the view, and again once the
// grid squares are verified three seconds later.
TEST_F(MainWindowTest, TheGridsButtonAnswersAtOnceAndWhenDone) {
  t.node.settings.MonitorMode = 0;  // OFF: forced lines only
  ui.Rtb[0].Clear();
  form.UserClick("cmdGrid", 0);
  EXPECT_EQ(pane.Text(), "Grids: the grid squares are verified in 3 seconds\r\n");
  // The extra 200 milliseconds carry the clock past the three-second timer, and the second line
  // must be added below the first, not replace it.
  t.loop.advance(std::chrono::milliseconds(3200));
  EXPECT_EQ(pane.Text(), "Grids: the grid squares are verified in 3 seconds\r\nVerifying Grids ... done\r\n");
}

// This node never has StartingUp cleared, unlike the fixture's. The text put into the pane
// beforehand shows whether loading the saved view went through the switch, which would have
// emptied the pane.
TEST_F(MainWindowTest, TheStartUpSelectsTheSavedViewWithoutSwitchingTheMonitor) {
  test::TestNode other;
  other.node.settings.MonitorMode = 4;
  other.node.ui.Rtb[0].SetText("kept");
  other.node.ui.frmCluster.Show();
  EXPECT_EQ(other.node.ui.frmCluster("Option1", 4).Value(), 1);
  EXPECT_EQ(other.node.ui.MonitorSelection, 4);
  EXPECT_EQ(other.node.ui.Rtb[0].Text(), "kept") << "only the click handler ran";
  EXPECT_FALSE(other.node.ui.frmCluster("Option1", 15).Visible);
  EXPECT_FALSE(other.node.ui.frmCluster("Option1", 16).Visible) << "Own shows on a special node only";
}

// A press changes the setting, the selection, the pane's text, its background and a timer
// together. The pane is filled again before OFF is pressed, since an already empty pane could not
// show that OFF leaves the text alone.
TEST_F(MainWindowTest, PressingAnOptionSwitchesTheViewAndPaintsThePane) {
  ui.Rtb[0].SetText("old");
  form.UserClick("Option1", 4);
  EXPECT_EQ(t.node.settings.MonitorMode, 4);
  EXPECT_EQ(ui.MonitorSelection, 4);
  EXPECT_EQ(pane.Text(), "");
  EXPECT_EQ(pane.BackColor, ColorPaleCyan);
  EXPECT_TRUE(t.node.scheduler.Timer1[1].Enabled());
  ui.Rtb[0].SetText("kept");
  form.UserClick("Option1", 0);
  EXPECT_EQ(t.node.settings.MonitorMode, 0);
  EXPECT_EQ(pane.Text(), "kept") << "OFF leaves the pane as it is";
  EXPECT_EQ(pane.BackColor, ColorWhite);
}

TEST_F(MainWindowTest, PressingBustedTwiceLeavesThePaneEmpty) {
  int listings = 0;
  // The hook stands in for the listing of the ring: it counts its calls and leaves a text that
  // names the view it was asked for.
  ui.ListVerifyRing = [&](int view) {
    ++listings;
    ui.Rtb[0].SetText("ring of view " + std::to_string(view));
  };
  ui.SelectMonitorView(8);
  EXPECT_EQ(pane.Text(), "ring of view 8");
  // The second press of the same view empties the pane without asking for the listing again, so
  // the count stays at 1.
  ui.SelectMonitorView(8);
  EXPECT_EQ(pane.Text(), "");
  EXPECT_EQ(listings, 1);
}

TEST_F(MainWindowTest, TheCallViewWatchesTheLastStreamShowingTheTypedCall) {
  Streams(6);
  // Streams 2 and 5 carry the same call and stream 3 another. The search must therefore pass over
  // the first match and end on 5, not on 2 or on the highest stream in use.
  Row(2) = link::Stream("K1ABC", 20, 7);
  Row(5) = link::Stream("K1ABC", 50, 7);
  Row(3) = link::Stream("W1AW", 30, 7);
  form.UserFocus("Text2");
  EXPECT_EQ(form("Text2").Text(), "") << "the placeholder goes when the box takes the focus";
  // The index -1 addresses a control that is not part of an array. The lower-case input is turned
  // into capitals in the box, which is the form the stream table holds.
  form.UserType("Text2", -1, "k1abc");
  EXPECT_EQ(form("Text2").Text(), "K1ABC");
  form.UserClick("Option1", 2);  // the box loses the focus, then the view switches
  EXPECT_EQ(ui.MonitoredStream, 5);
  EXPECT_EQ(form("Text2").BackColor, ColorCyan);

  // The lookup runs when the box loses the focus, so the new text has no effect until Option1
  // takes it. With no match only the colour changes, and stream 5 stays watched.
  form.UserFocus("Text2");
  form("Text2").SetText("N0NE");
  form.UserFocus("Option1", 1);
  EXPECT_EQ(ui.MonitoredStream, 5) << "a call nobody shows keeps the watched stream";
  EXPECT_EQ(form("Text2").BackColor, ColorWindowBackground);
}

TEST_F(MainWindowTest, TheCallViewEchoesWhatWasSentToTheWatchedStream) {
  t.node.settings.MonitorMode = 2;
  ui.MonitoredStream = 4;
  t.node.link.CurrentStream = 4;
  ui.LastSentText = "PC11^x\r\n";
  ui.ShowMonitoredOutput();
  EXPECT_EQ(pane.Text(), "              < -  PC11^x\r\n");
  // With the current stream at 3 and the watched one still at 4, the same call adds nothing, so
  // the pane keeps its single echo.
  t.node.link.CurrentStream = 3;
  ui.ShowMonitoredOutput();
  EXPECT_EQ(pane.Text(), "              < -  PC11^x\r\n");
}

TEST_F(MainWindowTest, AnAlignedNoteFillsItsFieldFromColumn48) {
  t.node.app.DeveloperMode = true;
  t.node.startup.DiagnosticLines = 1;
  t.node.settings.MonitorMode = 1;
  ui.MonitorVisible = true;
  // The stored line is 47 dots and a field of 24 characters. A note overwrites the field from its
  // start and is filled up with blanks: "Busted" has 6 letters, so 18 blanks follow.
  ui.AlignedMonitorLine = std::string(47, '.') + std::string(24, 'x') + "\r\n";
  ui.DupeMsgAligned("Busted", ColorRed);
  EXPECT_EQ(pane.Text(), "") << "an empty pane takes no note";
  ui.DisplayText("line\r\n");
  ui.DupeMsgAligned("Busted", ColorRed);
  // The aligned line goes in before the line break that ends the pane's text. That is why it
  // follows "line" directly, and why two line breaks stand at the end: its own and the one that
  // was there.
  EXPECT_EQ(pane.Text(), "line" + std::string(47, '.') + "Busted" + std::string(18, ' ') + "\r\n\r\n");
}

// --- the statistic labels -----------------------------------------------------------------

TEST_F(MainWindowTest, LabelsStartAsDesigned) {
  EXPECT_EQ(ui.lblSpotData[65].Caption, "Str");
  EXPECT_EQ(ui.lblSpotData[65].ToolTipText, "Highest Stream Used");
  EXPECT_EQ(ui.lblSpotData[92].ToolTipText, "Number of Skimmer/Status Lockouts.");
  EXPECT_FALSE(ui.lblSpotData[12].Visible);
  EXPECT_EQ(ui.lblSpotData[49].BackColor, 0x404040u);
  EXPECT_EQ(ui.SpotDataColour[10], ColorGreen);
  EXPECT_EQ(StatLabelDesigns().size(), 93u);
  // Each design stands at the position of its own index, so a label number can be used directly to
  // find its entry.
  for (std::size_t i = 0; i < StatLabelDesigns().size(); ++i) EXPECT_EQ(StatLabelDesigns()[i].index, static_cast<int>(i));
  // The checks above read the labels the window keeps; those below read the form's controls, which
  // take over that state when the form is painted.
  form.Paint();
  EXPECT_EQ(form("lblSpotData", 4).Caption, "Cty");
  EXPECT_EQ(form("lblSpotData", 4).Container, "Frame1");
  // Each label in its designed colours: "Pend'g" yellow on its dark grey.
  for (const StatLabelDesign& d : StatLabelDesigns()) {
    // An entry without a frame is passed over before its control is looked up.
    if (d.frame.empty()) continue;
    EXPECT_EQ(form("lblSpotData", d.index).ForeColor, d.fore) << d.index;
  }
  EXPECT_EQ(form("lblSpotData", 49).ForeColor, ColorYellow);
  EXPECT_EQ(form("lblSpotData", 49).BackColor, 0x404040u);
}

TEST_F(MainWindowTest, ABurstOfSpotsRefreshesTheLabelsOnceAfterTheOneShot) {
  platform::Timer& refresh = t.node.scheduler.Timer1[17];
  // Each spot restarts the one-shot, which puts the drawing off. The restarts fall at 0, 3 and 6
  // milliseconds, and at 9 nothing has been drawn yet. After 5 more the last restart is 8
  // milliseconds old and the timer has fired, once, with the texts of the last spot.
  for (const char* call : {"K1AAA", "K1BBB", "K1CCC"}) {
    // Clearing comes first because it would wipe the new call; the timer is restarted last, when
    // the data to draw is complete.
    ui.ClearSpotDataDisplay();
    ui.SpotDataText[0] = call;
    ui.SpotDataColour[0] = ColorYellow;
    refresh.Restart();
    t.loop.advance(milliseconds(3));
    EXPECT_EQ(ui.lblSpotData[0].Caption, "Dx") << "nothing is drawn within the burst";
  }
  t.loop.advance(milliseconds(5));
  EXPECT_EQ(ui.lblSpotData[0].Caption, "K1CCC");
  EXPECT_EQ(ui.lblSpotData[0].BackColor, ColorYellow);
  // The timer has switched itself off after firing, so nothing more is drawn until the next spot
  // restarts it.
  EXPECT_FALSE(refresh.Enabled());
  EXPECT_EQ(ui.SetSpotDataColor(0, ColorYellow), 0) << "the colour is set only when it changes";
  // Entry 59's colour never reaches its label; its text does.
  ui.SpotDataText[59] = "17";
  ui.SpotDataColour[59] = ColorRed;
  ui.RefreshAnnStatLabels();
  EXPECT_EQ(ui.lblSpotData[59].Caption, "17");
  EXPECT_EQ(ui.lblSpotData[59].BackColor, ColorWindowBackground);
}

// The new text is held in SpotDataText while the label keeps its caption. A refresh in a frozen
// window therefore loses nothing: the next one after the window is restored draws the held text.
TEST_F(MainWindowTest, AMinimisedWindowKeepsTheTextsForItsFirstRefresh) {
  form.UserMinimise(true);
  EXPECT_TRUE(ui.DisplayFrozen);
  ui.SpotDataText[5] = "G4ABC";
  ui.RefreshAllStatLabels();
  EXPECT_EQ(ui.lblSpotData[5].Caption, "Spotter");
  form.UserMinimise(false);
  EXPECT_FALSE(ui.DisplayFrozen);
  ui.RefreshAllStatLabels();
  EXPECT_EQ(ui.lblSpotData[5].Caption, "G4ABC");
}

// Only the colour of entry 35 is changed here, and that alone switches the separate warning label
// on and off.
TEST_F(MainWindowTest, ARedTimeOffsetShowsTimeErrorUntilItIsNoLongerRed) {
  ui.SpotDataColour[35] = ColorRed;
  ui.RefreshSpotStatLabels();
  EXPECT_TRUE(ui.lblTick[0].Visible);
  ui.SpotDataColour[35] = ColorYellow;
  ui.RefreshSpotStatLabels();
  EXPECT_FALSE(ui.lblTick[0].Visible);
}

// Clearing treats the entries in four ways: entry 3 loses text and colour, entry 10 keeps its
// colour, entry 28 gets four blanks as its text, and entry 33 keeps its text but turns white. Code
// that fills these entries must know which of them survive from one spot to the next.
TEST_F(MainWindowTest, ClearingTheSpotDataKeepsTheStateColoursAndThePlaceholders) {
  ui.SpotDataText[33] = "FN42";
  ui.SpotDataColour[10] = ColorRed;
  ui.SpotDataColour[3] = ColorRed;
  ui.ClearSpotDataDisplay();
  EXPECT_EQ(ui.SpotDataText[3], "");
  EXPECT_EQ(ui.SpotDataColour[3], ColorWhite);
  EXPECT_EQ(ui.SpotDataColour[10], ColorRed);
  EXPECT_EQ(ui.SpotDataText[28], "    ");
  EXPECT_EQ(ui.SpotDataText[33], "FN42");
  EXPECT_EQ(ui.SpotDataColour[33], ColorWhite);
}

TEST_F(MainWindowTest, AClickMarksACallLabelGreenAndAnEmptyOneWhite) {
  // The click judges the caption on the label, not the stored text, which is why the caption is
  // set directly.
  ui.lblSpotData[5].Caption = "G4ABC";
  ui.lblSpotData_Click(5);
  EXPECT_EQ(ui.SpotDataColour[5], ColorGreen);
  // The caption " x" is not an empty string, yet it counts as no call, so the mark is taken off
  // again.
  ui.lblSpotData[5].Caption = " x";
  ui.lblSpotData_Click(5);
  EXPECT_EQ(ui.SpotDataColour[5], ColorWhite);
  ui.SpotDataColour[24] = ColorRed;
  ui.lblSpotData_Click(24);
  EXPECT_EQ(ui.SpotDataColour[24], ColorRed) << "not a label that marks";
}

// A share is taken of the three counts together. With 1 unique, 8 accepted and 1 busted the sum is
// 10, so 1 is 10 percent; with 18 accepted the sum is 20 and the share 5 percent. The caption
// holds five characters, so "5.00%" fits whole while "10.00" has no room for its percent sign.
TEST_F(MainWindowTest, HoveringOverTheAcceptedCountShowsShares) {
  struct Case {
    const char *unique, *accepted, *busted;
    std::string shown;
  };
  for (const Case& c : {Case{"1", "8", "1", "10.00"}, Case{"1", "18", "1", "5.00%"}}) {
    ui.SpotDataText[71] = c.unique;
    ui.SpotDataText[72] = c.accepted;
    ui.SpotDataText[66] = c.busted;
    ui.lblSpotData_MouseMove(72);
    EXPECT_EQ(ui.lblSpotData[71].Caption, c.shown);
    EXPECT_EQ(ui.lblSpotData[66].Caption, c.shown);
  }
  // Moving on to the busted label puts its own count back in place of the share.
  ui.lblSpotData_MouseMove(66);
  EXPECT_EQ(ui.lblSpotData[66].Caption, "1");
  // With nothing accepted no shares are shown. The marker text proves that the caption is not
  // written at all, not even with the same count.
  ui.SpotDataText[72] = "0";
  ui.lblSpotData[71].Caption = "same";
  ui.lblSpotData_MouseMove(72);
  EXPECT_EQ(ui.lblSpotData[71].Caption, "same");
}

TEST_F(MainWindowTest, TheProgressBarMovesInStepsOfTwoPercent) {
  const Control& bar = form("ProgressBar1");
  // A total of zero gives no percentage, and the bar stays hidden.
  ui.ShowProgress(5, 0);
  EXPECT_FALSE(bar.Visible);
  // The value is rounded down to an even percentage, so 3 of 100 still shows 2, and it stops at
  // 100 even when 250 of 100 are reported.
  const std::pair<int, int> steps[] = {{1, 0}, {2, 2}, {3, 2}, {250, 100}};
  for (const auto& [done, shown] : steps) {
    ui.ShowProgress(done, 100);
    EXPECT_TRUE(bar.Visible);
    EXPECT_EQ(bar.Value(), shown) << done;
  }
  ui.HideProgress();
  EXPECT_FALSE(bar.Visible);
}

// The third value of a stream tells a user from a link: 7 counts as a user, 27 and 80 count as
// links. Streams 2 and 4 make two users. Streams 3 and 6 make two links, and the node itself is
// added to them, giving 3.
TEST_F(MainWindowTest, LocalConnectionsAreCountedWithTheNodeItself) {
  Streams(8);
  Row(2) = link::Stream("K1ABC", 20, 7);
  Row(3) = link::Stream("GB7AA", 30, 27);
  Row(4) = link::Stream("W1AW", 40, 7);
  Row(6) = link::Stream("SKIM", 60, 80);
  // The tooltip checked below is the caption of the highest stream's label, so that label needs a
  // text before the count runs.
  ui.lblcalls[6].Caption = "SKIM";
  const LocalConnections counts = CountLocalConnections(t.node.link.StreamTable, 1, 8);
  EXPECT_EQ(counts.users, 2);
  EXPECT_EQ(counts.nodes, 1 + 2) << "a feed above 25 counts as a link";
  EXPECT_EQ(counts.highest, 6);

  // Counted only while the node keeps up with its heartbeat.
  t.node.startup.CpuBusyThreshold = 30;
  t.loop.advance(milliseconds(500));
  ui.DisplayNrLocalConnections();
  EXPECT_EQ(t.node.nodes.LocalUserCount, 2);
  EXPECT_EQ(t.node.nodes.LocalNodeCount, 3);
  EXPECT_EQ(ui.SpotDataText[65], "6");
  EXPECT_EQ(ui.lblSpotData[65].ToolTipText, "SKIM");
  // Streams had set this to 8. The count lowers it to 6, the highest stream in use, so later loops
  // over the labels need not go through the empty ones.
  EXPECT_EQ(t.node.link.HighestStreamLabel, 6);
}

// The Streams page's legend counts the labels of streams 2 upwards by their colour; stream
// 1's label is placed with the others but never counted.
TEST_F(MainWindowTest, TheLegendCountsTheStreamLabelsFromStreamTwo) {
  constexpr std::uint32_t kMagenta = 0xFF00FF, kSkimmer = 0x0080FF;
  struct LegendCase {
    const char* name;
    // The array starts at 0 and the labels at 1, so the colour of stream s is at s - 1.
    std::array<std::uint32_t, 7> colours;  // of the labels of streams 1 to 7
    std::array<int, 6> counts;             // telnet, qz user, hrd, node, skim, locked
  };
  // In the first case the cyan of stream 1 is left out: stream 2 gives the one node and stream 3
  // the one telnet user. The second case has its only colour on stream 1 and counts nothing. In
  // the third, red stands on streams 1 and 7, and a count that took both would show a 2.
  const LegendCase cases[] = {
      {"the first stream a node link",
       {ColorCyan, ColorCyan, ColorYellow, ColorWhite, ColorWhite, ColorWhite, ColorWhite},
       {1, 0, 0, 1, 0, 0}},
      {"the first stream a user",
       {ColorYellow, ColorWhite, ColorWhite, ColorWhite, ColorWhite, ColorWhite, ColorWhite},
       {0, 0, 0, 0, 0, 0}},
      {"one of every colour after it",
       {ColorRed, ColorYellow, ColorGreen, kMagenta, ColorCyan, kSkimmer, ColorRed},
       {1, 1, 1, 1, 1, 1}},
  };
  Streams(7);
  for (const LegendCase& c : cases) {
    // Only the label colours are set and the stream table stays empty, so the counts can come from
    // nothing but the colours.
    for (std::size_t s = 1; s <= 7; ++s) ui.lblcalls[s].BackColor = c.colours[s - 1];
    ui.CountUserLabelColours();
    for (std::size_t k = 0; k < c.counts.size(); ++k) {
      // The six counts stand in neighbouring labels from 24 upwards, in the order of the counts
      // array: telnet in 24, node in 27.
      EXPECT_EQ(ui.lblTick[24 + k].Caption, std::to_string(c.counts[k])) << c.name << ", legend count " << k;
    }
  }
}

// Each pair is the local count over the total: 3 local and 117 remote users give 3/120, 2 local
// and 39 remote nodes give 2/41. The two widths lie on either side of the limit: 14001 still has
// room for the words, 14000 has not.
TEST_F(MainWindowTest, TheUsersTabCaptionShortensOnANarrowWindow) {
  t.node.nodes.LocalUserCount = 3;
  t.node.nodes.LocalNodeCount = 2;
  ui.LastLocalUserCount = 3;
  t.node.nodes.RemoteUsers = 117;
  t.node.nodes.RemoteNodes = 39;
  form.Move(0, 0, 14001, 9000);
  ui.OkToUpdateMainDisplay();
  EXPECT_EQ(form("SSTab1").List[1], "Users 3/120  Nodes 2/41");
  form.Move(0, 0, 14000, 9000);
  ui.OkToUpdateMainDisplay();
  EXPECT_EQ(form("SSTab1").List[1], "3/120  2/41");
}

// A console of another size lays the window out again: the caption follows its width at
// once, not at the next change of a count.
TEST_F(MainWindowTest, TheUsersTabCaptionFollowsTheWindowsWidthAtOnce) {
  t.node.nodes.LocalUserCount = 3;
  t.node.nodes.LocalNodeCount = 1;
  ui.LastLocalUserCount = 3;
  form.Move(0, 0, 14000, 9000);
  ui.OkToUpdateMainDisplay();
  ASSERT_EQ(form("SSTab1").List[1], "3/3  1/1");
  // No display update is called after this move or after LayOutAt below, so the layout itself has
  // to rewrite the caption.
  form.Move(0, 0, 19200, 12000);
  EXPECT_EQ(form("SSTab1").List[1], "Users 3/3  Nodes 1/1");
  ui.LayOutAt(14000, 9000);
  EXPECT_EQ(form("SSTab1").List[1], "3/3  1/1");
}

// The Users tab counts the network as the PC9x page's grid does, from the tables that name
// its nodes and users; the user counts the nodes announce in their K records are not read.
TEST_F(MainWindowTest, TheUsersTabCaptionCountsTheNetworkAsTheGridDoes) {
  nodes::Nodes& n = t.node.nodes;
  n.LocalUserCount = 5;
  n.LocalNodeCount = 2;  // this node and its link to GB7BBB
  ui.LastLocalUserCount = 5;
  form.Move(0, 0, 15000, 9000);
  ui.OkToUpdateMainDisplay();
  EXPECT_EQ(form("SSTab1").List[1], "Users 5/5  Nodes 2/2") << "nothing named beyond the link yet";
  // GB7BBB named two nodes behind it and three users; its K record announces 40.
  n.RoutingList = {" RoutingList", "GB7BBB GB7BBB", "GB7CCC GB7BBB", "GB7DDD GB7BBB"};
  // Slot 0 of each table holds its title and is not counted, so three routes in a list of four
  // give 3. The counts are kept apart from the tables and must be set along with them.
  n.RoutingListCount = 3;
  n.FullUserList = {" FullUserList", "K1ABC GB7BBB", "K2ABC GB7CCC", "K3ABC GB7DDD"};
  n.FullUserListCount = 3;
  n.RecountRemoteUsers();
  n.NodeTsmList = {" NodeTsmList", "GB7BBB 1000 40 C"};
  n.ShowNodeUserTotals();
  // The three users named are added to the 5 local ones, giving 8; taking in the announced 40
  // would give far more. The nodes are this one and the three named in the routes, and GB7BBB,
  // already counted as a link, is not counted twice.
  EXPECT_EQ(form("SSTab1").List[1], "Users 5/8  Nodes 2/4");
  // A refresh of the user lists, with the PC9x page not shown, counts the tables again.
  n.FullUserList.pop_back();
  // The table and its count shrink together, before the recount reads them.
  n.FullUserListCount = 2;
  n.RecountRemoteUsers();
  n.UpdateTab1();
  EXPECT_EQ(form("SSTab1").List[1], "Users 5/7  Nodes 2/4");
}

TEST_F(MainWindowTest, TheOldestSpotDateComesFromTheSlotTwoAfterTheHead) {
  bulletins::SpotStoreRing& store = t.node.bulletins.SpotStore;
  store.Dimension(10);
  // With the head at 3 the date is read from slot 5, two further on. That slot is still empty at
  // first, so the label keeps its designed caption.
  store.head = 3;
  ui.ShowOldestSpotDate();
  EXPECT_EQ(ui.lblStat[3].Caption, "Date") << "the ring has not wrapped yet";
  store.SetRecord(5, "QZ11^14025.0^K1ABC^14-Dec-2026^0440Z^short record");
  ui.ShowOldestSpotDate();
  EXPECT_EQ(ui.lblStat[3].Caption, "Date");
  // The leading fields are those of the record just refused; only the twenty separators are new. A
  // record must be long enough before its date is used, and the year is cut from what is shown.
  store.SetRecord(5, "QZ11^14025.0^K1ABC^14-Dec-2026^0440Z" + std::string(20, '^'));
  ui.ShowOldestSpotDate();
  EXPECT_EQ(ui.lblStat[3].Caption, "14-Dec");
}

// --- the layout -----------------------------------------------------------------------------

TEST_F(MainWindowTest, TheSysopPanelsTakeTwoRowsBelow20380AndOneFromIt) {
  // StripWidth takes the width of the tab strip, and the window is made 360 wider. The two calls
  // lie one twip apart, so they pin the limit itself and not just the two arrangements.
  StripWidth(20379);
  EXPECT_EQ(form("Frame6").Top, 2700);
  EXPECT_EQ(form("Frame2").Left, 120);
  EXPECT_EQ(form("fraWeb").Left, 120 + 2955);
  StripWidth(20380);
  // In a single row Frame6 comes first at 120 and pushes Frame2 to 120 + 2955 + 90 = 3165; in two
  // rows Frame2 had that first place.
  EXPECT_EQ(form("Frame6").Left, 120);
  EXPECT_EQ(form("Frame6").Top, form("Frame2").Top);
  EXPECT_EQ(form("Frame2").Left, 120 + 2955 + 90);
  EXPECT_EQ(form("Frame4").Left, form("Frame1").Left + 6855 + 90);
}

// When the runaway panel leaves the lower row, the web panel moves from 2535 into the freed place
// at 120, and the next panel follows at 120 + 12015 + 120 = 12255. Changing the width of one panel
// therefore shifts those to its right.
TEST_F(MainWindowTest, TheRunawayPanelJoinsTheRowFrom22996) {
  StripWidth(22995);
  EXPECT_EQ(form("FraRunaway").Left, 120);
  EXPECT_EQ(form("FraRunaway").Top, 2700);
  EXPECT_EQ(form("fraWeb").Left, 2535);
  StripWidth(22996);
  EXPECT_EQ(form("FraRunaway").Left, 20460);
  EXPECT_EQ(form("fraWeb").Left, 120);
  EXPECT_EQ(form("FraPSKreporter").Left, 120 + 12015 + 120);
}

// The User Settings page's own window, the user editor, opens at the main window's right
// edge; on the Spots page the spot panes end left of it, so that it covers none of their
// lines, in a window of 1280 pixels (19200 twips) and a wider one alike.
TEST_F(MainWindowTest, TheSpotPanesEndLeftOfTheUserEditor) {
  // A control's Left counts from its container, so the offsets of the holders are added up until
  // no further container is found. Comparing the raw Left of a nested pane with the editor's
  // position would mean nothing.
  const auto leftInWindow = [&](const Control& c) {
    int left = c.Left;
    for (const Control* holder = form.FindKey(c.Container); holder != nullptr; holder = form.FindKey(holder->Container)) {
      left += holder->Left;
    }
    return left;
  };
  for (const int width : {19200, 28800}) {
    SCOPED_TRACE(width);
    form.Move(0, 0, width, 12000);
    // Page 0 is chosen first so that the second width, too, enters the page from another one and
    // does not find it already selected.
    form("SSTab1").SetListIndex(0);
    form("SSTab1").SetListIndex(3);
    form("SSTab2").SetListIndex(3);
    const Form& editor = ui.frmUserSettings;
    ASSERT_TRUE(editor.Visible());
    for (int k = 1; k <= 3; ++k) {
      const Control& pane = form("Rtb", k);
      // The editor is a window of its own with a position on the screen, so the main window's Left
      // is taken off before the two are compared.
      EXPECT_LE(leftInWindow(pane) + pane.Width, editor.Left - form.Left) << k;
      // The least width guards against a layout that keeps clear of the editor only by squeezing
      // the panes to nothing.
      EXPECT_GE(pane.Width, 3000) << k;
    }
  }
}

TEST_F(MainWindowTest, MinimisingFreezesTheWindowAndLaysOutNothing) {
  StripWidth(22996);
  // This is a copy, not a reference, because the comparison below must see the values from before
  // the window was minimised.
  const std::array<int, 4> geometry = ui.LastWindowGeometry;
  form.UserMinimise(true);
  form.Move(0, 0, 8000, 6000);
  EXPECT_TRUE(ui.DisplayFrozen);
  EXPECT_EQ(ui.LastWindowGeometry, geometry);
  EXPECT_EQ(form("FraRunaway").Left, 20460);
  form.UserMinimise(false);
  EXPECT_FALSE(ui.DisplayFrozen);
  // The size given while the window was minimised is taken up when it is restored, so the layout
  // does catch up with that move.
  EXPECT_EQ(ui.LastWindowGeometry[3], 8000);
}

TEST_F(MainWindowTest, ATinyWindowKeepsWhatWouldGetANegativeSize) {
  // Both sizes are taken before the move, because afterwards they must still be the same.
  const int width = form("Rtb", 0).Width;
  const int height = form("SSTab1").Height;
  form.Move(0, 0, 300, 900);
  EXPECT_EQ(form("Rtb", 0).Width, width) << "a negative width is not applied";
  EXPECT_EQ(form("SSTab1").Height, height);
  // The button is placed from the width the pane really kept, not from the one that could not be
  // applied, so the two still fit together.
  EXPECT_EQ(form("cmdRawplus", 0).Left, width - 210) << "the rest is laid out";
  EXPECT_EQ(ui.LastWindowGeometry[3], 300);
}

// Labels run down a column from 120 in steps of 260, their height of 255 and a gap of 5. Hidden
// label 3 takes no place, so label 4 stands in the third slot at 640, and label 17 in the
// sixteenth at 120 + 15 * 260 = 4020. The next would end at 4535, below the box height of 4455, so
// label 18 opens a new column 1025 further right, its width of 1020 and a gap of 5.
TEST_F(MainWindowTest, LabelsFillColumnsAndHiddenOnesTakeNoSlot) {
  Form f("frmTest");
  f.Show();
  Control& box = f.Add(ControlKind::Frame, "box");
  box.Height = 4455;
  // Label 0 only lends its size to the grid; the numbering of the placed labels starts at 1.
  Control& templ = f.Add(ControlKind::Label, "lbl", 0);
  templ.Width = 1020;
  templ.Height = 255;
  for (int i = 1; i <= 20; ++i) {
    Control& l = f.Add(ControlKind::Label, "lbl", i);
    l.Width = 1020;
    l.Height = 255;
    l.Visible = i != 3;
  }
  PlacementOfItems(f, "lbl", box, 20, 60, t.node.core.errors);
  EXPECT_EQ(f("lbl", 1).Top, 120);
  EXPECT_EQ(f("lbl", 4).Top, 120 + 2 * 260);
  EXPECT_EQ(f("lbl", 17).Left, 60);
  EXPECT_EQ(f("lbl", 17).Top, 4020);
  EXPECT_EQ(f("lbl", 18).Left, 1085);
  EXPECT_EQ(f("lbl", 18).Top, 120);
}

TEST_F(MainWindowTest, AStreamLabelBurstIsPlacedOnceOnTheStreamsPage) {
  Streams(4);
  for (int s = 1; s <= 4; ++s) {
    ui.lblcalls[static_cast<std::size_t>(s)] = Label{"C" + std::to_string(s), "", true, ColorYellow};
  }
  ui.lblcalls[4].BackColor = ColorCyan;
  form("SSTab1").SetListIndex(1);
  // Ten requests lead to one arrangement, half a second after they were made. The missing control
  // at 499 milliseconds also shows that opening the page did not load the labels by itself.
  for (int i = 0; i < 10; ++i) ui.TriggerUserLabelsArrange();
  t.loop.advance(milliseconds(499));
  EXPECT_EQ(form.Find("lblcalls", 2), nullptr);
  t.loop.advance(milliseconds(1));
  // Stream 2 takes the second place in the column, below stream 1, although stream 1 is left out
  // of the legend.
  EXPECT_EQ(form("lblcalls", 2).Top, 120 + form("lblcalls", 0).Height + 5);
  EXPECT_EQ(form("lblcalls", 2).Caption, "C2");
  EXPECT_EQ(ui.lblTick[24].Caption, "2") << "telnet: streams 2 and 3; stream 1 is placed but not counted";
  EXPECT_EQ(ui.lblTick[27].Caption, "1");
}

TEST_F(MainWindowTest, AClickOnAStreamLabelWatchesThatStream) {
  Streams(4);
  Row(3) = link::Stream("W1AW", 30, 7);
  // One click sets the watched stream, the selected stream, the call box and the disconnect box
  // together, so all four name the same station.
  ui.lblcalls_Click(3);
  EXPECT_EQ(ui.MonitoredStream, 3);
  EXPECT_EQ(ui.SelectedUserStream, 3);
  EXPECT_EQ(form("Text2").Text(), "W1AW");
  EXPECT_EQ(form("Text2").BackColor, ColorCyan);
  EXPECT_TRUE(form("cmdUsers", 4).Visible);
  EXPECT_EQ(form("txtDisc").Text(), "W1AW");
}

TEST_F(MainWindowTest, TheFontSizeBoxSizesTheStreamLabels) {
  form("cboSize").SetListIndex(0);
  EXPECT_EQ(t.node.settings.Font, 3);
  EXPECT_EQ(form("lblcalls", 0).FontName, "Small Fonts");
  EXPECT_EQ(form("lblcalls", 0).Height, 135);
  EXPECT_EQ(form("lblcalls", 0).Width, 500);
  // The value 1 is not kept: ApplyFontSize falls back to 8, writes that into the setting and sizes
  // the labels for it.
  t.node.settings.Font = 1;
  ui.ApplyFontSize();
  EXPECT_EQ(t.node.settings.Font, 8);
  EXPECT_EQ(form("lblcalls", 0).FontName, "Tahoma");
  EXPECT_EQ(form("lblcalls", 0).Height, 285);
  EXPECT_EQ(form("lblcalls", 0).Width, 1020);
}

TEST_F(MainWindowTest, EveryWindowLoadsInTheFixedFontAndSoDoRowsAddedLater) {
  // Slot 0 of the node table is unused, so the dialog starts with one node, in row 1. The node
  // added below gets row 2, a control that did not exist when the dialog was loaded.
  t.node.settings.NodeTable.NodeCall = {"", "GB7SUM"};
  t.node.settings.NodeTable.NodeType = {"", "QZC"};
  for (Form* window : ui.Forms()) window->Show();
  NodesDialog& nodes = ui.frmNodes;
  nodes.UserType("txtCall", -1, "GB7DXS");
  nodes.UserClick("cmdNodes", 0);
  // Without this control the loop at the end would pass without ever having looked at a row added
  // later.
  ASSERT_NE(nodes.Find("lblNode", 2), nullptr);
  // A stream label loaded after the size box chose small labels keeps their font.
  form("cboSize").SetListIndex(1);
  Streams(12);
  ui.lblcalls[12] = Label{"W1AW", "", true, ColorYellow};
  ui.PaintMainForm();
  ASSERT_NE(form.Find("lblcalls", 12), nullptr);
  EXPECT_EQ(form("lblcalls", 12).FontName, "Small Fonts");
  // Controls loaded afterwards are checked along with the designed ones. Menus are passed over;
  // anything else still in the default font was missed when its window was loaded or when its row
  // was added.
  for (Form* window : ui.Forms()) {
    ASSERT_TRUE(window->Loaded()) << window->Name;
    for (const Control* c : window->Controls()) {
      if (c->Kind == ControlKind::Menu) continue;
      EXPECT_NE(c->FontName, "MS Sans Serif") << window->Name << " " << c->Key();
    }
  }
}

// --- the console's panes and the tab strips ---------------------------------------------------

TEST_F(MainWindowTest, StreamZeroTextLandsInThePaneOfItsKind) {
  // The Spots page must be showing before text is sent, since the panes take lines only then; the
  // last check of this test relies on the same rule.
  form("SSTab1").SetListIndex(3);
  form("SSTab2").SetListIndex(3);
  link::Link& link = t.node.link;
  // Stream 0 is the console itself. Its text goes to no connection but is sorted by ItemKind into
  // the panes.
  link.CurrentStream = 0;
  struct Case {
    int kind;
    const RichText* pane;
  };
  for (const Case& c : {Case{2, &ui.Rtb[1]}, Case{8, &ui.Rtb[2]}, Case{16, &ui.Rtb[3]}}) {
    link.ItemKind = c.kind;
    link.SendToStream("line of kind " + std::to_string(c.kind) + "\r\n");
    EXPECT_NE(c.pane->Text().find("  line of kind " + std::to_string(c.kind)), std::string::npos) << c.kind;
  }
  // These kinds have no pane, and their text is dropped rather than put into one of the others.
  for (int kind : {0, 32, 64}) {
    link.ItemKind = kind;
    link.SendToStream("dropped\r\n");
  }
  link.ItemKind = 3;
  link.SendToStream("config\r\n");
  for (const RichText* p : {&ui.Rtb[1], &ui.Rtb[2], &ui.Rtb[3]}) EXPECT_EQ(p->Text().find("dropped"), std::string::npos);
  // The whole list is compared, so this also shows that none of the dropped lines ended up here.
  // The entry carries two leading blanks and no line break.
  EXPECT_EQ(form("lstUsers", 1).List, std::vector<std::string>{"  config"});
  form("SSTab1").SetListIndex(0);
  link.ItemKind = 2;
  const std::string before = ui.Rtb[1].Text();
  link.SendToStream("not shown\r\n");
  EXPECT_EQ(ui.Rtb[1].Text(), before) << "the Spots page is not showing";
}

TEST_F(MainWindowTest, TheMainTabsShowOnePageAndUtilitiesOnlyToADeveloper) {
  Control& tabs = form("SSTab1");
  tabs.SetListIndex(2);
  EXPECT_TRUE(form("fraTab", 2).Visible);
  EXPECT_FALSE(form("fraTab", 0).Visible);
  tabs.SetListIndex(4);
  EXPECT_FALSE(form("fraTab", 4).Visible);
  t.node.app.DeveloperMode = true;
  // Developer mode is looked at when a page is selected, so the tabs have to go to another page
  // and back before the change shows.
  tabs.SetListIndex(0);
  tabs.SetListIndex(4);
  EXPECT_TRUE(form("fraTab", 4).Visible);
}

// The statistics' "Expire" label is a developer's, as the PskR panel is.
TEST_F(MainWindowTest, TheExpireLabelShowsOnlyInDeveloperMode) {
  ASSERT_NE(form.Find("lblExpire"), nullptr);
  EXPECT_FALSE(form("lblExpire").Visible);
  // The fixture's form was loaded without developer mode, so a second node is made with the mode
  // set before its form is shown.
  test::TestNode developer;
  developer.node.app.StartingUp = false;
  developer.node.app.DeveloperMode = true;
  developer.node.ui.frmCluster.Show();
  ASSERT_NE(developer.node.ui.frmCluster.Find("lblExpire"), nullptr);
  EXPECT_TRUE(developer.node.ui.frmCluster("lblExpire").Visible);
}

TEST_F(MainWindowTest, TheWhoPageListsTheUsersUnderTheHeaderAndKeepsTheCurrentStream) {
  Streams(4);
  Row(2) = link::Stream("K1ABC", 20, 7);
  Row(2).Name = "<b>Bob</b>";
  // Stream 3 has no user, so the value can still be 3 afterwards only if filling the page left it
  // alone or put it back.
  t.node.link.CurrentStream = 3;
  form("SSTab1").SetListIndex(1);
  form("SSTab3").SetListIndex(1);
  const std::vector<std::string>& who = form("lstUsers", 0).List;
  ASSERT_GE(who.size(), 3u);
  EXPECT_EQ(who[0], " Callsign   Type      Started           Name             Link           Port  Stream");
  // A header and a blank line come first, so the first user stands at index 2.
  EXPECT_EQ(who[1], " ");
  EXPECT_EQ(who[2].substr(0, 7), " K1ABC ");
  // The name is shown as it was typed, markup included; the list neither strips nor rewrites it.
  EXPECT_NE(who[2].find("<b>Bob</b>"), std::string::npos);
  EXPECT_EQ(t.node.link.CurrentStream, 3);
  EXPECT_TRUE(form("fraUsers", 1).Visible);
  EXPECT_FALSE(form("fraUsers", 0).Visible);
}

// The Who page opened before the node knew its users (a node started again, its console
// taking the sysop back to the page before the front end has told it who is connected) is
// filled again when they are counted, as the Users tab's caption is: never empty under
// "Users 2/2". Once its page is left the list is not filled any more.
TEST_F(MainWindowTest, TheWhoPageListsTheUsersCountedAfterItOpened) {
  Streams(4);
  t.loop.advance(milliseconds(500));  // a heartbeat: the node is not too busy to count
  form("SSTab1").SetListIndex(1);
  form("SSTab3").SetListIndex(1);
  // This is a reference to the control's own list, so the later checks see it change without
  // fetching it again.
  const std::vector<std::string>& who = form("lstUsers", 0).List;
  ASSERT_EQ(who.size(), 2u) << "nobody yet";
  // The count is started through its timer, not by a direct call, so the test follows the way a
  // running node takes.
  const auto counted = [&] {
    t.node.scheduler.Timer1[11].Restart();
    t.loop.advance(milliseconds(500));
  };
  Row(2) = link::Stream("K1ABC", 20, 7);
  Row(3) = link::Stream("K2ABC", 21, 7);
  counted();
  ASSERT_EQ(who.size(), 4u);
  EXPECT_EQ(who[2].substr(0, 7), " K1ABC ");
  EXPECT_EQ(who[3].substr(0, 7), " K2ABC ");
  EXPECT_NE(form("SSTab1").List[1].find("2/2"), std::string::npos) << form("SSTab1").List[1];

  // The stream added next would make a fifth line. The size stays at 4 because the count fills the
  // Who list only while its page is selected.
  form("SSTab3").SetListIndex(0);
  Row(4) = link::Stream("K3ABC", 22, 7);
  counted();
  EXPECT_EQ(who.size(), 4u) << "the Streams page shows: the Who list is left as it was";
}

TEST_F(MainWindowTest, TheConfigurationPageShowsTheAnswerOnceHoweverOftenItOpens) {
  t.loop.advance(milliseconds(500));  // a heartbeat: the node is not too busy to answer
  Control& users = form("SSTab3");
  form("SSTab1").SetListIndex(1);
  users.SetListIndex(2);
  // This is a copy of the answer from the first opening. If the page added to its list instead of
  // starting it anew, the second opening would hold the lines twice.
  const std::vector<std::string> first = form("lstUsers", 1).List;
  ASSERT_FALSE(first.empty());
  users.SetListIndex(0);
  users.SetListIndex(2);
  EXPECT_EQ(form("lstUsers", 1).List, first);
}

// --- buttons and menus ----------------------------------------------------------------------------

TEST_F(MainWindowTest, TheRawButtonsGrowShrinkAndMaximiseThePane) {
  form.Move(0, 0, 14000, 9000);
  Control& raw = form("Rtb", 0);
  // From 800 the second button goes down to 330, and the first adds 300 to give 630. The third
  // jumps to the window's height less 2100, here 6900. One more press of the first still works
  // from exactly there and gives 7200, after which nothing moves. The third button then brings
  // back 630, the height from before it was maximised.
  raw.Height = 800;
  ui.cmdRawplus_Click(1);
  EXPECT_EQ(raw.Height, 330);
  ui.cmdRawplus_Click(0);
  EXPECT_EQ(raw.Height, 630);
  // The tab strip starts where the pane ends, so each change of the pane's height has to move it
  // too.
  EXPECT_EQ(form("SSTab1").Top, raw.Top + raw.Height);
  ui.cmdRawplus_Click(2);
  EXPECT_EQ(raw.Height, 9000 - 2100);
  ui.cmdRawplus_Click(0);
  EXPECT_EQ(raw.Height, 9000 - 2100 + 300) << "at the limit it still grows once";
  const int top = form("SSTab1").Top;
  ui.cmdRawplus_Click(0);
  EXPECT_EQ(raw.Height, 9000 - 2100 + 300) << "beyond it nothing changes";
  EXPECT_EQ(form("SSTab1").Top, top);
  ui.cmdRawplus_Click(2);
  EXPECT_EQ(raw.Height, 630);
  EXPECT_EQ(t.node.settings.RawHeight, 630);
}

TEST_F(MainWindowTest, FindFormsBringsEveryWindowBack) {
  form.Move(-30000, 50000);
  // The window is off the screen and minimised at once, so bringing it back takes its state as
  // well as its position.
  form.UserMinimise(true);
  ui.frmMax.Show();
  ui.frmMax.Move(90000, 90000);
  ui.FindForms_Click();
  EXPECT_EQ(form.WindowState, vbNormal);
  EXPECT_EQ(form.Left, 0);
  EXPECT_EQ(form.Top, 0);
  EXPECT_FALSE(ui.DisplayFrozen);
  EXPECT_EQ(ui.frmMax.Left, 0);
  EXPECT_EQ(ui.frmMax.Top, 0);
}

TEST_F(MainWindowTest, AboutShowsTheVersionAndHelpPagesOpenInTheSysopsBrowser) {
  form.UserClick("About");
  ASSERT_EQ(ui.OpenQuestions().size(), 1u);
  EXPECT_EQ(ui.OpenQuestions()[0].Title, "About QZ Cluster");
  EXPECT_NE(ui.OpenQuestions()[0].Text.find("\r\n\r\nVersion " + std::string(app::ProgramVersion) + "\r\n"),
            std::string::npos);
  // The question stays open until it is answered, and answering here leaves none pending for the
  // rest of the test.
  EXPECT_TRUE(ui.AnswerWithDefault(ui.OpenQuestions()[0].Id));
  std::vector<std::string> opened;
  // The hook collects the addresses, so no real browser is started.
  ui.OnShellOpen = [&](const std::string& address) { opened.push_back(address); };
  t.node.settings.CommandsUrl = "https://help.example/commands";
  t.node.settings.UserManualUrl = "https://help.example/manual";
  form.UserClick("Commands");
  form.UserClick("Usermanual");
  EXPECT_EQ(opened, (std::vector<std::string>{t.node.settings.CommandsUrl, t.node.settings.UserManualUrl}));
}

// No help page is known to this program: each is a cluster.cfg setting, none set at first.
// Until the sysop sets one, its button or item opens nothing and the console says so, in the
// words HELP gives a user, with the key that sets it; once set, the page opens.
TEST_F(MainWindowTest, EachHelpPageIsASettingAndWithNoneSetTheConsoleSaysSo) {
  using S = app::Settings;
  struct Case {
    Form* window;
    std::string_view control;
    int index;
    // With a pointer to the member one row can read the default, set the value and look up its key
    // in cluster.cfg, all for the same setting.
    std::string S::*setting;
    std::string_view key;
    std::string_view page;  // added to the setting's address
  };
  // Several buttons share the filter kinds page, so one key serves them all. The last row alone
  // holds the address of a site and not of a page, and the editor adds the page's name to it.
  const Case cases[] = {
      {&form, "Commands", -1, &S::CommandsUrl, "Commands URL", ""},
      {&form, "Reflector", -1, &S::ReflectorUrl, "Reflector URL", ""},
      {&form, "Usermanual", -1, &S::UserManualUrl, "User Manual URL", ""},
      {&form, "cmdHelp", 0, &S::StateFilterHelpUrl, "State Filter Help URL", ""},
      {&form, "cmdHelp", 1, &S::CountryFilterHelpUrl, "Country Filter Help URL", ""},
      {&form, "cmdHelp", 2, &S::BandFilterHelpUrl, "Band Filter Help URL", ""},
      {&form, "cmdHelp", 3, &S::FilterKindsHelpUrl, "Filter Kinds Help URL", ""},
      {&form, "cmdHelp", 4, &S::FilterKindsHelpUrl, "Filter Kinds Help URL", ""},
      {&form, "cmdHelp", 5, &S::BandTimeHelpUrl, "Band Time Help URL", ""},
      {&ui.frmUserSettings, "cmdHelp", 7, &S::FilterKindsHelpUrl, "Filter Kinds Help URL", ""},
      {&ui.frmMax, "Command1", 2, &S::MaxSpotsHelpUrl, "Max Spots Help URL", ""},
      {&ui.frmNodeData, "Command1", 2, &S::WinsockHelpUrl, "Winsock Help URL", ""},
      {&ui.frmConnections, "cmdCluster", 4, &S::ConnectionsHelpAddress, "Connections Help URL", ""},
      {&ui.frmNodes, "cmdNodes", 3, &S::NodesHelpAddress, "Nodes Help URL", ""},
      {&ui.frmLocalNodes, "cmdLocalNodes", 3, &S::LocalNodesHelpAddress, "Local Nodes Help URL", ""},
      {&ui.frmAnnNok, "cmdLockOuts", 3, &S::HelpSiteUrl, "Help Site URL", "dxnok.htm"},
  };
  std::vector<std::string> opened;
  ui.OnShellOpen = [&](const std::string& address) { opened.push_back(address); };
  app::Settings& s = t.node.settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + "(" + std::to_string(c.index) + ")");
    EXPECT_FALSE(app::HelpPageSet(app::Settings{}.*c.setting)) << "none by default";
    EXPECT_EQ(app::CfgKeyOf(c.setting), c.key);
    // An address without its scheme, or with it in capitals, is set all the same, and opens
    // as the web address it names.
    // A page on the sysop's own machine, and one whose name has a blank, open too; an
    // address of another scheme is named as written, not taken for none.
    const std::pair<std::string, std::string> addresses[] = {{"", ""},
                                                             {"https://help.example/page/", "https://help.example/page/"},
                                                             {"help.example/page/", "http://help.example/page/"},
                                                             {"HTTP://help.example/page/", "http://help.example/page/"},
                                                             {"localhost:8080/page/", "http://localhost:8080/page/"},
                                                             {"help.example/my page/", "http://help.example/my%20page/"},
                                                             {"ftp://help.example/page/", ""}};
    for (const auto& [address, opens] : addresses) {
      SCOPED_TRACE(address);
      s.*c.setting = address;
      // The list editor takes its help site's address when it opens on a list.
      if (c.window == &ui.frmAnnNok) form.UserClick("BadDx");
      c.window->Show();
      // The list is emptied after the window is shown, so only what the click opens is counted.
      opened.clear();
      c.window->UserClick(c.control, c.index);
      if (opens.empty()) {
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(ui.OpenQuestions().size(), 1u);
        const std::string& said = ui.OpenQuestions()[0].Text;
        // The two refusals are worded apart: an empty setting means that no page was set, while an
        // address with another scheme is quoted back. Both name the key to change.
        if (address.empty()) {
          EXPECT_TRUE(said.starts_with("For Help please go to (no help page set by the sysop)")) << said;
        } else {
          EXPECT_TRUE(said.starts_with("The help page's address \"" + address + "\" is not a web address")) << said;
        }
        EXPECT_NE(said.find("\"" + std::string(c.key) + "\" in cluster.cfg"), std::string::npos) << said;
        // Answering closes the question; otherwise the next address would find two open and the
        // count of 1 would fail.
        ui.AnswerWithDefault(ui.OpenQuestions()[0].Id);
      } else {
        EXPECT_EQ(opened, std::vector<std::string>{opens + std::string(c.page)});
        EXPECT_TRUE(ui.OpenQuestions().empty());
      }
    }
  }
}

TEST_F(MainWindowTest, IpAddressRequiredFlipsAndSavesEachTime) {
  // The value is read first, so the test holds whatever the default is.
  const bool before = t.node.settings.IpRequired;
  form.UserClick("IPreq");
  EXPECT_EQ(t.node.settings.IpRequired, !before);
  EXPECT_EQ(form("IPreq").Checked, !before);
  form.UserClick("IPreq");
  EXPECT_EQ(t.node.settings.IpRequired, before);
  EXPECT_TRUE(fs::exists(t.home.path() / "cluster.cfg"));
}

TEST_F(MainWindowTest, SendCSendsTheConfigurationAtTheNextMinute) {
  ui.TabPagesShown(1, 3);
  ui.frmPc9x.UserClick("cmdC");
  // Only the minute counter is checked here; the click sets it, and the sending itself is not part
  // of this test.
  EXPECT_EQ(t.node.scheduler.Pc92Minutes, 500);
}

TEST_F(MainWindowTest, ClearLeavesTheNetworkTablesWithThisNodeAlone) {
  nodes::Nodes& nodes = t.node.nodes;
  const std::string call = t.node.settings.ClusterCall;
  // The PC9x page shows the links, the node versions and the repeat list.
  t.node.settings.PC9xData[1] = 3;
  t.node.settings.PC9xData[2] = 5;
  t.node.settings.PC9xData[3] = 4;
  nodes.NodeTsmList = {" NodeTsmList", "QZ2BB 500 3 S"};
  // The list has an empty slot at its end that the count of 3 leaves out, so the count and not the
  // length says how many routes there are.
  nodes.RoutingList = {"", "QZ2BB QZ2BB", "QZ3CC QZ2BB", "QZ4DD QZ2BB", ""};
  nodes.RoutingListCount = 3;
  nodes.NodeVersionList = {"", "QZ2BB 5.1"};
  nodes.PC9xDupe = {" PC9xDupe", "QZ2BB 5030 100"};
  // The tables were filled by direct assignment, so their changed flags are raised by hand before
  // the page draws them.
  nodes.RoutingListChanged = nodes.NodeVersionListChanged = nodes.PC9xDupeChanged = true;
  ui.TabPagesShown(1, 3);
  ASSERT_EQ(ui.frmPc9x("lbl9x", 0).Caption, " Connections 3");
  ASSERT_EQ(ui.frmPc9x("lbl9x", 1).Caption, "Nodes 1");
  ui.Rtb[5].SetText("old");

  ui.frmPc9x.UserClick("Command6");
  // The title in slot 0 survives the clearing, because entries are numbered from 1. The routing
  // and version tables had an empty slot 0 and keep it empty.
  EXPECT_EQ(nodes.NodeTsmList, core::StringArray{" NodeTsmList"});
  EXPECT_EQ(nodes.RoutingListCount, 0);
  EXPECT_EQ(nodes.RoutingList[0], "");
  EXPECT_EQ(nodes.RoutingList[1], "");
  EXPECT_EQ(nodes.NodeVersionList, core::StringArray{""});
  EXPECT_EQ(nodes.PC9xDupe, core::StringArray{" PC9xDupe"});
  // This node is its own only user, under its own call as the node, so the user tables hold one
  // entry and not none.
  EXPECT_EQ(nodes.FullUserList[1], call + " " + call);
  EXPECT_EQ(nodes.FullUserListCount, 1);
  EXPECT_EQ(nodes.UsersSortedByUser[0], "  UsersSortedByUser");
  EXPECT_EQ(nodes.UsersSortedByUser[1], call + " " + call + " 0");
  EXPECT_EQ(nodes.UsersSortedByUserCount, 1);
  EXPECT_EQ(nodes.UserByNode, (core::StringArray{"", call + " " + call + " 0"}));
  EXPECT_EQ(ui.Rtb[5].Text(), "");
  EXPECT_FALSE(ui.NetworkClearedAt.empty());

  // The panes show the emptied tables at the next refresh, and a new route stands first.
  nodes.UpdateTab1();
  EXPECT_EQ(ui.frmPc9x("lbl9x", 0).Caption, " Connections 0");
  EXPECT_EQ(ui.frmPc9x("lbl9x", 1).Caption, "Nodes 0");
  EXPECT_EQ(ui.frmPc9x("lbl9x", 2).Caption, " PC9x Nodes 0");
  EXPECT_EQ(ui.Rtb[5].Text(), "");
  EXPECT_EQ(ui.Rtb[6].Text(), " PC9xDupe");
  // The insertion at 1 takes the count along, which the label shows as 1 below. The pane's text
  // starts with a line break because the empty slot 0 is drawn as a line of its own.
  core::ArrayInsertItem(nodes.RoutingList, "QZ5EE QZ5EE", 1, nodes.RoutingListCount);
  nodes.RoutingListChanged = true;
  nodes.UpdateTab1();
  EXPECT_EQ(ui.Rtb[4].Text(), "\r\nQZ5EE QZ5EE");
  EXPECT_EQ(ui.frmPc9x("lbl9x", 0).Caption, " Connections 1");
}

// The WWV pane holds, beside its counters, the fetch button, the box of the "Get WWV"
// setting and the label of the page's address.
TEST_F(MainWindowTest, TheWwvPaneHoldsItsButtonItsBoxAndItsSiteLabel) {
  struct Design {
    std::string_view key;
    ControlKind kind;
    std::string_view caption;
    int left, top, width, height;
  };
  const Design designs[] = {
      {"Command7", ControlKind::CommandButton, "WWV Web", 4320, 210, 1095, 315},
      {"chkWWV", ControlKind::CheckBox, "Enable WWV", 5535, 240, 1335, 255},
      {"lblWeb1", ControlKind::Label, "Site", 6990, 240, 3600, 255},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(std::string(d.key));
    const Control* c = form.FindKey(d.key);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Container, "fraWeb");
    EXPECT_EQ(c->Kind, d.kind);
    EXPECT_EQ(c->Caption, d.caption);
    EXPECT_TRUE(c->Visible);
    // The whole rectangle is compared at once, position and size, against the designed values.
    EXPECT_EQ((std::array{c->Left, c->Top, c->Width, c->Height}), (std::array{d.left, d.top, d.width, d.height}));
  }
  // The counters keep the left of the row.
  for (int i : {42, 43, 52}) EXPECT_LT(form("lblSpotData", i).Left + form("lblSpotData", i).Width, 4320) << i;
  EXPECT_EQ(form("lblWeb1").BackColor, ColorDefault);
}

TEST_F(MainWindowTest, EnableWwvIsTheGetWwvSettingSavedAtEachClick) {
  const fs::path cfg = t.home.path() / "cluster.cfg";
  // The file is read in binary so that its line breaks arrive as written; the checks look for each
  // setting together with the line break that ends it.
  const auto saved = [&] {
    std::ifstream in(cfg, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  ASSERT_TRUE(t.node.settings.GetWwv);
  EXPECT_EQ(form("chkWWV").Value(), vbChecked);
  form.UserClick("chkWWV");
  EXPECT_FALSE(t.node.settings.GetWwv);
  EXPECT_NE(saved().find("Get WWV^False\r\n"), std::string::npos);
  form.UserClick("chkWWV");
  EXPECT_TRUE(t.node.settings.GetWwv);
  EXPECT_NE(saved().find("Get WWV^True\r\n"), std::string::npos);
  // The box follows a setting read from the file, and showing it saves nothing.
  fs::remove(cfg);
  t.node.settings.GetWwv = false;
  // Painting sets the box from the setting. The file was removed beforehand, so its absence shows
  // that a change made by the program is not taken for a click.
  ui.PaintMainForm();
  EXPECT_EQ(form("chkWWV").Value(), vbUnchecked);
  EXPECT_FALSE(fs::exists(cfg));
  // The grey state leaves the setting as it is.
  form("chkWWV").SetValue(vbGrayed);
  EXPECT_FALSE(t.node.settings.GetWwv);
}

TEST_F(MainWindowTest, ThePc41FrameCountsEachKindAndResetStoresAKnownItemAgain) {
  nodes::Nodes& nodes = t.node.nodes;
  // The window is painted before the captions are read, since the counts reach the labels only
  // then.
  const auto counts = [&] {
    ui.PaintMainForm();
    std::vector<std::string> out;
    for (int i = 0; i < 5; ++i) out.push_back(form("lblPC41", i).Caption);
    return out;
  };
  // The order is that of the number in a PC41 line, less one: kind 1 is the name at index 0, kind
  // 2 the QTH at index 1, kind 5 the locator at index 4.
  const std::vector<std::string> kinds{"Name", "QTH", "Location", "Home Node", "Locator"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(form("lblPC41Type", i).Caption, kinds[static_cast<std::size_t>(i)]);
    EXPECT_EQ(form("lblPC41", i).Container, "fraPC41");
    const Control& frame = form("fraPC41");
    EXPECT_LE(form("lblPC41", i).Left + form("lblPC41", i).Width, frame.Width);
  }
  EXPECT_EQ(counts(), (std::vector<std::string>{"0", "0", "0", "0", "0"}));
  const Control& reset = form("Command8");
  EXPECT_EQ(reset.Container, "fraPC41");
  EXPECT_EQ(reset.Caption, "Reset");
  EXPECT_LE(reset.Top + reset.Height, form("fraPC41").Height);

  EXPECT_EQ(nodes.ProcessPC41("PC41^K1ABC^1^Fred^H99^~"), nodes::Pc41Result::Stored);
  EXPECT_EQ(nodes.ProcessPC41("PC41^K1ABC-2^2^Boston^H99^~"), nodes::Pc41Result::Stored);
  EXPECT_EQ(nodes.ProcessPC41("PC41^W1XYZ^2^Paris^H99^~"), nodes::Pc41Result::Stored);
  EXPECT_EQ(nodes.ProcessPC41("PC41^W1XYZ^5^FN42^H99^~"), nodes::Pc41Result::Stored);
  // One name, two QTHs and one locator were stored, each line adding one to its own kind.
  EXPECT_EQ(counts(), (std::vector<std::string>{"1", "2", "0", "0", "1"}));
  // A line that repeats what is already held stores nothing and so adds to no count.
  EXPECT_EQ(nodes.ProcessPC41("PC41^K1ABC^1^Fred^H99^~"), nodes::Pc41Result::Unchanged);

  form.UserClick("Command8");
  EXPECT_EQ(counts(), (std::vector<std::string>{"0", "0", "0", "0", "0"}));
  // The line that was refused as unchanged is stored again, so the reset clears what was
  // remembered along with the five counts.
  EXPECT_EQ(nodes.ProcessPC41("PC41^K1ABC^1^Fred^H99^~"), nodes::Pc41Result::Stored);
  EXPECT_EQ(counts(), (std::vector<std::string>{"1", "0", "0", "0", "0"}));
}

TEST_F(MainWindowTest, TheVisualStyleManifestIsWrittenAndRemovedOnlyForTheNode) {
  const fs::path own = ui.ManifestPath();
  // A second manifest in the same folder shows that the clean-up goes by the node's own file name
  // and not by the ending.
  const fs::path other = t.home.path() / "other.manifest";
  std::ofstream(other) << "x";
  t.node.app.DeveloperMode = true;
  // Each click flips the setting, so from False the first writes the manifest and the second
  // removes it.
  t.node.settings.XPstyle = false;
  ui.XPstyleEnabled_Click();
  ASSERT_TRUE(fs::exists(own));
  std::ifstream in(own, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.substr(0, 58), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?> \r\n");
  EXPECT_NE(text.find("    name=\"cluster.exe\"/>\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 13), "</assembly>\r\n");
  ui.XPstyleEnabled_Click();
  EXPECT_FALSE(fs::exists(own));
  ui.XP_Style("newcluster.exe");
  EXPECT_TRUE(fs::exists(t.home.path() / "newcluster.exe.manifest"));
  // A name that leads out of the node's folder writes no file there.
  ui.XP_Style("../outside");
  EXPECT_FALSE(fs::exists(t.home.path().parent_path() / "outside.manifest"));
  // Outside developer mode the start-up does not honour a saved True: it turns the setting off,
  // leaves no manifest for the node and greys the menu item.
  t.node.app.DeveloperMode = false;
  t.node.settings.XPstyle = true;
  ui.ManifestAtStartUp();
  EXPECT_FALSE(t.node.settings.XPstyle);
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(form("XPstyleEnabled").Enabled);
}

TEST_F(MainWindowTest, OnlyASpecialNodeCallSetsTheSpecialNode) {
  t.node.settings.SpecialNodeCalls[2] = "QZ1SP";
  // The call is compared as written, so small letters do not match the stored capitals.
  ui.IsSpecialNodeCall("qz1sp");
  EXPECT_FALSE(ui.SpecialNode);
  ui.IsSpecialNodeCall("QZ1SP");
  EXPECT_TRUE(ui.SpecialNode);
}

TEST_F(MainWindowTest, WebUnloadRemovesTheTwoExtraViewsAndNothingElse) {
  // Pressed before the views exist it does nothing at all.
  ui.SpecialNode = true;
  form("fraWeb").Visible = true;
  form.UserClick("Command4");
  EXPECT_EQ(form("Command4").Caption, "Web Unload");
  EXPECT_EQ(form("Command4").Container, "fraWeb");
  // Index 0 is the designed control and 1 and 2 are loaded from it. The button unloads only these
  // two, and pressing it again finds nothing more to remove.
  form.Add(ControlKind::PictureBox, "Web1", 0).Container = "fraWeb";
  form.LoadControl("Web1", 1);
  form.LoadControl("Web1", 2);
  form.UserClick("Command4");
  EXPECT_EQ(form.Indexes("Web1"), std::vector<int>{0});
  form.UserClick("Command4");
  EXPECT_EQ(form.Indexes("Web1"), std::vector<int>{0});
}

}  // namespace
}  // namespace qz::ui
