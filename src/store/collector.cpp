// Marking from the roots, sweeping both cell spaces and the statistics line (heap block
// compaction is store/compaction.cpp).
#include "store/collector.h"

#include <cstdio>
#include <cstdlib>
#include <bit>
#include <cstring>

#include "core/errors.h"
#include "core/messages.h"
#include "core/verify.h"
#include "eval/binding.h"
#include "eval/stack_display.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "store/mark_reuse.h"
#include "store/pinned_list.h"
#include "store/stress.h"
#include "symbols/oblist.h"
#include "symbols/owner_index.h"

namespace tarnwick {

namespace {

// Objects marked but not yet scanned. An object is marked when it is pushed, so each cell
// is pushed at most once per collection and the stack never holds more than every cell of
// both arenas; the depth of the data never reaches the machine stack. Every MarkObject
// empties it before returning, so it always starts at the bottom; the top lives in a local
// (a global would alias the bitmap stores and go through memory at every push).
LispRef* g_mark_stack = nullptr;  // room for every cell of both arenas

// The stress mode's copy of the marks a reusing collection made (CheckReusedMarks).
uint64_t* g_check_cons_marks = nullptr;
uint64_t* g_check_alpha_marks = nullptr;

constexpr int kMaxRootMarkers = 16;
RootMarker g_root_markers[kMaxRootMarkers];
int g_root_marker_count = 0;

// How the marker follows references. Plain: the full tracing. Stable: the tracing of the
// stable roots (store/mark_reuse.h), which counts every reference it meets to a leaf and
// leaves the values of hot atoms alone. Confirm: the stable way, also noting when it meets
// one of the confirm targets already marked.
enum class MarkMode { Plain, Stable, Confirm };

// The stable cells a Confirm tracing looks for, and whether it met each.
constexpr int kConfirmTargets = 2;
LispRef g_confirm_target[kConfirmTargets];
bool g_confirm_hit[kConfirmTargets];

inline void NoteConfirmHit(LispRef x) {
  for (int i = 0; i < kConfirmTargets; ++i) {
    if (x == g_confirm_target[i]) g_confirm_hit[i] = true;
  }
}

// Sets x's mark bit. True when x was unmarked and has something to follow: an atom, or a
// cons-space cell that is not a leaf. nil's bit (cons index 0) is always set.
template <MarkMode kMode>
[[gnu::always_inline]] inline bool MarkNeedsScan(LispRef x) {
  if (IsSymbol(x)) [[unlikely]] {
    uint32_t i = x & ~kAtomBit;
    uint64_t& word = g_alpha_marks[i >> 6];
    if (word & BitOf(i)) return false;
    word |= BitOf(i);
    return true;
  }
  uint64_t bit = BitOf(x);
  uint64_t& word = g_cons_marks[x >> 6];
  if constexpr (kMode != MarkMode::Plain) {
    if (g_cons_leaves[x >> 6] & bit) {
      ++g_leaf_refs[x];
      word |= bit;
      return false;
    }
  }
  if (word & bit) {
    if constexpr (kMode == MarkMode::Confirm) NoteConfirmHit(x);
    return false;
  }
  word |= bit;
  return (g_cons_leaves[x >> 6] & bit) == 0;
}

template <MarkMode kMode>
[[gnu::always_inline]] inline LispRef* PushIfNew(LispRef* top, LispRef x) {
  if (MarkNeedsScan<kMode>(x)) *top++ = x;
  return top;
}

// Kinds 1 and 2 hold a Lisp definition in the function cell; 3 and 4 a builtin index.
inline bool HoldsDefinition(uint32_t flags) {
  FunctionKind kind = static_cast<FunctionKind>((flags & kFunctionKindMask) >> kFunctionKindShift);
  return kind == FunctionKind::Lambda || kind == FunctionKind::Macro;
}

template <MarkMode kMode>
LispRef* PushHunkSlots(LispRef* top, const ConsCell& hunk) {
  int slots = (static_cast<int>((hunk.tag & kHunkCountMask) >> kHunkCountShift) + 1) / 2;
  const uint8_t* table = HeapPayload(hunk.a);
  for (int i = 0; i < slots; ++i) {
    LispRef slot;
    std::memcpy(&slot, table + 4 * i, sizeof slot);
    top = PushIfNew<kMode>(top, slot);
  }
  return top;
}

// Pushes the unmarked children of a marked object. A list cell goes on with its cdr, or
// with its car when the cdr has nothing to follow, so that only the other one is pushed.
// Answers the new top of the work stack.
template <MarkMode kMode>
[[gnu::always_inline]] inline LispRef* ScanMarked(LispRef* top, LispRef x) {
  for (;;) {
    if (IsSymbol(x)) {
      const AlphaCell& atom = Atom(x);
      if (kMode == MarkMode::Plain || !IsHotAtom(x)) top = PushIfNew<kMode>(top, atom.value);
      top = PushIfNew<kMode>(top, atom.plist);
      if (HoldsDefinition(atom.flags)) top = PushIfNew<kMode>(top, atom.function);
      return top;
    }
    const ConsCell& cell = g_cons_arena[x];
    TypeTag type = static_cast<TypeTag>(cell.tag & kTypeMask);
    if (type == TypeTag::List) [[likely]] {
      // The stable ways leave a hot car to the volatile roots.
      LispRef car = kMode != MarkMode::Plain && HasHotCar(x) ? kNil : cell.a;
      LispRef cdr = cell.b;
      bool scan_car = MarkNeedsScan<kMode>(car);
      if (MarkNeedsScan<kMode>(cdr)) {
        if (scan_car) *top++ = car;
        x = cdr;
        continue;
      }
      if (!scan_car) return top;
      x = car;
      continue;
    }
    switch (type) {
      case TypeTag::Port:
        return PushIfNew<kMode>(top, cell.b);
      case TypeTag::Hunk:
        return PushHunkSlots<kMode>(top, cell);
      case TypeTag::Array:
        top = PushIfNew<kMode>(top, cell.a);
        return PushIfNew<kMode>(top, cell.b);
      case TypeTag::List:
      case TypeTag::Flonum:
      case TypeTag::Fixnum:
      case TypeTag::String:
      case TypeTag::Symbol:
        return top;
    }
  }
}

// Marks everything reachable from x, which the caller has just marked and found to need
// a scan.
template <MarkMode kMode>
void MarkFromMarked(LispRef x) {
  LispRef* const bottom = g_mark_stack;
  LispRef* top = ScanMarked<kMode>(bottom, x);
  while (top != bottom) {
    --top;
    top = ScanMarked<kMode>(top, *top);
  }
}

// MarkObject, inline for the collector's own loops over roots.
template <MarkMode kMode = MarkMode::Plain>
[[gnu::always_inline]] inline void MarkReachable(LispRef x) {
  if (MarkNeedsScan<kMode>(x)) MarkFromMarked<kMode>(x);
}

// The bits of bitmap word w that stand for indices below limit.
inline uint64_t IndicesBelow(uint32_t limit, uint32_t w) {
  if (limit >= (w + 1) * 64) return ~uint64_t{0};
  return (uint64_t{1} << (limit - w * 64)) - 1;
}

// Chain cells are always marked (their cars are not followed); their bitmap stands for
// the walk of the 501 buckets. It is OR-ed in after every other root, so that a chain cell
// a root refers to is scanned as before.
void MarkChainCells() {
  uint32_t cons_words = ConsBitmapWordsInUse();
  for (uint32_t w = 0; w < cons_words; ++w) g_cons_marks[w] |= g_cons_chains[w];
}

// The atoms as roots. Every atom in the oblist is an allocated atom and every allocated
// atom with a value, a property list or a function is in the oblist (an atom is
// registered as soon as it has a name, and has nothing before), so the atoms are found by
// a linear pass over the alpha cells in use rather than through the chains. In the stable
// way a hot atom's value is left out: it neither is followed nor makes the atom a holder.
template <MarkMode kMode>
void MarkAtoms() {
  uint32_t words = AlphaBitmapWordsInUse();
  uint32_t total = static_cast<uint32_t>(g_spaces.total_alpha_cells);
  for (uint32_t w = 0; w < words; ++w) {
    // A quarantined atom holds nothing (it was dead when the stress mode found it, and is
    // revived before anything can give it a value), and its fields may not be read.
    uint64_t unmarked = g_alpha_in_use[w] & ~g_alpha_marks[w] & ~g_alpha_quarantine[w] & IndicesBelow(total, w);
    uint64_t hot = kMode == MarkMode::Stable ? g_hot_atoms[w] : 0;
    uint64_t holding = 0;
    while (unmarked != 0) {
      uint32_t i = (w << 6) | static_cast<uint32_t>(std::countr_zero(unmarked));
      uint64_t bit = unmarked & -unmarked;
      unmarked &= unmarked - 1;
      const AlphaCell& cell = g_alpha_arena[i];
      LispRef value = (hot & bit) != 0 ? kNil : cell.value;
      LispRef plist = cell.plist;
      uint32_t flags = cell.flags;
      // Most atoms are builtins holding nothing else: their bit is all they need, and it
      // is set once per word. Until then the marker may reach and scan one of them again,
      // which marks nothing new.
      if ((plist | value) == kNil) {
        if ((flags & kFunctionKindMask) == 0) continue;
        holding |= bit;
        if (HoldsDefinition(flags)) MarkReachable<kMode>(cell.function);
        continue;
      }
      holding |= bit;
      MarkReachable<kMode>(value);
      MarkReachable<kMode>(plist);
      if (HoldsDefinition(flags)) MarkReachable<kMode>(cell.function);
    }
    g_alpha_marks[w] |= holding;
  }
}

// The values of the hot atoms: a hot atom with a value holds it.
void MarkHotAtomValues() {
  int count = HotAtomCount();
  for (int k = 0; k < count; ++k) {
    uint32_t i = HotAtomIndex(k);
    if ((g_alpha_in_use[i >> 6] & ~g_alpha_quarantine[i >> 6] & BitOf(i)) == 0) continue;
    LispRef value = g_alpha_arena[i].value;
    if (value == kNil) continue;
    g_alpha_marks[i >> 6] |= BitOf(i);
    MarkReachable(value);
  }
}

// The cars of the live hot cells: the stable ways do not follow them. A hot cell that
// only the tracing of the other roots reaches has its car followed by that tracing.
void MarkHotCars() {
  int count = HotCarCount();
  for (int k = 0; k < count; ++k) {
    LispRef c = HotCarCell(k);
    if (HasHotCar(c) && (g_cons_marks[c >> 6] & BitOf(c)) != 0) MarkReachable(Car(c));
  }
}

// Every root but the stable ones: the root array (the mark stack, then the evaluation
// stack), the held frames of the stack display, the thrown value, whatever the other
// subsystems registered (the binding log from entry first_binding on, the standard ports,
// the live recovery points...) and the values of the hot atoms.
void MarkVolatileRoots(int first_binding) {
  for (int i = 0; i < g_mark_count; ++i) MarkReachable(*g_root_array[i]);
  for (int i = g_eval_top + 1; i < kRootSlots; ++i) MarkReachable(*g_root_array[i]);
  HoldStackOperation(HoldStackAction::Mark);
  MarkReachable(ThrownValue);
  SetBindingLogMarkStart(first_binding);
  for (int i = 0; i < g_root_marker_count; ++i) g_root_markers[i]();
  SetBindingLogMarkStart(0);
  MarkHotAtomValues();
  MarkHotCars();
}

// A full collection's marking, which also finds the stable cells for the next ones.
void MarkElementStable(LispRef x) { MarkReachable<MarkMode::Stable>(x); }

void MarkFindingStableCells() {
  int prefix = BeginStableMarking();
  // First the list a running sort pinned, so that no tracing walks its relinked cells.
  MarkPinnedList(MarkElementStable);
  for (int i = 0; i < prefix; ++i) {
    MarkReachable<MarkMode::Stable>(LoggedAtom(i));
    MarkReachable<MarkMode::Stable>(LoggedCell(i));
  }
  MarkAtoms<MarkMode::Stable>();
  FinishStableMarking();
  MarkVolatileRoots(prefix);
}

// Traces, in the given stable way, what a stable cell holds now. Its leaves were counted
// when they were stored.
template <MarkMode kMode>
void TraceFieldOfStableCell(LispRef x) {
  if (x == kNil || (!IsSymbol(x) && (g_cons_leaves[x >> 6] & BitOf(x)) != 0)) return;
  MarkReachable<kMode>(x);
}

template <MarkMode kMode>
void TraceStableCell(LispRef c) {
  const ConsCell& cell = g_cons_arena[c];
  switch (static_cast<TypeTag>(cell.tag & kTypeMask)) {
    case TypeTag::List:
      if (!HasHotCar(c)) TraceFieldOfStableCell<kMode>(cell.a);
      TraceFieldOfStableCell<kMode>(cell.b);
      return;
    case TypeTag::Array:
      TraceFieldOfStableCell<kMode>(cell.a);
      TraceFieldOfStableCell<kMode>(cell.b);
      return;
    case TypeTag::Port:
      TraceFieldOfStableCell<kMode>(cell.b);
      return;
    case TypeTag::Hunk: {
      int slots = (static_cast<int>((cell.tag & kHunkCountMask) >> kHunkCountShift) + 1) / 2;
      const uint8_t* table = HeapPayload(cell.a);
      for (int i = 0; i < slots; ++i) {
        LispRef slot;
        std::memcpy(&slot, table + 4 * i, sizeof slot);
        TraceFieldOfStableCell<kMode>(slot);
      }
      return;
    }
    default:
      return;
  }
}

// True when every stable cell that a car or cdr of a stable list cell dropped is reached
// again from that list cell through cells not marked yet: then every stable cell is still
// reachable as before. Traces those list cells.
bool ConfirmDroppedReferences() {
  int count = DroppedReferenceCount();
  for (int i = 0; i < count; ++i) {
    LispRef cell = DroppedReferenceAt(i).cell;
    bool seen_before = false;
    for (int k = 0; k < i; ++k) seen_before = seen_before || DroppedReferenceAt(k).cell == cell;
    if (seen_before) continue;
    int targets = 0;
    for (int k = i; k < count; ++k) {
      if (DroppedReferenceAt(k).cell != cell) continue;
      if (targets == kConfirmTargets) return false;
      g_confirm_target[targets] = DroppedReferenceAt(k).target;
      g_confirm_hit[targets++] = false;
    }
    for (int k = targets; k < kConfirmTargets; ++k) g_confirm_hit[k] = true;
    TraceStableCell<MarkMode::Confirm>(cell);
    for (int k = 0; k < kConfirmTargets; ++k) {
      if (!g_confirm_hit[k]) return false;
    }
  }
  for (int k = 0; k < kConfirmTargets; ++k) g_confirm_target[k] = kNil;
  return true;
}

// The marking that starts from the stable cells: what was stored into them since is traced
// the stable way and joins them, then the other roots are traced. False, with the marking
// unfinished, when a dropped reference cannot be confirmed.
bool MarkReusingStableCells() {
  LoadStableMarks();
  if (!ConfirmDroppedReferences()) return false;
  int dirty = DirtyCellCount();
  for (int i = 0; i < dirty; ++i) TraceStableCell<MarkMode::Stable>(DirtyCell(i));
  if (dirty > 0) {
    ForgetDirtyCells();
    FinishStableMarking();
  }
  MarkVolatileRoots(StableBindingPrefix());
  return true;
}

// The full tracing, with no stable cells found or used: the reference the stress mode
// checks the reused marks against.
void MarkEverything() {
  // The atoms first: the hot atoms' values give their atom its bit without a scan of it.
  MarkAtoms<MarkMode::Plain>();
  MarkVolatileRoots(0);
  MarkChainCells();
}

void ClearMarkBits() {
  // Cells past the last block are never marked.
  std::memset(g_cons_marks, 0, ConsBitmapWordsInUse() * sizeof g_cons_marks[0]);
  std::memset(g_alpha_marks, 0, AlphaBitmapWordsInUse() * sizeof g_alpha_marks[0]);
  g_cons_marks[0] = BitOf(0);
}

[[noreturn]] void ReportMarkDifference(const char* space, uint32_t w, uint64_t reused, uint64_t full) {
  uint64_t differ = reused ^ full;
  uint32_t index = (w << 6) | static_cast<uint32_t>(std::countr_zero(differ));
  std::fprintf(stderr, "stress: reused marks differ from a full marking at %s cell %u (%s)\n", space, index,
               (reused & differ & -differ) != 0 ? "marked only when reused" : "marked only by the full marking");
  std::abort();
}

// The stress mode's check of a marking that reused the stable cells: the full tracing of
// the same heap must give the same marks, or the program stops at the first difference.
void CheckReusedMarks() {
  uint64_t* const cons_marks = g_check_cons_marks;
  uint64_t* const alpha_marks = g_check_alpha_marks;
  uint32_t cons_words = ConsBitmapWordsInUse();
  uint32_t alpha_words = AlphaBitmapWordsInUse();
  std::memcpy(cons_marks, g_cons_marks, cons_words * sizeof cons_marks[0]);
  std::memcpy(alpha_marks, g_alpha_marks, alpha_words * sizeof alpha_marks[0]);
  ClearMarkBits();
  MarkEverything();
  for (uint32_t w = 0; w < cons_words; ++w) {
    if (cons_marks[w] != g_cons_marks[w]) ReportMarkDifference("cons", w, cons_marks[w], g_cons_marks[w]);
  }
  for (uint32_t w = 0; w < alpha_words; ++w) {
    if (alpha_marks[w] != g_alpha_marks[w]) ReportMarkDifference("alpha", w, alpha_marks[w], g_alpha_marks[w]);
  }
}

// Releases the heap objects of the dead cells among the possible owners of word w.
void FreeDeadOwners(uint32_t w, uint64_t dead) {
  while (dead != 0) {
    LispRef c = (w << 6) | static_cast<uint32_t>(std::countr_zero(dead));
    dead &= dead - 1;
    TypeTag t = static_cast<TypeTag>(g_cons_arena[c].tag & kTypeMask);
    if (t == TypeTag::String || t == TypeTag::Hunk) {
      Unregister(c);
      FreeHeapObject(g_cons_arena[c].a);
    }
  }
}

// A word at a time: the marked cells stay in use, every other cell becomes free, and the
// heap objects of dead owners are released. Free cells are not written.
void SweepConsSpace(int32_t& free_cells) {
  uint32_t words = ConsBitmapWordsInUse();
  uint32_t limit = static_cast<uint32_t>(1 + g_spaces.total_cons_cells);
  int32_t count = 0;
  for (uint32_t w = 0; w < words; ++w) {
    uint64_t marks = g_cons_marks[w];
    uint64_t quarantined = g_quarantine_used ? ReleaseQuarantine(w, marks) : 0;
    uint64_t dead_owners = g_cons_owners[w] & ~marks & ~quarantined;
    if (dead_owners != 0) FreeDeadOwners(w, dead_owners);
    if ((quarantined & g_cons_owners[w]) != 0) FinishQuarantinedOwners(w, quarantined & g_cons_owners[w]);
    g_cons_owners[w] &= marks;
    // A dead cell's car is hot no more: the cell may be handed out as anything.
    g_hot_cars[w] &= marks;
    g_cons_leaves[w] &= marks;
    uint64_t in_use = marks | ~IndicesBelow(limit, w);
    g_cons_in_use[w] = in_use;
    count += CountBits(~in_use);
    g_cons_marks[w] = 0;
  }
  g_cons_marks[0] = BitOf(0);
  free_cells = count;
}

// Frees the dead atoms of word w that are not permanent; answers their bits.
uint64_t FreeDeadAtoms(uint32_t w, uint64_t dead) {
  uint64_t freed = 0;
  while (dead != 0) {
    uint32_t i = (w << 6) | static_cast<uint32_t>(std::countr_zero(dead));
    uint64_t bit = dead & -dead;
    dead &= dead - 1;
    AlphaCell& cell = g_alpha_arena[i];
    if (cell.flags & kPermanentBit) continue;
    if (cell.pname != 0) {
      Unregister(i | kAtomBit);
      FreeHeapObject(cell.pname);
    }
    cell.value = kNil;
    cell.pname = 0;
    freed |= bit;
  }
  return freed;
}

// Unmarked atoms are counted free, permanent ones included, although those stay in use.
void SweepAlphaSpace(int32_t& free_cells) {
  uint32_t words = AlphaBitmapWordsInUse();
  uint32_t total = static_cast<uint32_t>(g_spaces.total_alpha_cells);
  int32_t count = 0;
  for (uint32_t w = 0; w < words; ++w) {
    if (g_quarantine_used) ReleaseAtomQuarantine(w, g_alpha_marks[w]);
    uint64_t unmarked = ~g_alpha_marks[w] & IndicesBelow(total, w);
    count += CountBits(unmarked);
    uint64_t dead = unmarked & g_alpha_in_use[w];
    if (dead != 0) g_alpha_in_use[w] &= ~FreeDeadAtoms(w, dead);
    g_alpha_marks[w] = 0;
  }
  free_cells = count;
}

// What LookupAtom(name, true) answers for a fixed name, whose bucket is computed on the
// first call. The name is still looked up after every collection, not taken from the
// system atoms, since a program may remob those and intern others of the same names.
LispRef LookupFixedName(std::string_view name, int& bucket) {
  if (bucket < 0) bucket = NameBucket(name);
  return LookupAtomInBucket(name, true, bucket);
}

// The truth of $gcprint, as FlagValue("$gcprint", false) answers it.
bool CollectionFlagIsOn() {
  static int bucket = -1;
  LispRef a = LookupFixedName("$gcprint", bucket);
  if (a == kNil) return false;
  if (Atom(a).value == kNil) return true;
  return AtomValue(a) != kNil;
}

// Gives $gccount$ the collection count, as SetLongVar("$gccount$", count) does: the oldest
// cell of its value chain (the global value) gets a new number.
void StoreCollectionCount() {
  static int bucket = -1;
  LispRef a = LookupFixedName("$gccount$", bucket);
  if (a == kNil || Atom(a).value == kNil) InternalError("SetLongVar");
  Protect guard(a);
  LispRef number = MakeFixnum(g_spaces.collections);
  LispRef chain = Atom(a).value;
  while (Cdr(chain) != kNil) chain = Cdr(chain);
  SetCar(chain, number);
}

}  // namespace

void AddRootMarker(RootMarker marker) {
  for (int i = 0; i < g_root_marker_count; ++i) {
    if (g_root_markers[i] == marker) return;
  }
  // A marker left out would leave its roots unmarked: their objects freed while in use.
  VERIFY(g_root_marker_count < kMaxRootMarkers, "AddRootMarker");
  g_root_markers[g_root_marker_count++] = marker;
}

void MarkObject(LispRef x) { MarkReachable(x); }

void MarkCellOnly(LispRef c) { g_cons_marks[c >> 6] |= BitOf(c); }

void MarkFromRoots() {
  FlushFreeCursors();
  bool reuse = MarkReuseAvailable();
  if (reuse && !MarkReusingStableCells()) {
    InvalidateMarkReuse();
    ClearMarkBits();
    reuse = false;
  }
  if (!reuse) MarkFindingStableCells();
  NoteMarkingDone(reuse);
  MarkChainCells();
  if ((reuse || ListIsPinned()) && g_gc_stress) CheckReusedMarks();
}

SweepCounts SweepSpaces() {
  ++g_spaces.collections;
  SweepCounts counts{};
  UnregisterUnreachedYoungOwners();
  SweepConsSpace(counts.free_cons);
  SweepAlphaSpace(counts.free_alpha);
  ReseatFreeCursors();
  if (g_gc_stress) CheckOwnerIndex();
  return counts;
}

bool ReserveCollectorTables() {
  g_mark_stack = ReserveTable<LispRef>(ConsArenaCells() + AlphaArenaCells());
  g_check_cons_marks = ReserveTable<uint64_t>(ConsBitmapWords());
  g_check_alpha_marks = ReserveTable<uint64_t>(AlphaBitmapWords());
  return g_mark_stack != nullptr && g_check_cons_marks != nullptr && g_check_alpha_marks != nullptr;
}

void CollectGarbage() {
  GcState = GcPhase::Collecting;
  MarkFromRoots();
  SweepSpaces();
  GcState = GcPhase::Idle;
}

void ClearMarks() {
  // A collection cut short may have left the stable cells half found.
  InvalidateMarkReuse();
  ClearMarkBits();
}

void PrintGcStatistics() {
  std::printf(kGcStatisticsFormat,
              g_spaces.collections, memorystatus(MemoryFigure::ConsPercent),
              memorystatus(MemoryFigure::ConsBytes), memorystatus(MemoryFigure::AlphaPercent),
              memorystatus(MemoryFigure::AlphaBytes), memorystatus(MemoryFigure::HeapPercent),
              memorystatus(MemoryFigure::HeapBytes));
}

void ReportAllocatorCollection() {
  if (CollectionFlagIsOn()) PrintGcStatistics();
  StoreCollectionCount();
}

}  // namespace tarnwick
