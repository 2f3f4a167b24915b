// The pinned list of a running sort: its cells, their bits, and the end of the pin.
#include "store/pinned_list.h"

#include <new>
#include <vector>

#include "store/mark_reuse.h"
#include "store/spaces.h"

namespace tarnwick {

uint64_t* g_pinned_cells = nullptr;

bool g_list_pinned = false;

namespace {

std::vector<LispRef> g_pin_cells;

}  // namespace

bool ReservePinnedListTable() {
  g_pinned_cells = ReserveTable<uint64_t>(ConsBitmapWords());
  return g_pinned_cells != nullptr;
}

bool PinnableLength(int32_t length) {
  return length >= (g_gc_stress ? kShortestPinnedListUnderStress : kShortestPinnedList);
}

bool PinList(LispRef list, int32_t length) {
  if (g_list_pinned || !PinnableLength(length)) return false;
  try {
    g_pin_cells.reserve(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (LispRef c = list; IsList(c); c = Cdr(c)) {
    g_pin_cells.push_back(c);
    g_pinned_cells[c >> 6] |= BitOf(c);
  }
  g_list_pinned = true;
  // The stable marks do not hold the elements as reached from the pinned cells: the next
  // collection is a full one, which marks them from the table.
  InvalidateMarkReuse();
  AddPinnedToStable(g_stable_cells, ConsBitmapWordsInUse());
  return true;
}

void UnpinList() {
  if (!g_list_pinned) return;
  for (LispRef c : g_pin_cells) {
    g_pinned_cells[c >> 6] &= ~BitOf(c);
    g_stable_cells[c >> 6] &= ~BitOf(c);
  }
  g_pin_cells.clear();
  g_pin_cells.shrink_to_fit();
  g_list_pinned = false;
  InvalidateMarkReuse();
}

void AddPinnedToStable(uint64_t* stable, uint32_t words) {
  if (!g_list_pinned) return;
  for (uint32_t w = 0; w < words; ++w) stable[w] |= g_pinned_cells[w];
}

void MarkPinnedList(void (*mark_element)(LispRef)) {
  if (!g_list_pinned) return;
  for (LispRef c : g_pin_cells) g_cons_marks[c >> 6] |= BitOf(c);
  for (LispRef c : g_pin_cells) mark_element(Car(c));
}

}  // namespace tarnwick
