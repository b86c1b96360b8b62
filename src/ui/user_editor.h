#pragma once
// The "User Settings" page of the main window: the sysop's editor of any user's stored
// settings. It loads the user onto the console stream (stream 0) as a log-in would, lets
// the sysop preview changes there, and applies them by running that user's ordinary SET
// commands on the console stream, so they are stored exactly as if the user had typed them.
//
// The country, state, band-mode and band-time panels of the same page belong to the
// console's filter editor; this page loads the user for it through OnUserLoaded.
//
// The hosting tab strip tells the page whether it is on screen (SetShown); the first
// showing loads the user in the Call box, later ones refresh the output panes.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ui/form.h"

namespace qz {
class Node;
}

namespace qz::ui {

class UserEditor : public Form {
 public:
  explicit UserEditor(Node& node);

  // Index of the load buttons cmdClone: 0 "Set" of the band-mode panel (the filter
  // editor's), 1 "Ask Cluster" of "User Information", 2 "Set" and 3 "Ask Cluster" of the
  // settings panel. Each loads the call of its panel's box txtClone (1 "User Information",
  // 2 "User Callsign").
  void cmdClone_Click(int Index);
  // Index of cmdTell: 2 the settings panel, 3 "User Information" (0 and 1, the state and
  // country panels, belong to the filter editor).
  void cmdTell_Click(int Index);
  void chkSettings_Click(int Index);
  void optSettings_Click(int Index);
  void txtWidth_Change();
  void txtLatLong_LostFocus(int Index);
  void txtMyQRA_LostFocus();
  // Makes the console stream current, empties the spots and announcement panes and asks
  // for the user's last spots, announcements and WWV.
  void RefreshUserPanels();

  bool PageShown() const { return pageShown_; }
  void SetShown(bool shown);

  // The SET keyword of the chosen add-on option, sent first by the settings "Tell Cluster".
  std::string SpotAddOnKeyword = "NODXSQTH";

  // The filter editor's part of a load: the call now on the console stream, and whether
  // the band-mode panel's "Set" asked for it (then it shows the band-mode masks).
  std::function<void(const std::string& call, bool bandModeSet)> OnUserLoaded;

  // Sees every command the page runs on the console stream, before it runs.
  std::function<void(std::string_view line)> OnRequest;

 protected:
  void Design() override;
  void Form_Load() override;

 private:
  void LoadUser(int Index);
  void TellSettings();
  void TellUserInformation();
  void StoreSysopEntry(const std::string& call);
  // One command on the console stream, as the edited user.
  void Request(std::string_view line);

  Node& node_;
  bool pageShown_ = false;
};

// The request boxes chkSettings(0..7), then "Beep" (8) and "2 Digit Resolution" (9): the
// UserFlags bit of each and the SET keyword of each state.
struct RequestBox {
  std::string_view caption;
  std::uint32_t bit;
  std::string_view on;
  std::string_view off;
};
inline constexpr RequestBox kRequestBoxes[] = {
    {"DX Spots", 0x2, "SET/DX", "SET/NODX"},       {"BoB", 0x4, "SET/BOB", "SET/NOBOB"},
    {"Ann", 0x8, "SET/ANN", "SET/NOANN"},          {"WWV", 0x10, "SET/WWV", "SET/NOWWV"},
    {"WCY", 0x20, "SET/WCY", "SET/NOWCY"},         {"Wx", 0x40, "SET/WX", "SET/NOWX"},
    {"Talk", 0x80, "SET/TALK", "SET/NOTALK"},      {"Logins", 0x10000, "SET/LOGIN", "SET/NOLOGIN"},
    {"Beep", 0x100, "SET/BEEP", "SET/NOBEEP"},     {"2 Digit Resolution", 0x800, "SET/RES 2", "SET/RES 1"},
};

// The spot add-on options optSettings(0..5): caption, UserFlags bit (0 for "Nothing") and
// SET keyword.
struct AddOnOption {
  std::string_view caption;
  std::uint32_t bit;
  std::string_view keyword;
};
inline constexpr AddOnOption kAddOnOptions[] = {
    {"Nothing", 0, "NODXSQTH"}, {"State or Country", 0x1000, "DXSQTH"}, {"Grid", 0x2000, "DXGRID"},
    {"CQ Zone", 0x200, "DXCQ"}, {"ITU Zone", 0x400, "DXITU"},           {"State Only", 0x4000, "USSTATE"},
};

}  // namespace qz::ui
