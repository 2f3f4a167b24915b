// The stable cells, the write barrier that keeps them honest, and the hot atoms.
#include "store/mark_reuse.h"

#include <algorithm>
#include <cstring>

#include "core/verify.h"
#include "eval/binding.h"
#include "store/pinned_list.h"
#include "store/stress.h"

namespace tarnwick {

uint64_t* g_stable_cells = nullptr;
uint64_t* g_hot_cars = nullptr;
uint64_t* g_hot_atoms = nullptr;
uint64_t* g_stable_atoms = nullptr;
uint32_t* g_leaf_refs = nullptr;

namespace {

bool g_reuse_valid = false;
int g_stable_prefix = 0;
int32_t g_stable_count = 0;  // stable cons cells when last counted

// The refresh policy of NoteMarkingDone.
constexpr int32_t kManyVolatileCells = 1024;
constexpr int kLongestRefreshWait = 256;
int g_refresh_wait = 1;
int g_collections_since_refresh = 0;
bool g_refresh_forced = false;
int32_t g_volatile_before_refresh = 0;

// The hot atoms, each with its value at the full collection that last listed it.
struct HotAtom {
  uint32_t index;
  LispRef value;
};
HotAtom* g_hot_list = nullptr;  // room for every atom
int g_hot_count = 0;

// The stable cells stored into since the last collection with a reference to something
// not yet stable, each listed once (its bit in g_dirty_bits): the next collection traces
// what they hold then. Past this many, it is a full one instead.
constexpr int kMaxDirtyCells = 4096;
LispRef g_dirty[kMaxDirtyCells];
int g_dirty_count = 0;
uint64_t* g_dirty_bits = nullptr;

// The list cells with hot cars, each with its bit in g_hot_cars.
constexpr int kMaxHotCars = 4096;
LispRef g_hot_car_cells[kMaxHotCars];
int g_hot_car_count = 0;

// References to stable cells that stores into the car or cdr of stable list cells dropped
// since the last collection, each with that list cell.
constexpr int kMaxDroppedReferences = 64;
DroppedReference g_dropped[kMaxDroppedReferences];
int g_dropped_count = 0;

int32_t CountMarkedCells(const uint64_t* bits) {
  int32_t n = 0;
  uint32_t words = ConsBitmapWordsInUse();
  for (uint32_t w = 0; w < words; ++w) n += CountBits(bits[w]);
  return n;
}

bool IsLeaf(LispRef x) { return (g_cons_leaves[x >> 6] & BitOf(x)) != 0; }

// Clears the stable cells; a pinned list's cells stay, so that stores into them still
// reach the barrier.
void ClearStableCells() {
  std::memset(g_stable_cells, 0, ConsBitmapWordsInUse() * sizeof g_stable_cells[0]);
  std::memset(g_stable_atoms, 0, AlphaBitmapWordsInUse() * sizeof g_stable_atoms[0]);
  AddPinnedToStable(g_stable_cells, ConsBitmapWordsInUse());
}

bool IsStableAtom(LispRef a) {
  uint32_t i = a & ~kAtomBit;
  return (g_stable_atoms[i >> 6] & BitOf(i)) != 0;
}

// Lists a stable cell for the next collection to trace; false when the list is full.
bool NoteDirtyCell(LispRef cell) {
  if (g_dirty_bits[cell >> 6] & BitOf(cell)) return true;
  if (g_dirty_count == kMaxDirtyCells) return false;
  g_dirty_bits[cell >> 6] |= BitOf(cell);
  g_dirty[g_dirty_count++] = cell;
  return true;
}

// Records that the car or cdr of a stable list cell dropped a stable cell; false when the
// record is full.
bool NoteDroppedReference(LispRef cell, LispRef target) {
  if (g_dropped_count == kMaxDroppedReferences) return false;
  g_dropped[g_dropped_count++] = {cell, target};
  return NoteDirtyCell(cell);
}

// A reference that the field of a stable cell no longer holds (new_value takes its place).
// A leaf only loses a count; nothing that is not stable matters to the stable cells; a
// stable cell dropped by a car or cdr is checked by the next collection. A car that steps
// to the cdr of the stable cell it held, or drops a stable atom, becomes hot (it will do so
// again). False when only a full tracing can tell what the loss changed.
bool DropStableReference(LispRef cell, const uint32_t* field, LispRef x, LispRef new_value) {
  if (x == kNil) return true;
  if (IsSymbol(x)) {
    if (!IsStableAtom(x)) return true;
    // A car that lets go of a stable atom (a variable stepping through symbols as they are
    // read or made) will do so again: it becomes hot.
    if (IsList(cell) && field == &g_cons_arena[cell].a) NoteHotCar(cell);
    return false;
  }
  if (IsLeaf(x)) {
    VERIFY(g_leaf_refs[x] > 0, "NoteStableStore");
    if (--g_leaf_refs[x] == 0) g_stable_cells[x >> 6] &= ~BitOf(x);
    return true;
  }
  if (!IsStableCell(x)) return true;
  const ConsCell& holder = g_cons_arena[cell];
  bool list_field = IsList(cell) && (field == &holder.a || field == &holder.b);
  if (list_field && field == &holder.a && IsList(x) && new_value == Cdr(x)) {
    NoteHotCar(cell);
    return false;
  }
  return list_field && NoteDroppedReference(cell, x);
}

// A reference the field of a stable cell now holds: a leaf is counted (and is stable while
// counted); anything else not yet stable is traced by the next collection, through the
// cell. False when the list of such cells is full.
bool AddStableReference(LispRef cell, LispRef x) {
  if (x == kNil) return true;
  if (!IsSymbol(x) && IsLeaf(x)) {
    if (g_leaf_refs[x]++ == 0) g_stable_cells[x >> 6] |= BitOf(x);
    return true;
  }
  if (IsSymbol(x) ? IsStableAtom(x) : IsStableCell(x)) return true;
  return NoteDirtyCell(cell);
}

}  // namespace

bool ReserveMarkReuseTables() {
  g_stable_cells = ReserveTable<uint64_t>(ConsBitmapWords());
  g_hot_atoms = ReserveTable<uint64_t>(AlphaBitmapWords());
  g_stable_atoms = ReserveTable<uint64_t>(AlphaBitmapWords());
  g_leaf_refs = ReserveTable<uint32_t>(ConsBitmapWords() * 64);
  g_hot_list = ReserveTable<HotAtom>(AlphaArenaCells());
  g_dirty_bits = ReserveTable<uint64_t>(ConsBitmapWords());
  g_hot_cars = ReserveTable<uint64_t>(ConsBitmapWords());
  return g_stable_cells != nullptr && g_hot_atoms != nullptr && g_stable_atoms != nullptr &&
         g_leaf_refs != nullptr && g_hot_list != nullptr && g_dirty_bits != nullptr &&
         g_hot_cars != nullptr;
}

bool MarkReuseAvailable() { return g_reuse_valid && BindingLogLowWater() >= g_stable_prefix; }

void InvalidateMarkReuse() {
  if (!g_reuse_valid) return;
  g_reuse_valid = false;
  ClearStableCells();
  ForgetDirtyCells();
}

void NoteStableStore(LispRef cell, const uint32_t* field, LispRef new_value) {
  // Only others' stores into a pinned list reach here: they end the pin.
  if (IsPinnedCell(cell)) UnpinList();
  if (!g_reuse_valid) return;
  // A hot car is traced at every collection, and nothing stable depends on it.
  if (field == &g_cons_arena[cell].a && HasHotCar(cell) && IsList(cell)) return;
  if (!DropStableReference(cell, field, *field, new_value) || !AddStableReference(cell, new_value)) {
    InvalidateMarkReuse();
  }
}

void NoteCellRewrite(LispRef cell) {
  if (IsPinnedCell(cell)) UnpinList();
  if (IsStableCell(cell)) InvalidateMarkReuse();
}

void NoteAtomFieldChange() { InvalidateMarkReuse(); }

void NoteFirstValueChange(LispRef atom) {
  // A stable atom's old value is among the stable cells; a value of nil held nothing.
  if (Atom(atom).value != kNil) {
    NoteValueChanged(atom);
    return;
  }
  uint32_t i = atom & ~kAtomBit;
  g_hot_atoms[i >> 6] |= BitOf(i);
  g_hot_list[g_hot_count++] = {i, kNil};
}

void NoteValueChanged(LispRef atom) {
  InvalidateMarkReuse();
  uint32_t i = atom & ~kAtomBit;
  if (IsHotAtom(atom)) return;
  g_hot_atoms[i >> 6] |= BitOf(i);
  g_hot_list[g_hot_count++] = {i, kNil};
}

int BeginStableMarking() {
  g_reuse_valid = false;
  ClearStableCells();
  std::memset(g_leaf_refs, 0, (ConsBitmapWordsInUse() * 64) * sizeof g_leaf_refs[0]);
  ForgetDirtyCells();
  // An atom stays hot while its value keeps changing; a dead one is forgotten.
  int kept = 0;
  for (int k = 0; k < g_hot_count; ++k) {
    uint32_t i = g_hot_list[k].index;
    uint64_t bit = BitOf(i);
    bool live = (g_alpha_in_use[i >> 6] & ~g_alpha_quarantine[i >> 6] & bit) != 0;
    LispRef value = live ? g_alpha_arena[i].value : kNil;
    if (!live || value == g_hot_list[k].value) {
      g_hot_atoms[i >> 6] &= ~bit;
      continue;
    }
    g_hot_list[kept++] = {i, value};
  }
  g_hot_count = kept;
  // A hot car whose cell the sweep freed (and cleared the bit of) is forgotten, and so is
  // the older entry of a cell that was freed and became hot again: each bit is cleared when
  // its first entry is kept, and set again afterwards.
  kept = 0;
  for (int k = 0; k < g_hot_car_count; ++k) {
    LispRef c = g_hot_car_cells[k];
    if (!HasHotCar(c)) continue;
    g_hot_cars[c >> 6] &= ~BitOf(c);
    g_hot_car_cells[kept++] = c;
  }
  for (int k = 0; k < kept; ++k) g_hot_cars[g_hot_car_cells[k] >> 6] |= BitOf(g_hot_car_cells[k]);
  g_hot_car_count = kept;
  g_stable_prefix = BindingLogLowWater();
  ResetBindingLogLowWater();
  return g_stable_prefix;
}

void FinishStableMarking() {
  std::memcpy(g_stable_cells, g_cons_marks, ConsBitmapWordsInUse() * sizeof g_stable_cells[0]);
  std::memcpy(g_stable_atoms, g_alpha_marks, AlphaBitmapWordsInUse() * sizeof g_stable_atoms[0]);
  // nil's mark bit is always set, but nil is no cell: no store goes through it.
  g_stable_cells[0] &= ~BitOf(0);
  g_stable_count = CountMarkedCells(g_stable_cells);
  g_reuse_valid = true;
}

void NoteMarkingDone(bool reused) {
  int32_t volatile_cells = CountMarkedCells(g_cons_marks) - 1 - g_stable_count;
  if (!reused) {
    if (g_refresh_forced) {
      g_refresh_forced = false;
      bool helped = volatile_cells * 2 <= g_volatile_before_refresh;
      g_refresh_wait = helped ? 1 : std::min(2 * g_refresh_wait, kLongestRefreshWait);
    }
    g_collections_since_refresh = 0;
    return;
  }
  if (volatile_cells < kManyVolatileCells || ++g_collections_since_refresh < g_refresh_wait) return;
  g_refresh_forced = true;
  g_volatile_before_refresh = volatile_cells;
  InvalidateMarkReuse();
}

void LoadStableMarks() {
  std::memcpy(g_cons_marks, g_stable_cells, ConsBitmapWordsInUse() * sizeof g_cons_marks[0]);
  std::memcpy(g_alpha_marks, g_stable_atoms, AlphaBitmapWordsInUse() * sizeof g_alpha_marks[0]);
  g_cons_marks[0] |= BitOf(0);
}

int HotAtomCount() { return g_hot_count; }
uint32_t HotAtomIndex(int i) { return g_hot_list[i].index; }
int HotCarCount() { return g_hot_car_count; }
LispRef HotCarCell(int i) { return g_hot_car_cells[i]; }
void NoteHotCar(LispRef cell) {
  if (HasHotCar(cell) || g_hot_car_count == kMaxHotCars) return;
  g_hot_cars[cell >> 6] |= BitOf(cell);
  g_hot_car_cells[g_hot_car_count++] = cell;
}

int DirtyCellCount() { return g_dirty_count; }
LispRef DirtyCell(int i) { return g_dirty[i]; }
int DroppedReferenceCount() { return g_dropped_count; }
DroppedReference DroppedReferenceAt(int i) { return g_dropped[i]; }
void ForgetDirtyCells() {
  for (int i = 0; i < g_dirty_count; ++i) g_dirty_bits[g_dirty[i] >> 6] &= ~BitOf(g_dirty[i]);
  g_dirty_count = 0;
  g_dropped_count = 0;
}
int StableBindingPrefix() { return g_stable_prefix; }

}  // namespace tarnwick
