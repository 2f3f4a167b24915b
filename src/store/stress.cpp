// The invisible stress collection with its quarantine of dead cells, and heap poisoning.
#include "store/stress.h"

#include "store/collector.h"
#include "store/spaces.h"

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

constexpr size_t kConsCells = static_cast<size_t>(kMaxBlocks) * kConsPerBlock + 1;
uint64_t g_quarantine[(kConsCells + 63) / 64];

// A reference far outside both arenas: following a dead cell's car or cdr faults.
constexpr uint32_t kDeadReference = 0x7FFFFFF0u;

bool CanQuarantine(const ConsCell& cell) {
  if (cell.tag & (kMarkBit | kFreeCellBit)) return false;
  // Strings and hunks stay registered in the oblist until a real sweep, so the chains
  // that lead to them must stay readable.
  TypeTag t = static_cast<TypeTag>(cell.tag & kTypeMask);
  return t != TypeTag::String && t != TypeTag::Hunk;
}

}  // namespace

bool g_quarantine_used = false;

bool IsQuarantined(LispRef c) { return (g_quarantine[c / 64] >> (c % 64)) & 1u; }

void ReleaseQuarantine(LispRef c) {
  g_quarantine[c / 64] &= ~(uint64_t{1} << (c % 64));
  TARNWICK_UNPOISON(&g_cons_arena[c], sizeof(ConsCell));
}

void StressCollect() {
  static bool running = false;
  if (running || GcState != 0) return;
  running = true;
  MarkFromRoots();
  for (int block = 0; block <= g_spaces.last_cons_block; ++block) {
    LispRef first = static_cast<LispRef>(1 + block * kConsPerBlock);
    for (LispRef c = first; c < first + kConsPerBlock; ++c) {
      if (IsQuarantined(c)) continue;
      ConsCell& cell = g_cons_arena[c];
      if (CanQuarantine(cell)) {
        cell.a = kDeadReference;
        cell.b = kDeadReference;
        g_quarantine[c / 64] |= uint64_t{1} << (c % 64);
        g_quarantine_used = true;
        TARNWICK_POISON(&cell, sizeof(ConsCell));
      } else {
        cell.tag &= ~kMarkBit;
      }
    }
  }
  int total = (g_spaces.last_alpha_block + 1) * kAlphaPerBlock;
  for (int i = 0; i < total; ++i) g_alpha_arena[i].flags &= ~kMarkBit;
  running = false;
}

void PoisonHeapRange(uint32_t from, uint32_t to) {
  if (to > from) TARNWICK_POISON(g_heap_arena + from, to - from);
}

void UnpoisonHeapRange(uint32_t from, uint32_t to) {
  if (to > from) TARNWICK_UNPOISON(g_heap_arena + from, to - from);
}

}  // namespace tarnwick
