// The invisible stress collection with its quarantine of dead cells, and heap poisoning.
#include "store/stress.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/collector.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/owner_index.h"

#if defined(TARNWICK_ASAN)
#include <sanitizer/asan_interface.h>
#define TARNWICK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TARNWICK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TARNWICK_POISON(p, n) ((void)(p), (void)(n))
#define TARNWICK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tarnwick {

bool g_quarantine_used = false;
uint64_t* g_cons_quarantine = nullptr;
uint64_t* g_alpha_quarantine = nullptr;

namespace {

// A cons bitmap for the checks' own walks.
uint64_t* g_stress_scratch = nullptr;

// A reference far outside both arenas: following a dead cell's car or cdr faults.
constexpr uint32_t kDeadReference = 0x7FFFFFF0u;

// The fields of a dead atom that nothing may read: value chain, property list, function.
// The flags and the print name stay readable for lookup by name.
constexpr size_t kAtomHiddenOffset = offsetof(AlphaCell, value);
constexpr size_t kAtomHiddenBytes = offsetof(AlphaCell, pname) - kAtomHiddenOffset;

[[noreturn]] void StressFault(const char* what, uint32_t index) {
  std::fprintf(stderr, "stress: %s %u\n", what, index);
  std::abort();
}

// A string or hunk that the sweep would not see as a heap owner would leak its heap
// object; the stress mode reads every dead cell anyway, so it checks.
void CheckOwnerNoted(LispRef c) {
  if ((g_cons_owners[c >> 6] & BitOf(c)) == 0) StressFault("heap owner was never noted:", c);
}

// The marker does not read a cell whose leaf bit is set, so such a cell must stay a
// fixnum, flonum or string while it lives; the stress mode checks every live one.
void CheckLiveLeaves(uint32_t w, uint64_t leaves) {
  for (; leaves != 0; leaves &= leaves - 1) {
    LispRef c = (w << 6) | static_cast<uint32_t>(std::countr_zero(leaves));
    TypeTag t = static_cast<TypeTag>(g_cons_arena[c].tag & kTypeMask);
    if (t != TypeTag::Fixnum && t != TypeTag::Flonum && t != TypeTag::String) {
      StressFault("a cell that is no number or string is marked as a leaf:", c);
    }
  }
}

// A dead string or hunk gives up its heap object now; the cell keeps what the sweep will
// need once the object's bytes are gone: its bucket (second word) and the freed object's
// block and length (first word, 0 when it had none). The owner index forgets the payload,
// which a new object may take before the sweep unlinks the owner.
void QuarantineOwner(LispRef c, ConsCell& cell, TypeTag t) {
  HeapRef payload = cell.a;
  if (payload == 0) return;
  IndexForgetPayload(c);
  if (t == TypeTag::Hunk) {
    cell.b = static_cast<uint32_t>(HashBucket(HeapPayload(payload), HeapPayloadLength(payload)));
    cell.tag &= ~kHunkCountMask;  // no element of the freed table can be reached
  }
  cell.a = FreeHeapObjectEarly(payload);
}

void QuarantineDeadCells(uint32_t w, uint64_t dead) {
  g_cons_quarantine[w] |= dead;
  g_quarantine_used = true;
  while (dead != 0) {
    LispRef c = (w << 6) | static_cast<uint32_t>(std::countr_zero(dead));
    dead &= dead - 1;
    ConsCell& cell = g_cons_arena[c];
    TypeTag t = static_cast<TypeTag>(cell.tag & kTypeMask);
    if (t == TypeTag::String || t == TypeTag::Hunk) {
      CheckOwnerNoted(c);
      QuarantineOwner(c, cell, t);
    } else {
      cell.a = kDeadReference;
      cell.b = kDeadReference;
    }
    TARNWICK_POISON(&cell, sizeof(ConsCell));
  }
}

// Dead atoms that are not permanent (those are never reclaimed).
void QuarantineDeadAtoms(uint32_t w, uint64_t dead) {
  while (dead != 0) {
    uint32_t i = (w << 6) | static_cast<uint32_t>(std::countr_zero(dead));
    dead &= dead - 1;
    AlphaCell& cell = g_alpha_arena[i];
    if (cell.flags & kPermanentBit) continue;
    g_alpha_quarantine[w] |= BitOf(i);
    g_quarantine_used = true;
    TARNWICK_POISON(reinterpret_cast<char*>(&cell) + kAtomHiddenOffset, kAtomHiddenBytes);
  }
}

// The marker takes the chain cells from their bitmap alone, so a chain cell without its
// bit would be freed while linked, and a stale bit would keep a dead cell forever; the
// stress mode compares the bitmap with the buckets.
void CheckChainBitmap() {
  uint64_t* walked = g_stress_scratch;
  uint32_t words = ConsBitmapWordsInUse();
  std::memset(walked, 0, words * sizeof walked[0]);
  for (LispRef head : g_oblist) {
    for (LispRef c = head; c != kNil; c = g_cons_arena[c].b) walked[c >> 6] |= BitOf(c);
  }
  for (uint32_t w = 0; w < words; ++w) {
    if (walked[w] != g_cons_chains[w]) {
      std::fprintf(stderr, "stress: chain bitmap word %u is %016llx, the buckets give %016llx\n", w,
                   static_cast<unsigned long long>(g_cons_chains[w]),
                   static_cast<unsigned long long>(walked[w]));
      std::abort();
    }
  }
}

// The bits of bitmap word w that stand for indices below limit.
inline uint64_t IndicesBelow(uint32_t limit, uint32_t w) {
  if (limit >= (w + 1) * 64) return ~uint64_t{0};
  return (uint64_t{1} << (limit - w * 64)) - 1;
}

void CheckNotReached(uint64_t marks, uint64_t quarantined, uint32_t w, bool atoms) {
  uint64_t reached = marks & quarantined;
  if (reached == 0) return;
  uint32_t index = (w << 6) | static_cast<uint32_t>(std::countr_zero(reached));
  StressFault(atoms ? "a dead atom was reached again, alpha cell" : "a dead cell was reached again, cons cell",
              index);
}

void QuarantineDeadConsCells() {
  uint32_t words = ConsBitmapWordsInUse();
  uint32_t limit = static_cast<uint32_t>(1 + g_spaces.total_cons_cells);
  for (uint32_t w = 0; w < words; ++w) {
    uint64_t cells = IndicesBelow(limit, w);
    uint64_t marks = g_cons_marks[w];
    CheckNotReached(marks, g_cons_quarantine[w], w, false);
    uint64_t dead = g_cons_in_use[w] & ~marks & ~g_cons_quarantine[w] & cells;
    if (dead != 0) QuarantineDeadCells(w, dead);
    CheckLiveLeaves(w, g_cons_leaves[w] & marks & cells);
    g_cons_marks[w] = 0;
  }
  g_cons_marks[0] = BitOf(0);
}

void QuarantineDeadAlphaCells() {
  uint32_t words = AlphaBitmapWordsInUse();
  uint32_t total = static_cast<uint32_t>(g_spaces.total_alpha_cells);
  for (uint32_t w = 0; w < words; ++w) {
    uint64_t marks = g_alpha_marks[w];
    CheckNotReached(marks, g_alpha_quarantine[w], w, true);
    uint64_t dead = g_alpha_in_use[w] & ~marks & ~g_alpha_quarantine[w] & IndicesBelow(total, w);
    if (dead != 0) QuarantineDeadAtoms(w, dead);
    g_alpha_marks[w] = 0;
  }
}

}  // namespace

void ReviveAtom(LispRef atom) {
  uint32_t i = atom & ~kAtomBit;
  g_alpha_quarantine[i >> 6] &= ~BitOf(i);
  TARNWICK_UNPOISON(reinterpret_cast<char*>(&g_alpha_arena[i]) + kAtomHiddenOffset, kAtomHiddenBytes);
}

uint64_t ReleaseQuarantine(uint32_t w, uint64_t marks) {
  uint64_t bits = g_cons_quarantine[w];
  if (bits == 0) return 0;
  CheckNotReached(marks, bits, w, false);
  g_cons_quarantine[w] = 0;
  for (uint64_t rest = bits; rest != 0; rest &= rest - 1) {
    LispRef c = (w << 6) | static_cast<uint32_t>(std::countr_zero(rest));
    TARNWICK_UNPOISON(&g_cons_arena[c], sizeof(ConsCell));
  }
  return bits;
}

uint64_t ReleaseAtomQuarantine(uint32_t w, uint64_t marks) {
  uint64_t bits = g_alpha_quarantine[w];
  if (bits == 0) return 0;
  CheckNotReached(marks, bits, w, true);
  for (uint64_t rest = bits; rest != 0; rest &= rest - 1) {
    ReviveAtom(((w << 6) | static_cast<uint32_t>(std::countr_zero(rest))) | kAtomBit);
  }
  return bits;
}

void FinishQuarantinedOwners(uint32_t w, uint64_t owners) {
  for (; owners != 0; owners &= owners - 1) {
    LispRef c = (w << 6) | static_cast<uint32_t>(std::countr_zero(owners));
    const ConsCell& cell = g_cons_arena[c];
    TypeTag t = static_cast<TypeTag>(cell.tag & kTypeMask);
    if ((t != TypeTag::String && t != TypeTag::Hunk) || cell.a == 0) continue;
    UnregisterFromBucket(c, static_cast<int>(cell.b));
    CountEarlyFreedHeapObject(cell.a);
  }
}

bool ReserveStressTables() {
  g_cons_quarantine = ReserveTable<uint64_t>(ConsBitmapWords());
  g_alpha_quarantine = ReserveTable<uint64_t>(AlphaBitmapWords());
  g_stress_scratch = ReserveTable<uint64_t>(ConsBitmapWords());
  return g_cons_quarantine != nullptr && g_alpha_quarantine != nullptr && g_stress_scratch != nullptr;
}

void StressCollect() {
  static bool running = false;
  if (running || GcState != GcPhase::Idle) return;
  running = true;
  CheckChainBitmap();
  // One bucket at a time, in turn: the whole index is compared at every sweep.
  static int next_bucket = 0;
  CheckOwnerIndexBucket(next_bucket);
  next_bucket = (next_bucket + 1) % kOblistBuckets;
  MarkFromRoots();
  QuarantineDeadConsCells();
  QuarantineDeadAlphaCells();
  running = false;
}

#if defined(TARNWICK_ASAN)
void PoisonHeapRange(uint32_t from, uint32_t to) {
  if (to > from) TARNWICK_POISON(g_heap_arena + from, to - from);
}

void UnpoisonHeapRange(uint32_t from, uint32_t to) {
  if (to > from) TARNWICK_UNPOISON(g_heap_arena + from, to - from);
}
#endif

}  // namespace tarnwick
