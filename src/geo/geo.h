#pragma once
// Callsign and geography data: the country file, the grid database and the US/VE
// callsign-state database, and what is computed from them: positions, headings,
// distances and sun times.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "geo/country_file.h"
#include "geo/lookup.h"
#include "geo/usdb.h"
#include "geo/usdb_builders.h"

namespace qz {
class Node;
}
namespace qz::platform {
class Clock;
}
namespace qz::core {
class Dates;
class Reporter;
}  // namespace qz::core

namespace qz::geo {

// The grid files, spelled one way: the loader, the immediate write and the 57-second
// writer all mean the same file, and file names are case-sensitive here.
inline constexpr const char* kGridFile = "grid.dat";
inline constexpr const char* kBadGridFile = "GridNew.dat";
inline constexpr const char* kNotGoodFile = "NotGood.dat";
inline constexpr const char* kGridFixFile = "gridfix.dat";

// Colours of the DX and spotter locator entries of the main window (0x00BBGGRR).
inline constexpr std::uint32_t kGridFromComment = 0xFFFF00;  // cyan
inline constexpr std::uint32_t kGridNotPlausible = 0xD7DBFF;  // pale red
inline constexpr std::uint32_t kGridPlain = 0xFFFFFF;         // white

// The user a command answers, as far as SH/SUN, SH/HEADING and SH/STATION's heading need
// the stream table: the call and the stored LocationText. SH/SUN for the own location
// writes the two sun minutes back here (the caller copies them to the stream).
struct AskingUser {
  std::string call;
  std::string location;
  int sunriseMinute = 0;
  int sunsetMinute = 0;
};

// What SET/QRA leaves to its caller: the stream's new Locator and the PC41 sentence for
// the node links (CRLF-terminated).
struct UserGridChange {
  std::string locator;
  std::string pc41;
};

class Geo {
 public:
  explicit Geo(Node& node);

  void LoadWl_cty() { cty.LoadWl_cty(); }

  // ---- grid database (grid_db.cpp)

  // Loads grid.dat, drops records without a date from 2020 on, sorts, then verifies
  // with ReSortGrid2. A missing or empty file gives an empty database.
  void LoadGrids();
  // The supplementary grid file is switched off; says so on the monitor.
  void GetNewGridSquares();
  // Inserts or refreshes the record of a call (the text before its first "-"). A new
  // record is saved about 5 s later, a changed one 61 s after the last change.
  void AddGrid(std::string_view call, std::string_view grid);
  // Removes a call's record (the sysop's SET/NOGRIDSQUARE, comment learning) and asks
  // for the save; false when the call had none.
  bool RemoveGridRecord(std::string_view call);
  // One audit line in gridfix.dat: text, a blank and the UTC time as YYMMddHHmm.
  void GridFixAppend(std::string_view text);
  // The save request of Timer1(0), the window close and the shutdown. While the node
  // runs it marks grid.dat for the grid-file tick and writes it at once only when the
  // array carries spare slots. While the node is closing it writes grid.dat (and a
  // marked GridNew.dat) at once whenever a change is pending, since no tick will follow.
  // True when grid.dat was written now; a failed write leaves the change pending.
  bool WriteGridDat();
  // The whole grid.dat, or GridNew.dat, written now (empty elements and repeats
  // skipped, a missing folder created). The dirty flag is cleared only when the file
  // was written, so that a failed write is tried again by the next tick.
  bool WriteGridFile();
  bool WriteBadGridFile();
  // Re-sort about 3.1 s from now (Timer1(8)).
  void TriggerReSort();
  // Sorts, verifies and compacts GridDb; rejected records go to NotGood.dat.
  void ReSortGrid2();
  // Marks GridNew.dat for saving.
  void RestartGridSaveTimer();
  // Drops a call's pending candidate.
  void ClearBadGrid(std::string_view call);
  // The locator of a call (SSID ignored); four blanks when it has no record.
  bool GridForCall(std::string_view call, std::string& grid);
  // The SH/GRIDSQUARE reply, CRLF-terminated.
  std::string ShowGrid(std::string_view call);
  // Six digits YYMMDD of the date last converted in the node, today's UTC date before
  // any conversion.
  std::string DateYymmdd() const;
  // Index of the record whose call is exactly this, 0 when there is none; position is
  // where such a record would go.
  int FindGridRecord(std::string_view call, int& position) const;
  // True while a change of GridDb has not reached grid.dat.
  bool GridSavePending() const;
  // grid.dat was there at the load but could not be read: it is left as it is.
  bool GridFileUnread() const { return gridUnread_; }

  // The grid database and the pending locator candidates, each with its entry count
  // (elements above the count are spare), and whether they hold changes not yet written.
  core::StringArray GridDb;
  int GridDbCount = 0;
  core::StringArray BadGridList;  // no header: entries from element 0
  int BadGridCount = 0;           // index of the last entry
  std::filesystem::path GridFolder;
  bool GridDirty = false;
  bool BadGridDirty = false;
  std::string GridFileHeader;  // first line of grid.dat at the last load

  // ---- locator plausibility (locator.cpp for the table)

  // Whether a valid locator is plausible for a station of this country prefix and CQ
  // zone. While GridCheckSide is 1 or 2 (the skimmer checks), a US station whose locator
  // fails may be moved by the US correction, which rewrites the current lookup slot.
  bool GoodGrid(std::string_view grid, std::string& prefix, std::string_view zone,
                std::string_view call);
  int GridCheckSide = 0;

  // ---- locator learning and SET/QRA (grid_learning.cpp)

  // Reads the locators that a spot comment carries and learns them after three
  // sightings. The two locator fields are those of the current lookup slot, whose DX
  // and origin prefixes and CQ zones are read too.
  void GridByComments(std::string_view comment, std::string_view dxCall,
                      std::string_view spotterCall, std::string& dxLocator,
                      std::string& spotterLocator, std::string& learntLocator,
                      std::string& learntCall);
  // SET/QRA and SET/GRID for the user whose base call is given. Nothing when the
  // locator is not valid; otherwise the record is stored and audited, and the caller
  // stores the locator in the stream, runs "sh/qra" for the user and sends the PC41.
  std::optional<UserGridChange> SetUserGrid(std::string_view baseCall, std::string locator);
  // SET/LOCATION: the locator of the user's new location replaces the one the grid
  // database holds for him, as SET/QRA would.
  void SetUserLocation(std::string_view baseCall, std::string_view location);
  std::uint32_t DxGridColor = kGridPlain;       // entry 33
  std::uint32_t SpotterGridColor = kGridPlain;  // entry 34

  // ---- positions and headings (position.cpp)

  // The LatLongText of the centre of a locator's square; sets GridLatitude and
  // GridLongitude.
  std::string GridToLatLong(std::string_view locator);
  // Heading and distance from the user's own location; fills HeadingText,
  // DistanceKmText and DistanceMilesText. A location that cannot be read appends the
  // "own location" message to reply; a location of 0/0 fails silently.
  static constexpr std::string_view kOwnLocationBad = "*** Your own location information is bad or missing\r\n";
  bool Bearing(const AskingUser& user, double latitude, double longitude, std::string& reply);
  // One heading line to the centre of a locator, after LocationLabel.
  void GridHeading(std::string_view locator, const AskingUser& user, std::string& reply);
  double GridLatitude = 0;
  double GridLongitude = 0;
  std::string HeadingText;
  std::string DistanceKmText;
  std::string DistanceMilesText;
  std::string LocationLabel;

  // ---- sun times (sun.cpp)

  // Sunrise and sunset for a position of two words (decimal latitude and longitude) or
  // a six-word LocationText: the user's own line (own, also storing the sun minutes) or
  // a table row. True when a result line was appended.
  bool CalculateSun(std::string_view position, bool own, std::string_view label,
                    std::string_view tail, AskingUser& user, std::string& reply);
  // SH/SUN with the last word of the upper-cased command line (empty without one).
  bool ShowSun(std::string_view argument, AskingUser& user, std::string& reply);
  std::string SunriseText;
  std::string SunsetText;

  // ---- SH/TIME and SH/HEADING (time_heading.cpp)

  bool ShowTime(std::string_view argument, std::string& reply);
  void ShowHeading(std::string_view argument, const AskingUser& user, std::string& reply);
  // The station data other nodes announced for a call (its PC41 records): fills info
  // by PC41 type (3 location, 5 locator) and answers whether any was found. Reads the
  // call's user file, so it is only ever asked for a call that passed the callsign
  // check. Unset: no station has announced anything.
  std::function<bool(std::string_view call, std::array<std::string, 6>& info)> PC41forCall;

  CountryFile cty;
  Usdb usdb;  // the US/VE callsign-state database
  Lookup lookup;
  UsdbBuilders builders;

 private:
  int FindBadGrid(std::string_view call, bool& found) const;
  void ShowGridStatistics();
  void Monitor(std::string_view text);
  bool ValidGridCall(std::string_view call);
  void ConfirmCandidate(std::string_view station, std::string_view oldGrid,
                        std::string_view candidate, std::string& learntLocator);
  // Stores a locator the user gave for himself, with its line in the audit file.
  void RecordUserGrid(const std::string& call, const std::string& locator);

  Node& node_;
  // What the position, heading and sun maths need of the node: its log, clock and date.
  core::Reporter& errors_;
  platform::Clock& clock_;
  core::Dates& dates_;
  bool gridUnsaved_ = false;  // GridDb changed since grid.dat was last written
  // grid.dat was there at the load but could not be read: it still holds the locators
  // learnt before, and is not written over by a table that lacks them.
  bool gridUnread_ = false;
};

}  // namespace qz::geo
