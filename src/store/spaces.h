// The three storage spaces (cons cells, alpha cells, heap): their blocks, free cells,
// allocators, growth policy and accounting.
//
// Free cells. Each cell space keeps one bit per arena index in side bitmaps instead of a
// list threaded through its free cells:
//   in_use  set for a cell that is handed out, and for every index that is not a free-able
//           cell (cons index 0, which stands for nil, and every index past the last block);
//           a free cell is one whose bit is clear;
//   marks   the collector's mark bits, clear outside a collection except the bit of cons
//           index 0, so that nil always reads as marked;
//   owners  (cons space only) cells that may own a heap object: every cell made as a
//           string, and every hunk (noted by MakeHunk). The sweep reads the type of dead
//           owners only, so a stale bit costs a look and nothing else.
//   leaves  (cons space only) cells made as fixnums, flonums or strings, which have
//           nothing for the marker to follow: it sets their mark bit without reading the
//           cell. A cell never changes from one of these types to another type, and a cell
//           that becomes one later without the bit (a displaced macro call) is only read.
//   chains  (cons space only) the oblist's chain cells: set when a cell is linked into a
//           bucket, cleared when it is unlinked. The marker ORs them into the marks where
//           it used to walk the 501 buckets, so the walk costs a pass over the words.
// The allocator hands out the cells of one bitmap word at a time: FreeCells::bits holds the
// free cells of word FreeCells::word not yet taken, and in_use of that word is stale until
// the cursor moves on or is flushed. Cell addresses are never visible to Lisp programs, so
// the order in which free cells are handed out is free; only their number matters.
#pragma once

#include <bit>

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
  // How far the next free byte the accounting knows lies above next_free: the stress mode
  // compacts blocks earlier than the allocator would, and the allocator still decides on
  // room as it would have without the mode (by next_free + lag). 0 outside the mode, and
  // never much below 0 (stress compaction may leave a small gap before a lone object).
  int32_t lag;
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
// One header per heap block the limit allows.
extern HeapBlockHeader* g_heap_blocks;

// The most blocks each space may grow to (kDefaultMaxBlocks unless TARNWICK_BLOCKS says
// otherwise); set before InitStorage and never changed afterwards.
extern int g_max_blocks;

// Arena sizes under that limit (cons index 0 is never a cell) and the bitmap words that
// cover them. Every table indexed by cell is reserved at start-up with these sizes.
inline size_t ConsArenaCells() { return static_cast<size_t>(g_max_blocks) * kConsPerBlock + 1; }
inline size_t AlphaArenaCells() { return static_cast<size_t>(g_max_blocks) * kAlphaPerBlock; }
inline size_t ConsBitmapWords() { return (ConsArenaCells() + 63) / 64; }
inline size_t AlphaBitmapWords() { return (AlphaArenaCells() + 63) / 64; }

// Reserves zero-filled memory for a table (pages never touched cost nothing); nullptr
// when the system refuses.
void* ReserveZeroed(size_t bytes);
template <typename T>
T* ReserveTable(size_t count) {
  return static_cast<T*>(ReserveZeroed(count * sizeof(T)));
}

// The allocation cursor of one cell space.
struct FreeCells {
  uint64_t bits;  // free cells of bitmap word `word` not yet handed out
  uint32_t word;
};

extern FreeCells g_cons_free;
extern FreeCells g_alpha_free;
extern uint64_t* g_cons_in_use;
extern uint64_t* g_cons_marks;
extern uint64_t* g_cons_owners;
extern uint64_t* g_cons_leaves;
extern uint64_t* g_cons_chains;
extern uint64_t* g_alpha_in_use;
extern uint64_t* g_alpha_marks;

inline uint64_t BitOf(uint32_t index) { return uint64_t{1} << (index & 63); }

// The number of set bits. Without the popcnt instruction (the build targets baseline
// x86-64) std::popcount is a library call; this is the same count inline.
inline int CountBits(uint64_t x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

// Bitmap words covering the cells of blocks 0..last of each space.
inline uint32_t ConsBitmapWordsInUse() {
  return static_cast<uint32_t>((1 + (g_spaces.last_cons_block + 1) * kConsPerBlock + 63) / 64);
}
inline uint32_t AlphaBitmapWordsInUse() {
  return static_cast<uint32_t>(((g_spaces.last_alpha_block + 1) * kAlphaPerBlock + 63) / 64);
}

// Writes each cursor's word back to its in_use bitmap, so that the bitmaps alone say which
// cells are free (the collector and the stress mode call it before reading them).
void FlushFreeCursors();
// Points each cursor at the first word with a free cell (after a sweep rebuilt in_use).
void ReseatFreeCursors();

// Records that cons cell c may own a heap object (a string or a hunk), so that the sweep
// frees that object when c dies.
inline void NoteHeapOwner(LispRef c) { g_cons_owners[c >> 6] |= BitOf(c); }

// Records that cons cell c is linked into an oblist bucket, or no longer is.
inline void NoteChainCell(LispRef c) { g_cons_chains[c >> 6] |= BitOf(c); }
inline void ForgetChainCell(LispRef c) { g_cons_chains[c >> 6] &= ~BitOf(c); }

// With stress on, every cell allocation runs an extra collection that changes no visible
// figure, and every heap allocation compacts the current block first. Switched on by the
// environment variable TARNWICK_GC_STRESS (any value but "0") or by the tests.
extern bool g_gc_stress;

// Where the collector is: between collections, in one, or in the first or second restart
// of a collection that the stack-overflow recovery runs after an overflow inside one.
enum class GcPhase : int { Idle = 0, Collecting = 1, Restarted = 2, RestartedGlobalsOnly = 3 };
extern GcPhase GcState;

// Takes the block limit from TARNWICK_BLOCKS when it is set; a value that is not a whole
// number from kDefaultMaxBlocks to kLargestMaxBlocks is reported on stderr and ends the
// program with kExitBadSetting. Called before InitStorage.
void ConfigureBlockLimit();
// The limit a TARNWICK_BLOCKS text gives, or 0 when the text is not a whole number (digits
// only) in that range.
int ParseBlockLimit(const char* text);

// Allocates the root array, reserves every table for g_max_blocks blocks and sets up each
// space with one block; stops the program through FatalAbort when memory is missing.
// Called once, before the oblist is cleared.
void InitStorage();

// The allocation paths taken when the cursor's word is used up or the stress mode is on.
LispRef NewCellSlow(TypeTag tag);
LispRef ConsSlow(LispRef car, LispRef cdr);

// The fast allocation step, which never collects: when the cursor's word has a free cell
// and the stress mode is off, TakeCellFast takes its lowest one.
[[gnu::always_inline]] inline bool CellFastAvailable() { return g_cons_free.bits != 0 && !g_gc_stress; }
[[gnu::always_inline]] inline LispRef TakeCellFast() {
  uint64_t bits = g_cons_free.bits;
  g_cons_free.bits = bits & (bits - 1);
  return (g_cons_free.word << 6) | static_cast<uint32_t>(std::countr_zero(bits));
}

// Records in the side bitmaps what the sweep and the marker must know of a cell just
// given its type.
[[gnu::always_inline]] inline void NoteCellType(LispRef c, TypeTag tag) {
  if (tag == TypeTag::Fixnum || tag == TypeTag::Flonum || tag == TypeTag::String) {
    g_cons_leaves[c >> 6] |= BitOf(c);
  }
  if (tag == TypeTag::String) NoteHeapOwner(c);
}

// Fills a cell just taken. The whole tag word is written: bits above the type carry no
// meaning outside a hunk.
[[gnu::always_inline]] inline void FillCell(LispRef c, TypeTag tag, uint32_t a, uint32_t b) {
  ConsCell& cell = g_cons_arena[c];
  cell.tag = static_cast<uint32_t>(tag);
  cell.a = a;
  cell.b = b;
  NoteCellType(c, tag);
}

// The cursor of the cells that argument frames reserve (eval/arg_frames.h). It takes free
// cells from the top of the space down, while every other allocation takes them from the
// bottom up, so that these short-lived cells do not fall between the cells a program keeps:
// a list built in a loop then lies in consecutive cells, and walks over it stay in the
// caches. It only ever holds a bitmap word above the main cursor's.
extern FreeCells g_frame_free;
[[gnu::always_inline]] inline bool FrameCellFastAvailable() { return g_frame_free.bits != 0 && !g_gc_stress; }
[[gnu::always_inline]] inline LispRef TakeFrameCellFast() {
  uint64_t bits = g_frame_free.bits;
  int i = 63 - std::countl_zero(bits);
  g_frame_free.bits = bits & ~(uint64_t{1} << i);
  return (g_frame_free.word << 6) | static_cast<uint32_t>(i);
}
// The frame cursor's next word down, or else the main allocation path (which may collect).
LispRef TakeFrameCellSlow();

// A cons-space cell of the given type, first payload word 0 and second nil. May collect.
inline LispRef NewCell(TypeTag tag) {
  if (!CellFastAvailable()) [[unlikely]] return NewCellSlow(tag);
  LispRef c = TakeCellFast();
  FillCell(c, tag, kNil, kNil);
  return c;
}
// A fresh list cell (car . cdr). May collect; protects car and cdr itself. The fast path
// cannot collect, so only the slow one registers them.
inline LispRef Cons(LispRef car, LispRef cdr) {
  if (!CellFastAvailable()) [[unlikely]] return ConsSlow(car, cdr);
  LispRef c = TakeCellFast();
  FillCell(c, TypeTag::List, car, cdr);
  return c;
}
// An alpha cell with only its TypeTag set; the caller fills every field. May collect.
LispRef NewAtomCell();
// Room for n payload bytes (n <= 252) in the current heap block. The caller stores the
// result in exactly one owner field and registers the owner before any further heapget.
// May collect and compact.
HeapRef heapget(int n);
// Makes the current heap block one with at least m contiguous free bytes. May collect.
void FindHeapRoom(int m);
// Marks a heap object free. The sweep calls it for dead owners, and RegisterHeapOwner for
// a new owner that could not be registered.
void FreeHeapObject(HeapRef payload);
// The stress mode's early free of a dead owner's heap object: the bytes are marked free and
// poisoned at once, but counted free only when the sweep frees the owner. Answers the
// object's block and length for CountEarlyFreedHeapObject.
uint32_t FreeHeapObjectEarly(HeapRef payload);
void CountEarlyFreedHeapObject(uint32_t freed);
// The bytes after the next free byte of a block as the accounting knows it.
inline int32_t CountedRoom(const HeapBlockHeader& h) {
  return static_cast<int32_t>(h.end - h.next_free) - h.lag;
}
// Boxed numbers; every call makes a new cell. May collect.
inline LispRef MakeFixnum(int32_t value) {
  LispRef c = NewCell(TypeTag::Fixnum);
  SetFixnumValue(c, value);
  return c;
}
inline LispRef MakeFlonum(double value) {
  LispRef c = NewCell(TypeTag::Flonum);
  SetFlonumValue(c, value);
  return c;
}

// part x 100 / whole, truncated toward zero, as a 32-bit figure. Computed in 64 bits, so it
// is the 32-bit quotient wherever that did not overflow and still right for spaces of more
// than 21 million cells or bytes.
inline int32_t Percent(int64_t part, int64_t whole) { return static_cast<int32_t>(part * 100 / whole); }

// The block of a heap object (from its offset in the arena), and the owner byte stored in
// its header: the block's index, which fits the byte below 255 blocks; past that the byte
// only says "live" (kFreedHeapObject - 1) and the block comes from the offset alone.
inline uint32_t HeapBlockOf(uint32_t object) { return object / kBlockSize; }
inline uint8_t HeapBlockMark(int block) {
  return static_cast<uint8_t>(block < kFreedHeapObject ? block : kFreedHeapObject - 1);
}

// The six memory figures, in memstat's order: the percentages of the cons, alpha and heap
// spaces in use, then their sizes in bytes.
enum class MemoryFigure : int {
  ConsPercent = 0,
  AlphaPercent = 1,
  HeapPercent = 2,
  ConsBytes = 3,
  AlphaBytes = 4,
  HeapBytes = 5,
};
constexpr int kMemoryFigures = 6;
// One memory figure; any other value is an internal error.
int32_t memorystatus(MemoryFigure which);

// Number of free cells of a cell space (the cells the allocator can still hand out before
// it collects).
int32_t FreeListLength(Space space);

// Index of the block that holds a cons or alpha cell (for the sweep and the tests).
inline int ConsBlockOf(LispRef x) { return static_cast<int>((x - 1) / kConsPerBlock); }

// Test switches.
// Makes the system allocator refuse the next block of a space (the tests use it; the
// environment variable TARNWICK_REFUSE_BLOCK=cons|alpha|heap does it at start-up).
void RefuseNextBlock(Space space);

}  // namespace tarnwick
