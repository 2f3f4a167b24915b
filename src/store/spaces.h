// The three storage spaces (cons cells, alpha cells, heap): their blocks, free lists,
// allocators, growth policy and accounting.
// Invariant: a free cons cell has TypeTag 1, kFreeCellBit set, car = next free cell and
// cdr nil; a free alpha cell has value = next free cell and pname 0.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// Which space an allocation-failure injection or a message is about.
enum class Space : uint8_t { Cons = 0, Alpha = 1, Heap = 2 };

// Bookkeeping of one heap block (the 16 header bytes at the start of the block are
// reserved in the arena and counted, but the fields live here).
struct HeapBlockHeader {
  uint32_t start;      // offset of the first object
  uint32_t end;        // offset just past the block
  uint32_t next_free;  // offset of the next free byte
  int32_t free_bytes;  // bytes behind next_free plus freed objects not yet compacted away
};

struct SpaceAccounting {
  int32_t total_cons_cells = 0;
  int32_t total_alpha_cells = 0;
  int32_t total_heap_bytes = 0;
  int32_t heap_bytes_in_use = 0;
  int32_t collections = 0;
  int last_cons_block = 0;
  int last_alpha_block = 0;
  int last_heap_block = 0;
  int current_heap_block = 0;
};

extern SpaceAccounting g_spaces;
extern HeapBlockHeader g_heap_blocks[kMaxBlocks];
extern LispRef g_cons_free_list;
extern LispRef g_alpha_free_list;

// With stress on, every cell allocation runs an extra collection that changes no visible
// figure, and every heap allocation compacts the current block first. Switched on by the
// environment variable TARNWICK_GC_STRESS (any value but "0") or by the tests.
extern bool g_gc_stress;

// 0 between collections, 1 during one, 2 and 3 during the restarts of the stack-overflow
// recovery.
extern int GcState;

// Allocates the root array and sets up each space with one block; stops the program
// through FatalAbort when memory is missing. Called once, before the oblist is cleared.
void InitStorage();

// The allocation path taken when the free list is empty or the stress mode is on.
LispRef NewCellSlow(TypeTag tag);

// A cons-space cell of the given type, first payload word 0 and second nil. May collect.
// The common case is a pop from the free list, inline.
inline LispRef NewCell(TypeTag tag) {
  LispRef c = g_cons_free_list;
  if (c == kNil || g_gc_stress) return NewCellSlow(tag);
  ConsCell& cell = g_cons_arena[c];
  g_cons_free_list = cell.a;
  cell.a = kNil;
  cell.b = kNil;
  cell.tag = (cell.tag & ~(kTypeMask | kFreeCellBit)) | static_cast<uint32_t>(tag);
  return c;
}
// A fresh list cell (car . cdr). May collect; protects car and cdr itself.
LispRef Cons(LispRef car, LispRef cdr);
// An alpha cell with only its TypeTag set; the caller fills every field. May collect.
LispRef NewAtomCell();
// Room for n payload bytes (n <= 252) in the current heap block. The caller stores the
// result in exactly one owner field and registers the owner before any further heapget.
// May collect and compact.
HeapRef heapget(int n);
// Makes the current heap block one with at least m contiguous free bytes. May collect.
void FindHeapRoom(int m);
// Marks a heap object free. Only the sweep calls it.
void FreeHeapObject(HeapRef payload);
// Boxed numbers; every call makes a new cell. May collect.
LispRef MakeFixnum(int32_t value);
LispRef MakeFlonum(double value);

// The six memory figures: 0..2 percentages of the cons, alpha and heap spaces in use,
// 3..5 their sizes in bytes. Any other index is an internal error.
int32_t memorystatus(int which);

// Number of cells on a free list (walks it).
int32_t FreeListLength(Space space);

// Index of the block that holds a cons or alpha cell (for the sweep and the tests).
inline int ConsBlockOf(LispRef x) { return static_cast<int>((x - 1) / kConsPerBlock); }

// Test switches.
// Makes the system allocator refuse the next block of a space (the tests use it; the
// environment variable TARNWICK_REFUSE_BLOCK=cons|alpha|heap does it at start-up).
void RefuseNextBlock(Space space);

}  // namespace tarnwick
