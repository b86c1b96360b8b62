#pragma once
// The US/VE state database: which state, province or possession each US, Canadian and
// US-possession callsign is licensed in (data/files/usdbsorted.txt), the StateTable of
// those states with their zones and country, and their positions (data/files/state.dat).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.h"
#include "core/text.h"

namespace qz {
class Node;
}

namespace qz::geo {

class CountryFile;

struct StateRow {
  std::string Abbreviation;  // "" while no call of the state has been loaded
  std::string Cq;            // plain decimal, no leading blank
  std::string Itu;
  std::string Prefix;        // "K", "VE", "KP4", "KH6", "KL", "KH2", "KH0", "KP2", "KH8", "KH8/S"
  int Country = 0;           // CountryTable index of Prefix when the row was filled
  double Latitude = 0;
  double Longitude = 0;
  std::string Position;      // latitude text "/" longitude text, from state.dat
};

// A state code of the file and the row it selects (0 for codes without a row).
struct StateCode {
  std::string_view Code;
  int Row;
  int Cq;
  int Itu;
  std::string_view Prefix;
};

// The known codes in the order they are tried: rows 1..69 and 71, then the four codes
// that stand for no state.
extern const std::array<StateCode, 74> kStateCodes;

inline constexpr int kStateRows = 73;  // rows 0..72; 70 and 72 are never used
inline constexpr int kNewfoundlandRow = 57;

class Usdb {
 public:
  Usdb(Node& node, CountryFile& cty);

  // The reload: the database, then the positions, then the heartbeat stamp.
  void Command3_Click();
  // Loads usdbsorted.txt into USDB and rebuilds the StateTable and the StateList.
  void GetStatesAndCall();
  // Fills the position columns of the StateTable from state.dat. A missing file is logged
  // only when the database has states to place.
  void ReadState();
  // The SH/USDB reply for a call, CRLF-terminated.
  std::string ShowUSDB(std::string_view call) const;

  // The element of USDB that holds this call, 0 when it holds none.
  int FindCall(std::string_view call) const;
  // True when at least one call has been loaded.
  bool Loaded() const { return callCount_ > 0; }
  // A state or province code that some loaded call carries, as the filters accept them.
  bool IsKnownState(std::string_view abbreviation) const;
  // The country of a row by its prefix in the country tables as they are now, so that a
  // country file reloaded after the database still gives the right country.
  int StateCountry(int row) const;

  // Element 0 the header (the file's "YYYYMMDD BC"), then the call of every line read as
  // "CALL ST", in ascending order; StateIndex[i] is the StateTable row of element i. Lines
  // of another form are not kept, so every element can be found and none can mislead
  // the bisection.
  core::StringArray USDB{std::string()};
  std::vector<std::uint8_t> StateIndex{0};
  std::array<StateRow, kStateRows> StateTable{};
  core::StringArray StateList;
  core::DayNumber UsdbDate = 0;
  std::string Command3ToolTip = "Re-load US/VE call data";

 private:
  void SortCalls();

  Node& node_;
  CountryFile& cty_;
  int callCount_ = 0;
};

// "012,345": at least six digits, groups of three separated by commas.
std::string MonitorCount(long long n);

}  // namespace qz::geo
