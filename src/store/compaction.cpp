// Heap block compaction: the live objects of a block slide down over the freed ones, and
// the one owner field of every moved object follows it.
//
// A compaction first finds the owner of every object it will move, and only then changes
// anything. An object without an owner is an internal error raised while the block and
// every owner are still exactly as they were, so the block is never left half relocated.
#include <cstring>

#include "store/collector.h"
#include "store/spaces.h"
#include "store/stress.h"
#include "symbols/oblist.h"
#include "toplevel/errors.h"

namespace tarnwick {

namespace {

// The most objects a block can hold: each takes at least a header and one payload byte.
constexpr int kMaxObjectsPerBlock = (kBlockSize - kHeapBlockHeaderBytes) / (kHeapObjectHeaderBytes + 1);

HeapMove g_moves[kMaxObjectsPerBlock];
uint32_t* g_owner_fields[kMaxObjectsPerBlock];

inline bool IsFreed(uint32_t object) { return g_heap_arena[object + 1] == kFreedHeapObject; }
inline uint32_t ObjectLength(uint32_t object) { return g_heap_arena[object]; }

// The moves that slide every live object after the first freed one down over the freed
// ones, in block order; none when nothing is freed. Sets `packed_end` to where the last
// live object then ends.
int PlanSlide(const HeapBlockHeader& h, uint32_t& packed_end) {
  uint32_t dst = h.start;
  while (dst < h.next_free && !IsFreed(dst)) dst += ObjectLength(dst);
  int count = 0;
  for (uint32_t o = dst; o < h.next_free; o += ObjectLength(o)) {
    if (IsFreed(o)) continue;
    g_moves[count++] = HeapMove{o, dst};
    dst += ObjectLength(o);
  }
  packed_end = dst;
  return count;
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

}  // namespace

void InformRelocating(const HeapMove* moves, int count) {
  for (int i = 0; i < count; ++i) {
    uint32_t object = moves[i].from;
    uint32_t* field = FindReferent(object + kHeapObjectHeaderBytes,
                                   static_cast<int>(ObjectLength(object)) - kHeapObjectHeaderBytes);
    if (field == nullptr) InternalError("InformRelocating");
    g_owner_fields[i] = field;
  }
  for (int i = 0; i < count; ++i) g_owner_fields[i][0] += moves[i].to - moves[i].from;
}

void CompactHeapBlock(int block) {
  HeapBlockHeader& h = g_heap_blocks[block];
  uint32_t packed_end = 0;
  int count = PlanSlide(h, packed_end);
  if (packed_end == h.next_free) return;
  InformRelocating(g_moves, count);
  SlideObjects(count);
  g_spaces.heap_bytes_in_use -= static_cast<int32_t>(h.next_free - packed_end);
  h.next_free = packed_end;
  h.free_bytes = static_cast<int32_t>(h.end - packed_end);
  PoisonHeapRange(packed_end, h.end);
}

}  // namespace tarnwick
