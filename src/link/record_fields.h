#pragma once
// Reading the fields of the front end's records.
#include <string>
#include <string_view>

#include "core/text.h"

namespace qz::link {

// The pieces between the separators, at most limit of them (the last one then holds the
// rest, separators included); an empty text has none.
core::StringArray SplitFields(std::string_view text, char sep, int limit = -1);

// A stream number field. A field that is not a number is a fault of the record:
// std::invalid_argument; one beyond the range of a stream number std::out_of_range.
int StreamNumber(std::string_view field);

// Blanks trimmed at both ends.
using core::TrimBlanks;

}  // namespace qz::link
