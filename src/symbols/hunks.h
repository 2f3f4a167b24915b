// Hunks: fixed vectors of 1 to 126 objects whose elements live in list cells listed by a
// heap slot table, and the hunk builtins.
//
// Layout. A hunk cell (TypeTag 6) keeps its element count in tag bits 5-12 and the HeapRef
// of its slot table in its first payload word. The table holds ceil(n/2) references to
// slot cells; element 2j is the car of slot cell j and element 2j+1 its cdr. The table
// never changes after the hunk is registered in the oblist under the hash of its bytes.
#pragma once

#include <cstdint>

#include "store/objects.h"

namespace tarnwick {

constexpr int kMaxHunkElements = 126;

// A new hunk of n nil elements, registered in the oblist; nil when n is outside 1..126.
// May collect.
LispRef MakeHunk(int n);
// The address of element k's field (no range check; callers keep 0 <= k < count). Valid
// until the next allocation.
uint32_t* HunkElement(LispRef h, int k);
// The address of element k's field when h is a hunk and 0 <= k < its count, else nullptr.
uint32_t* CheckedHunkElement(LispRef h, int k);
// A hunk of the list's elements in order (up to a non-list tail); nil for fewer than 1 or
// more than 126 elements. May collect.
LispRef HunkFromList(LispRef list);
// A new list of the hunk's elements in order. May collect.
LispRef HunkToList(LispRef h);

}  // namespace tarnwick
