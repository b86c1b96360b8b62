// The statistic labels: producers write SpotDataText and SpotDataColour, and the refreshes
// here, run by one-shot timers after a burst, copy only what changed into the labels (a
// caption set repaints its label). Also the local connection counts, the "Time Error" and
// "CPU 100%" indicators, the oldest spot's date and the progress bar.
#include "ui/stat_labels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/node.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/reporter.h"
#include "ui/main_window.h"

namespace qz::ui {

namespace {

constexpr std::uint32_t W = ColorWindowBackground;
constexpr std::uint32_t T = ColorWindowText;
constexpr std::uint32_t kDarkGrey = 0x404040;

// InitStatLabels uses the first field of a row as the label's array index, so it has to stay
// within lblSpotData and be unique. The refreshes and handlers below address labels by these same
// numbers, so renumbering a row means changing them too.
constexpr StatLabelDesign kLabels[93] = {
    {0, "Dx", "Dx Spotted", "Frame1", true, W, T},
    {1, "Prefix", "Dx spot's prefix match in the cty file.", "Frame1", true, W, T},
    {2, "CQ", "CQ zone of DX from cty file.", "Frame1", true, W, T},
    {3, "ITU", "ITU zone of DX from cty file", "Frame1", true, W, T},
    {4, "Cty", "Standard cty prefix of DX spot from cty file.", "Frame1", true, W, T},
    {5, "Spotter", "Spotter", "Frame1", true, W, T},
    {6, "Prefix", "Spotter's prefix match in the cty file.", "Frame1", true, W, T},
    {7, "CQ", "CQ Zone of spotter from cty file.", "Frame1", true, W, T},
    {8, "ITU", "ITU zone of spotter from cty file", "Frame1", true, W, T},
    {9, "Cty", "Standard cty prefix of spotter from cty file.", "Frame1", true, W, T},
    {10, "St", "State of DX found in callbook data", "Frame1", true, ColorGreen, T},
    {11, "St", "State of spotter found in callbook data.", "Frame1", true, ColorGreen, T},
    {12, "CQ", "CQ zone of spotter from state found in callbook file", "Frame1", false, W, T},
    {13, "CQ", "CQ Zone of DX determined by state found in callbook", "Frame1", false, W, T},
    {14, "ITU", "ITU zone of spotter determined by state found in callbook data.", "Frame1", false, W, T},
    {15, "ITU", "ITU zone of DX determined by state found in callbook data.", "Frame1", false, W, T},
    {16, "Grid", "Yellow = grid square found in PC41 data.  Green = found in grid.dat", "Frame1", true, W, T},
    {17, "Grid", "Yellow = grid square found in PC41 data.  Green = found in grid.dat", "Frame1", true, W, T},
    {18, "CWT", "Bad Skm CWT etc.", "Frame1", true, W, T},
    {19, "Low Ptr", "Pointer for earliest spot to compare for dupe.", "Frame2", true, W, T},
    {20, "High Ptr", "Circular buffer's write position", "Frame2", true, W, T},
    {21, "Cty", "County of DX found in callbook data.", "Frame1", false, W, T},
    {22, "Cty", "Country of spotter from callbook data.", "Frame1", false, W, T},
    {23, "#", "Max DX Spot Rate", "Frame2", true, W, T},
    {24, "Rate", "Current Rate, Number of DX Cluster spots per hour.", "Frame2", true, W, T},
    {25, "T.calls", "Bad T.. Spots", "Frame1", true, W, T},
    {26, "Freq", "Spot frequency", "Frame1", true, W, T},
    {27, "Node", "Spotter's cluster", "Frame1", true, W, T},
    {28, "Grid", "Grid square calculated from Location data", "Frame1", true, W, T},
    {29, "Grid", "Grid square calculated from Location data", "Frame1", true, W, T},
    {30, "St", "State of DX found in callbook data", "Frame1", false, W, T},
    {31, "St", "State of DX found in callbook data", "Frame1", false, W, T},
    {32, "Bad", "Spotter call not issued (USA calls only).", "Frame1", true, W, T},
    {33, "Grid", "Grid square found in comments field", "Frame1", true, W, T},
    {34, "Grid", "Grid square found in comments field", "Frame1", true, W, T},
    {35, "Time", "Average time offset between local time and spot time in minutes.", "Frame2", true, W, T},
    {36, "Dx S", "Spots in last minute.", "Frame2", true, W, T},
    {37, "2Dig", "Number of spots using 2 digits after the decimal point.", "Frame2", true, W, T},
    {38, "", "Number of unread private messages.", "", true, W, T},
    {39, "", "Number queued to be forwarded.", "", true, W, T},
    {40, " IP Address ", "Spot Source.", "Frame1", true, W, T},
    {41, "Mode", "Spot Mode.", "Frame1", true, W, T},
    {42, "WWV Hour", "Current WWV Hour", "fraWeb", true, W, T},
    {43, "WWV Latest", "Last Web Hour", "fraWeb", true, W, T},
    {44, "DX Heading", " ", "Frame1", true, W, T},
    {45, "0", "Last Dx Spot sent to this many users.", "Frame2", true, W, T},
    {46, "X", "Number of Runaways", "FraRunaway", true, W, T},
    {47, "Grid", "Number of calls with known grid squares.", "fraGrid", true, ColorGreen, T},
    {48, "Grid", "Today", "fraGrid", true, W, T},
    {49, "Pend'g", "Pending Changes", "fraGrid", true, kDarkGrey, ColorYellow},
    {50, "dropt", "Skimmer spots dropped because too busy.", "Frame2", true, W, T},
    {51, "S Rate", "Current Rate, Number of Skimmer spots per hour", "Frame2", true, W, T},
    {52, "Time", "Spot Time", "fraWeb", true, W, T},
    {53, "Login", "Time for login to be processed.", "Frame16", true, W, T},
    {54, "Hop", "Incoming PC12 Hop.", "Frame4", true, W, T},
    {55, "Hop", "Incoming PC93 hop.", "Frame4", true, W, T},
    {56, "#", "Number of spots in last time period", "fraWeb", false, W, T},
    {57, "Hop", "PC9x lowest hop.", "Frame4", true, W, T},
    {58, "Dupes", "Total number ofannouncement dupes found since last program restart.", "Frame4", true, W, T},
    {59, "Low Ptr", "Pointer for earliest announcement to compare for dupe.", "Frame4", true, W, T},
    {60, "Max", "Total announces to load.", "Frame4", true, W, T},
    {61, "High Ptr", "Circular buffer's write position", "Frame4", true, W, T},
    {62, "Date", "Announces loaded from Date", "Frame4", true, W, T},
    {63, "Total", "Announces Loaded", "Frame4", true, W, T},
    {64, "0 uS", "Time in uS to process DX Spot", "Frame2", true, W, T},
    {65, "Str", "Highest Stream Used", "Frame2", true, W, T},
    {66, "0", "Skimmer Busted & Dropped.", "Frame2", true, W, T},
    {67, "High", "Skimmer High Pointer", "Frame2", true, W, T},
    {68, "#", "Skimmer Processing time", "Frame2", true, W, T},
    {69, "0", "Ubound Skimmer array", "Frame2", true, W, T},
    {70, "Low", "Sklimmer Low Pointer", "Frame2", true, W, T},
    {71, "0", "Skimmer Unique & Dropped.", "Frame2", true, W, T},
    {72, "0", " Skimmer CQ Spots Accepted.", "Frame2", true, W, T},
    {73, "Lookup Time", "Lookup Time", "", true, W, T},
    {74, "Res", "Number of times user list reset due to errors.", "", false, W, T},
    {75, "CW", "Number of user receiving CW Skimmer Spots ", "Frame2", true, W, T},
    {76, "FT8", "Number of user receiving FT8 Skimmer Spots ", "Frame2", true, W, T},
    {77, "RTTY", " Number of user receiving RTTY Skimmer Spots ", "Frame2", true, W, T},
    {78, "FT4", "Number of user receiving FT4 Skimmer Spots ", "Frame2", true, W, T},
    {79, "CW Total", "Total Skimmer CW Spots.", "Frame2", true, W, T},
    {80, "FT8 Total", "Total Skimmer FT8 Spots.", "Frame2", true, W, T},
    {81, "Rtty Total", "Total Skimmer RTTY Spots.", "Frame2", true, W, T},
    {82, "FT4 Total", "Total Skimmer FT4 Spots.", "Frame2", true, W, T},
    {83, "CW", "CW Unique Skim Spots Last 12 min", "Frame2", true, W, T},
    {84, "FT8", "FT8 Unique Skim Spots Last 12 min", "Frame2", true, W, T},
    {85, "RTTY", "RTTY Unique Skim Spots Last 12 min", "Frame2", true, W, T},
    {86, "FT4", "FT4 Unique Skim Spots Last 12 min", "Frame2", true, W, T},
    {87, "iPos ", "Reloaded streams.", "", true, W, T},
    {88, "STime", "Spot Time. ", "Frame1", true, ColorGreen, T},
    {89, "Time", "Zulu Time.", "Frame1", true, ColorGreen, T},
    {90, "QRP", "QRP spots dropped", "Frame1", true, W, T},
    {91, "X", "Pre- runaway Call.", "FraRunaway", true, W, T},
    {92, "X", "Number of Skimmer/Status Lockouts.", "FraRunaway", true, W, T},
};

// The background colour of this entry also switches the "Time Error" indicator: red shows it, any
// other colour hides it.
constexpr int kTimeErrorIndex = 35;
// SetSpotDataColor refuses this index, so the label keeps its design background while its text is
// still refreshed.
constexpr int kNeverColoured = 59;

}  // namespace

std::span<const StatLabelDesign> StatLabelDesigns() { return kLabels; }

// Two decimals, with the percent sign only below 9.99: 5 gives "5.00%", while 30 gives "30.00".
std::string HoverPercent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string shown = text;
  if (value < 9.99) shown += "%";
  return shown;
}

// Everything the labels show starts as their design.
void MainWindow::InitStatLabels() {
  for (const StatLabelDesign& d : kLabels) {
    const auto i = static_cast<std::size_t>(d.index);
    Label& label = lblSpotData[i];
    label.Caption = d.caption;
    label.ToolTipText = d.tip;
    label.Visible = d.visible;
    label.BackColor = d.back;
    // The wanted text and the text last shown start out equal, so the first refresh touches only
    // labels whose text has been written since. The size checks allow these arrays to be shorter
    // than the label table.
    if (i < SpotDataText.size()) SpotDataText[i] = SpotDataShown[i] = d.caption;
    if (i < SpotDataColour.size()) SpotDataColour[i] = SpotDataApplied[i] = d.back;
  }
  lblStat[1] = Label{"0", "Spot lines sent to users.", true, ColorWindowBackground};
  lblStat[2] = Label{"S Max", "Max Skimmer Rate", true, ColorWindowBackground};
  lblStat[3] = Label{"Date", "Spots loaded from Date", true, ColorWindowBackground};
  lblStat[7] = Label{"Skm", "", true, ColorWindowBackground};
  lblStat[8] = Label{"0", "Most users receiving one skimmer spot.", true, ColorWindowBackground};
  lblTick[0] = Label{"Time Error", "Verify computer time is correct.", false, ColorRed};
  lblTick[14] = Label{"CPU 100%", "", true, ColorRed};
  for (const LegendEntry& l : UserLabelLegend()) {
    // Indexed by the legend entry's label number, so a legend label must lie between 0 and 23;
    // number 18, for example, reads "node". A new legend entry with a higher number needs this
    // table extended first.
    static constexpr std::string_view kTexts[] = {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                                  "disconn", "qz user", "hrd", "node", "locked", "telnet", "", "",
                                                  "skim"};
    lblTick[static_cast<std::size_t>(l.label)] = Label{std::string(kTexts[l.label]), "", true, l.colour};
    // A negative count number marks a legend entry that has no counter label.
    if (l.count >= 0) lblTick[static_cast<std::size_t>(l.count)] = Label{"0", "", true, ColorWindowBackground};
  }
}

// Answers 1 when the label was repainted and 0 when nothing was done, be it for the excluded
// index, an index out of range or a colour that is already applied. The colour is compared with
// SpotDataApplied, so a BackColor set directly on the label goes unnoticed here.
int MainWindow::SetSpotDataColor(int index, std::uint32_t colour) {
  if (index == kNeverColoured || index < 0 || index >= static_cast<int>(SpotDataApplied.size())) return 0;
  const auto i = static_cast<std::size_t>(index);
  if (SpotDataApplied[i] == colour) return 0;
  SpotDataApplied[i] = colour;
  lblSpotData[i].BackColor = colour;
  return 1;
}

namespace {

// Compares with the text last copied, not with the label's caption. A caption written straight to
// the label, as the mouse handlers do, therefore stays until the producer's text changes or
// something restores it. The index is not checked.
void CopyText(MainWindow& ui, std::size_t i) {
  if (ui.SpotDataText[i] == ui.SpotDataShown[i]) return;
  ui.SpotDataShown[i] = ui.SpotDataText[i];
  ui.lblSpotData[i].Caption = ui.SpotDataText[i];
}

}  // namespace

void MainWindow::RefreshAllStatLabels() {
  RefreshSpotStatLabels();
  RefreshSkimmerStatLabels();
}

void MainWindow::RefreshSpotStatLabels() {
  // While the display is frozen the producers' arrays go on changing; the first refresh after it
  // copies just their latest state.
  if (DisplayFrozen) return;
  for (std::size_t i = 0; i <= 86; ++i) {
    CopyText(*this, i);
    SetSpotDataColor(static_cast<int>(i), SpotDataColour[i]);
  }
  for (std::size_t i : {51, 88, 89}) {
    CopyText(*this, i);
    SetSpotDataColor(static_cast<int>(i), SpotDataColour[i]);
  }
  // This entry gets its text only; its colour is not applied here.
  CopyText(*this, 90);
  const bool red = SpotDataColour[kTimeErrorIndex] == ColorRed;
  // TimeErrorShown is 1 after the indicator was shown and -1 after it was hidden. With any other
  // value neither state is taken as set, so the next refresh sets the visibility whichever way the
  // colour points.
  if (red && TimeErrorShown != 1) {
    lblTick[0].Visible = true;
    TimeErrorShown = 1;
  } else if (!red && TimeErrorShown != -1) {
    lblTick[0].Visible = false;
    TimeErrorShown = -1;
  }
}

void MainWindow::RefreshSkimmerStatLabels() {
  if (DisplayFrozen) return;
  // Copies text only; the colours of these entries are applied by RefreshSpotStatLabels.
  for (std::size_t i = 64; i <= 72; ++i) CopyText(*this, i);
}

void MainWindow::RefreshAnnStatLabels() {
  if (DisplayFrozen) return;
  for (std::size_t i = 58; i <= 61; ++i) {
    CopyText(*this, i);
    SetSpotDataColor(static_cast<int>(i), SpotDataColour[i]);
  }
}

// Resets the producers' side only, so the labels change at the next RefreshSpotStatLabels. Entries
// 10 and 11 lose their text but keep their colour, while 33, 40 and 41 turn white and keep their
// text.
void MainWindow::ClearSpotDataDisplay() {
  for (std::size_t i = 0; i <= 17; ++i) {
    SpotDataText[i].clear();
    if (i != 10 && i != 11) SpotDataColour[i] = ColorWhite;
  }
  for (std::size_t i : {21, 22, 26, 27, 30, 31}) SpotDataText[i].clear();
  // Blanks rather than an empty text: ShowSpotLatLongGrid writes over entry 34 within its present
  // length, so these four characters decide how much of the locator fits.
  for (std::size_t i : {28, 29, 34}) SpotDataText[i] = "    ";
  for (std::size_t i : {21, 22, 26, 27, 28, 29, 30, 31, 33, 34, 40, 41}) SpotDataColour[i] = ColorWhite;
}

// Entry 33 takes the whole locator, but entry 34 only as much as its present text is long.
// ClearSpotDataDisplay has to have put the blanks there first, as an empty entry stays empty. The
// labels follow at the next refresh.
void MainWindow::ShowSpotLatLongGrid() {
  if (DisplayFrozen) return;
  SpotDataColour[33] = ColorCyan;
  SpotDataColour[34] = ColorCyan;
  const geo::LookupSlotData& slot = node_.geo.lookup.Slot();
  SpotDataText[33] = slot.DxLocator;
  // Written over the placeholder without changing its length.
  std::string& shown = SpotDataText[34];
  // With four blanks in place a locator "FN31pr" is cut to "FN31", and a shorter "FN" leaves two
  // blanks behind it. Both lengths are limited by the placeholder, so the entry never grows.
  shown.replace(0, std::min(shown.size(), slot.OriginLocator.size()), slot.OriginLocator.substr(0, shown.size()));
}

void MainWindow::ClearSpotLatLongGrid() {
  if (DisplayFrozen) return;
  SpotDataColour[33] = ColorWhite;
  SpotDataColour[34] = ColorWhite;
  SpotDataText[33].clear();
  SpotDataText[34].clear();
}

// A click on one of the listed labels marks it green if its caption starts with something other
// than a blank, and white otherwise. The list also keeps other indexes away from the arrays. Only
// SpotDataColour is written, so the mark appears with the next refresh and lasts until a producer
// or a clear sets another colour.
void MainWindow::lblSpotData_Click(int Index) {
  switch (Index) {
    case 0: case 1: case 4: case 5: case 6: case 10: case 11: case 12: case 13: case 14: case 15: case 16:
    case 17: case 21: case 22: case 26: case 27: case 28: case 29: case 30: case 31: case 33: case 34:
    case 40: case 41: case 44: case 49: break;
    default: return;
  }
  const std::string& caption = lblSpotData[static_cast<std::size_t>(Index)].Caption;
  const bool marked = !caption.empty() && caption.front() != ' ';
  SpotDataColour[static_cast<std::size_t>(Index)] = marked ? ColorGreen : ColorWhite;
}

// Pointing at label 72 turns the counts in 66 and 71 into shares of all three counts; pointing at
// 66 or 71 brings the counts back. The percentages go straight into the captions, leaving
// SpotDataText and SpotDataShown alone, so the counts are still there to restore.
void MainWindow::lblSpotData_MouseMove(int Index) {
  if (Index == 72) {
    const double accepted = core::Val(SpotDataText[72]);
    // Leaves before the divisions below, whose divisor would be zero if the other two counts were
    // zero as well.
    if (accepted == 0) return;
    const double unique = core::Val(SpotDataText[71]);
    const double busted = core::Val(SpotDataText[66]);
    // With 30 unique, 65 accepted and 5 busted the sum is 100, and the labels read "30.00" and
    // "5.00%".
    const double all = unique + accepted + busted;
    lblSpotData[71].Caption = HoverPercent(unique * 100 / all);
    lblSpotData[66].Caption = HoverPercent(busted * 100 / all);
    return;
  }
  if (Index == 66 || Index == 71) {
    lblSpotData[66].Caption = SpotDataText[66];
    lblSpotData[71].Caption = SpotDataText[71];
  }
}

void MainWindow::lblStat_MouseMove(int Index) {
  const spots::FanOutStats& stats = node_.spots.stats;
  if (Index == 7) {
    lblSpotData[6].Caption = std::to_string(stats.LastFt8UserCount);
    lblSpotData[7].Caption = std::to_string(stats.MaxFt8UserCount);
  } else {
    lblSpotData[6].Caption = std::to_string(stats.LastSkimmerUserCount);
    lblSpotData[7].Caption = std::to_string(stats.MaxSkimmerUserCount);
  }
}

// Each early return leaves the label with the date it had. That covers a store without dimensions,
// a head too close to the end of the array, a slot not yet filled and a record with too few
// fields.
void MainWindow::ShowOldestSpotDate() {
  const bulletins::SpotStoreRing& store = node_.bulletins.SpotStore;
  if (!store.Dimensioned()) return;
  const int h = store.head;
  // The slot two after the head holds the oldest spot once the ring has wrapped.
  if (h + 2 > store.MaxIndex()) return;
  // Kept in a local because the fields split from it are views into this string.
  const std::string record = store.Record(h + 2);
  if (record.empty()) return;
  const std::vector<std::string_view> fields = core::SplitViews(record, '^');
  // Field 3, counted from 0, supplies the date, but a record with fewer than 22 fields is passed
  // over as a whole.
  if (fields.size() < 22) return;
  lblStat[3].Caption = std::string(fields[3].substr(0, 6));
}

// Answers 7 when more seconds than CpuBusyThreshold have passed since the scheduler's heartbeat,
// and 0 otherwise. DisplayNrLocalConnections skips its work on any answer but 0. With a threshold
// of 10 and a heartbeat at 500, second 510 still gives 0 and 511 gives 7.
int MainWindow::Tick14Visible() {
  return core::Trap(
      node_.core.errors, "Tick14Visible", 0,
      [&] {
        const int now = static_cast<int>(node_.utc.LocalSecondsSinceMidnight());
        if (now - node_.scheduler.HeartbeatTime <= node_.startup.CpuBusyThreshold) return 0;
        // Only the first late call gets past this flag; later ones leave the label alone and just
        // answer 7.
        if (node_.scheduler.CpuIndicatorShown == 0) {
          node_.scheduler.CpuIndicatorShown = 1;
          if (!node_.app.StartingUp) lblTick[14].Visible = true;
        }
        return 7;
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void MainWindow::DisplayNrLocalConnections() {
  // Tells the error handler how far the work had got. It is declared outside both lambdas because
  // the handler puts it in front of the error text: a failure while the page is refreshed is
  // reported with "6". Keep the numbers in step when moving code between the stages.
  int step = 1;
  core::TrapVoid(
      node_.core.errors, "DisplayNrLocalConnections ",
      [&] {
        link::Link& link = node_.link;
        // A busy program or an empty stream list ends the call here, with the counts and the
        // caption's flag as they were.
        if (Tick14Visible() != 0 || link.FirstStream == 0) return;
        step = 2;
        const LocalConnections counts = CountLocalConnections(link.StreamTable, link.FirstStream, link.HighestStreamLabel);
        link.HighestStreamLabel = counts.highest;
        step = 3;
        SpotDataText[65] = std::to_string(counts.highest);
        const auto h = static_cast<std::size_t>(counts.highest);
        // The tool tip names the call shown for the highest stream. A stream number beyond the
        // call labels leaves the old tip standing.
        if (h < lblcalls.size()) lblSpotData[65].ToolTipText = lblcalls[h].Caption;
        step = 5;
        nodes::Nodes& nodes = node_.nodes;
        nodes.LocalUserCount = counts.users;
        nodes.LocalNodeCount = counts.nodes;
        // The last counts are kept apart from those in Nodes, which have just been overwritten.
        // The flag is only ever set here, never cleared, so a change flagged elsewhere also leads
        // to the refresh below; ShowUsersTabCaption clears it.
        if (counts.nodes != LastLocalNodeCount || counts.users != LastLocalUserCount) {
          UserCountChanged = true;
          LastLocalNodeCount = counts.nodes;
          LastLocalUserCount = counts.users;
        }
        step = 6;
        // The local user list is kept by the log-in and log-out themselves: a rebuild from
        // the stream states here would bring back a user who has said bye while his stream
        // waits to close.
        // The whole page follows a changed count: the PC9x grid with the summary line under it
        // and the Users tab.
        if (UserCountChanged) {
          nodes.MakeNoSsidList();
          nodes.UpdateTab1();
          // The Who page that shows follows the count on the tab's caption.
          if (const Control* who = frmCluster.Find("fraUsers", 1); who != nullptr && who->Visible) FillWhoList();
        }
        step = 7;
        CountUserLabelColours();
      },
      [&](const std::exception& e) { return std::to_string(step) + " " + core::Describe(e); });
}

void MainWindow::ShowUsersTabCaption() {
  const nodes::Nodes& nodes = node_.nodes;
  // While the two counts differ, DisplayNrLocalConnections has not yet caught up with the change.
  // Returning before the flag is cleared leaves the refresh to its next run.
  if (nodes.LocalUserCount != LastLocalUserCount) return;
  UserCountChanged = false;
  const int totalUsers = nodes.TotalUserCount();
  const int totalNodes = nodes.TotalNodeCount();
  // Counted again only when a figure changed: the gate asks for every monitor line.
  const std::array<int, 4> shown{nodes.LocalUserCount, totalUsers, nodes.LocalNodeCount, totalNodes};
  if (shown != usersCaptionShown_) {
    usersCaptionShown_ = shown;
    // With 3 local users of 120 and 2 local nodes of 45 the two parts become "3/120" and "2/45".
    usersCount_ = std::to_string(nodes.LocalUserCount) + "/" + std::to_string(totalUsers);
    linksCount_ = std::to_string(nodes.LocalNodeCount) + "/" + std::to_string(totalNodes);
  }
  // Called even when no figure changed, because the wording also depends on the window's width.
  WriteUsersTabCaption();
}

void MainWindow::WriteUsersTabCaption() {
  Control* tabs = frmCluster.Find("SSTab1");
  // An empty usersCount_ means that no counts have been put into words yet, so the tab keeps its
  // design caption.
  if (tabs == nullptr || tabs->List.size() < 2 || usersCount_.empty()) return;
  const bool wide = frmCluster.Width > 14000;
  // The same figures read "Users 3/120  Nodes 2/45" in a wide window and "3/120  2/45" in a narrow
  // one.
  std::string caption = wide ? "Users " + usersCount_ + "  Nodes " + linksCount_ : usersCount_ + "  " + linksCount_;
  // Touch is reached only when the caption really differs, since this runs far more often than the
  // text changes.
  if (tabs->List[1] == caption) return;
  tabs->List[1] = std::move(caption);
  frmCluster.Touch();
}

// Turns done out of total into a percentage and moves the bar in steps of at least two points. A
// bar that is not showing is made visible and starts counting from 0, so HideProgress between two
// jobs gives the second a fresh start. A total of zero does nothing, which also avoids dividing by
// it.
void MainWindow::ShowProgress(std::int64_t done, std::int64_t total) {
  if (total == 0) return;
  try {
    Control* bar = frmCluster.Find("ProgressBar1");
    const bool shown = bar != nullptr ? bar->Visible : progressShown_;
    if (!shown) {
      ProgressLastPercent = 0;
      progressShown_ = true;
      if (bar != nullptr) bar->Visible = true;
    }
    // A count whose hundredfold does not fit 32 bits counts as an error, though the division
    // itself is done in floating point: 21474836 passes and 21474837 throws. The handler below
    // reports it with the total and passes it on, so callers must expect the exception.
    if (done > INT32_MAX / 100 || done < INT32_MIN / 100) throw std::overflow_error("Overflow");
    // Halves round to the even number: 1 of 200 is 0.5 and gives 0, while 3 of 200 is 1.5 and
    // gives 2.
    int p = static_cast<int>(core::BankersRound(static_cast<double>(done) * 100 / static_cast<double>(total)));
    // A percentage below the last one is taken as a new job on a bar still showing; without the
    // reset the bar would stand still until the old mark was passed.
    if (p < ProgressLastPercent) ProgressLastPercent = 0;
    if (p > 100) {
      p = 100;
      if (ProgressValue() != 100) {
        SetProgressValue(100);
        ProgressLastPercent = 100;
      }
    }
    // After 10 a value of 11 is skipped and 12 is drawn, which halves the repaints of a steady
    // job.
    if (p > ProgressLastPercent + 1) {
      SetProgressValue(p);
      ProgressLastPercent = p;
    }
  } catch (const std::exception&) {
    node_.core.errors.ErrorHandler("Progress", std::to_string(total));
    throw;
  }
}

int MainWindow::ProgressValue() const {
  const Control* bar = frmCluster.Find("ProgressBar1");
  return bar != nullptr ? bar->Value() : progressValue_;
}

void MainWindow::SetProgressValue(int value) {
  // Kept beside the control's own value, so ProgressValue has an answer when the form has no such
  // control.
  progressValue_ = value;
  if (Control* bar = frmCluster.Find("ProgressBar1")) bar->SetValue(value);
  frmCluster.Touch();
}

void MainWindow::HideProgress() {
  // Cleared along with the control's visibility, because ShowProgress goes by this flag when it
  // finds no bar.
  progressShown_ = false;
  if (Control* bar = frmCluster.Find("ProgressBar1")) bar->Visible = false;
}

}  // namespace qz::ui
