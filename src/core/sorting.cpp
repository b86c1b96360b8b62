#include "core/sorting.h"

#include <stdexcept>
#include <utility>

namespace qz::core {

namespace {

int UpperBound(const StringArray& list) { return static_cast<int>(list.size()) - 1; }

// n / 2 rounded to the nearest integer, a half going to the even neighbour.
int HalfRoundedToEven(int n) {
  int half = n >> 1;
  if ((n & 1) != 0 && (half & 1) != 0) ++half;
  return half;
}

// The texts are moved, not copied; the gap sequence is 3h + 1 from 1, largest gap first,
// starting below the first gap that exceeds the upper bound. (The user-data variant of this
// sort rounds h / 3 where this one truncates; for gaps of the form 3h + 1 both give h.)
void ShellSortWhole(StringArray& list) {
  const int upper = UpperBound(list);
  int gap = 0;
  while (gap <= upper) gap = 3 * gap + 1;
  for (gap /= 3; gap >= 1; gap /= 3) {
    for (int i = gap; i <= upper; ++i) {
      std::string value = std::move(list[static_cast<std::size_t>(i)]);
      int j = i;
      while (j >= gap && list[static_cast<std::size_t>(j - gap)] > value) {
        list[static_cast<std::size_t>(j)] = std::move(list[static_cast<std::size_t>(j - gap)]);
        j -= gap;
      }
      list[static_cast<std::size_t>(j)] = std::move(value);
    }
  }
}

// Hoare partition around the middle element. The pivot is followed by index through the
// swaps instead of being copied out. Recursing into the smaller side and looping on the
// larger keeps the stack depth logarithmic on any input; the result is the same sorted array.
template <class Before>
void Partition(StringArray& list, int lo, int hi, Before before) {
  const auto at = [&list](int i) -> std::string& { return list[static_cast<std::size_t>(i)]; };
  while (lo < hi) {
    int pivot = HalfRoundedToEven(lo + hi);
    int i = lo;
    int j = hi;
    while (i <= j) {
      while (before(at(i), at(pivot)) && i < hi) ++i;
      while (before(at(pivot), at(j)) && j > lo) --j;
      if (i <= j) {
        std::swap(at(i), at(j));
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
        ++i;
        --j;
      }
    }
    if (j - lo < hi - i) {
      if (lo < j) Partition(list, lo, j, before);
      lo = i;
    } else {
      if (i < hi) Partition(list, i, hi, before);
      hi = j;
    }
  }
}

}  // namespace

void ShellSort4(StringArray& list, Reporter& log) {
  TrapVoid(log, "ShellSort4", [&] { ShellSortWhole(list); },
           [](const std::exception& e) { return Describe(e); });
}

bool Shellsort3(StringArray& list, Reporter& log) {
  return Trap(log, "Shellsort3", false, [&] { ShellSortWhole(list); return true; },
              [](const std::exception& e) { return Describe(e); });
}

void QuickSortStrings(StringArray& list, bool ascending, int upper) {
  if (upper == -1) upper = UpperBound(list);
  if (upper < -1 || upper > UpperBound(list)) throw std::out_of_range("Subscript out of range");
  if (ascending) {
    Partition(list, 0, upper, [](const std::string& a, const std::string& b) { return a < b; });
  } else {
    Partition(list, 0, upper, [](const std::string& a, const std::string& b) { return a > b; });
  }
}

}  // namespace qz::core
