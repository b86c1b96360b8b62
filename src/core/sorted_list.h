#pragma once
// Sorted string lists: the table shape nearly every subsystem keeps (node and user tables,
// access lists, the grid database, the country file's prefix table, the list files).
//
// A list is a StringArray. Element 0 is the header (the list's name, " Array" for a list
// that a lookup or insertion had to create, or a "YYMMDD " date); it takes part in searching
// and sorting, so it must sort below every key: headers begin with a blank, or with the
// digits of a date in lists of callsigns. Elements 1..count are the entries in ascending
// byte order; elements above count are spare (empty or stale). An empty vector is a list
// without bounds yet. The used count is an int the owner keeps beside the list and passes by
// reference; -1 stands for the upper bound and is replaced by it on entry.
#include <string>
#include <string_view>

#include "core/reporter.h"
#include "core/text.h"

namespace qz::core {

// The lookup and the one insertion that depends on it share the process-wide results
// `Found` and `Position`: the owner of a list runs a lookup, then inserts at `Position` (when
// not `Found`) or removes or replaces the returned index, with no other lookup in between.
class SortedLists {
 public:
  explicit SortedLists(Reporter& log) : log_(log) {}

  bool Found = false;
  int Position = 0;
  // Set by the bad-address check around its one lookup in the Tor exit list; only
  // `FindMatch` reads it.
  bool PrefixMatchMode = false;
  // Country index of the "GM/S" entity, recorded by the country-file reader. In every list,
  // a lookup's scan that reaches this index with a key below the element there ends: "GM"
  // answers the next index, and with prefixFallback the element before may answer.
  int GmsCountryIndex = 0;

  // Bisection, then a linear scan of the last few elements. Returns the index of the match,
  // or 0 (check `Found`: the header itself can match). `Position` is the match, or the index
  // at which inserting the key keeps the list in order. A list without bounds is created as
  // " Array" plus one empty entry. Faults are logged under "FindMatch" and give 0.
  int Findmatch(StringArray& list, std::string_view key, bool firstWordOnly, bool stripSsid,
                bool prefixFallback, int& count);
  // The same, and while `PrefixMatchMode` is on (and firstWordOnly is off) an element that
  // the key begins with matches too.
  int FindMatch(StringArray& list, std::string_view key, bool firstWordOnly, bool stripSsid,
                bool prefixFallback, int& count);

  // Trims item (the caller's string too) and inserts it at `Position`, growing the array by
  // half plus one when full (by exactly one with count -1). An empty item is ignored.
  void AddItemToArray2(StringArray& list, std::string& item, int& count);

 private:
  int Lookup(StringArray& list, std::string_view key, bool firstWordOnly, bool stripSsid,
             bool prefixFallback, int& count, bool honourPrefixMode);

  Reporter& log_;
};

// Exact match of a whole element over elements 1..upper bound; 0 when absent, when the key
// is empty or when the list holds only its header. Leaves `Found` and `Position` alone.
int QuickMatch(const StringArray& list, std::string_view key);

// True when the array has bounds.
bool IsArrayDimmed(const StringArray& list);

// Inserts item at position, moving the entries from there up by one (the strings are moved,
// not copied). A full array grows to upper bound 2 * count + 100; a position beyond count
// appends. A list without bounds becomes " Array" plus item, count 1.
void ArrayInsertItem(StringArray& list, std::string item, int position, int& count);

// Removes howMany entries from index on, moving the later entries down and emptying the
// freed slots at the end. A run reaching past count changes nothing.
void ArrayDeleteItems(StringArray& list, int index, int howMany, int& count);

// Drops empty and repeated entries of a sorted list (the header stays at 0) and shrinks the
// array to the entries kept. The owners' counts are not touched.
void CompactSortedList(StringArray& list);

// Trims trailing blanks from elements start..count, drops empty elements and repeats of the
// previous kept one, moves the rest down and returns True when it changed the list; count
// then holds the last kept index. With firstWordOnly it only trims up to the first
// non-empty element and returns False.
bool RemoveDupes(StringArray& list, bool firstWordOnly, int& count, int start);

// True when elements 1..count are out of order (element 1 is compared with the header) or
// one of them is empty. Equal neighbours are in order.
bool NeedsSort(const StringArray& list, int& count);

}  // namespace qz::core
