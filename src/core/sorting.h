#pragma once
// In-place sorts of string arrays by byte order (what the sorted-list lookup expects).
// The whole array is sorted, element 0 included: a list header that begins with a blank
// stays first, while empty spare slots move ahead of it.
#include "core/reporter.h"
#include "core/text.h"

namespace qz::core {

// Shell sort of every element, gaps 1, 4, 13, 40, ... Faults are logged under "ShellSort4"
// and leave the array as far as sorted.
void ShellSort4(StringArray& list, Reporter& log);

// The same sort for the caller's working array (the lines of a user data file while they are
// read); faults are logged under "Shellsort3". True when it completed.
bool Shellsort3(StringArray& list, Reporter& log);

// Quicksort of elements 0..upper (-1: the upper bound), ascending or descending; elements
// above upper stay where they are. Strings are swapped, never copied. It traps nothing: an
// upper beyond the array (or below -1) throws std::out_of_range to the caller's boundary.
void QuickSortStrings(StringArray& list, bool ascending, int upper);

}  // namespace qz::core
