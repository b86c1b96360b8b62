#include "core/sorted_list.h"

#include <algorithm>
#include <stdexcept>

namespace qz::core {

namespace {

[[noreturn]] void SubscriptOutOfRange() { throw std::out_of_range("Subscript out of range"); }

int UpperBound(const StringArray& list) { return static_cast<int>(list.size()) - 1; }

// Index checked against the array, not the count: a caller's count above the upper bound
// must end in the lookup's fault path, never in a read beyond the vector.
const std::string& Element(const StringArray& list, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= list.size()) SubscriptOutOfRange();
  return list[static_cast<std::size_t>(i)];
}

// n / 2 rounded to the nearest integer, a half going to the even neighbour (5 -> 2, 7 -> 4).
int HalfRoundedToEven(int n) {
  int half = n >> 1;  // floor, also for negative n
  if ((n & 1) != 0 && (half & 1) != 0) ++half;
  return half;
}

// The text before the first blank at or after index from; the whole element without one.
// The bisection searches from index 1 and the scan from index 2, so a one-letter first word
// ("A B") is a word to the bisection and part of the whole element to the scan.
std::string_view FirstWord(std::string_view element, std::size_t from) {
  const auto blank = element.find(' ', from);
  return blank == std::string_view::npos ? element : element.substr(0, blank);
}

void TrimTrailingBlanks(std::string& text) {
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
}

void TrimBlanks(std::string& text) {
  TrimTrailingBlanks(text);
  text.erase(0, text.find_first_not_of(' '));
}

}  // namespace

int SortedLists::Findmatch(StringArray& list, std::string_view key, bool firstWordOnly,
                           bool stripSsid, bool prefixFallback, int& count) {
  return Lookup(list, key, firstWordOnly, stripSsid, prefixFallback, count, false);
}

int SortedLists::FindMatch(StringArray& list, std::string_view key, bool firstWordOnly,
                           bool stripSsid, bool prefixFallback, int& count) {
  return Lookup(list, key, firstWordOnly, stripSsid, prefixFallback, count, true);
}

// Runs several times per spot: every compare is on the stored string in place, and nothing
// allocates unless the list has to be created or a fault is logged.
int SortedLists::Lookup(StringArray& list, std::string_view key, bool firstWordOnly,
                        bool stripSsid, bool prefixFallback, int& count,
                        bool honourPrefixMode) {
  Found = false;
  if (key.empty()) return 0;
  return Trap(
      log_, "FindMatch", 0,
      [&]() -> int {
        Position = 1;
        if (list.empty()) {
          list.assign({" Array", ""});
          return 0;
        }
        const int upper = UpperBound(list);
        if (count == -1) count = upper;

        int lo = 0;
        int hi = count;
        int mid = HalfRoundedToEven(count);
        for (int steps = 1; hi - lo >= 4; ++steps) {
          std::string_view text = Element(list, mid);
          if (firstWordOnly) text = FirstWord(text, 1);
          if (text == key) {
            Found = true;
            Position = mid;
            return mid;
          }
          if (key > text) {
            lo = mid + 1;
            Position = lo;
          } else {
            hi = mid - 1;
          }
          mid = (lo + hi) / 2;
          if (steps > 100) return 0;
        }

        // The window is not cut to the array: hi may still lie beyond it, and the scan then
        // faults when it gets there (after the elements that do exist).
        if (lo != 0) --lo;
        if (count > upper) count = upper;
        const bool prefixMode = honourPrefixMode && PrefixMatchMode && !firstWordOnly;
        for (int i = lo; i <= hi; ++i) {
          const std::string& element = Element(list, i);
          std::string_view text = element;
          if (firstWordOnly) {
            if (element.empty()) continue;
            text = FirstWord(element, 2);
            if (stripSsid) text = RemoveSsid(text);
          }
          if (prefixMode && key.starts_with(element)) {
            Found = true;
            return i;
          }
          if (text == key) {
            Found = true;
            return i;
          }
          if (key > text) {
            Position = text.empty() ? i : i + 1;
            continue;
          }
          // Key below: the scan goes on past larger elements, except at the GM/S country's
          // index, where the country file's Scottish-island prefixes need their own answer.
          if (i != GmsCountryIndex) continue;
          if (key == "GM") {
            Found = true;
            return GmsCountryIndex + 1;
          }
          if (prefixFallback && key.starts_with(Element(list, i - 1))) {
            Found = true;
            return i - 1;
          }
          return 0;
        }
        return 0;
      },
      [&](const std::exception& e) { return "key of " + InputSize(key) + " " + Describe(e); });
}

void SortedLists::AddItemToArray2(StringArray& list, std::string& item, int& count) {
  int step = 1;
  bool raised = false;
  const bool completed = Trap(
      log_, "AddItemToArray2 where = ", false,
      [&] {
        // Trimmed before the header-only case too, so that an entry stored there is found
        // by a lookup of its trimmed key like every other entry.
        if (!item.empty() && (item.front() == ' ' || item.back() == ' ')) TrimBlanks(item);

        step = 0;
        const std::string& header = Element(list, 0);
        if (list.size() == 1) {
          if (header.empty()) {
            list[0] = item;
            count = 0;
            return true;
          }
          if (item > header) {
            list.resize(2);
            list[1] = item;
            count = 1;
            return true;
          }
        }

        step = 10;
        if (item.empty()) return true;

        step = 20;
        raised = true;
        if (count != -1) {
          ++count;
          if (count > UpperBound(list)) {
            list.resize(static_cast<std::size_t>(count) + static_cast<std::size_t>(count / 2) + 2);
          }
        } else {
          count = UpperBound(list) + 1;
          list.resize(list.size() + 1);
        }

        // A position outside 0..count would store the item outside the counted entries, or
        // shift the header away before faulting: refuse it before anything moves.
        step = 30;
        if (Position < 0 || Position > count) SubscriptOutOfRange();
        std::move_backward(list.begin() + Position, list.begin() + count,
                           list.begin() + count + 1);

        step = 40;
        list[static_cast<std::size_t>(Position)] = item;
        return true;
      },
      [&](const std::exception& e) {
        return std::to_string(step) + " " + Describe(e) + " item of " + InputSize(item);
      });
  if (!completed && raised) --count;
}

int QuickMatch(const StringArray& list, std::string_view key) {
  const int upper = UpperBound(list);
  if (key.empty() || upper <= 0) return 0;
  int lo = 1;
  int hi = upper;
  int mid = hi / 2 + 1;
  while (hi - lo >= 5) {
    if (key > list[static_cast<std::size_t>(mid)]) {
      lo = mid + 1;
      mid = (hi + lo) / 2;
    } else {
      hi = mid;
      mid = (lo + mid) / 2;
    }
  }
  for (int i = lo; i <= hi; ++i) {
    if (StrEqual(list[static_cast<std::size_t>(i)], key)) return i;
  }
  return 0;
}

bool IsArrayDimmed(const StringArray& list) { return !list.empty(); }

void ArrayInsertItem(StringArray& list, std::string item, int position, int& count) {
  if (list.empty()) {
    list.resize(2);
    list[0] = " Array";
    list[1] = std::move(item);
    count = 1;
    return;
  }
  const int upper = UpperBound(list);
  if (count == -1) count = upper;
  // Faults of the block move (a negative count or position) change nothing.
  if (count < 0 || position < 0) return;
  if (count + 1 > upper) list.resize(2 * static_cast<std::size_t>(count) + 101);

  if (position > count) {
    ++count;
    list[static_cast<std::size_t>(count)] = std::move(item);
    return;
  }
  std::move_backward(list.begin() + position, list.begin() + count + 1, list.begin() + count + 2);
  ++count;
  list[static_cast<std::size_t>(position)] = std::move(item);
}

void ArrayDeleteItems(StringArray& list, int index, int howMany, int& count) {
  if (list.empty()) return;
  const int upper = UpperBound(list);
  if (count == -1) count = upper;
  if (index < 0 || howMany <= 0 || count > upper) return;
  const int last = index + howMany - 1;
  if (last > count) return;
  const auto at = [&](int i) { return list.begin() + i; };
  if (last < count) {
    std::move(at(last + 1), at(count + 1), at(index));
    std::for_each(at(count - howMany + 1), at(count + 1), [](std::string& s) { s.clear(); });
  } else {
    std::for_each(at(index), at(count + 1), [](std::string& s) { s.clear(); });
  }
  count -= howMany;
}

void CompactSortedList(StringArray& list) {
  const int upper = UpperBound(list);
  if (upper < 1) return;
  int kept = 0;  // also the index of the last kept element; the header is not walked
  for (int i = 1; i <= upper; ++i) {
    std::string& element = list[static_cast<std::size_t>(i)];
    const std::string_view previous = kept == 0 ? std::string_view() : list[static_cast<std::size_t>(kept)];
    if (element.empty() || StrEqual(element, previous)) continue;
    ++kept;
    if (kept != i) list[static_cast<std::size_t>(kept)] = std::move(element);
  }
  if (kept != upper) list.resize(static_cast<std::size_t>(kept) + 1);
}

// Only neighbouring repeats are dropped. An element below the previous kept one (the list
// was not sorted) is kept like one above it, so an unsorted list loses nothing; the last
// kept index starts just below start, so that with start 1 the header stays where it is and
// the first entry is not overwritten.
bool RemoveDupes(StringArray& list, bool firstWordOnly, int& count, int start) {
  const int upper = UpperBound(list);
  if (count > upper || count < 0) count = upper;
  if (start < 0) return false;
  int lastKept = start - 1;
  bool changed = false;
  bool repeated = false;
  for (int i = start; i <= count; ++i) {
    std::string& element = list[static_cast<std::size_t>(i)];
    TrimTrailingBlanks(element);
    if (element.empty()) {
      changed = true;
      continue;
    }
    if (firstWordOnly) return false;
    if (lastKept >= start && element == list[static_cast<std::size_t>(lastKept)]) {
      changed = true;
      repeated = true;
      continue;
    }
    ++lastKept;
    // Copied, not moved: the slots left above the new count keep their stale texts.
    if (changed) list[static_cast<std::size_t>(lastKept)] = element;
  }
  if (!changed) return false;
  if (repeated) list.resize(static_cast<std::size_t>(lastKept + 1));
  count = lastKept;
  return true;
}

bool NeedsSort(const StringArray& list, int& count) {
  const int upper = UpperBound(list);
  if (count == -1) count = upper;
  // Elements beyond the array would be a fault, which ends the test with False.
  const int last = std::min(count, upper);
  for (int i = 1; i <= last; ++i) {
    const std::string& element = list[static_cast<std::size_t>(i)];
    if (element.empty() || element < list[static_cast<std::size_t>(i - 1)]) return true;
  }
  return false;
}

}  // namespace qz::core
