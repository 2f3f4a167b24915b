// The collect-at-every-allocation stress mode and the sanitizer poisoning of free memory.
// A stress collection marks from the roots and quarantines every dead cell it finds
// (poisoned, never reused until a real collection frees it), so the free lists, the counts
// and every visible figure stay exactly as without the mode, while any later use of a dead
// cell through an unprotected local is caught at once.
#pragma once

#include <cstdint>

#include "store/objects.h"

namespace tarnwick {

// One invisible collection (nothing when a collection is already running).
void StressCollect();
// True once any cell has been quarantined: until then the sweep need not ask.
extern bool g_quarantine_used;
// Takes the quarantined cons cells of bitmap word w out of quarantine (the sweep frees
// them) and answers their bits.
uint64_t ReleaseQuarantine(uint32_t w);

// Heap bytes [from, to) become unaddressable / addressable under AddressSanitizer.
void PoisonHeapRange(uint32_t from, uint32_t to);
void UnpoisonHeapRange(uint32_t from, uint32_t to);

}  // namespace tarnwick
