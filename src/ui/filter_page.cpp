// The filter editor's controls on the User Settings page: drawn from the editor's model
// (ui/filter_editor.h), and every click handed to it. Painting sets values by code, which
// raises the controls' Click events; those are ignored while the page is being painted.
#include <string>

#include "app/node.h"
#include "core/reporter.h"
#include "ui/main_window.h"

namespace qz::ui {

namespace {

// Position in each of these tables is the kind or continent number the editor works with: the
// position becomes the control's index in the design and reaches the editor unchanged when the
// control is clicked. Here 3 is the DX country kind (DXCTY), and in the continent tables 5 is OC.
// Reordering a table would put a label on the wrong filter.
constexpr std::array<std::string_view, 4> kCountryKinds = {"Spotter Country", "Announce", "Weather", "DX Country"};
constexpr std::array<std::string_view, 4> kCountryKindTips = {
    "Country of the Originator of the Spots", "Country of the Originator of the Announcements",
    "Country of the Originator of Wx Announcements", "Countries of the DX spots"};
constexpr std::array<std::string_view, 6> kContinents = {"NA", "EU", "AF", "AS", "SA", "OC"};
constexpr std::array<std::string_view, 6> kContinentTips = {"North America", "Europe",        "Africa",
                                                            "Asia",          "South America", "Oceania"};
// Same numbering rule for the state tab: the position is the StateTabKind value, 0 DOS to 3
// DXSTATE.
constexpr std::array<std::string_view, 4> kStateKinds = {"Spotter State", "Announce", "WX", "Dx State"};
constexpr std::string_view kTellTip = "Press this to  Update your settings at the Cluster";
constexpr std::string_view kAskTip = "Press this button to find your current settings.";
constexpr std::string_view kTellTipLower = "Press this to update your settings at the cluster.";
constexpr std::string_view kRefused = "Refused by the node - see the console's reply";
constexpr std::string_view kNoUser = "No user loaded";
constexpr std::string_view kNoUserTip = "Type a call in the User Settings window and press Set or Ask Cluster.";

// The help pages of the cmdHelp buttons, each a setting, by index: 0 state filter,
// 1 country filter, 2 band filter, 3 and 4 (the "?" of the band columns) and 7 the
// difference between the filter kinds, 5 band time. 6, beside the user editor's "Tell
// Cluster", has no page of its own and opens the last one again.
using HelpSetting = std::string app::Settings::*;
// Holds pointers to members rather than addresses, so a setting is read when the button is pressed
// and a changed setting takes effect at once. Entry 6 is null and must never be applied to the
// settings; cmdHelp_Click replaces that index before it reads the table.
constexpr std::array<HelpSetting, 8> kHelpPages = {
    &app::Settings::StateFilterHelpUrl, &app::Settings::CountryFilterHelpUrl, &app::Settings::BandFilterHelpUrl,
    &app::Settings::FilterKindsHelpUrl, &app::Settings::FilterKindsHelpUrl,   &app::Settings::BandTimeHelpUrl,
    nullptr,                            &app::Settings::FilterKindsHelpUrl};
constexpr int kHelpAgain = 6;
constexpr int kGeneralHelp = 7;

// A "Help" button of a button bar, or the "?" in a band column's top right corner.
void AddHelp(Form& form, int index, std::string_view container, int left, int top) {
  // Indices 3 and 4 sit inside the band frames, where only a corner is free, so they get the small
  // "?" shape and a tooltip; the others are ordinary bar buttons.
  const bool mark = index == 3 || index == 4;
  Control& help = AddTo(form, ControlKind::CommandButton, "cmdHelp", index, container, left, top, mark ? 255 : 700,
                        mark ? 225 : 375);
  help.Caption = mark ? "?" : "Help";
  help.ToolTipText = mark ? "What the filter kinds do" : "";
}

}  // namespace

// Creates the controls of the three filter tabs, each container before its contents, with index -1
// for a control that stands alone. Positions count from the container's corner. The names and
// indices are the contract with WireFilterPage, which binds handlers by name, and PaintFilterPage,
// which looks controls up by name and index, so a rename or renumbering has to be made in all
// three.
void MainWindow::DesignFilterPage(Form& form) {
  // --- Country
  Control& kinds = AddTo(form, ControlKind::Frame, "fraFilterType", -1, "fra2(0)", 120, 120, 1900, 1300);
  kinds.Caption = "Filter Type";
  for (int k = 0; k < 4; ++k) {
    Control& o = AddTo(form, ControlKind::OptionButton, "optFilter", k, "fraFilterType", 120, 240 + k * 255, 1700, 225);
    o.Caption = kCountryKinds[static_cast<std::size_t>(k)];
    o.ToolTipText = kCountryKindTips[static_cast<std::size_t>(k)];
  }
  Control& conts = AddTo(form, ControlKind::Frame, "fraContinents", -1, "fra2(0)", 120, 1500, 1900, 1800);
  conts.Caption = "Continent";
  for (int c = 0; c < 6; ++c) {
    Control& o = AddTo(form, ControlKind::OptionButton, "optContinent", c, "fraContinents", 120, 240 + c * 255, 800, 225);
    o.Caption = kContinents[static_cast<std::size_t>(c)];
    o.ToolTipText = kContinentTips[static_cast<std::size_t>(c)];
    // Created without a caption: painting writes the count of ticked countries here and leaves it
    // blank for zero.
    AddTo(form, ControlKind::Label, "Label5", c, "fraContinents", 1000, 240 + c * 255, 600, 225).ToolTipText =
        "Number of countries selected.";
  }
  Control& pr = AddTo(form, ControlKind::Frame, "fraCtyPassReject", -1, "fra2(0)", 120, 3400, 1900, 800);
  pr.Caption = "Action";
  AddTo(form, ControlKind::OptionButton, "optCtyPassReject", 0, "fraCtyPassReject", 120, 240, 1500, 225).Caption = "Pass";
  AddTo(form, ControlKind::OptionButton, "optCtyPassReject", 1, "fraCtyPassReject", 120, 495, 1500, 225).Caption = "Reject";
  AddTo(form, ControlKind::Frame, "fraContinent", -1, "fra2(0)", 2100, 120, 8200, 3000);
  // The continents differ in how many boxes they need, so the full 80 are created once, all at the
  // same spot and hidden. PaintFilterPage then captions, places and shows as many as the selected
  // continent has.
  for (int i = 0; i < FilterEditor::kSlots; ++i) {
    AddTo(form, ControlKind::CheckBox, "chkCty", i, "fraContinent", 240, 340, 950, 225).Visible = false;
  }
  Control& bands = AddTo(form, ControlKind::Frame, "fraFilterBands", -1, "fra2(0)", 10400, 120, 1500, 3600);
  bands.Caption = "Band";
  // Rows are 190 apart so that all 17 bands fit: the last, b = 16, starts at 240 + 3040 = 3280 and
  // ends at 3470, inside the 3600 high frame.
  for (int b = 0; b < FilterEditor::kBands; ++b) {
    AddTo(form, ControlKind::OptionButton, "optFilterBand", b, "fraFilterBands", 120, 240 + b * 190, 700, 190).Caption =
        std::string(FilterEditor::BandWord(b));
    Control& m = AddTo(form, ControlKind::Label, "lblFilterCty", b, "fraFilterBands", 850, 240 + b * 190, 600, 190);
    m.Caption = "Defined";
    // Stays hidden until painting finds the band's entry set in CountryDefined.
    m.Visible = false;
  }
  // The index decides the action: the handler ticks the shown countries for 2 and clears them for
  // any other index, so "Set" must remain number 2.
  AddTo(form, ControlKind::CommandButton, "cmdCty", 2, "fra2(0)", 2100, 3300, 1000, 375).Caption = "Set";
  AddTo(form, ControlKind::CommandButton, "cmdCty", 3, "fra2(0)", 3200, 3300, 1000, 375).Caption = "Clear";
  Control& ask0 = AddTo(form, ControlKind::CommandButton, "cmdAsk", 0, "fra2(0)", 4300, 3300, 1300, 375);
  ask0.Caption = "Ask Cluster";
  ask0.ToolTipText = kAskTip;
  // The cmdTell index does not follow the tab number: 2 is the country tab and 1 the state tab.
  // The cmdAsk buttons do follow it, with 0 for country and 1 for state.
  Control& tell2 = AddTo(form, ControlKind::CommandButton, "cmdTell", 2, "fra2(0)", 5700, 3300, 1300, 375);
  tell2.Caption = "Tell Cluster";
  tell2.ToolTipText = kTellTip;
  AddHelp(form, 1, "fra2(0)", 7100, 3300);
  AddHelp(form, 3, "fraFilterBands", 1185, 15);
  // The three labels of this name carry refusals: 0 for country, 1 for state and 2 for band modes.
  // Band time has none and marks the refused row instead.
  AddTo(form, ControlKind::Label, "lblFilterRefused", 0, "fra2(0)", 7900, 3380, 3200, 225).ForeColor = ColorRed;

  // --- State
  Control& skinds = AddTo(form, ControlKind::Frame, "fraStateFilterType", -1, "fra2(1)", 120, 120, 1900, 1300);
  skinds.Caption = "Filter Type";
  for (int k = 0; k < 4; ++k) {
    AddTo(form, ControlKind::OptionButton, "optStateFilter", k, "fraStateFilterType", 120, 240 + k * 255, 1700, 225)
        .Caption = kStateKinds[static_cast<std::size_t>(k)];
  }
  Control& spr = AddTo(form, ControlKind::Frame, "fraStatePassReject", -1, "fra2(1)", 120, 1500, 1900, 800);
  spr.Caption = "Action";
  AddTo(form, ControlKind::OptionButton, "optPassReject", 0, "fraStatePassReject", 120, 240, 1500, 225).Caption = "Pass";
  AddTo(form, ControlKind::OptionButton, "optPassReject", 1, "fraStatePassReject", 120, 495, 1500, 225).Caption = "Reject";
  AddTo(form, ControlKind::Frame, "fraStatesProvinces", -1, "fra2(1)", 2100, 120, 10000, 3200);
  int slot = 0;
  for (int a = 1; a <= 11; ++a) {
    AddTo(form, ControlKind::CommandButton, "cmdArea", a, "fraStatesProvinces", 120 + (a - 1) * 820, 240, 780, 300)
        .Caption = std::string(FilterEditor::AreaName(a));
    int row = 0;
    // Area a heads column a - 1, so the eleven areas take columns 0 to 10 and column 11 is left
    // free for the overflow handled below.
    int column = a - 1;
    for (int s : FilterEditor::AreaSlots(a)) {
      ++slot;
      // The area's list is split at SK: that box and those after it in the same area move to the
      // free twelfth column, starting again at the top. Its left edge is 120 + 11 * 820 = 9140, so
      // a 780 wide box ends at 9920, just inside the 10000 wide frame. The next area sets its own
      // column again.
      if (FilterEditor::StateCode(s) == "SK") {
        column = 11;
        row = 0;
      }
      // The index is the state slot s and not the place on the page, because the handler and the
      // painting use it directly as the index into StateTicks.
      AddTo(form, ControlKind::CheckBox, "chkState", s, "fraStatesProvinces", 120 + column * 820, 600 + row * 230, 780,
            225)
          .Caption = std::string(FilterEditor::StateCode(s));
      ++row;
    }
  }
  Control& sbands = AddTo(form, ControlKind::Frame, "fraFilterBandsState", -1, "fra2(1)", 12200, 120, 1500, 3600);
  sbands.Caption = "Band";
  for (int b = 0; b < FilterEditor::kBands; ++b) {
    AddTo(form, ControlKind::OptionButton, "optFilterBandState", b, "fraFilterBandsState", 120, 240 + b * 190, 700, 190)
        .Caption = std::string(FilterEditor::BandWord(b));
    Control& m = AddTo(form, ControlKind::Label, "lblFilterState", b, "fraFilterBandsState", 850, 240 + b * 190, 600, 190);
    m.Caption = "Defined";
    m.Visible = false;
  }
  AddTo(form, ControlKind::CommandButton, "cmdClearState", -1, "fra2(1)", 2100, 3400, 1000, 375).Caption = "Clear";
  Control& ask1 = AddTo(form, ControlKind::CommandButton, "cmdAsk", 1, "fra2(1)", 3200, 3400, 1300, 375);
  ask1.Caption = "Ask Cluster";
  ask1.ToolTipText = kAskTip;
  Control& tell1 = AddTo(form, ControlKind::CommandButton, "cmdTell", 1, "fra2(1)", 4600, 3400, 1300, 375);
  tell1.Caption = "Tell Cluster";
  tell1.ToolTipText = kTellTip;
  AddHelp(form, 0, "fra2(1)", 6000, 3400);
  AddHelp(form, 4, "fraFilterBandsState", 1185, 15);
  AddTo(form, ControlKind::Label, "lblFilterRefused", 1, "fra2(1)", 6800, 3480, 3200, 225).ForeColor = ColorRed;

  // --- Bands/Settings: band modes in three frames of 15 rows
  AddTo(form, ControlKind::Frame, "frafreq", 2, "fra2(2)", 60, 60, 7000, 6560).ForeColor = ColorRed;
  for (int f = 2; f <= 4; ++f) {
    Control& fr = AddTo(form, ControlKind::Frame, "fraFrequencies", f, "frafreq(2)", 120 + (f - 2) * 2160, 240, 2055, 5880);
    fr.Caption = "Low          High";
  }
  for (int k = FilterEditor::kFirstBandBox; k <= FilterEditor::kLastBandBox; ++k) {
    // Boxes 31 to 75 are dealt out fifteen to a frame: 31 to 45 go to frame 2, 46 to 60 to frame 3
    // and 61 to 75 to frame 4. Box 50, for example, has (50 - 31) / 15 = 1 and remainder 4, so it
    // goes to frame 3 at top 480 + 4 * 360 = 1920.
    const std::string frame = "fraFrequencies(" + std::to_string(2 + (k - 31) / 15) + ")";
    const int top = 480 + 360 * ((k - 31) % 15);
    // A position without a segment name still gets its three controls, only hidden. Painting
    // addresses every index from 31 to 75 without asking which are in use, and the remaining rows
    // keep their places.
    const bool shown = !FilterEditor::SegmentName(k).empty();
    Control& box = AddTo(form, ControlKind::CheckBox, "chkBand", k, frame, 110, top, 200, 285);
    box.Visible = shown;
    box.ToolTipText = std::string(FilterEditor::SegmentName(k));
    // Each box owns two neighbouring Text1 indices, 2k - 2 for the low edge and 2k - 1 for the
    // high one: box 31 has 60 and 61, box 75 has 148 and 149. PaintFilterPage repeats this
    // arithmetic to colour the pair.
    Control& low = AddTo(form, ControlKind::TextBox, "Text1", 2 * k - 2, frame, 360, top, 735, 285);
    low.SetText(FilterEditor::LowText(k));
    low.Visible = shown;
    Control& high = AddTo(form, ControlKind::TextBox, "Text1", 2 * k - 1, frame, 1200, top, 735, 285);
    high.SetText(FilterEditor::HighText(k));
    high.Visible = shown;
  }
  AddTo(form, ControlKind::PictureBox, "picDxbmBar", -1, "frafreq(2)", 120, 6140, 6820, 400);
  AddTo(form, ControlKind::OptionButton, "optRejectDXBM", -1, "picDxbmBar", 0, 60, 800, 285).Caption = "Reject";
  AddTo(form, ControlKind::OptionButton, "optPassDXBM", -1, "picDxbmBar", 850, 60, 700, 285).Caption = "Pass";
  AddTo(form, ControlKind::CommandButton, "cmdDefault", 2, "picDxbmBar", 1600, 0, 800, 375).Caption = "Default";
  // For cmdSettingsAsk, index 1 reloads the band modes and index 2, further down, the band time.
  Control& ask = AddTo(form, ControlKind::CommandButton, "cmdSettingsAsk", 1, "picDxbmBar", 2450, 0, 1100, 375);
  ask.Caption = "Ask Cluster";
  ask.ToolTipText = kAskTip;
  Control& tell = AddTo(form, ControlKind::CommandButton, "cmdtelldxbm2", -1, "picDxbmBar", 3600, 0, 1100, 375);
  tell.Caption = "Tell Cluster";
  tell.ToolTipText = kTellTipLower;
  AddHelp(form, 2, "picDxbmBar", 4750, 0);
  AddTo(form, ControlKind::Label, "lblFilterRefused", 2, "picDxbmBar", 5500, 60, 1300, 285).ForeColor = ColorRed;

  // --- Bands/Settings: band time
  Control& bt = AddTo(form, ControlKind::Frame, "fraBandTime", -1, "fra2(2)", 7200, 60, 3300, 6560);
  bt.Caption = std::string(FilterEditor::BandTimeCaptionText(FilterEditor::CaptionState::Designed));
  AddTo(form, ControlKind::Frame, "fraBand", -1, "fraBandTime", 120, 240, 900, 5880).Caption = "Active";
  AddTo(form, ControlKind::Frame, "fraStart", -1, "fraBandTime", 1080, 240, 1000, 5880).Caption = "Time";
  AddTo(form, ControlKind::Frame, "fraStop", -1, "fraBandTime", 2140, 240, 1000, 5880).Caption = "Time";
  // Row i stands for BandIndex i + 1, since "All" has no time of its own: row 0 is band 1 and row
  // 14 is band 15. The band words are shifted by one here, while the handlers and the model use
  // the plain row number.
  for (int i = 0; i < FilterEditor::kBandTimeRows; ++i) {
    const int top = 480 + 360 * i;
    AddTo(form, ControlKind::CheckBox, "chkBandTime", i, "fraBand", 60, top, 780, 285).Caption =
        std::string(FilterEditor::BandWord(i + 1));
    AddTo(form, ControlKind::TextBox, "txtStartTime", i, "fraStart", 60, top, 880, 285).BackColor = PassColour;
    AddTo(form, ControlKind::TextBox, "txtStopTime", i, "fraStop", 60, top, 880, 285).BackColor = PassColour;
  }
  Control& ask2 = AddTo(form, ControlKind::CommandButton, "cmdSettingsAsk", 2, "fraBandTime", 120, 6140, 1100, 375);
  ask2.Caption = "Ask Cluster";
  ask2.ToolTipText = kAskTip;
  Control& tell5 = AddTo(form, ControlKind::CommandButton, "Command5", -1, "fraBandTime", 1280, 6140, 1100, 375);
  tell5.Caption = "Tell Cluster";
  tell5.ToolTipText = kTellTipLower;
  AddHelp(form, 5, "fraBandTime", 2440, 6140);

  // --- the keyword pane, beside the band time; the layout stretches it down the page
  Control& kw = AddTo(form, ControlKind::Frame, "Frame9", -1, "fra2(2)", 10600, 60, 2600, 6560);
  kw.Caption = "Keywords";
  // The 950 taken off the frame's height leaves room for the options and the status label. The
  // text ends at 240 + 5610 = 5850, the options start at 5910 and the label at 6240, ending at
  // 6465 of 6560.
  Control& words = AddTo(form, ControlKind::TextBox, "txtKeyword", -1, "Frame9", 120, 240, 2360, 6560 - 950);
  words.MultiLine = true;
  words.ToolTipText = "The user's keywords, separated by commas. Pass or Reject sends them.";
  const int below = words.Top + words.Height;
  Control& pass = AddTo(form, ControlKind::OptionButton, "OptKeyword", 0, "Frame9", 120, below + 60, 1100, 285);
  pass.Caption = "Pass";
  pass.ToolTipText = "Spots with one of these words pass; press to send the words as a pass list.";
  Control& reject = AddTo(form, ControlKind::OptionButton, "OptKeyword", 1, "Frame9", 1300, below + 60, 1100, 285);
  reject.Caption = "Reject";
  reject.ToolTipText = "Spots with one of these words are rejected; press to send the words as a reject list.";
  AddTo(form, ControlKind::Label, "lblKeyword", -1, "Frame9", 120, below + 390, 2360, 225);
}

// Connects the controls to the editor. Most handlers go through act, which runs one editor call
// and then repaints the whole page, so a handler need not know which other controls its change
// affects. The e and form captured by reference refer to the objects themselves, not to this
// function's locals, so the handlers can run after it has returned.
void MainWindow::WireFilterPage() {
  Form& form = frmCluster;
  FilterEditor& e = FilterEdit;
  // Each handler changes the model and repaints; clicks raised by the painting itself are
  // not the sysop's and are dropped.
  const auto act = [this](const char* name, std::function<void(int)> f) {
    // The name is kept as a bare pointer for use at click time, so it must outlive the handler;
    // the string literals passed below do.
    frmCluster.On(name).Click = [this, name, f = std::move(f)](int index) {
      if (paintingFilters_) return;
      // The editor call and the repaint share one trap: if f throws, the repaint is skipped and
      // the page stays as it was until the next paint.
      core::TrapVoid(
          node_.core.errors, name,
          [&] {
            f(index);
            PaintFilterPage();
          },
          [](const std::exception& e) { return core::Describe(e); });
    };
  };
  act("optFilter", [&e](int k) { e.SelectCountryKind(k); });
  act("optContinent", [&e](int k) { e.SelectContinent(k); });
  act("optFilterBand", [&e](int k) { e.SelectCountryBand(k); });
  act("optCtyPassReject", [&e](int k) { e.SelectCountryPassReject(k == 0); });
  // Click delivers only the box's index, so the new tick is read from the control. This has to
  // happen before the repaint, which writes the model's ticks back over the boxes.
  act("chkCty", [&e, &form](int k) { e.TickCountry(k, form("chkCty", k).Value() == 1); });
  act("cmdCty", [&e](int k) { e.SetShownCountries(k == 2); });
  act("cmdAsk", [&e](int k) {
    if (k == 0) e.AskCty();
    else e.ShowStateFilterChecks();
  });
  act("cmdTell", [&e](int k) {
    if (k == 2) e.TellCty();
    else if (k == 1) e.TellState();
  });
  act("optStateFilter", [&e](int k) { e.SelectStateKind(k); });
  act("optFilterBandState", [&e](int k) { e.SelectStateBand(k); });
  act("optPassReject", [&e](int k) { e.SelectStatePassReject(k == 0); });
  act("chkState", [&e, &form](int k) { e.TickState(k, form("chkState", k).Value() == 1); });
  act("cmdArea", [&e](int a) { e.TickArea(a); });
  act("cmdClearState", [&e](int) { e.ClearStates(); });
  act("chkBand", [&e, &form](int k) { e.TickBand(k, form("chkBand", k).Value() == 1); });
  act("optPassDXBM", [&e](int) { e.SelectDxbmPass(true); });
  act("optRejectDXBM", [&e](int) { e.SelectDxbmPass(false); });
  // Reacts to index 2 alone; another button of this name would cause just a repaint.
  act("cmdDefault", [&e](int k) {
    if (k == 2) e.DefaultDxbm();
  });
  act("cmdSettingsAsk", [&e](int k) {
    if (k == 1) e.SetupLocalDxbm();
    if (k == 2) e.ReloadBandTime();
  });
  act("cmdtelldxbm2", [&e](int) { e.TellDxbm(); });
  // The editor takes a band time row as a whole, so a change to the tick or to either time hands
  // over all three current values.
  const auto row = [&e, &form](int i) {
    e.EditBandTimeRow(i, form("chkBandTime", i).Value() == 1, form("txtStartTime", i).Text(),
                      form("txtStopTime", i).Text());
  };
  act("chkBandTime", row);
  // Typing arrives as Change, which act does not bind, so the painting guard is repeated here. The
  // comma keeps both calls under the if and in order: the row is stored first, then the page is
  // drawn from it.
  form.On("txtStartTime").Change = [this, row](int i) {
    if (!paintingFilters_) row(i), PaintFilterPage();
  };
  form.On("txtStopTime").Change = [this, row](int i) {
    if (!paintingFilters_) row(i), PaintFilterPage();
  };
  act("Command5", [&e](int) { e.TellBandTime(); });
  // The typed words go into the model at once, although nothing is sent yet. Otherwise a click
  // elsewhere on the page would repaint the old words over the new ones.
  form.On("txtKeyword").Change = [this, &e, &form](int) {
    if (!paintingFilters_) e.KeywordText = form("txtKeyword").Text();
  };
  // Choosing an option is the send button of this pane: index 0 tells the node the words as a pass
  // list, index 1 as a reject list.
  act("OptKeyword", [&e](int k) { e.TellKeyword(k == 0); });
  form.On("cmdHelp").Click = [this](int index) { cmdHelp_Click(index); };
}

// Opens the help page belonging to a button and remembers its address for button 6. An index
// outside the table is ignored.
void MainWindow::cmdHelp_Click(int Index) {
  if (Index < 0 || Index >= static_cast<int>(kHelpPages.size())) return;
  if (Index == kHelpAgain && !LastHelpAddress.empty()) {
    ShellOpen(LastHelpAddress);
    return;
  }
  // Pressed before any other help page was opened it would open nothing; the general page
  // will do.
  const int page = Index == kHelpAgain ? kGeneralHelp : Index;
  // From here page cannot be 6, because that index has either returned above or been turned into
  // 7, so the null entry of the table is not reached.
  const HelpSetting setting = kHelpPages[static_cast<std::size_t>(page)];
  // The address is remembered only when HelpPageSet accepts the setting, so a page that is not set
  // leaves button 6 on the earlier one. OpenHelpPage is called in either case.
  if (app::HelpPageSet(node_.settings.*setting)) LastHelpAddress = app::HelpPageAddress(node_.settings.*setting);
  OpenHelpPage(setting);
}

void MainWindow::SSTab2_Click() {
  if (paintingFilters_) return;
  core::TrapVoid(
      node_.core.errors, "SSTab2_Click",
      [&] {
        const int now = frmCluster("SSTab2").ListIndex();
        // The window's load selects the tab it opens on; that is no change of tab.
        if (now == filterTab_) return;
        // The editor needs the tab being left as well as the new one, so filterTab_ is updated
        // only afterwards. If TabChanged throws, filterTab_ keeps its old value and another click
        // on the tab runs the change again.
        FilterEdit.TabChanged(filterTab_, now);
        filterTab_ = now;
        PaintFilterPage();
      },
      [](const std::exception& e) { return core::Describe(e); });
}

void MainWindow::ShowUserFilters() {
  // The model is reloaded first and unconditionally. The paint returns early while the form is not
  // loaded, and a later paint then shows the state loaded here.
  FilterEdit.ShowUserFilters();
  PaintFilterPage();
}

// Draws all filter tabs from the model, whichever one is in front. It reads the editor through a
// const reference and changes nothing in it, so it can be called after any change.
void MainWindow::PaintFilterPage() {
  Form& form = frmCluster;
  // Leaves when there is nothing to draw on: the form is not loaded, or the filter controls have
  // not been created, for which the first country box serves as the sign.
  if (!form.Loaded() || form.Find("chkCty", 0) == nullptr) return;
  const FilterEditor& e = FilterEdit;
  paintingFilters_ = true;
  // Clears the flag on every way out, including an exception. If it stayed set, the handlers would
  // go on dropping the sysop's clicks. It writes false rather than the earlier value, so one paint
  // must not be started inside another.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{paintingFilters_};
  // Writes the value of the chosen button only; the others get just their colour. Callers pass on
  // as true for the one button that matches the model.
  const auto option = [&form](const char* name, int index, bool on, std::uint32_t colour) {
    Control& c = form(name, index);
    if (on) c.SetValue(1);
    c.BackColor = colour;
  };

  // Country
  for (int k = 0; k < 4; ++k) option("optFilter", k, k == e.CountryTabKind, e.CountryKindColour[static_cast<std::size_t>(k)]);
  for (int c = 0; c < 6; ++c) {
    const int n = e.CountryCount(c);
    Control& label = form("Label5", c);
    label.Caption = n == 0 ? "" : std::to_string(n);
    label.BackColor = e.CountryCountColour(c);
    option("optContinent", c, c == e.CountryTabContinent, c == e.CountryTabContinent ? e.CountryTabColour : StandardColour);
  }
  form("fraFilterBands").Visible = e.CountryBandFrameVisible;
  for (int b = 0; b < FilterEditor::kBands; ++b) {
    option("optFilterBand", b, b == e.CountryTabBand, b == e.CountryTabBand ? e.CountryTabColour : StandardColour);
    form("lblFilterCty", b).Visible = e.CountryDefined[static_cast<std::size_t>(b)];
  }
  option("optCtyPassReject", 0, e.CountryPass, e.CountryPass ? e.CountryTabColour : StandardColour);
  option("optCtyPassReject", 1, !e.CountryPass, e.CountryPass ? StandardColour : e.CountryTabColour);
  form("fraContinent").Caption = e.CountryNotice;
  // Holds at most 80 entries, and none before a user is loaded, in which case the loop below hides
  // all the boxes.
  const std::vector<FilterEditor::Box> boxes = e.CountryBoxes();
  for (int i = 0; i < FilterEditor::kSlots; ++i) {
    Control& box = form("chkCty", i);
    // Hides what an earlier, larger continent may have left on show. With 14 boxes returned,
    // controls 0 to 13 are filled in and 14 to 79 are hidden with their captions emptied.
    if (i >= static_cast<int>(boxes.size())) {
      box.Visible = false;
      box.Caption.clear();
      continue;
    }
    const FilterEditor::Box& b = boxes[static_cast<std::size_t>(i)];
    box.Caption = b.Caption;
    box.SetValue(b.Ticked ? 1 : 0);
    box.BackColor = b.Colour;
    // A box in column 2, row 3 lands at left 2240, top 1105. Eight columns of ten just fit: the
    // last column starts at 7240 and ends at 8190 of the frame's 8200.
    box.Left = 240 + 1000 * b.Column;
    box.Top = 340 + 255 * b.Row;
    box.Visible = true;
  }
  // No user to edit yet (a Tell would be refused), or what the node refused of the last Tell.
  const bool noUser = e.NoUserRefused || !e.HasUser();
  // A missing user takes precedence over a refusal by the node, and with neither the caption is
  // empty, which also wipes the message of an earlier Tell.
  const auto refusal = [noUser](bool refused, std::string_view byNode) {
    return std::string(noUser ? kNoUser : refused ? byNode : std::string_view());
  };
  for (int i = 0; i <= 2; ++i) form("lblFilterRefused", i).ToolTipText = noUser ? std::string(kNoUserTip) : "";
  form("lblFilterRefused", 0).Caption = refusal(e.CountryRefused, kRefused);

  // State
  for (int k = 0; k < 4; ++k) option("optStateFilter", k, k == e.StateTabKind, k == e.StateTabKind ? e.StateTabColour : StandardColour);
  option("optPassReject", 0, e.StatePass, e.StatePass ? e.StateTabColour : StandardColour);
  option("optPassReject", 1, !e.StatePass, e.StatePass ? StandardColour : e.StateTabColour);
  // State slots count from 1, so entry 0 of StateTicks has no box and the loop runs up to and
  // including 62.
  for (int s = 1; s <= FilterEditor::kStateBoxes; ++s) {
    Control& box = form("chkState", s);
    box.SetValue(e.StateTicks[static_cast<std::size_t>(s)] ? 1 : 0);
    box.BackColor = e.StateColour(s);
  }
  form("fraFilterBandsState").Visible = e.StateBandFrameVisible;
  for (int b = 0; b < FilterEditor::kBands; ++b) {
    option("optFilterBandState", b, b == e.StateTabBand, b == e.StateTabBand ? e.StateTabColour : StandardColour);
    form("lblFilterState", b).Visible = e.StateDefined[static_cast<std::size_t>(b)];
  }
  form("fraStatesProvinces").Caption = e.StateNotice;
  form("lblFilterRefused", 1).Caption = refusal(e.StateRefused, kRefused);

  // Band modes
  for (int k = FilterEditor::kFirstBandBox; k <= FilterEditor::kLastBandBox; ++k) {
    form("chkBand", k).SetValue(e.BandTicks[static_cast<std::size_t>(k)] ? 1 : 0);
    // One colour serves both edges of a segment, which shows them as a pair belonging to the tick
    // box on their left.
    const std::uint32_t colour = e.BandBoxColour(k);
    form("Text1", 2 * k - 2).BackColor = colour;
    form("Text1", 2 * k - 1).BackColor = colour;
  }
  (e.DxbmPass ? form("optPassDXBM") : form("optRejectDXBM")).SetValue(1);
  form("frafreq", 2).Caption = e.DxbmNoticeShown ? std::string(kDxbmNotice) : "";
  // This label is 1300 wide against 3200 on the other two tabs, so it gets the single word instead
  // of the full sentence.
  form("lblFilterRefused", 2).Caption = refusal(e.DxbmRefused, "Refused");

  // Band time
  for (int i = 0; i < FilterEditor::kBandTimeRows; ++i) {
    const FilterEditor::BandTimeRow& r = e.BandTimeRows[static_cast<std::size_t>(i)];
    Control& box = form("chkBandTime", i);
    box.SetValue(r.Ticked ? 1 : 0);
    // Each band time row is told to the node on its own line and can be refused on its own, so the
    // mark goes on the row's box, with the explanation in its tooltip. A row no longer refused
    // gets its default colour and an empty tooltip back.
    box.BackColor = r.Refused ? RejectColour : ColorDefault;
    box.ToolTipText = r.Refused ? std::string(kRefused) : "";
    // Safe to overwrite while the sysop types, because the Change handler has handed the text to
    // the editor before painting.
    form("txtStartTime", i).SetText(r.Start);
    form("txtStopTime", i).SetText(r.Stop);
  }
  Control& frame = form("fraBandTime");
  frame.Caption = std::string(FilterEditor::BandTimeCaptionText(e.BandTimeCaption));
  frame.ForeColor = e.BandTimeCaption == FilterEditor::CaptionState::Hint ? HintRed : ButtonText;

  // Keywords
  form("txtKeyword").SetText(e.KeywordText);
  // The options show the stored list's kind; neither is chosen while there is none.
  for (int k = 0; k < 2; ++k) form("OptKeyword", k).SetValue(e.KeywordSet && e.KeywordPass == (k == 0) ? 1 : 0);
  // The order of the tests matters: KeywordPass means something only when KeywordSet is true, and
  // neither is consulted while no user is loaded.
  form("lblKeyword").Caption = noUser ? std::string(kNoUser) : !e.KeywordSet ? "No keyword filter" : e.KeywordPass ? "Passing these words" : "Rejecting these words";
  form.Touch();
}

}  // namespace qz::ui
