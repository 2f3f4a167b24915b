// Heap block compaction: the live objects of a block slide down over the freed ones, and
// the one owner field of every moved object follows it; and the stress mode's compaction,
// which moves every live object of the block each time.
//
// A compaction first finds the owner of every object it will move, and only then changes
// anything. An object without an owner is an internal error raised while the block and
// every owner are still exactly as they were, so the block is never left half relocated.
#include <cstring>

#include "core/errors.h"
#include "store/collector.h"
#include "store/spaces.h"
#include "store/stress.h"
#include "symbols/oblist.h"
#include "symbols/owner_index.h"

namespace tarnwick {

namespace {

// The freed object the stress mode puts before a lone object so that it moves too.
constexpr uint32_t kGapBytes = kHeapObjectHeaderBytes + 1;

HeapMove g_moves[kMaxHeapObjectsPerBlock];
uint32_t* g_owner_fields[kMaxHeapObjectsPerBlock];
uint8_t g_stress_copy[kBlockSize];

inline bool IsFreed(uint32_t object) { return g_heap_arena[object + 1] == kFreedHeapObject; }
inline uint32_t ObjectLength(uint32_t object) { return g_heap_arena[object]; }

// The moves that slide every live object after the first freed one down over the freed
// ones, in block order; none when nothing is freed. Answers where the last live object
// then ends.
uint32_t PlanSlide(const HeapBlockHeader& h, int& count) {
  uint32_t dst = h.start;
  while (dst < h.next_free && !IsFreed(dst)) dst += ObjectLength(dst);
  count = 0;
  for (uint32_t o = dst; o < h.next_free; o += ObjectLength(o)) {
    if (IsFreed(o)) continue;
    g_moves[count++] = HeapMove{o, dst};
    dst += ObjectLength(o);
  }
  return dst;
}

// Copies the planned objects down, a run of neighbours with one distance at a time. Each
// destination lies below its source and the moves go up the block, so no object is
// overwritten before it is copied.
void SlideObjects(int count) {
  int i = 0;
  while (i < count) {
    uint32_t from = g_moves[i].from;
    uint32_t to = g_moves[i].to;
    uint32_t end = from + ObjectLength(from);
    for (++i; i < count && g_moves[i].from == end && g_moves[i].to - to == end - from; ++i) {
      end += ObjectLength(end);
    }
    UnpoisonHeapRange(to, to + (end - from));
    std::memmove(g_heap_arena + to, g_heap_arena + from, end - from);
  }
}

// Places the live objects one after another from `start` in block order, taking the
// first `rotation` of them to the end (the order of a block's objects means nothing).
// Answers the end of the last one.
uint32_t PlaceRotated(int count, int rotation, uint32_t start) {
  uint32_t to = start;
  for (int k = 0; k < count; ++k) {
    HeapMove& move = g_moves[(k + rotation) % count];
    move.to = to;
    to += ObjectLength(move.from);
  }
  return to;
}

bool EveryObjectMoves(int count) {
  for (int i = 0; i < count; ++i) {
    if (g_moves[i].from == g_moves[i].to) return false;
  }
  return true;
}

// The stress mode's plan: every live object of the block moves. Two or more are packed
// from the start with the first one (or, if that would leave it where it is, the first
// two) taken to the end: every other object then lies lower than before. A lone object
// alternates between the start and just after a small freed gap. Answers where the last
// object ends (the gap included).
uint32_t PlanMovingEverything(const HeapBlockHeader& h, int& count, bool& gap) {
  count = 0;
  for (uint32_t o = h.start; o < h.next_free; o += ObjectLength(o)) {
    if (!IsFreed(o)) g_moves[count++] = HeapMove{o, o};
  }
  gap = false;
  if (count == 0) return h.start;
  if (count == 1) {
    gap = g_moves[0].from == h.start;
    g_moves[0].to = gap ? h.start + kGapBytes : h.start;
    return g_moves[0].to + ObjectLength(g_moves[0].from);
  }
  uint32_t end = PlaceRotated(count, 1, h.start);
  if (!EveryObjectMoves(count)) end = PlaceRotated(count, 2, h.start);
  if (!EveryObjectMoves(count)) InternalError("CompactHeapBlock");
  return end;
}

// Carries out the stress plan through a copy of the block (objects may move either way).
void MoveEverything(const HeapBlockHeader& h, int count, bool gap, uint32_t end) {
  for (int i = 0; i < count; ++i) {
    std::memcpy(g_stress_copy + (g_moves[i].to - h.start), g_heap_arena + g_moves[i].from,
                ObjectLength(g_moves[i].from));
  }
  if (gap) {
    g_stress_copy[0] = static_cast<uint8_t>(kGapBytes);
    g_stress_copy[1] = kFreedHeapObject;
    g_stress_copy[2] = 0;
  }
  UnpoisonHeapRange(h.start, end);
  std::memcpy(g_heap_arena + h.start, g_stress_copy, end - h.start);
  if (gap) PoisonHeapRange(h.start + kHeapObjectHeaderBytes, h.start + kGapBytes);
}

// Moves the objects of a block as the plan of its mode says; answers the new end of its
// objects. The accounting is the caller's.
uint32_t Relocate(int block) {
  HeapBlockHeader& h = g_heap_blocks[block];
  int count = 0;
  uint32_t end;
  if (g_gc_stress) {
    bool gap = false;
    end = PlanMovingEverything(h, count, gap);
    InformRelocating(g_moves, count);
    MoveEverything(h, count, gap, end);
  } else {
    end = PlanSlide(h, count);
    if (end == h.next_free) return end;
    InformRelocating(g_moves, count);
    SlideObjects(count);
  }
  h.next_free = end;
  PoisonHeapRange(end, h.end);
  return end;
}

}  // namespace

void InformRelocating(const HeapMove* moves, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t object = moves[i].from;
    uint32_t* field = FindReferent(object + kHeapObjectHeaderBytes,
                                   static_cast<int>(ObjectLength(object)) - kHeapObjectHeaderBytes);
    if (field == nullptr) InternalError("InformRelocating");
    g_owner_fields[i] = field;
  }
  for (int i = 0; i < count; ++i) *g_owner_fields[i] += moves[i].to - moves[i].from;
  IndexMovedOwners(moves, count);
}

// The bytes a compaction gives back are the ones between the next free byte the
// accounting knows and where the block's counted objects end (its free bytes are then
// all at its end). Outside the stress mode that is the new end of the objects itself.
void CompactHeapBlock(int block) {
  HeapBlockHeader& h = g_heap_blocks[block];
  uint32_t counted_next = h.next_free + h.lag;
  uint32_t compacted_next = h.end - h.free_bytes;
  uint32_t end = Relocate(block);
  g_spaces.heap_bytes_in_use -= static_cast<int32_t>(counted_next - compacted_next);
  h.lag = static_cast<int32_t>(compacted_next - end);
}

void StressCompactHeapBlock(int block) {
  HeapBlockHeader& h = g_heap_blocks[block];
  uint32_t counted_next = h.next_free + h.lag;
  uint32_t end = Relocate(block);
  h.lag = static_cast<int32_t>(counted_next - end);
}

}  // namespace tarnwick
