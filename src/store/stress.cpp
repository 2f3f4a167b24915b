// The invisible stress collection with its quarantine of dead cells, and heap poisoning.
#include "store/stress.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/collector.h"
#include "store/spaces.h"
#include "symbols/oblist.h"

#if defined(TARNWICK_ASAN)
#include <sanitizer/asan_interface.h>
#define TARNWICK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define TARNWICK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define TARNWICK_POISON(p, n) ((void)(p), (void)(n))
#define TARNWICK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace tarnwick {

namespace {

uint64_t g_quarantine[kConsBitmapWords];

// A reference far outside both arenas: following a dead cell's car or cdr faults.
constexpr uint32_t kDeadReference = 0x7FFFFFF0u;

// A string or hunk that the sweep would not see as a heap owner would leak its heap
// object; the stress mode reads every dead cell anyway, so it checks.
void CheckOwnerNoted(LispRef c) {
  if ((g_cons_owners[c >> 6] & BitOf(c)) == 0) {
    std::fprintf(stderr, "stress: heap owner %u was never noted\n", c);
    std::abort();
  }
}

// The marker does not read a cell whose leaf bit is set, so such a cell must stay a
// fixnum, flonum or string while it lives; the stress mode checks every live one.
void CheckLiveLeaves(uint32_t w, uint64_t leaves) {
  for (; leaves != 0; leaves &= leaves - 1) {
    LispRef c = (w << 6) | static_cast<uint32_t>(std::countr_zero(leaves));
    TypeTag t = static_cast<TypeTag>(g_cons_arena[c].tag & kTypeMask);
    if (t != TypeTag::Fixnum && t != TypeTag::Flonum && t != TypeTag::String) {
      std::fprintf(stderr, "stress: cell %u of type %d is marked as a leaf\n", c, static_cast<int>(t));
      std::abort();
    }
  }
}

// Poisons the dead cells of bitmap word w that are not strings or hunks. Strings and hunks
// stay registered in the oblist until a real sweep, so the chains that lead to them must
// stay readable.
void QuarantineDeadCells(uint32_t w, uint64_t dead) {
  while (dead != 0) {
    LispRef c = (w << 6) | static_cast<uint32_t>(std::countr_zero(dead));
    dead &= dead - 1;
    ConsCell& cell = g_cons_arena[c];
    TypeTag t = static_cast<TypeTag>(cell.tag & kTypeMask);
    if (t == TypeTag::String || t == TypeTag::Hunk) {
      CheckOwnerNoted(c);
      continue;
    }
    cell.a = kDeadReference;
    cell.b = kDeadReference;
    g_quarantine[w] |= BitOf(c);
    g_quarantine_used = true;
    TARNWICK_POISON(&cell, sizeof(ConsCell));
  }
}

// The marker takes the chain cells from their bitmap alone, so a chain cell without its
// bit would be freed while linked, and a stale bit would keep a dead cell forever; the
// stress mode compares the bitmap with the buckets.
void CheckChainBitmap() {
  static uint64_t walked[kConsBitmapWords];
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

}  // namespace

bool g_quarantine_used = false;

uint64_t ReleaseQuarantine(uint32_t w) {
  uint64_t bits = g_quarantine[w];
  if (bits == 0) return 0;
  g_quarantine[w] = 0;
  for (uint64_t rest = bits; rest != 0; rest &= rest - 1) {
    LispRef c = (w << 6) | static_cast<uint32_t>(std::countr_zero(rest));
    TARNWICK_UNPOISON(&g_cons_arena[c], sizeof(ConsCell));
  }
  return bits;
}

void StressCollect() {
  static bool running = false;
  if (running || GcState != 0) return;
  running = true;
  CheckChainBitmap();
  MarkFromRoots();
  uint32_t words = ConsBitmapWordsInUse();
  uint32_t limit = static_cast<uint32_t>(1 + g_spaces.total_cons_cells);
  for (uint32_t w = 0; w < words; ++w) {
    uint64_t cells = limit >= (w + 1) * 64 ? ~uint64_t{0} : (uint64_t{1} << (limit - w * 64)) - 1;
    uint64_t dead = g_cons_in_use[w] & ~g_cons_marks[w] & ~g_quarantine[w] & cells;
    if (dead != 0) QuarantineDeadCells(w, dead);
    CheckLiveLeaves(w, g_cons_leaves[w] & g_cons_marks[w] & cells);
    g_cons_marks[w] = 0;
  }
  g_cons_marks[0] = BitOf(0);
  std::memset(g_alpha_marks, 0, sizeof g_alpha_marks);
  running = false;
}

void PoisonHeapRange(uint32_t from, uint32_t to) {
  if (to > from) TARNWICK_POISON(g_heap_arena + from, to - from);
}

void UnpoisonHeapRange(uint32_t from, uint32_t to) {
  if (to > from) TARNWICK_UNPOISON(g_heap_arena + from, to - from);
}

}  // namespace tarnwick
