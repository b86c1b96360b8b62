#pragma once
// Whether a text is a plausible country file, before it may replace the one in use: an error
// page that a proxy served in its place holds no prefix at all.
#include <cstddef>
#include <string_view>

namespace qz::geo {

// The fewest prefixes a real country file holds (the real ones hold thousands).
inline constexpr std::size_t kPlausibleCountryPrefixes = 1000;

// The prefixes (exact calls aside) the text's records list; 0 for text with no record.
std::size_t CountryFilePrefixCount(std::string_view text);

}  // namespace qz::geo
