// Marking from the roots, sweeping both cell spaces, heap block compaction and the
// statistics line.
#include "store/collector.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "eval/binding.h"
#include "eval/stack_display.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "store/stress.h"
#include "symbols/oblist.h"
#include "toplevel/errors.h"

namespace tarnwick {

namespace {

// Objects waiting to be marked. An explicit stack in place of recursion, so the depth of
// the data never reaches the machine stack; it keeps its capacity between collections.
std::vector<LispRef> g_mark_work;

constexpr int kMaxRootMarkers = 16;
RootMarker g_root_markers[kMaxRootMarkers];
int g_root_marker_count = 0;

inline bool IsMarked(LispRef x) {
  return IsSymbol(x) ? (Atom(x).flags & kMarkBit) != 0 : (g_cons_arena[x].tag & kMarkBit) != 0;
}

[[gnu::always_inline]] inline void PushForMarking(LispRef x) {
  if (x != kNil && !IsMarked(x)) g_mark_work.push_back(x);
}

inline void MarkAtomChildren(LispRef a) {
  AlphaCell& cell = Atom(a);
  PushForMarking(cell.value);
  PushForMarking(cell.plist);
  FunctionKind kind = AtomFunctionKind(a);
  if (kind == FunctionKind::Lambda || kind == FunctionKind::Macro) PushForMarking(cell.function);
}

void MarkHunkSlots(LispRef h) {
  int slots = (HunkCount(h) + 1) / 2;
  const uint8_t* table = HeapPayload(HunkSlotTable(h));
  for (int i = 0; i < slots; ++i) {
    LispRef slot;
    std::memcpy(&slot, table + 4 * i, sizeof slot);
    PushForMarking(slot);
  }
}

// Marks one object; list cells are followed along their cdr chain in a loop.
void MarkOne(LispRef x) {
  while (x != kNil && !IsMarked(x)) {
    if (IsSymbol(x)) {
      Atom(x).flags |= kMarkBit;
      MarkAtomChildren(x);
      return;
    }
    ConsCell& cell = g_cons_arena[x];
    cell.tag |= kMarkBit;
    switch (static_cast<TypeTag>(cell.tag & kTypeMask)) {
      case TypeTag::List:
        PushForMarking(cell.a);
        x = cell.b;
        continue;
      case TypeTag::Port:
        PushForMarking(cell.b);
        return;
      case TypeTag::Hunk:
        MarkHunkSlots(x);
        return;
      case TypeTag::Array:
        PushForMarking(cell.a);
        PushForMarking(cell.b);
        return;
      case TypeTag::Flonum:
      case TypeTag::Fixnum:
      case TypeTag::String:
      case TypeTag::Symbol:
        return;
    }
  }
}

void MarkOblist() {
  for (int b = 0; b < kOblistBuckets; ++b) {
    for (LispRef c = g_oblist[b]; c != kNil; c = g_cons_arena[c].b) {
      g_cons_arena[c].tag |= kMarkBit;
      LispRef a = g_cons_arena[c].a;
      if (!IsSymbol(a) || IsMarked(a)) continue;
      const AlphaCell& cell = Atom(a);
      if (cell.plist != kNil || cell.value != kNil || AtomFunctionKind(a) != FunctionKind::None) {
        MarkObject(a);
      }
    }
  }
}

// The free list and the count live in locals during the loop: stores into the arena could
// otherwise alias them and force a memory round trip per cell.
void SweepConsSpace(int32_t& free_cells) {
  ConsCell* const arena = g_cons_arena;
  LispRef free_list = kNil;
  int32_t count = 0;
  for (int block = 0; block <= g_spaces.last_cons_block; ++block) {
    LispRef first = static_cast<LispRef>(1 + block * kConsPerBlock);
    for (LispRef c = first; c < first + kConsPerBlock; ++c) {
      ConsCell& cell = arena[c];
      if (g_quarantine_used && IsQuarantined(c)) {
        ReleaseQuarantine(c);
      } else if (cell.tag & kMarkBit) {
        cell.tag &= ~kMarkBit;
        continue;
      } else if ((cell.tag & kFreeCellBit) == 0) {
        TypeTag t = static_cast<TypeTag>(cell.tag & kTypeMask);
        if (t == TypeTag::String || t == TypeTag::Hunk) {
          Unregister(c);
          FreeHeapObject(cell.a);
        }
      }
      cell.tag = (cell.tag & ~kTypeMask) | static_cast<uint32_t>(TypeTag::List) | kFreeCellBit;
      cell.a = free_list;
      cell.b = kNil;
      free_list = c;
      ++count;
    }
  }
  g_cons_free_list = free_list;
  free_cells = count;
}

void SweepAlphaSpace(int32_t& free_cells) {
  AlphaCell* const arena = g_alpha_arena;
  LispRef free_list = kNil;
  int32_t count = 0;
  int total = (g_spaces.last_alpha_block + 1) * kAlphaPerBlock;
  for (int i = 0; i < total; ++i) {
    AlphaCell& cell = arena[i];
    LispRef a = static_cast<LispRef>(i) | kAtomBit;
    if (cell.flags & kMarkBit) {
      cell.flags &= ~kMarkBit;
      continue;
    }
    ++count;
    if (cell.flags & kPermanentBit) continue;
    if (cell.pname != 0) {
      Unregister(a);
      FreeHeapObject(cell.pname);
    }
    cell.value = free_list;
    cell.pname = 0;
    free_list = a;
  }
  g_alpha_free_list = free_list;
  free_cells = count;
}

}  // namespace

void AddRootMarker(RootMarker marker) {
  for (int i = 0; i < g_root_marker_count; ++i) {
    if (g_root_markers[i] == marker) return;
  }
  if (g_root_marker_count < kMaxRootMarkers) g_root_markers[g_root_marker_count++] = marker;
}

void MarkObject(LispRef x) {
  size_t base = g_mark_work.size();
  MarkOne(x);
  while (g_mark_work.size() > base) {
    LispRef next = g_mark_work.back();
    g_mark_work.pop_back();
    MarkOne(next);
  }
}

void MarkFromRoots() {
  g_mark_work.clear();
  // 1. The root array: the mark stack, then the evaluation stack.
  for (int i = 0; i < g_mark_count; ++i) MarkObject(*g_root_array[i]);
  for (int i = g_eval_top + 1; i < kRootSlots; ++i) MarkObject(*g_root_array[i]);
  // 2. The held frames of the stack display.
  HoldStackOperation(2);
  // 3. Objects the interpreter keeps in its own variables: the thrown value and whatever
  //    the other subsystems registered (binding log, standard ports...).
  MarkObject(ThrownValue);
  for (int i = 0; i < g_root_marker_count; ++i) g_root_markers[i]();
  // 4. The oblist: chain cells always, atoms only when they hold something.
  MarkOblist();
}

SweepCounts SweepSpaces() {
  ++g_spaces.collections;
  SweepCounts counts{};
  SweepConsSpace(counts.free_cons);
  SweepAlphaSpace(counts.free_alpha);
  return counts;
}

void CollectGarbage() {
  GcState = 1;
  MarkFromRoots();
  SweepSpaces();
  GcState = 0;
}

void ClearMarks() {
  g_mark_work.clear();
  for (int block = 0; block <= g_spaces.last_cons_block; ++block) {
    LispRef first = static_cast<LispRef>(1 + block * kConsPerBlock);
    for (LispRef c = first; c < first + kConsPerBlock; ++c) {
      if (!g_quarantine_used || !IsQuarantined(c)) g_cons_arena[c].tag &= ~(kMarkBit | kInCdrBit);
    }
  }
  int total = (g_spaces.last_alpha_block + 1) * kAlphaPerBlock;
  for (int i = 0; i < total; ++i) g_alpha_arena[i].flags &= ~kMarkBit;
}

void InformRelocating(uint32_t from, uint32_t to, uint32_t distance) {
  for (uint32_t o = from; o < to && g_heap_arena[o + 1] != kFreedHeapObject; o += g_heap_arena[o]) {
    uint32_t* ref = FindReferent(o + kHeapObjectHeaderBytes, g_heap_arena[o] - kHeapObjectHeaderBytes);
    if (ref == nullptr) InternalError("InformRelocating");
    *ref -= distance;
  }
}

void CompactHeapBlock(int block) {
  HeapBlockHeader& h = g_heap_blocks[block];
  uint32_t end = h.next_free;
  uint32_t dst = h.start;
  while (dst < end && g_heap_arena[dst + 1] != kFreedHeapObject) dst += g_heap_arena[dst];
  if (dst >= end) return;
  uint32_t q = dst;
  for (;;) {
    while (q < end && g_heap_arena[q + 1] == kFreedHeapObject) q += g_heap_arena[q];
    if (q >= end) break;
    uint32_t r = q;
    while (r < end && g_heap_arena[r + 1] != kFreedHeapObject) r += g_heap_arena[r];
    InformRelocating(q, r, q - dst);
    UnpoisonHeapRange(dst, r);
    std::memmove(g_heap_arena + dst, g_heap_arena + q, r - q);
    dst += r - q;
    q = r;
  }
  g_spaces.heap_bytes_in_use -= static_cast<int32_t>(end - dst);
  h.next_free = dst;
  h.free_bytes = static_cast<int32_t>(h.end - dst);
  PoisonHeapRange(dst, h.end);
}

void PrintGcStatistics() {
  std::printf("\n--- #gc=%d, cons=%d%% of %d, alpha=%d%% of %d, heap=%d%% of %d---\n",
              g_spaces.collections, memorystatus(0), memorystatus(3), memorystatus(1),
              memorystatus(4), memorystatus(2), memorystatus(5));
}

void ReportAllocatorCollection() {
  if (FlagValue("$gcprint", false)) PrintGcStatistics();
  SetLongVar("$gccount$", g_spaces.collections);
}

}  // namespace tarnwick
