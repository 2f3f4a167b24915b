// The collect-at-every-allocation stress mode and the sanitizer poisoning of free memory.
//
// A stress collection marks from the roots and quarantines every dead cell it finds: the
// cell is poisoned and never reused until a real collection frees it, so the free cells,
// the counts and every visible figure stay exactly as without the mode, while any later
// use of a dead cell through an unprotected local is caught at once. Kinds:
//   cons cells, numbers, ports, arrays: the whole cell is poisoned (and its words made
//     references that lead nowhere);
//   strings and hunks: the cell is poisoned and its heap object freed and poisoned at
//     once; it stays in its oblist bucket (hashtabstat counts it until the sweep), and the
//     sweep that frees the cell unlinks it and counts its heap bytes as freed then;
//   atoms: the value, property list and function fields are poisoned. A dead atom may
//     still be found by name until a sweep, as it may be without the mode, so its flags
//     and print name stay readable, and every oblist walk that hands an atom out revives
//     it first (ReviveIfQuarantined).
// A quarantined cell that the marker reaches again was used after its death: the mode
// stops the program with a message saying which.
//
// The oblist's owner index (symbols/owner_index.h) is on from the start in the mode, and
// each stress collection compares one bucket of it with its chain, in turn (each sweep
// compares them all): the first difference stops the program.
//
// The heap, in the mode: every compaction (at every heap allocation, of the current
// block) moves every surviving object of its block, so every owner is relocated each
// time. The accounting stays as it would be without the mode: a block's free bytes and
// the bytes in use change only when they would, and the allocator decides on room by the
// next free byte the accounting knows (HeapBlockHeader::lag).
#pragma once

#include <cstdint>

#include "store/objects.h"
#include "store/spaces.h"

namespace tarnwick {

// One invisible collection (nothing when a collection is already running).
void StressCollect();

// True once any cell has been quarantined: until then nobody need ask.
extern bool g_quarantine_used;
extern uint64_t* g_cons_quarantine;
extern uint64_t* g_alpha_quarantine;
// Reserves the quarantine bitmaps and the mode's scratch bitmaps for the block limit
// (InitStorage); false when the system refuses the memory.
bool ReserveStressTables();

// True when x (a cons cell or an atom) is quarantined.
inline bool IsQuarantined(LispRef x) {
  if (!g_quarantine_used || x == kNil) return false;
  if (IsSymbol(x)) {
    uint32_t i = x & ~kAtomBit;
    return (g_alpha_quarantine[i >> 6] & BitOf(i)) != 0;
  }
  return (g_cons_quarantine[x >> 6] & BitOf(x)) != 0;
}

// Takes a dead atom that an oblist walk hands out (it is being found by name) out of
// quarantine.
void ReviveAtom(LispRef atom);
inline void ReviveIfQuarantined(LispRef x) {
  if (g_quarantine_used) [[unlikely]] {
    if (IsSymbol(x) && IsQuarantined(x)) ReviveAtom(x);
  }
}

// For the sweep: takes the quarantined cells of bitmap word w out of quarantine and
// answers their bits (the sweep frees them). `marks` are the word's mark bits: a
// quarantined cell among them was reached again, and the mode stops the program.
uint64_t ReleaseQuarantine(uint32_t w, uint64_t marks);
uint64_t ReleaseAtomQuarantine(uint32_t w, uint64_t marks);
// For the sweep: unlinks the quarantined strings and hunks among `owners` (bits of word w,
// already released) from their buckets and counts their heap objects as freed.
void FinishQuarantinedOwners(uint32_t w, uint64_t owners);

// Heap bytes [from, to) become unaddressable / addressable under AddressSanitizer (and
// nothing happens in other builds).
#if defined(TARNWICK_ASAN)
void PoisonHeapRange(uint32_t from, uint32_t to);
void UnpoisonHeapRange(uint32_t from, uint32_t to);
#else
inline void PoisonHeapRange(uint32_t, uint32_t) {}
inline void UnpoisonHeapRange(uint32_t, uint32_t) {}
#endif

}  // namespace tarnwick
