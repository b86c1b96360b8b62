#pragma once
// The console's filter editor: the sysop views and changes the filters of the user loaded
// into the console stream (stream 0). It never writes a settings file: every change goes to
// the node as the SET command that user could type, run as stream 0, so the filter command
// checks, applies and stores it. The editor's ticks, colours and command texts live here;
// the User Settings page only draws them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz {
class Node;
}
namespace qz::link {
struct Stream;
}

namespace qz::ui {

inline constexpr std::uint32_t PassColour = 0xBEFEBC;
inline constexpr std::uint32_t RejectColour = 0xD7DBFF;
inline constexpr std::uint32_t StandardColour = 0x8000000F;  // the button face
inline constexpr std::uint32_t HintRed = 0x0000FF;
inline constexpr std::uint32_t ButtonText = 0x80000012;

inline constexpr std::string_view kTellNotice = "To enable changes you MUST \"Tell Cluster\"";
inline constexpr std::string_view kDxbmNotice = "Cluster needs updating - Press \"Tell Cluster\"";

class FilterEditor {
 public:
  static constexpr int kBands = 17;  // BandIndex 0 (All) .. 16 (4 m)
  static constexpr int kCountryKinds = 4;
  static constexpr int kContinents = 6;
  static constexpr int kSlots = 80;
  static constexpr int kStateBoxes = 62;
  static constexpr int kFirstBandBox = 31;
  static constexpr int kLastBandBox = 75;
  static constexpr int kBandTimeRows = 15;

  explicit FilterEditor(Node& node);

  // The user editor has loaded a user into stream 0: fresh country ticks, every tab reloaded
  // from what stream 0 holds. The one entry the user editor calls.
  void ShowUserFilters();
  bool UserLoaded() const { return !countrySelection_.empty(); }
  // A user is on stream 0 for the editor to change. Until then every "Tell Cluster" is
  // refused: stream 0 is the console itself, whose commands would be stored under no call.
  bool HasUser() const;
  bool NoUserRefused = false;  // the last Tell was refused for want of a user

  // The band words of BandIndex 0..16.
  static std::string_view BandWord(int band);

  // --- Country tab
  int CountryTabKind = 0;       // 0 DOC, 1 AOC, 2 WOC, 3 DXCTY
  int CountryTabContinent = 0;  // 0 NA .. 5 OC
  int CountryTabBand = 0;
  bool CountryPass = true;
  std::uint32_t CountryTabColour = PassColour;
  std::string CountryNotice;
  bool CountryBandFrameVisible = true;
  std::array<bool, kBands> CountryDefined{};
  std::array<std::uint32_t, kCountryKinds> CountryKindColour{};

  // The prefixes of a continent's boxes, at most 80, in country-file order.
  std::vector<std::string> ContinentPrefixes(int continent) const;
  struct Box {
    std::string Caption;
    bool Ticked = false;
    std::uint32_t Colour = StandardColour;
    int Column = 0;
    int Row = 0;
  };
  // The boxes of the continent shown, laid out in columns of at most ten; none before a
  // user is loaded.
  std::vector<Box> CountryBoxes() const;
  bool CountryCell(int band, int kind, int continent, int slot) const;
  // Ticked cells of the kind and band shown on one continent (the count label; 0 empty).
  int CountryCount(int continent) const;
  std::uint32_t CountryCountColour(int continent) const;

  void SelectCountryKind(int kind);
  void SelectContinent(int continent);
  void SelectCountryBand(int band);
  void SelectCountryPassReject(bool pass);
  void TickCountry(int slot, bool ticked);  // a box released by the sysop
  void SetShownCountries(bool ticked);      // "Set" / "Clear"
  void ShowBandFilterChecks();
  std::string CountryCommand() const;
  void TellCty();
  void AskCty();
  bool CountryRefused = false;  // the last Tell was not stored as sent

  // --- State tab
  int StateTabKind = 0;  // 0 DOS, 1 AOS, 2 WOS, 3 DXSTATE
  int StateTabBand = 0;
  bool StatePass = false;
  std::uint32_t StateTabColour = RejectColour;
  std::string StateNotice;
  bool StateBandFrameVisible = true;
  std::array<bool, kBands> StateDefined{};
  std::array<bool, kStateBoxes + 1> StateTicks{};  // 1..62 (StateSlot)
  static std::string_view StateCode(int slot);
  static std::string_view AreaName(int area);  // 1..11
  static std::vector<int> AreaSlots(int area);
  std::uint32_t StateColour(int slot) const { return StateTicks.at(static_cast<std::size_t>(slot)) ? StateTabColour : StandardColour; }

  void SelectStateKind(int kind);
  void SelectStateBand(int band);
  void SelectStatePassReject(bool pass);
  void TickState(int slot, bool ticked);
  void TickArea(int area);
  void ClearStates();
  void ShowStateFilterChecks();
  std::string StateCommand() const;
  void TellState();
  bool StateRefused = false;

  // --- Bands/Settings: band modes
  std::array<bool, kLastBandBox + 1> BandTicks{};  // boxes 31..75
  bool DxbmPass = true;
  bool DxbmNoticeShown = false;
  static std::string_view SegmentName(int box);  // empty for a hidden position
  static std::string_view LowText(int box);
  static std::string_view HighText(int box);
  std::uint32_t BandBoxColour(int box) const;
  void SetupLocalDxbm();
  void TickBand(int box, bool ticked);
  void SelectDxbmPass(bool pass) { DxbmPass = pass; }
  void DefaultDxbm();
  std::string DxbmCommand() const;
  void TellDxbm();
  bool DxbmRefused = false;

  // --- Bands/Settings: band time, rows 0..14 for BandIndex 1..15
  struct BandTimeRow {
    bool Ticked = false;
    std::string Start;
    std::string Stop;
    bool Refused = false;  // the last Tell's line for this row was not taken
  };
  std::array<BandTimeRow, kBandTimeRows> BandTimeRows{};
  enum class CaptionState { Designed, Hint, Reloaded };
  CaptionState BandTimeCaption = CaptionState::Designed;
  static std::string_view BandTimeCaptionText(CaptionState state);
  void EditBandTimeRow(int row, bool ticked, std::string start, std::string stop);
  void ReloadBandTime();
  std::vector<std::string> BandTimeLines() const;
  void TellBandTime();

  // --- the keyword pane: the user's keyword list and whether it passes
  std::string KeywordText;  // the words, joined by ","
  bool KeywordPass = false;
  bool KeywordSet = false;
  void ReloadKeyword();
  std::string KeywordCommand(bool pass) const;
  void TellKeyword(bool pass);

  // --- tab strip SSTab2: refreshes the tab now selected
  void TabChanged(int previous, int selected);

  // Every command line the editor ran, in order (what the console shows as sent).
  std::vector<std::string> Sent;

 private:
  link::Stream* Stream0() const;
  // Marks and reports a Tell made while no user is loaded.
  bool RefuseWithoutUser();
  // Runs one line as stream 0 through the interpreter; the current stream comes back.
  void Run(const std::string& line);
  void PassToUserOnTheAir();
  std::string CountryValue(int kind, int band) const;
  std::string StateValue(int kind, int band) const;
  int& Cell(int band, int kind, int continent, int slot);
  void SyncCountryColours();

  Node& node_;
  std::vector<int> countrySelection_;  // [band][kind][continent][slot]
  std::array<bool, kLastBandBox + 1> loadedBandTicks_{};
  std::uint32_t loadedWord2_ = 0;
};

}  // namespace qz::ui
