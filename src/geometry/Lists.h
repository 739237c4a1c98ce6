#pragma once
// Sorting of item lists with a three-way compare, as the model orders entities: a
// quicksort with the middle element as pivot and Hoare partitioning. Equal items do not
// keep their order.

#include <cstddef>
#include <utility>
#include <vector>

namespace draftwell {

/// Sorts items[lo..hi] (inclusive); compare(a, b) < 0 when a comes first. Any compare
/// ends and stays inside the range; only a strict weak order sorts.
template <typename T, typename Compare>
void SortList(std::vector<T>& items, Compare compare, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  while (lo < hi) {
    std::ptrdiff_t i = lo, j = hi;
    const std::ptrdiff_t mid = lo + (hi - lo) / 2;
    // The pivot is compared through its position, which moves when it is swapped.
    std::ptrdiff_t pivot = mid;
    do {
      // The scans stop at the ends of the range too: a compare that is not a strict
      // order (one that answers "less" for an item against itself) must not walk out.
      while (i < hi &&
             compare(items[static_cast<size_t>(i)], items[static_cast<size_t>(pivot)]) < 0)
        ++i;
      while (j > lo &&
             compare(items[static_cast<size_t>(j)], items[static_cast<size_t>(pivot)]) > 0)
        --j;
      if (i <= j) {
        if (i != j) {
          std::swap(items[static_cast<size_t>(i)], items[static_cast<size_t>(j)]);
          if (pivot == i)
            pivot = j;
          else if (pivot == j)
            pivot = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurse into the smaller part and loop on the larger, so the stack stays shallow.
    if (j - lo < hi - i) {
      if (lo < j) SortList(items, compare, lo, j);
      lo = i;
    } else {
      if (i < hi) SortList(items, compare, i, hi);
      hi = j;
    }
  }
}

template <typename T, typename Compare>
void SortList(std::vector<T>& items, Compare compare) {
  if (items.size() > 1) SortList(items, compare, 0, static_cast<std::ptrdiff_t>(items.size()) - 1);
}

}  // namespace draftwell
