/*
 * Lets the sysop edit part of the shared app::Settings in two windows. Design creates the
 * controls, Form_Load copies the settings into the boxes, and the Save button copies the boxes
 * back and then calls SaveCfg. Typed text reaches the settings only through that button, while
 * Reset in the spot-limit window zeroes the three highwater counts at once. That window is driven
 * by tables, so a box's number ties together its place on the form, its setting and its handlers.
 * ShowPeak can bring it new highwater values whether it is open or closed. Both windows store
 * their position as they unload.
 */
#include "ui/dialogs/settings_dialogs.h"

#include <array>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "app/node.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qz::ui {

namespace {

// The window holds its frames and buttons closely: at 1280 x 800 the console opens it below
// the tab captions in 529 pixels (7935 twips) of height, its buttons in view.
constexpr int kMaxDialogHeight = 7350;
constexpr int kMaxFrameGap = 90;
// The comparison in Save is strict, so 799 is refused and 800 is the smallest value stored.
constexpr int kMaxMemFloor = 799;  // "MaxMem" takes only larger values
constexpr int kRateFloor = 10;     // boxes 10 and 11

// A box's number as the settings take it: the leading number rounded half to even, 0 when
// there is none. A number outside the 32-bit range gives false, and the setting keeps its
// value.
bool WholeNumber(std::string_view text, int& out) {
  // Rounding comes before the range test, so the cast below has no fraction left to cut off: "2.5"
  // gives 2 and "3.5" gives 4. On failure out keeps its old content, so callers must test the
  // result before they use it.
  double v = 0;
  try {
    v = core::BankersRound(core::Val(text));
  } catch (const std::overflow_error&) {
    return false;
  }
  // The test is written as a negated "inside the range" so that a NaN, which fails both
  // comparisons, is refused too. Casting a value outside the range to int would be undefined
  // behaviour.
  if (!(v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())) {
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

// The boxes of frmMax that Save stores, with their settings.
struct MaxBox {
  int index;
  int app::Settings::*setting;
};
// Box 8 is left out because Save checks its value against kMaxMemFloor first. Boxes 12 to 14 are
// left out because they only display the highwater counts. Form_Load and Save both walk this
// table, so a box added here is filled and stored without further code, provided kFrames creates
// it.
constexpr std::array<MaxBox, 11> kStoredBoxes{{
    {0, &app::Settings::MaxSpots},
    {1, &app::Settings::MaxAnn},
    {2, &app::Settings::MaximumDisplayDx},
    {3, &app::Settings::MaximumDisplayAnn},
    {4, &app::Settings::MaximumDisplayWwv},
    {5, &app::Settings::DefaultDisplayDx},
    {6, &app::Settings::DefaultDisplayAnn},
    {7, &app::Settings::DefaultDisplayWwv},
    {9, &app::Settings::NewMaxSpotsPerMin},
    {10, &app::Settings::NewMaxSpotsPerMinPerDx},
    {11, &app::Settings::NewMaxSpotsPerMinPerSpotter},
}};

// Frames of frmMax: caption, then the boxes in it with the label above each (empty: none),
// each label numbered as its box unless the frame numbers it otherwise.
struct MaxFrame {
  std::string_view caption;
  std::array<int, 3> boxes;  // -1: no box in that column
  std::array<std::string_view, 3> labels;
  std::array<std::string_view, 3> tips;
  std::array<int, 3> labelIndexes = {-1, -1, -1};  // -1: the box's own number
};
// The order here is the order on the form from top to bottom, and Design treats the last entry as
// the stacked one, so a new frame belongs before it. In the per-minute frame the label numbers are
// crossed: box 9 stands under Label1(10) and box 10 under Label1(9). ShowPeak and Form_Load
// address the labels by those numbers.
constexpr std::array<MaxFrame, 6> kFrames{{
    {"Maximum Search", {0, 1, -1}, {"Dx Spots", "Ann/Wx", ""}, {"", "", ""}},
    {"Maximum Display", {2, 3, 4}, {"Dx Spots", "Ann/Wx", "Wwv/Wcy"}, {"", "", ""}},
    {"Default Display", {5, 6, 7}, {"Dx Spots", "Ann/Wx", "Wwv/Wcy"}, {"", "", ""}},
    {"Cluster Maximum Memory", {8, -1, -1}, {"", "", ""}, {"", "", ""}},
    {"Maximum Spots per Min", {9, 10, 11}, {"Spots/Min", "Dx/Min", "Spotter/Min"},
     {"Max Allowed  DX Spots Per Min.  Must be > 100", "Max Allowed Same Dx Call per Min.  Must be > 9",
      "Max Allowed Same Spotter Call per Min.  Must be >  9"},
     {10, 9, 11}},
    {"", {12, 13, 14}, {"Highwater Spots/Min.", "Highwater Consecutive Dx/Min.", "Highwater Consecutive Spotter/Min."},
     {"", "", ""}},
}};

struct ButtonDesign {
  std::string_view caption;
  std::string_view tip;
};
// The position in this array is the Index that Command1_Click switches on, so reordering the
// captions would change what the buttons do.
constexpr std::array<ButtonDesign, 5> kMaxButtons{{
    {"Save", ""}, {"Exit", ""}, {"Help", ""}, {"Reset", "Clear Highwater."}, {"UpDate", "Get Latest."}}};

}  // namespace

// ---------------------------------------------------------------------------------------
// frmMax

MaxSpotsDialog::MaxSpotsDialog(Node& node) : Form("frmMax", "Maximum/Default Spots"), node_(node) {
  // The handlers are attached by control name for the whole array and receive the index of the
  // control concerned, so they can be set here before Design has created any control.
  Width = 5600;
  Height = kMaxDialogHeight;
  On("Command1").Click = [this](int i) { Command1_Click(i); };
  On("txtData").LostFocus = [this](int i) { txtData_LostFocus(i); };
}

void MaxSpotsDialog::Design() {
  // The variable top runs down the form: each frame moves it by its own height plus the gap, and
  // the buttons go 60 below where it ends. With the present table it goes from 120 to 6320, so the
  // buttons span 6380 to 6755, inside kMaxDialogHeight. A taller or additional frame must still
  // fit that limit.
  int top = 120;
  for (std::size_t f = 0; f < kFrames.size(); ++f) {
    const MaxFrame& design = kFrames[f];
    const bool labelled = design.labels[0].size() + design.labels[1].size() + design.labels[2].size() > 0;
    // The highwater labels are long: one box per row.
    const bool stacked = f == kFrames.size() - 1;
    Control& frame = Add(ControlKind::Frame, "Frame1", static_cast<int>(f));
    frame.Caption = design.caption;
    frame.Left = 120;
    frame.Top = top;
    frame.Width = 5200;
    frame.Height = stacked ? 1380 : (labelled ? 900 : 680);
    for (int col = 0; col < 3; ++col) {
      const int box = design.boxes[static_cast<std::size_t>(col)];
      if (box < 0) continue;
      // Side by side, the columns start at 150, 1830 and 3510, so the last box ends at 5010 within
      // the frame's 5200. Stacked boxes share the left edge 3600, which clears the long labels
      // ending at 3550.
      const int left = stacked ? 3600 : 150 + col * 1680;
      const int boxTop = stacked ? 260 + col * 360 : (labelled ? 500 : 280);
      if (!design.labels[static_cast<std::size_t>(col)].empty()) {
        const int labelIndex = design.labelIndexes[static_cast<std::size_t>(col)];
        Control& label = Add(ControlKind::Label, "Label1", labelIndex < 0 ? box : labelIndex);
        // The container is the frame's key, so Left and Top of the label, and of the box below,
        // count from the frame and not from the form.
        label.Container = frame.Key();
        label.Caption = design.labels[static_cast<std::size_t>(col)];
        label.Left = stacked ? 150 : left;
        label.Top = stacked ? boxTop + 30 : 240;
        label.Width = stacked ? 3400 : 1500;
        label.Height = 255;
      }
      Control& text = Add(ControlKind::TextBox, "txtData", box);
      text.Container = frame.Key();
      text.Left = left;
      text.Top = boxTop;
      text.Width = 1500;
      text.Height = 285;
      text.ToolTipText = design.tips[static_cast<std::size_t>(col)];
    }
    top += frame.Height + kMaxFrameGap;
  }
  for (std::size_t b = 0; b < kMaxButtons.size(); ++b) {
    Control& button = Add(ControlKind::CommandButton, "Command1", static_cast<int>(b));
    button.Caption = kMaxButtons[b].caption;
    button.ToolTipText = kMaxButtons[b].tip;
    button.Left = 120 + static_cast<int>(b) * 1050;
    button.Top = top + 60;
    button.Width = 975;
    button.Height = 375;
  }
}

void MaxSpotsDialog::Form_Load() {
  const app::Settings& s = node_.settings;
  // The place comes from the settings but the height from the constant, so the window opens at its
  // designed height.
  Move(s.MaximumLeft, s.MaximumTop, Width, kMaxDialogHeight);
  for (const MaxBox& box : kStoredBoxes) (*this)("txtData", box.index).SetText(std::to_string(s.*box.setting));
  (*this)("txtData", 8).SetText(std::to_string(s.ClusterMemoryMax));
  (*this)("txtData", 12).SetText(std::to_string(s.HighestSpotsPerMin));
  (*this)("txtData", 13).SetText(std::to_string(s.HighestSpotsPerMinPerDx));
  (*this)("txtData", 14).SetText(std::to_string(s.HighestSpotsPerMinPerSpotter));
  // The record lines outlive the window's controls in peakLines_, so each opening has to put them
  // back on the newly created labels. Label 9 takes entry 0 and label 11 entry 2.
  for (int label = 9; label <= 11; ++label) {
    (*this)("Label1", label).ToolTipText = peakLines_.at(static_cast<std::size_t>(label - 9));
  }
  node_.ui.SetFormFonts(*this);
}

void MaxSpotsDialog::ShowPeak(int box, int label, int value, std::string_view recordLine) {
  // The line is kept before the Loaded test, so a peak reached while the window is closed still
  // appears at its next opening. The label must be 9, 10 or 11; any other number makes at() throw.
  peakLines_.at(static_cast<std::size_t>(label - 9)).assign(recordLine);
  if (!Loaded()) return;
  (*this)("txtData", box).SetText(std::to_string(value));
  (*this)("Label1", label).ToolTipText = peakLines_.at(static_cast<std::size_t>(label - 9));
  Touch();
}

void MaxSpotsDialog::Save() {
  app::Settings& s = node_.settings;
  int value = 0;
  // Each box is taken on its own: one with a number out of range leaves its setting alone and does
  // not stop the others. An emptied box counts as 0 and is stored as 0.
  for (const MaxBox& box : kStoredBoxes) {
    if (WholeNumber((*this)("txtData", box.index).Text(), value)) s.*box.setting = value;
  }
  // An empty box 8 reads as 0 and so meets the refusal below, whereas a number too large for
  // WholeNumber leaves the setting and the box as they are, without a message.
  if (WholeNumber((*this)("txtData", 8).Text(), value)) {
    if (value > kMaxMemFloor) {
      s.ClusterMemoryMax = value;
    } else {
      // A limit that low would restart the node over and over; say so rather than drop it.
      (*this)("txtData", 8).SetText(std::to_string(s.ClusterMemoryMax));
      Question refused;
      refused.Text = "MaxMem must be above " + std::to_string(kMaxMemFloor) + " MB: " + std::to_string(value) +
                     " is not taken, " + std::to_string(s.ClusterMemoryMax) + " stays.";
      refused.Title = "Max Spots";
      refused.Icon = MsgIcon::Information;
      node_.ui.Ask(std::move(refused));
    }
  }
  // Runs after a refused memory limit too, so the other boxes are still saved.
  node_.config.SaveCfg();
}

void MaxSpotsDialog::Command1_Click(int Index) {
  app::Settings& s = node_.settings;
  switch (Index) {
    case 0: Save(); break;
    case 1: Unload(); break;
    case 2: node_.ui.OpenHelpPage(&app::Settings::MaxSpotsHelpUrl); break;
    case 3:
      // All three counts are zero before PeaksChanged is called, so it never runs with only some
      // of them cleared.
      s.HighestSpotsPerMin = 0;
      s.HighestSpotsPerMinPerDx = 0;
      s.HighestSpotsPerMinPerSpotter = 0;
      node_.spots.PeaksChanged();
      break;
    // Only the highwater boxes are refreshed, so edits in the other boxes that are not yet saved
    // stay.
    case 4:
      (*this)("txtData", 12).SetText(std::to_string(s.HighestSpotsPerMin));
      (*this)("txtData", 13).SetText(std::to_string(s.HighestSpotsPerMinPerDx));
      (*this)("txtData", 14).SetText(std::to_string(s.HighestSpotsPerMinPerSpotter));
      break;
    default: break;
  }
}

void MaxSpotsDialog::txtData_LostFocus(int Index) {
  // Only the two rate boxes with the floor of 10 are corrected, and only once the sysop leaves
  // them, so that a "1" on the way to "15" is not replaced while he types.
  if (Index != 10 && Index != 11) return;
  Control* box = Find("txtData", Index);
  if (box == nullptr) return;
  double v = 0;
  try {
    v = core::Val(box->Text());
  } catch (const std::overflow_error&) {
    // A number too large to read stays in the box; WholeNumber refuses it in Save as well, so the
    // setting keeps its value.
    return;
  }
  // The unrounded number is compared, so 9.6 becomes 10, and so does an empty box, which reads as
  // 0.
  if (v < kRateFloor) box->SetText(std::to_string(kRateFloor));
}

void MaxSpotsDialog::Form_Unload() {
  // A minimised window does not stand at its normal place, so the position stored earlier is kept
  // for the next opening.
  if (WindowState == vbMinimized) return;
  node_.settings.MaximumTop = Top;
  node_.settings.MaximumLeft = Left;
  node_.config.SaveCfg();
}

// ---------------------------------------------------------------------------------------
// frmNodeData

NodeDataDialog::NodeDataDialog(Node& node) : Form("frmNodeData", "Winsock"), node_(node) {
  Width = 4600;
  Height = 2700;
  On("Command1").Click = [this](int i) { Command1_Click(i); };
  // KeyAscii is passed by reference: the handler replaces the typed character before the box
  // receives it.
  On("txtNode").KeyPress = [](int, int& KeyAscii) { KeyAscii = core::UpperCaseKey(KeyAscii); };
}

void NodeDataDialog::Design() {
  struct Row {
    std::string_view box;
    std::string_view caption;
  };
  constexpr std::array<Row, 3> kRows{{{"txtNode", "Cluster Call"}, {"txtRemoteHost", "Winsock IP"}, {"txtPort", "Winsock Port"}}};
  for (std::size_t r = 0; r < kRows.size(); ++r) {
    // The rows start at 200, 650 and 1100, so the last box ends at 1385, above the buttons at
    // 1650. A fourth row would run into them.
    const int top = 200 + static_cast<int>(r) * 450;
    Control& label = Add(ControlKind::Label, "Label1", static_cast<int>(r));
    label.Caption = kRows[r].caption;
    label.Left = 150;
    label.Top = top + 30;
    label.Width = 1400;
    label.Height = 255;
    Control& box = Add(ControlKind::TextBox, std::string(kRows[r].box));
    box.Left = 1650;
    box.Top = top;
    box.Width = 2600;
    box.Height = 285;
  }
  constexpr std::array<std::string_view, 3> kButtons{"Save", "Exit", "Help"};
  for (std::size_t b = 0; b < kButtons.size(); ++b) {
    Control& button = Add(ControlKind::CommandButton, "Command1", static_cast<int>(b));
    button.Caption = kButtons[b];
    button.Left = 150 + static_cast<int>(b) * 1400;
    button.Top = 1650;
    button.Width = 1200;
    button.Height = 375;
  }
}

void NodeDataDialog::Form_Load() {
  const app::Settings& s = node_.settings;
  Move(s.WinsockLeft, s.WinsockTop);
  (*this)("txtNode").SetText(s.ClusterCall);
  (*this)("txtRemoteHost").SetText(s.WinsockIp);
  (*this)("txtPort").SetText(s.WinsockPort);
  node_.ui.SetFormFonts(*this);
}

void NodeDataDialog::Command1_Click(int Index) {
  switch (Index) {
    case 0: {
      app::Settings& s = node_.settings;
      // The three texts are stored as typed, the port included, which stays text. Each Save also
      // closes the cluster link below, even when nothing was changed.
      s.ClusterCall = (*this)("txtNode").Text();
      s.WinsockIp = (*this)("txtRemoteHost").Text();
      s.WinsockPort = (*this)("txtPort").Text();
      node_.config.SaveCfg();
      // The link stays closed until the sysop opens it again, with the new address.
      node_.link.WinsockCluster.Close();
      break;
    }
    case 1: Unload(); break;
    case 2: node_.ui.OpenHelpPage(&app::Settings::WinsockHelpUrl); break;
    default: break;
  }
}

void NodeDataDialog::Form_Unload() {
  // As in frmMax, a minimised window leaves the stored position alone.
  if (WindowState == vbMinimized) return;
  node_.settings.WinsockTop = Top;
  node_.settings.WinsockLeft = Left;
  node_.config.SaveCfg();
}

}  // namespace qz::ui
