// The mark-and-sweep collector with per-block heap compaction.
// Roots: the root array (mark stack, then evaluation stack),
// the held frames of the stack display, the binding log, and every oblist atom that has a
// value, a property list or a function. Strings, hunks and empty atoms are not roots.
// A collection may start from the marks of the data that stayed put since the last full
// tracing instead of tracing it again (store/mark_reuse.h); its marks are the same.
#pragma once

#include "store/objects.h"

namespace tarnwick {

struct SweepCounts {
  int32_t free_cons;
  int32_t free_alpha;
};

// A full collection (GcState 1 around mark and sweep); updates no statistics line.
void CollectGarbage();
// Reserves the marker's work stack and check tables for the block limit (InitStorage);
// false when the system refuses the memory.
bool ReserveCollectorTables();
void MarkFromRoots();
// Marks x and everything reachable from it, without recursion on the machine stack.
void MarkObject(LispRef x);
// Sets the mark bit of cons cell c and follows nothing: for a cell that is taken but not
// yet written (an argument frame's, eval/arg_frames.h), which nothing refers to.
void MarkCellOnly(LispRef c);
SweepCounts SweepSpaces();
void ClearMarks();

// The most objects a heap block can hold: each takes at least a header and one payload byte.
constexpr int kMaxHeapObjectsPerBlock = (kBlockSize - kHeapBlockHeaderBytes) / (kHeapObjectHeaderBytes + 1);
// One heap object a compaction moves: the offsets of its header before and after.
struct HeapMove {
  uint32_t from;
  uint32_t to;
};
// Slides the live objects of a heap block down over its freed ones and fixes their owners
// (in the stress mode it moves every live object of the block).
void CompactHeapBlock(int block);
// The stress mode's compaction at every heap allocation: moves every live object of the
// block and drops the freed ones, leaving every figure of the accounting as it was.
void StressCompactHeapBlock(int block);
// Moves the owner field of each object to follow it. Every owner is found before any is
// changed: an object without one is the internal error "InformRelocating", and leaves every
// owner as it was.
void InformRelocating(const HeapMove* moves, int count);
// "\n--- #gc=N, cons=P% of S, alpha=..., heap=...---\n" on standard output.
void PrintGcStatistics();
// After an allocator-triggered collection: the statistics line when $gcprint is true, and
// $gccount$ set to the collection count.
void ReportAllocatorCollection();

// Extra roots owned by other subsystems, marked after the root array in registration
// order (the held frames, the binding log, the port table...). Register at start-up.
using RootMarker = void (*)();
void AddRootMarker(RootMarker marker);

}  // namespace tarnwick
