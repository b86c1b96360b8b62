#pragma once
// One stored spot as a plain user sees it in a history listing: the SH/DX column layout,
// or the "DX de" layout of the live lines with his own width, resolution and add-on.
#include <cstdint>
#include <string>
#include <string_view>

#include "spots/custom_line.h"

namespace qz::spots {

// The stored frequency text with one decimal, or two with twoDecimals, rounded half up.
std::string OldSpotFrequency(std::string text, bool twoDecimals);

// The width the SH/DX layout corrects a stored width to: below 44 becomes 75, above 130
// becomes 130, 44 becomes 45.
int RepairHistoryWidth(int width);

// The line without line end. width is the user's and is corrected in place as the layout
// requires. gates holds the country indexes and zone numbers of the history command's
// lookup of the spot, which decide whether an add-on piece shows; the texts come from the
// record. lines is reset for this one spot.
std::string FormatOldSpot(std::string_view record, bool dxDeLayout, bool twoDecimals,
                          std::uint32_t userFlags, int& width, const SpotSides& gates,
                          CustomLineBuilder& lines);

}  // namespace qz::spots
