// The three storage spaces: block set-up, the free-cell bitmaps, the cell and heap allocators with
// their growth policy, number boxing and the memory figures.
#include "store/spaces.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/messages.h"
#include "core/verify.h"
#include "eval/binding.h"
#include "store/collector.h"
#include "store/mark_reuse.h"
#include "store/pinned_list.h"
#include "store/roots.h"
#include "store/stress.h"

namespace tarnwick {

ConsCell* g_cons_arena = nullptr;
AlphaCell* g_alpha_arena = nullptr;
uint8_t* g_heap_arena = nullptr;

SpaceAccounting g_spaces;
HeapBlockHeader* g_heap_blocks = nullptr;
int g_max_blocks = kDefaultMaxBlocks;
FreeCells g_cons_free;
FreeCells g_alpha_free;
FreeCells g_frame_free;
uint64_t* g_cons_in_use = nullptr;
uint64_t* g_cons_marks = nullptr;
uint64_t* g_cons_owners = nullptr;
uint64_t* g_cons_leaves = nullptr;
uint64_t* g_cons_chains = nullptr;
uint64_t* g_alpha_in_use = nullptr;
uint64_t* g_alpha_marks = nullptr;
GcPhase GcState = GcPhase::Idle;
bool g_gc_stress = false;

void* ReserveZeroed(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

namespace {

bool g_refuse_next_block[3] = {false, false, false};

// Where the frame cursor looks for its next word: down from this one, or from the top of
// the space.
constexpr uint32_t kScanFromTop = UINT32_MAX;
uint32_t g_frame_scan = kScanFromTop;
bool g_frame_word_held = false;

// Gives the frame cursor's word back to the in-use bitmap, whose free cells the main cursor
// may then find, and leaves the frame cursor empty.
void ParkFrameCursor() {
  if (!g_frame_word_held) return;
  g_cons_in_use[g_frame_free.word] = ~g_frame_free.bits;
  // The next scan starts at this word again, so a parked cursor goes on where it was.
  g_frame_scan = g_frame_free.word;
  g_frame_free.bits = 0;
  g_frame_word_held = false;
}

// The space's tables, each sized for g_max_blocks blocks; false when one is refused.
bool ReserveSpaceTables() {
  const size_t cons_words = ConsBitmapWords();
  const size_t alpha_words = AlphaBitmapWords();
  g_heap_blocks = ReserveTable<HeapBlockHeader>(static_cast<size_t>(g_max_blocks));
  g_cons_in_use = ReserveTable<uint64_t>(cons_words);
  g_cons_marks = ReserveTable<uint64_t>(cons_words);
  g_cons_owners = ReserveTable<uint64_t>(cons_words);
  g_cons_leaves = ReserveTable<uint64_t>(cons_words);
  g_cons_chains = ReserveTable<uint64_t>(cons_words);
  g_alpha_in_use = ReserveTable<uint64_t>(alpha_words);
  g_alpha_marks = ReserveTable<uint64_t>(alpha_words);
  return g_heap_blocks != nullptr && g_cons_in_use != nullptr && g_cons_marks != nullptr &&
         g_cons_owners != nullptr && g_cons_leaves != nullptr && g_cons_chains != nullptr &&
         g_alpha_in_use != nullptr && g_alpha_marks != nullptr;
}

// The system allocator's answer for one more block of a space (the arenas are reserved
// whole, so only the test switch can refuse).
bool BlockAvailable(Space space) {
  bool& refuse = g_refuse_next_block[static_cast<int>(space)];
  if (refuse) {
    refuse = false;
    return false;
  }
  return true;
}

LispRef FirstConsOfBlock(int block) { return static_cast<LispRef>(1 + block * kConsPerBlock); }

// Clears the in_use bits of indices [first, first + count): those cells become free. The
// cursor's word is reloaded, since the range may share it.
void ReleaseCells(FreeCells& cursor, uint64_t* in_use, uint32_t first, uint32_t count) {
  in_use[cursor.word] = ~cursor.bits;
  for (uint32_t i = first; i < first + count; ++i) in_use[i >> 6] &= ~BitOf(i);
  cursor.bits = ~in_use[cursor.word];
}

// The cells of a fresh block become free. A free cell's contents are never read: the
// allocators write every field they hand out.
void InitConsBlock(int block) {
  ReleaseCells(g_cons_free, g_cons_in_use, FirstConsOfBlock(block), kConsPerBlock);
  g_frame_scan = kScanFromTop;
  g_spaces.total_cons_cells += kConsPerBlock;
}

void InitAlphaBlock(int block) {
  uint32_t first = static_cast<uint32_t>(block * kAlphaPerBlock);
  for (uint32_t i = first; i < first + kAlphaPerBlock; ++i) {
    AlphaCell& cell = g_alpha_arena[i];
    cell.flags &= ~(kTypeMask | kPermanentBit);
    cell.pname = 0;
    cell.value = kNil;
  }
  ReleaseCells(g_alpha_free, g_alpha_in_use, first, kAlphaPerBlock);
  g_spaces.total_alpha_cells += kAlphaPerBlock;
}

// Moves a cursor to the first word at or after its own that has a free cell; false when
// there is none (the space is full until the next sweep or block).
bool AdvanceCursor(FreeCells& cursor, uint64_t* in_use, uint32_t words) {
  in_use[cursor.word] = ~cursor.bits;
  for (uint32_t w = cursor.word; w < words; ++w) {
    if (~in_use[w] != 0) {
      cursor.word = w;
      cursor.bits = ~in_use[w];
      return true;
    }
  }
  return false;
}

// Hands out the lowest free cell of the cursor's word (the caller made sure there is one).
uint32_t TakeFreeCell(FreeCells& cursor) {
  uint64_t bits = cursor.bits;
  cursor.bits = bits & (bits - 1);
  return (cursor.word << 6) | static_cast<uint32_t>(std::countr_zero(bits));
}

int32_t CountFreeCells(const FreeCells& cursor, const uint64_t* in_use, uint32_t words) {
  int32_t n = CountBits(cursor.bits);
  for (uint32_t w = 0; w < words; ++w) {
    if (w != cursor.word) n += CountBits(~in_use[w]);
  }
  return n;
}

void InitHeapBlock(int block) {
  HeapBlockHeader& h = g_heap_blocks[block];
  h.start = static_cast<uint32_t>(block * kBlockSize + kHeapBlockHeaderBytes);
  h.end = static_cast<uint32_t>((block + 1) * kBlockSize);
  h.next_free = h.start;
  h.free_bytes = kBlockSize - kHeapBlockHeaderBytes;
  h.lag = 0;
  g_spaces.heap_bytes_in_use += kHeapBlockHeaderBytes;
  g_spaces.total_heap_bytes += kBlockSize;
  PoisonHeapRange(h.start, h.end);
}

// Collects once, then grows the cons space block by block until more than a quarter of
// it is free. On return the free list is not empty.
void RefillConsFreeList() {
  GcState = GcPhase::Collecting;
  MarkFromRoots();
  int32_t free_cells = SweepSpaces().free_cons;
  GcState = GcPhase::Idle;
  while (free_cells == 0 || Percent(free_cells, g_spaces.total_cons_cells) <= kExpansionThresholdPercent) {
    // The failed request is abandoned; the cells the collection freed stay on the free
    // list, so the space is still usable afterwards.
    if (g_spaces.last_cons_block == g_max_blocks - 1) LispError(kConsSpaceUpperLimit);
    if (!BlockAvailable(Space::Cons)) LispError(kNoMoreConsMemory);
    InitConsBlock(++g_spaces.last_cons_block);
    free_cells += kConsPerBlock;
  }
}

void RefillAlphaFreeList() {
  GcState = GcPhase::Collecting;
  MarkFromRoots();
  int32_t free_cells = SweepSpaces().free_alpha;
  GcState = GcPhase::Idle;
  // Permanent atoms count as free but are never handed out: the space may be full although
  // the count is not 0. A new block's cells can all be handed out.
  int32_t available = CountFreeCells(g_alpha_free, g_alpha_in_use, AlphaBitmapWordsInUse());
  while (available == 0 || Percent(free_cells, g_spaces.total_alpha_cells) <= kExpansionThresholdPercent) {
    if (g_spaces.last_alpha_block == g_max_blocks - 1 || !BlockAvailable(Space::Alpha)) {
      LispError(kAlphaSpaceExhausted);
    }
    InitAlphaBlock(++g_spaces.last_alpha_block);
    free_cells += kAlphaPerBlock;
    available += kAlphaPerBlock;
  }
}

// The first block after `current` (wrapping round, current last) with more than m free bytes.
int SearchHeapBlocks(int m) {
  int last = g_spaces.last_heap_block;
  int current = g_spaces.current_heap_block;
  for (int i = 1; i <= last + 1; ++i) {
    int b = (current + i) % (last + 1);
    if (g_heap_blocks[b].free_bytes > m) return b;
  }
  return -1;
}

}  // namespace

void FlushFreeCursors() {
  ParkFrameCursor();
  g_cons_in_use[g_cons_free.word] = ~g_cons_free.bits;
  g_alpha_in_use[g_alpha_free.word] = ~g_alpha_free.bits;
}

void ReseatFreeCursors() {
  // The sweep rebuilt the in-use bitmap after FlushFreeCursors parked the frame cursor:
  // it starts again from the top, holding no word.
  g_frame_free = FreeCells{0, 0};
  g_frame_word_held = false;
  g_frame_scan = kScanFromTop;
  g_cons_free = FreeCells{~g_cons_in_use[0], 0};
  g_alpha_free = FreeCells{~g_alpha_in_use[0], 0};
  if (g_cons_free.bits == 0) AdvanceCursor(g_cons_free, g_cons_in_use, ConsBitmapWordsInUse());
  if (g_alpha_free.bits == 0) AdvanceCursor(g_alpha_free, g_alpha_in_use, AlphaBitmapWordsInUse());
}

int ParseBlockLimit(const char* text) {
  int64_t value = 0;
  int digits = 0;
  for (const char* p = text; *p != '\0'; ++p, ++digits) {
    if (*p < '0' || *p > '9' || value > kLargestMaxBlocks) return 0;
    value = value * 10 + (*p - '0');
  }
  if (digits == 0 || value < kDefaultMaxBlocks || value > kLargestMaxBlocks) return 0;
  return static_cast<int>(value);
}

void ConfigureBlockLimit() {
  const char* text = std::getenv("TARNWICK_BLOCKS");
  if (text == nullptr) return;
  g_max_blocks = ParseBlockLimit(text);
  if (g_max_blocks != 0) return;
  std::fprintf(stderr, kBadBlockLimitFormat, kDefaultMaxBlocks, kLargestMaxBlocks, text);
  std::exit(kExitBadSetting);
}

void InitStorage() {
  if (!InitRootArray()) FatalAbort(kNotNearlyEnoughMemory);
  g_alpha_arena = ReserveTable<AlphaCell>(AlphaArenaCells());
  g_cons_arena = ReserveTable<ConsCell>(ConsArenaCells());
  g_heap_arena = ReserveTable<uint8_t>(static_cast<size_t>(g_max_blocks) * kBlockSize);
  if (g_alpha_arena != nullptr && g_cons_arena != nullptr) {
    // Block waste check, kept for its own sake: two blocks taken one after another are at
    // least a block apart, so nothing is ever wasted between them.
    long distance = labs(reinterpret_cast<char*>(g_cons_arena) - reinterpret_cast<char*>(g_alpha_arena));
    if (kBlockSize - distance > 200) FatalAbort(kBlockSizeWastesMemory);
  }
  if (g_alpha_arena == nullptr || g_cons_arena == nullptr || g_heap_arena == nullptr ||
      !ReserveSpaceTables() || !ReserveCollectorTables() || !ReserveMarkReuseTables() ||
      !ReserveStressTables() || !ReserveBindingLog() || !ReservePinnedListTable()) {
    FatalAbort(kNotEnoughMemoryToRun);
  }
  g_spaces = SpaceAccounting{};
  // Every index starts as "not a free cell"; the first blocks then release theirs. The
  // other tables start zero-filled.
  std::memset(g_cons_in_use, 0xFF, ConsBitmapWords() * sizeof g_cons_in_use[0]);
  std::memset(g_alpha_in_use, 0xFF, AlphaBitmapWords() * sizeof g_alpha_in_use[0]);
  g_cons_marks[0] = BitOf(0);
  g_cons_free = FreeCells{0, 0};
  g_alpha_free = FreeCells{0, 0};
  InitAlphaBlock(0);
  InitConsBlock(0);
  InitHeapBlock(0);
  const char* stress = std::getenv("TARNWICK_GC_STRESS");
  g_gc_stress = stress != nullptr && stress[0] != '\0' && stress[0] != '0';
  // Fault injection for the tests: the first block that the named space asks for is
  // refused, as the system allocator would when memory runs out.
  const char* refuse = std::getenv("TARNWICK_REFUSE_BLOCK");
  if (refuse != nullptr) {
    if (std::strcmp(refuse, "cons") == 0) RefuseNextBlock(Space::Cons);
    if (std::strcmp(refuse, "alpha") == 0) RefuseNextBlock(Space::Alpha);
    if (std::strcmp(refuse, "heap") == 0) RefuseNextBlock(Space::Heap);
  }
}

LispRef TakeFrameCellSlow() {
  // The stress mode takes every cell here, after its collection, and gets the cell the
  // fast path would have given: a parked cursor goes on at its word.
  if (g_gc_stress) StressCollect();
  ParkFrameCursor();
  uint32_t words = ConsBitmapWordsInUse();
  uint32_t w = g_frame_scan == kScanFromTop || g_frame_scan >= words ? words : g_frame_scan + 1;
  // Never the main cursor's word, whose in-use bits are stale while it holds it.
  while (w > g_cons_free.word + 1) {
    --w;
    if (~g_cons_in_use[w] != 0) {
      g_frame_free = FreeCells{~g_cons_in_use[w], w};
      g_frame_word_held = true;
      g_frame_scan = w;
      LispRef c = TakeFrameCellFast();
      // A reserved cell is never written and keeps the type it had; the stress mode reads
      // every dead cell, and gives this one the type of the list cell it stands for.
      if (g_gc_stress) FillCell(c, TypeTag::List, kNil, kNil);
      return c;
    }
  }
  g_frame_scan = w;
  return NewCellSlow(TypeTag::List);
}

LispRef NewCellSlow(TypeTag tag) {
  if (g_gc_stress) StressCollect();
  ParkFrameCursor();
  bool collected = false;
  if (g_cons_free.bits == 0 && !AdvanceCursor(g_cons_free, g_cons_in_use, ConsBitmapWordsInUse())) {
    RefillConsFreeList();
    if (g_cons_free.bits == 0) AdvanceCursor(g_cons_free, g_cons_in_use, ConsBitmapWordsInUse());
    collected = true;
  }
  LispRef c = TakeFreeCell(g_cons_free);
  ConsCell& cell = g_cons_arena[c];
  cell.a = kNil;
  cell.b = kNil;
  // Reporting may allocate (and so collect): meanwhile the cell is a protected empty list
  // cell, never a string or hunk without its heap data.
  cell.tag = static_cast<uint32_t>(TypeTag::List);
  if (collected) {
    Protect guard(c);
    ReportAllocatorCollection();
  }
  g_cons_arena[c].tag = static_cast<uint32_t>(tag);
  NoteCellType(c, tag);
  return c;
}

LispRef ConsSlow(LispRef car, LispRef cdr) {
  Protect guard(car, cdr);
  LispRef c = NewCellSlow(TypeTag::List);
  g_cons_arena[c].a = car;
  g_cons_arena[c].b = cdr;
  return c;
}

LispRef NewAtomCell() {
  if (g_gc_stress) StressCollect();
  bool collected = false;
  if (g_alpha_free.bits == 0 && !AdvanceCursor(g_alpha_free, g_alpha_in_use, AlphaBitmapWordsInUse())) {
    RefillAlphaFreeList();
    if (g_alpha_free.bits == 0) AdvanceCursor(g_alpha_free, g_alpha_in_use, AlphaBitmapWordsInUse());
    collected = true;
  }
  LispRef a = TakeFreeCell(g_alpha_free) | kAtomBit;
  AlphaCell& cell = Atom(a);
  // An empty atom with no name until the caller fills it: valid for the collector, and
  // reclaimed by the next sweep if the caller never gets that far.
  cell.flags = static_cast<uint32_t>(TypeTag::Symbol);
  cell.value = kNil;
  cell.plist = kNil;
  cell.function = 0;
  cell.pname = 0;
  if (collected) {
    Protect guard(a);
    ReportAllocatorCollection();
  }
  return a;
}

HeapRef heapget(int n) {
  int m = n + kHeapObjectHeaderBytes;
  if (m > kMaxHeapObjectBytes || n < 0) InternalError("heapget");
  if (g_gc_stress) StressCompactHeapBlock(g_spaces.current_heap_block);
  HeapBlockHeader* h = &g_heap_blocks[g_spaces.current_heap_block];
  if (CountedRoom(*h) < m) {
    FindHeapRoom(m);
    h = &g_heap_blocks[g_spaces.current_heap_block];
  }
  uint32_t p = h->next_free;
  // The room the accounting knows is the real room when the lag is 0 or more; below 0 (a
  // stress compaction's gap) the real room must be checked, or the block would be overrun.
  if (h->lag < 0) VERIFY(h->end - p >= static_cast<uint32_t>(m), "heapget");
  UnpoisonHeapRange(p, p + m);
  h->next_free += m;
  h->free_bytes -= m;
  g_spaces.heap_bytes_in_use += m;
  g_heap_arena[p] = static_cast<uint8_t>(m);
  g_heap_arena[p + 1] = HeapBlockMark(g_spaces.current_heap_block);
  return p + kHeapObjectHeaderBytes;
}

void FindHeapRoom(int m) {
  int hit = SearchHeapBlocks(m);
  if (hit < 0) {
    GcState = GcPhase::Collecting;
    MarkFromRoots();
    SweepSpaces();
    GcState = GcPhase::Idle;
    hit = SearchHeapBlocks(m);
  }
  if (hit < 0) {
    if (g_spaces.last_heap_block == g_max_blocks - 1 || !BlockAvailable(Space::Heap)) {
      LispError(kHeapSpaceExhausted);
    }
    hit = ++g_spaces.last_heap_block;
    InitHeapBlock(hit);
    g_spaces.current_heap_block = hit;
    ReportAllocatorCollection();
    return;
  }
  g_spaces.current_heap_block = hit;
  if (CountedRoom(g_heap_blocks[hit]) < m) CompactHeapBlock(hit);
}

void FreeHeapObject(HeapRef payload) {
  if (payload == 0) return;
  uint32_t object = payload - kHeapObjectHeaderBytes;
  uint32_t block = HeapBlockOf(object);
  g_heap_arena[object + 1] = kFreedHeapObject;
  g_heap_blocks[block].free_bytes += g_heap_arena[object];
  PoisonHeapRange(payload, object + g_heap_arena[object]);
}

uint32_t FreeHeapObjectEarly(HeapRef payload) {
  uint32_t object = payload - kHeapObjectHeaderBytes;
  uint32_t length = g_heap_arena[object];
  uint32_t block = HeapBlockOf(object);
  g_heap_arena[object + 1] = kFreedHeapObject;
  PoisonHeapRange(payload, object + length);
  return block << 8 | length;
}

void CountEarlyFreedHeapObject(uint32_t freed) {
  g_heap_blocks[freed >> 8].free_bytes += static_cast<int32_t>(freed & 0xFF);
}

int32_t FreeListLength(Space space) {
  if (space == Space::Cons) ParkFrameCursor();
  if (space == Space::Cons) return CountFreeCells(g_cons_free, g_cons_in_use, ConsBitmapWordsInUse());
  if (space == Space::Alpha) return CountFreeCells(g_alpha_free, g_alpha_in_use, AlphaBitmapWordsInUse());
  return 0;
}

int32_t memorystatus(MemoryFigure which) {
  switch (which) {
    case MemoryFigure::ConsPercent:
      return Percent(g_spaces.total_cons_cells - FreeListLength(Space::Cons), g_spaces.total_cons_cells);
    case MemoryFigure::AlphaPercent:
      return Percent(g_spaces.total_alpha_cells - FreeListLength(Space::Alpha), g_spaces.total_alpha_cells);
    case MemoryFigure::HeapPercent:
      return Percent(g_spaces.heap_bytes_in_use, g_spaces.total_heap_bytes);
    case MemoryFigure::ConsBytes:
      return g_spaces.total_cons_cells * kConsCellBytes;
    case MemoryFigure::AlphaBytes:
      return g_spaces.total_alpha_cells * kAlphaCellBytes;
    case MemoryFigure::HeapBytes:
      return g_spaces.total_heap_bytes;
    default:
      InternalError("memorystatus");
  }
}

void RefuseNextBlock(Space space) { g_refuse_next_block[static_cast<int>(space)] = true; }

}  // namespace tarnwick
