#pragma once
// The two tests on 4-character Maidenhead locators: the syntax check that every locator
// from outside passes first, and the plausibility of a valid locator for a station of a
// given country and CQ zone.
#include <string>
#include <string_view>

namespace qz::geo {

struct LookupSlotData;

// Fields "A".."R", then square digits; a fifth and sixth character may follow but must
// not be digits. Four characters or more are upper-cased in place (ASCII) whatever the
// result; a valid locator is then cut to its first four characters.
bool IsValidGrid(std::string& grid);

// What the plausibility table says of a locator. Reject lets the US correction have a
// go (for the skimmer checks); Refuse is final.
enum class GridVerdict { Accept, Reject, Refuse };

// The table lookup behind GoodGrid. prefix is the country prefix of the call as the
// lookup found it (an empty one becomes "QQ", and a maritime-mobile call sets it to
// "QQ"); zone is the CQ zone as text; call the station's callsign.
GridVerdict PlausibleGrid(std::string_view grid, std::string& prefix, std::string_view zone,
                          std::string_view call);

// A US locator that failed the table moves the station: Hawaii, Alaska, Puerto Rico or a
// call-area zone pair. Writes the DX side of the slot and returns True when the locator
// is one of those places; otherwise the slot is left alone.
bool UsGridCorrection(std::string_view grid, LookupSlotData& slot);

}  // namespace qz::geo
