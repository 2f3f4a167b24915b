// The list sorter behind sort and sortcar: a quicksort that relinks the input's own cells,
// and its ordering test.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// What is compared: the elements themselves (sort) or their cars (sortcar).
enum class SortKey : uint8_t { Element = 0, Car = 1 };

// True when x is to come before y: with fn nil by the byte order of their texts (TextOf),
// otherwise when fn applied to (x y) gives non-nil. A key that cannot be compared is the
// argument error "sort|sortcar". May collect.
bool SortLess(LispRef fn, SortKey key, LispRef x, LispRef y);

// The list's cells relinked in SortLess order. The first cell is the pivot; cells that
// compare equal to it follow it; the sort is not stable. May collect.
LispRef SortList(LispRef list, LispRef fn, SortKey key);

}  // namespace tarnwick
