// A pinned list: the cells of a list that a running sort relinks among its own parts. While
// it runs, every one of those cells stays reachable from the sort's registered locals, and
// so does every element, as long as nothing but the sort itself stores into the cells. The
// collector then takes the cells and elements from a table instead of tracing the sort's
// parts, which are a new tangle after every comparison and would be traced again at every
// collection the comparisons cause.
//
// The cells are kept among the stable cells (store/mark_reuse.h) while pinned, so that any
// store into one reaches the write barrier. The sort that pinned them stores around the
// barrier (StoreOwnPinnedCdr); a store by anyone else (the sort's predicate, a nested
// sort) ends the pin at once, and the collections go back to tracing. The end of a pin, by either
// path, makes the next collection a full one, since the relinked cells no longer lie where
// the stable marks found them.
#pragma once

#include <cstdint>

#include "store/objects.h"

namespace tarnwick {

// Lists shorter than this are traced as usual: the table would cost more than it saves.
// The stress mode pins short lists too, so that its checks of every collection see pins.
constexpr int32_t kShortestPinnedList = 4096;
constexpr int32_t kShortestPinnedListUnderStress = 16;

// True when a list of that length is long enough to be pinned.
bool PinnableLength(int32_t length);
// Pins the `length` cells of list for the sort that is about to relink them. False, with
// nothing pinned, when a list is pinned already, the list is short, or memory is short.
bool PinList(LispRef list, int32_t length);
// Ends the pin (the sort is done, or left by an error or a jump).
void UnpinList();
extern bool g_list_pinned;
inline bool ListIsPinned() { return g_list_pinned; }

// The bit of a pinned cell, set while the pin lasts.
extern uint64_t* g_pinned_cells;
inline bool IsPinnedCell(LispRef x) {
  return g_list_pinned && ((g_pinned_cells[x >> 6] >> (x & 63)) & 1) != 0;
}

// The pinning sort's own store into the cdr of one of its cells, which the collector need
// not hear of while the pin lasts (a cell it no longer pins goes through the barrier).
inline void StoreOwnPinnedCdr(LispRef c, LispRef v) {
  if (IsPinnedCell(c)) {
    g_cons_arena[c].b = v;
  } else {
    SetCdr(c, v);
  }
}

// For the mark reuse: puts the pinned cells back among the stable cells after these were
// cleared or replaced.
void AddPinnedToStable(uint64_t* stable, uint32_t words);

// For a full collection's marking, before any other root: marks every pinned cell and
// traces every element with mark_element.
void MarkPinnedList(void (*mark_element)(LispRef));

// Reserves the bitmap for the block limit (InitStorage); false when memory is refused.
bool ReservePinnedListTable();

}  // namespace tarnwick
