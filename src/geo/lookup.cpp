/*
 * Turns a callsign into country, zones, position and state, and copies them into the current
 * result slot. NewLookUpCallsign runs Resolve inside an error trap. Resolve tries the cheap
 * answers first (refused first letters, a repeated failure, maritime mobile), then a country's own
 * prefix, an exact entry, and last the longest prefix of the part of the call that names the
 * country. What it finds gathers in a Match, which FillDx or FillOrigin writes out for side 1 or
 * side 2. Results live in the slot and in members that the next lookup overwrites.
 */
#include "geo/lookup.h"

#include <algorithm>
#include <stdexcept>

#include "app/node.h"
#include "core/numbers.h"
#include "core/text.h"
#include "geo/country_file.h"
#include "geo/locator.h"
#include "geo/usdb.h"

namespace qz::geo {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// A value outside the 32-bit range gives 0, tested before the cast because converting such a
// double is undefined. Fractions are cut towards zero.
std::int32_t ZoneNumber(std::string_view text) {
  const double value = core::Val(text);
  if (value < -2147483648.0 || value > 2147483647.0) return 0;
  return static_cast<std::int32_t>(value);
}

// Pads with blanks or cuts, so the result has exactly 15 characters: "K1ABC QQ" gains seven
// blanks.
std::string Fixed15(std::string text) {
  text.resize(15, ' ');
  return text;
}

}  // namespace

// What the table searches found, for the fill of either side.
struct Lookup::Match {
  // An index into CountryTable; 0 stands for no country, and the fills answer False for it.
  int country = 0;
  bool exact = false;
  bool primary = false;     // the call is a country's primary prefix
  int state = 0;            // StateTable row of the USDB entry kept, 0 when none
  std::string matched;      // the call itself (exact entry) or the matched prefix
  std::string stateKey;     // the normalised call, as the USDB is searched with it
  std::string comment, cq, itu, latLong, prefix;
};

Lookup::Lookup(Node& node, CountryFile& cty, Usdb& usdb) : node_(node), cty_(cty), usdb_(usdb) {}

int Lookup::LongestPrefix(std::string_view text) const {
  // Longest first, so a more specific prefix wins over a shorter one: an eight-character text is
  // tried at 6, 5, 4, 3, 2 and 1 characters.
  for (std::size_t n = std::min<std::size_t>(text.size(), 6); n > 0; --n)
    if (const int e = cty_.FindPrefix(text.substr(0, n)); e != 0) return e;
  return 0;
}

bool Lookup::NewLookUpCallsign(std::string_view call, int side) {
  // The step Resolve has reached. It is passed by reference so that the error text can name the
  // step at which an exception left.
  int where = 1;
  // Resolve assigns this only as it returns, so a lookup ended by an exception answers False.
  bool ok = false;
  const bool completed = core::Trap(
      node_.core.errors, "Function NewLookUpCallsign", false,
      [&] {
        Resolve(call, side, where, ok);
        return true;
      },
      [&](const std::exception& e) {
        return "call of " + core::InputSize(call) + " Where = " + std::to_string(where) + " " + core::Describe(e) +
               " errNr 0";
      });
  // The slot number is checked first because Slot() throws for one out of range, and here that
  // would happen outside the trap.
  if (!completed && LookupSlot >= 0 && LookupSlot <= kSlots) Slot().DxCall.clear();
  return ok;
}

bool Lookup::IsStateCountry(int country) const {
  // Without this test, a special country whose own index is 0 would match "no country".
  if (country == 0) return false;
  const SpecialCountries& s = cty_.Special;
  for (int c : {s.K, s.KH0, s.KH2, s.KH6, s.KH8, s.KH8S, s.KH9, s.KL, s.KP2, s.KP4, s.VE})
    if (c == country) return true;
  return false;
}

bool Lookup::Resolve(std::string_view call, int side, int& where, bool& ok) {
  where = 1;
  // Both are per call: the fills copy ExactIndex, so one left from the call before would be taken
  // for this call's entry.
  ExactIndex = 0;
  PrefixLikeSuffix = false;
  // Keeps front() off an empty text; the exception is turned into False by the trap in
  // NewLookUpCallsign.
  if (call.empty()) throw std::invalid_argument("Invalid procedure call or argument");
  LookupSlotData& slot = Slot();
  if (call.front() == 'Q' || call.front() == '0') {
    if (side == 1) {
      slot.LastCall = std::string(call);
      slot.NotResolved = true;
    }
    return ok = false;
  }

  // The search starts at the fourth character, so at least three must stand before "/MM": "K1A/MM"
  // counts, "K1/MM" does not.
  const bool maritime = call.find("/MM", 3) != std::string_view::npos;
  if (side == 1) {
    where = 2;
    // A new call clears the failure mark. A repeat of a failed call stops here, while a repeat of
    // a good one is looked up again, since the origin side or another slot may have changed the
    // last-lookup values.
    if (!core::StrEqual(call, slot.LastCall)) {
      slot.LastCall = std::string(call);
      slot.NotResolved = false;
    } else if (slot.NotResolved) {
      return ok = false;
    }
    where = 60;
    if (call.size() <= 99 && maritime) {
      DxCountryIndex = 0;
      slot.DxPrefix = "QQ";
      ClearDxSlotFields();
      return ok = true;
    }
  } else if (side == 2) {
    where = 10;
    // Without a locator the call goes on to the ordinary search. IsValidGrid works on the slot's
    // own text, so an accepted locator is left there upper-cased and cut to four characters.
    if (Ft8ItemActive && call.size() >= 6 && maritime && !slot.OriginLocator.empty()) {
      if (!IsValidGrid(slot.OriginLocator)) return ok = false;
      OriginCountryIndex = 0;
      slot.OriginStateIndex = 0;
      OriginStateAbbreviation = "  ";
      slot.OriginPrefix = "QQ";
      slot.OriginCq = "  ";
      slot.OriginItu = "  ";
      return ok = true;
    }
  }

  where = 70;
  StateUnresolved = false;
  if (static_cast<int>(call.size()) <= cty_.MaxPrefixLength + 1) {
    where = 71;
    if (const int c = cty_.FindPrimaryPrefix(call); c != 0) {
      // A call that is a country's prefix itself (BV9P, KH7K, 3D2/R) gets that country's
      // zones and position: the slot must not keep the ones of the call before it.
      const Country& country = cty_.CountryTable[static_cast<std::size_t>(c)];
      Match m;
      m.country = c;
      m.primary = true;
      m.matched = std::string(call);
      m.stateKey = m.matched;
      m.cq = country.Cq;
      m.itu = country.Itu;
      m.latLong = country.LatLong;
      m.prefix = country.Prefix;
      // The fills' answers can be dropped: the country is not 0, primary passes the KP1/KP5
      // refusal in FillDx, and a bare prefix is spared the call check by the False given to
      // FillOrigin.
      if (side == 1) FillDx(m, where);
      if (side == 2) FillOrigin(call, m, where, false);
      return ok = true;
    }
  }

  where = 80;
  Match m;
  m.stateKey = StripCallSuffixes(call);
  m.matched = m.stateKey;
  if (PrefixLikeSuffix || m.stateKey.empty()) {
    // No country: the side's fields say so, and the answer is False.
    if (side == 1) FillDx(m, where);
    if (side == 2) FillOrigin(call, m, where, true);
    return ok = false;
  }

  where = 90;
  // The exact table is searched with the call as given, suffixes included, but the state database
  // below with the stripped key.
  if (const int e = cty_.FindExactCall(call); e != 0) {
    where = 110;
    ExactIndex = e;
    const PrefixEntry& entry = cty_.ExactCallTable[static_cast<std::size_t>(e)];
    const Country& country = cty_.CountryTable[static_cast<std::size_t>(entry.Country)];
    m.exact = true;
    m.country = entry.Country;
    m.matched = std::string(call);
    m.comment = entry.Comment;
    // An entry's own zone or position overrides its country's; an empty one falls back field by
    // field.
    m.cq = entry.Cq.empty() ? country.Cq : entry.Cq;
    m.itu = entry.Itu.empty() ? country.Itu : entry.Itu;
    m.latLong = entry.LatLong.empty() ? country.LatLong : entry.LatLong;
    m.prefix = country.Prefix;
    if (IsStateCountry(m.country)) {
      if (const int u = usdb_.FindCall(m.stateKey); u != 0)
        m.state = usdb_.StateIndex[static_cast<std::size_t>(u)];
    }
    if (side == 1) return ok = FillDx(m, where);
    if (side == 2) return ok = FillOrigin(call, m, where, true);
    return ok = true;
  }

  // Slash forms: which part of the call names the country.
  where = 100;
  const std::string& t = m.stateKey;
  std::string candidate = t;
  int entryIndex = 0;
  bool skipKg4Rule = false;
  // The candidate is the part of a slash call that names a country (KG4/W1ABC, W1ABC/KL7)
  // rather than the station's own call.
  bool countryPart = false;
  if (t.find('/', 1) != std::string::npos) {
    core::StringArray parts;
    core::SplitToArray(t, parts, "/");
    const std::string& p0 = parts[0];
    const std::string& p1 = parts[1];
    if (RejectCountry(p1) && parts.size() == 2) {
      // A word after the call (W1ABC/QRP): the call's own prefix counts.
      candidate = p0;
      entryIndex = cty_.FindPrefix(p0);
      skipKg4Rule = entryIndex == 0;
    } else if (p1.size() < p0.size()) {
      if (p1.empty()) {
        candidate.clear();
      } else if (p1.size() == 1) {
        if (IsDigit(p1[0])) {
          // W1ABC/4 is searched as W4ABC: the call area digit is replaced.
          candidate = p0;
          // Runs from the last character down to the second, so only the last digit changes and a
          // leading one is kept: "2E0ABC/5" becomes "2E5ABC".
          for (std::size_t i = candidate.size(); i-- > 1;) {
            const char c = candidate[i];
            if (IsDigit(c) || c == '.' || c == '/') {
              candidate[i] = p1[0];
              break;
            }
          }
        }
      } else if (cty_.FindPrefix(p1) != 0 || (IsDigit(p1.back()) && LongestPrefix(p1) != 0)) {
        // A prefix, or a prefix with its call area (KL7, W6), names the country.
        candidate = p1;
        countryPart = true;
      }
    } else {
      // Reached when the second part is at least as long as the first. It wins only if it is
      // itself a country's main prefix; in KG4/W1ABC it is not, so KG4 is taken.
      const int e = cty_.FindPrefix(p1);
      const bool primary =
          e != 0 &&
          cty_.CountryTable[static_cast<std::size_t>(cty_.PrefixTable[static_cast<std::size_t>(e)].Country)]
                  .Prefix == p1;
      candidate = primary ? p1 : p0;
      countryPart = true;
    }
  }

  int country = 0;
  const SpecialCountries& special = cty_.Special;
  if (entryIndex != 0) {
    country = cty_.PrefixTable[static_cast<std::size_t>(entryIndex)].Country;
  } else if (!skipKg4Rule && special.KG4 != 0 && t.size() == 5 && t.starts_with("KG4")) {
    // Guantanamo Bay calls have five characters; longer KG4 calls are US calls.
    country = special.KG4;
  } else {
    where = 193;
    // One character is dropped from the end until a prefix fits: "W1ABC" is tried, then "W1AB",
    // "W1A", "W1" and "W". What remains is kept as the matched prefix, which the Canadian and VO2
    // rules below depend on.
    if (candidate.size() > 6) candidate.resize(6);
    PrefixIndex = cty_.FindPrefix(candidate);
    while (PrefixIndex == 0 && !candidate.empty()) {
      candidate.pop_back();
      PrefixIndex = cty_.FindPrefix(candidate);
    }
    if (PrefixIndex == 0) {
      where = 194;
      // The failure is remembered so that a repeat of the call stops early. Side 2 leaves its slot
      // fields as they were.
      if (side == 1) {
        slot.LastCall = std::string(call);
        slot.NotResolved = true;
        slot.Reason = Fixed15(std::string(call) + " QQ");
        slot.DxPrefix = "QQ";
      }
      return ok = false;
    }
    entryIndex = PrefixIndex;
    country = cty_.PrefixTable[static_cast<std::size_t>(entryIndex)].Country;
    // Only a call of its own beginning with KG4 is told apart by its length; a KG4 that
    // stands as a prefix beside a call names Guantanamo Bay.
    if (country == special.KG4 && t.size() != 5 && !countryPart && special.K != 0) country = special.K;
  }

  const Country& c = cty_.CountryTable[static_cast<std::size_t>(country)];
  // When the five-character KG4 rule chose the country, entryIndex is still 0, so the table must
  // have a row 0; its empty fields fall back to the country's.
  const PrefixEntry& entry = cty_.PrefixTable[static_cast<std::size_t>(entryIndex)];
  m.country = country;
  m.matched = candidate;
  m.comment = entry.Comment;
  m.cq = entry.Cq.empty() ? c.Cq : entry.Cq;
  m.itu = entry.Itu.empty() ? c.Itu : entry.Itu;
  m.latLong = entry.LatLong.empty() ? c.LatLong : entry.LatLong;
  m.prefix = c.Prefix;

  // The state database, for the US, Canada and the US possessions.
  if (IsStateCountry(country)) {
    where = 110;
    int u = usdb_.FindCall(t);
    bool unlicensed = false;
    // Without a database, or with an old one, a missing call proves nothing.
    const bool stale = node_.utc.UsdbStale != 0 || !usdb_.Loaded();
    if (u == 0) {
      where = 120;
      if (country == special.VE) {
        // A Canadian call that is not listed takes the state row of its prefix block, so VA3 is
        // searched as VE3, and it is never marked unlicensed.
        std::string block = candidate;
        NormaliseCanadianPrefix(block);
        u = usdb_.FindCall(block);
      } else if (country == special.K) {
        // A US call of four or more characters without a slash is unlicensed when a current
        // database lacks it. With a slash only "/6" finds a row, that of K6. A shorter call is
        // judged by its last character, whatever the state of the database.
        if (t.size() >= 4) {
          if (t.find('/') != std::string::npos) {
            if (t.ends_with("/6")) u = usdb_.FindCall("K6");
          } else if (!stale) {
            unlicensed = true;
          }
        } else if (!IsLetter(t.back())) {
          unlicensed = true;
        }
      } else if (t.find('/') == std::string::npos && !stale) {
        unlicensed = true;
      }
    }
    if (u != 0) m.state = usdb_.StateIndex[static_cast<std::size_t>(u)];
    if (unlicensed) {
      where = 178;
      // Side 1 still goes on to FillDx, where this flag zeroes the zone numbers. Side 2 stops here
      // with its zones and prefix unwritten.
      StateUnresolved = true;
      if (side == 1) slot.NotResolved = true;
      if (side == 2) {
        slot.OriginNotResolved = true;
        if (country == special.K) {
          ++UnlicensedSpotterCount;
          node_.ui.SpotDataText[32] = std::to_string(UnlicensedSpotterCount);
        }
        return ok = false;
      }
    }
  }

  if (side == 1) return ok = FillDx(m, where);
  if (side == 2) return ok = FillOrigin(call, m, where, true);
  // Any other side writes no slot fields, though members such as ExactIndex and PrefixIndex have
  // changed.
  return ok = true;
}

bool Lookup::FillDx(const Match& m, int& where) {
  where = 195;
  LookupSlotData& slot = Slot();
  const SpecialCountries& special = cty_.Special;
  slot.DxComment = m.comment;
  DxExactIndex = ExactIndex;
  slot.DxStateIndex = m.state;
  DxCountryIndex = m.country;
  const StateRow& row = usdb_.StateTable[static_cast<std::size_t>(m.state)];
  DxStatePrefix = row.Prefix;
  DxStateAbbreviation = row.Abbreviation;
  DxUsdbKey = m.stateKey;

  where = 198;
  // An exact entry's zones come before the state's, and the state's before those of the prefix.
  if (m.exact) {
    slot.DxCq = m.cq;
    slot.DxItu = m.itu;
  } else if (m.state != 0) {
    // The matched prefix decides here because VO2 calls can share the Newfoundland row but lie in
    // CQ zone 2.
    slot.DxCq = m.state == kNewfoundlandRow && m.matched == "VO2" ? "2" : row.Cq;
    slot.DxItu = row.Itu;
    // The state may move the call to another country: a mainland-style call whose state row is
    // Hawaii counts as Hawaii from here on.
    DxCountryIndex = usdb_.StateCountry(m.state);
  } else {
    slot.DxCq = m.cq;
    slot.DxItu = m.itu;
  }

  where = 198001;
  // Must follow the move above, so that it sees the final country. It gives Hawaii and Alaska
  // their state even when the database had no row for the call.
  if (DxCountryIndex != 0 && DxCountryIndex == special.KH6 && DxStateAbbreviation != "HI") {
    DxStateAbbreviation = "HI";
    slot.DxStateIndex = 64;
  } else if (DxCountryIndex != 0 && DxCountryIndex == special.KL && DxStateAbbreviation != "AK") {
    DxStateAbbreviation = "AK";
    slot.DxStateIndex = 65;
  }

  where = 199;
  // These two countries are accepted only through an exact entry or as the bare prefix. The return
  // comes before position and DxPrefix are written, so those keep their earlier values.
  if (m.country != 0 && !m.exact && !m.primary && (m.country == special.KP1 || m.country == special.KP5)) {
    StateUnresolved = true;
    return false;
  }

  where = 300;
  slot.DxLatLong = m.latLong;
  // Only the numbers are zeroed; the zone texts in the slot stay.
  if (StateUnresolved || DxCountryIndex == 0) {
    DxCqNumber = 0;
    DxItuNumber = 0;
  } else {
    DxCqNumber = ZoneNumber(slot.DxCq);
    DxItuNumber = ZoneNumber(slot.DxItu);
  }
  slot.DxPrefix = cty_.CountryTable[static_cast<std::size_t>(DxCountryIndex)].Prefix;
  return m.country != 0;
}

bool Lookup::FillOrigin(std::string_view call, const Match& m, int& where, bool checkCall) {
  where = 196;
  LookupSlotData& slot = Slot();
  // These keep the zones and prefix of the match itself, while the slot below may get those of the
  // state.
  OriginCqText = m.cq;
  OriginItuText = m.itu;
  OriginCountryPrefix = m.prefix;
  OriginExactIndex = ExactIndex;
  slot.OriginStateIndex = m.state;
  // Unlike FillDx, this stays the country of the match even when a state is known; the state shows
  // in OriginPrefix and the zones.
  OriginCountryIndex = m.country;
  OriginNormalisedCall = m.matched;
  OriginStateUnresolved = StateUnresolved;
  const StateRow& row = usdb_.StateTable[static_cast<std::size_t>(m.state)];
  OriginStateAbbreviation = m.state == 0 ? std::string("  ") : row.Abbreviation;
  OriginStatePrefix = row.Prefix;
  OriginStateItu = row.Itu;

  where = 197;
  if (m.exact) {
    slot.OriginPrefix = m.prefix;
    // An empty zone leaves the slot's earlier value in place, and the numbers below are then read
    // from that.
    if (!m.cq.empty()) slot.OriginCq = LeadingBlankNumber(core::Val(m.cq));
    if (!m.itu.empty()) slot.OriginItu = m.itu;
  } else if (m.state != 0) {
    slot.OriginPrefix = row.Prefix;
    slot.OriginCq = m.state == kNewfoundlandRow && m.matched == "VO2" ? "2" : row.Cq;
    slot.OriginItu = row.Itu;
  } else {
    slot.OriginPrefix = m.prefix;
    slot.OriginCq = m.cq;
    slot.OriginItu = m.itu;
  }

  where = 1972;
  // Read from the slot, so these must come after the choice above.
  OriginItuNumber = ZoneNumber(slot.OriginItu);
  OriginCqNumber = ZoneNumber(slot.OriginCq);
  slot.OriginState = OriginStateAbbreviation;

  where = 1973;
  if (checkCall && ValidCall) {
    // The check takes a changeable string, so it gets a copy and TempBadSkSptr still receives the
    // call as given. The origin fields are already written when this answers False.
    std::string checked(call);
    if (!ValidCall(checked)) {
      where = 1980;
      if (TempBadSkSptr) TempBadSkSptr(call);
      return false;
    }
  }
  return m.country != 0;
}

}  // namespace qz::geo
