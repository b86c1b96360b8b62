#pragma once
// The callsign lookup: country, zones, position and US/Canadian state of a call, from the
// country tables and the US/VE state database. A caller picks one of the result slots
// (LookupSlot), looks a call up for side 1 (the DX station) or side 2 (the spotter or
// announcer) and reads the slot and the last-lookup values before anything else looks
// up a call.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qz {
class Node;
}

namespace qz::geo {

class CountryFile;
class Usdb;

// One result slot. Only the side named by a lookup is written, and a lookup that
// answers early leaves the slot's other fields as the one before left them.
struct LookupSlotData {
  std::string LastCall;       // the last side-1 call of this slot
  bool NotResolved = false;   // LastCall failed: a repeat answers False at once
  std::string Reason;         // why the slot's item was refused, 15 characters
  std::string DxCall;         // filled by the callers
  std::string DxPrefix;       // "QQ" no country, "  " unresolved
  std::string DxCq, DxItu;
  int DxStateIndex = 0;
  std::string DxState;        // filled by the callers
  std::string DxComment;
  std::string DxLatLong;
  std::string DxLocator;      // filled by the callers
  std::string OriginPrefix;   // a state's prefix when the state is known
  std::string OriginCq, OriginItu;
  int OriginStateIndex = 0;
  std::string OriginState;    // "  " for none
  bool OriginNotResolved = false;
  std::string OriginLocator;  // filled by the callers
};

class Lookup {
 public:
  static constexpr int kSlots = 11;

  Lookup(Node& node, CountryFile& cty, Usdb& usdb);

  // True when the call has a usable country. side 1 writes the DX fields of the current
  // slot, side 2 the origin fields; any other side only answers the country test.
  bool NewLookUpCallsign(std::string_view call, int side);

  LookupSlotData& Slot() { return Slots.at(static_cast<std::size_t>(LookupSlot)); }

  // --- call normalisation and call-form rules (call_rules.cpp)
  // The call as the lookup searches it; may set PrefixLikeSuffix.
  std::string StripCallSuffixes(std::string_view call);
  // Resets the DX zone and state fields of the current slot.
  void ClearDxSlotFields();
  // Form check of a Japanese call: the state key of the last side-1 lookup. A call
  // accepted through the special-call list (lastCallSpecial) always passes.
  bool ValidJaCall(bool lastCallSpecial);
  // SET/EQUALS: "EQUALS call=prefix". It looks both up and changes nothing.
  void SetEquals(std::string_view command);

  // Slots 0..10; slot 11 exists for the two locator fields only.
  std::array<LookupSlotData, kSlots + 1> Slots{};
  int LookupSlot = 0;

  // --- last-lookup values
  int DxCountryIndex = 0;
  int OriginCountryIndex = 0;
  int ExactIndex = 0;
  int PrefixIndex = 0;
  int DxExactIndex = 0, OriginExactIndex = 0;
  std::int32_t DxCqNumber = 0, DxItuNumber = 0;
  std::int32_t OriginCqNumber = 0, OriginItuNumber = 0;
  std::string DxStatePrefix, DxStateAbbreviation;
  std::string DxUsdbKey;
  std::string OriginCqText, OriginItuText, OriginCountryPrefix;
  std::string OriginStatePrefix, OriginStateAbbreviation, OriginStateItu;
  std::string OriginNormalisedCall;
  bool StateUnresolved = false;
  bool OriginStateUnresolved = false;
  bool PrefixLikeSuffix = false;
  int UnlicensedSpotterCount = 0;

  // Set by the FT8 client intake while it handles one of its spots.
  bool Ft8ItemActive = false;
  // The checks of other subsystems the origin side needs: the call check without the
  // log-in rules, and the list of bad skimmer spotters. The node sets both as it is put
  // together; a lookup built alone has neither, and every call passes.
  std::function<bool(std::string& call)> ValidCall;
  std::function<void(std::string_view call)> TempBadSkSptr;

 private:
  struct Match;
  bool Resolve(std::string_view call, int side, int& where, bool& ok);
  bool IsStateCountry(int country) const;
  // The PrefixTable entry of the longest prefix of the text (at most six characters), 0
  // when none.
  int LongestPrefix(std::string_view text) const;
  bool FillDx(const Match& m, int& where);
  // checkCall: whether the origin call must also pass the call check.
  bool FillOrigin(std::string_view call, const Match& m, int& where, bool checkCall);

  Node& node_;
  CountryFile& cty_;
  Usdb& usdb_;
};

// True when the text is a word rather than a prefix or call: three or more letters A-Z,
// except "FJL", "ANT" and "MVI".
bool RejectCountry(std::string_view text);
// Replaces the first two characters of a Canadian prefix by its block ("VA3" -> "VE3").
void NormaliseCanadianPrefix(std::string& text);
// Whether a call's locator may be learned from what it sends: not mobile, maritime,
// portable-abroad or a beacon.
bool IsFixedStationCall(std::string_view call, std::string_view countryPrefix);

}  // namespace qz::geo
