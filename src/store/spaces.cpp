// The three storage spaces: block set-up, free lists, the cell and heap allocators with
// their growth policy, number boxing and the memory figures.
#include "store/spaces.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval/binding.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/stress.h"
#include "toplevel/errors.h"

namespace tarnwick {

ConsCell* g_cons_arena = nullptr;
AlphaCell* g_alpha_arena = nullptr;
uint8_t* g_heap_arena = nullptr;

SpaceAccounting g_spaces;
HeapBlockHeader g_heap_blocks[kMaxBlocks];
LispRef g_cons_free_list = kNil;
LispRef g_alpha_free_list = kNil;
int GcState = 0;
bool g_gc_stress = false;

namespace {

constexpr size_t kConsArenaCells = static_cast<size_t>(kMaxBlocks) * kConsPerBlock + 1;
constexpr size_t kAlphaArenaCells = static_cast<size_t>(kMaxBlocks) * kAlphaPerBlock;
constexpr size_t kHeapArenaBytes = static_cast<size_t>(kMaxBlocks) * kBlockSize;

bool g_refuse_next_block[3] = {false, false, false};

// Reserves zero-filled memory; pages never touched cost nothing.
void* ReserveZeroed(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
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

// Threads every cell of a fresh cons block on the free list, lowest address first.
void InitConsBlock(int block) {
  LispRef first = FirstConsOfBlock(block);
  for (LispRef c = first; c < first + kConsPerBlock; ++c) {
    ConsCell& cell = g_cons_arena[c];
    cell.tag = static_cast<uint32_t>(TypeTag::List) | kFreeCellBit;
    cell.a = g_cons_free_list;
    cell.b = kNil;
    g_cons_free_list = c;
  }
  g_spaces.total_cons_cells += kConsPerBlock;
}

void InitAlphaBlock(int block) {
  uint32_t first = static_cast<uint32_t>(block * kAlphaPerBlock);
  for (uint32_t i = first; i < first + kAlphaPerBlock; ++i) {
    AlphaCell& cell = g_alpha_arena[i];
    cell.flags &= ~(kTypeMask | kMarkBit | kPermanentBit);
    cell.pname = 0;
    cell.value = g_alpha_free_list;
    g_alpha_free_list = i | kAtomBit;
  }
  g_spaces.total_alpha_cells += kAlphaPerBlock;
}

void InitHeapBlock(int block) {
  HeapBlockHeader& h = g_heap_blocks[block];
  h.start = static_cast<uint32_t>(block * kBlockSize + kHeapBlockHeaderBytes);
  h.end = static_cast<uint32_t>((block + 1) * kBlockSize);
  h.next_free = h.start;
  h.free_bytes = kBlockSize - kHeapBlockHeaderBytes;
  g_spaces.heap_bytes_in_use += kHeapBlockHeaderBytes;
  g_spaces.total_heap_bytes += kBlockSize;
  PoisonHeapRange(h.start, h.end);
}

// Collects once, then grows the cons space block by block until more than a quarter of
// it is free. On return the free list is not empty.
void RefillConsFreeList() {
  GcState = 1;
  MarkFromRoots();
  int32_t free_cells = SweepSpaces().free_cons;
  GcState = 0;
  while (g_cons_free_list == kNil ||
         free_cells * 100 / g_spaces.total_cons_cells <= kExpansionThresholdPercent) {
    // The failed request is abandoned; the cells the collection freed stay on the free
    // list, so the space is still usable afterwards.
    if (g_spaces.last_cons_block == kMaxBlocks - 1) LispError("cons cell space upper limit reached");
    if (!BlockAvailable(Space::Cons)) LispError("no more memory for cons cells");
    InitConsBlock(++g_spaces.last_cons_block);
    free_cells += kConsPerBlock;
  }
}

void RefillAlphaFreeList() {
  GcState = 1;
  MarkFromRoots();
  int32_t free_cells = SweepSpaces().free_alpha;
  GcState = 0;
  while (g_alpha_free_list == kNil ||
         free_cells * 100 / g_spaces.total_alpha_cells <= kExpansionThresholdPercent) {
    if (g_spaces.last_alpha_block == kMaxBlocks - 1 || !BlockAvailable(Space::Alpha)) {
      LispError("alpha cell space exhausted");
    }
    InitAlphaBlock(++g_spaces.last_alpha_block);
    free_cells += kAlphaPerBlock;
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

void InitStorage() {
  if (!InitRootArray()) FatalAbort("not nearly enough memory");
  g_alpha_arena = static_cast<AlphaCell*>(ReserveZeroed(kAlphaArenaCells * sizeof(AlphaCell)));
  g_cons_arena = static_cast<ConsCell*>(ReserveZeroed(kConsArenaCells * sizeof(ConsCell)));
  g_heap_arena = static_cast<uint8_t*>(ReserveZeroed(kHeapArenaBytes));
  if (g_alpha_arena != nullptr && g_cons_arena != nullptr) {
    // Block waste check, kept for its own sake: two blocks taken one after another are at
    // least a block apart, so nothing is ever wasted between them.
    long distance = labs(reinterpret_cast<char*>(g_cons_arena) - reinterpret_cast<char*>(g_alpha_arena));
    if (kBlockSize - distance > 200) FatalAbort("BLOCKSIZE causes > 200 bytes wasted per block, retune it!\n");
  }
  if (g_alpha_arena == nullptr || g_cons_arena == nullptr || g_heap_arena == nullptr) {
    FatalAbort("not enough memory to run");
  }
  g_spaces = SpaceAccounting{};
  g_cons_free_list = kNil;
  g_alpha_free_list = kNil;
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

LispRef NewCellSlow(TypeTag tag) {
  if (g_gc_stress) StressCollect();
  bool collected = false;
  if (g_cons_free_list == kNil) {
    RefillConsFreeList();
    collected = true;
  }
  LispRef c = g_cons_free_list;
  g_cons_free_list = g_cons_arena[c].a;
  g_cons_arena[c].a = kNil;
  g_cons_arena[c].b = kNil;
  if (collected) {
    // Reporting may allocate (and so collect): meanwhile the cell is a protected empty list
    // cell, never a string or hunk without its heap data.
    g_cons_arena[c].tag = (g_cons_arena[c].tag & ~(kTypeMask | kFreeCellBit)) |
                          static_cast<uint32_t>(TypeTag::List);
    Protect guard(c);
    ReportAllocatorCollection();
  }
  ConsCell& cell = g_cons_arena[c];
  cell.tag = (cell.tag & ~(kTypeMask | kFreeCellBit)) | static_cast<uint32_t>(tag);
  return c;
}

LispRef Cons(LispRef car, LispRef cdr) {
  Protect guard(car, cdr);
  LispRef c = NewCell(TypeTag::List);
  g_cons_arena[c].a = car;
  g_cons_arena[c].b = cdr;
  return c;
}

LispRef NewAtomCell() {
  if (g_gc_stress) StressCollect();
  bool collected = false;
  if (g_alpha_free_list == kNil) {
    RefillAlphaFreeList();
    collected = true;
  }
  LispRef a = g_alpha_free_list;
  AlphaCell& cell = Atom(a);
  g_alpha_free_list = cell.value;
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
  if (g_gc_stress) CompactHeapBlock(g_spaces.current_heap_block);
  HeapBlockHeader* h = &g_heap_blocks[g_spaces.current_heap_block];
  if (static_cast<int>(h->end - h->next_free) < m) {
    FindHeapRoom(m);
    h = &g_heap_blocks[g_spaces.current_heap_block];
  }
  uint32_t p = h->next_free;
  UnpoisonHeapRange(p, p + m);
  h->next_free += m;
  h->free_bytes -= m;
  g_spaces.heap_bytes_in_use += m;
  g_heap_arena[p] = static_cast<uint8_t>(m);
  g_heap_arena[p + 1] = static_cast<uint8_t>(g_spaces.current_heap_block);
  return p + kHeapObjectHeaderBytes;
}

void FindHeapRoom(int m) {
  int hit = SearchHeapBlocks(m);
  if (hit < 0) {
    GcState = 1;
    MarkFromRoots();
    SweepSpaces();
    GcState = 0;
    hit = SearchHeapBlocks(m);
  }
  if (hit < 0) {
    if (g_spaces.last_heap_block == kMaxBlocks - 1 || !BlockAvailable(Space::Heap)) {
      LispError("heap space exhausted");
    }
    hit = ++g_spaces.last_heap_block;
    InitHeapBlock(hit);
    g_spaces.current_heap_block = hit;
    ReportAllocatorCollection();
    return;
  }
  g_spaces.current_heap_block = hit;
  HeapBlockHeader& h = g_heap_blocks[hit];
  if (static_cast<int>(h.end - h.next_free) < m) CompactHeapBlock(hit);
}

void FreeHeapObject(HeapRef payload) {
  if (payload == 0) return;
  uint32_t object = payload - kHeapObjectHeaderBytes;
  int block = g_heap_arena[object + 1];
  g_heap_arena[object + 1] = kFreedHeapObject;
  g_heap_blocks[block].free_bytes += g_heap_arena[object];
  PoisonHeapRange(payload, object + g_heap_arena[object]);
}

LispRef MakeFixnum(int32_t value) {
  LispRef c = NewCell(TypeTag::Fixnum);
  SetFixnumValue(c, value);
  return c;
}

LispRef MakeFlonum(double value) {
  LispRef c = NewCell(TypeTag::Flonum);
  SetFlonumValue(c, value);
  return c;
}

int32_t FreeListLength(Space space) {
  int32_t n = 0;
  if (space == Space::Cons) {
    for (LispRef c = g_cons_free_list; c != kNil; c = g_cons_arena[c].a) ++n;
  } else if (space == Space::Alpha) {
    for (LispRef a = g_alpha_free_list; a != kNil; a = Atom(a).value) ++n;
  }
  return n;
}

int32_t memorystatus(int which) {
  switch (which) {
    case 0:
      return (g_spaces.total_cons_cells - FreeListLength(Space::Cons)) * 100 / g_spaces.total_cons_cells;
    case 1:
      return (g_spaces.total_alpha_cells - FreeListLength(Space::Alpha)) * 100 /
             g_spaces.total_alpha_cells;
    case 2:
      return g_spaces.heap_bytes_in_use * 100 / g_spaces.total_heap_bytes;
    case 3:
      return g_spaces.total_cons_cells * kConsCellBytes;
    case 4:
      return g_spaces.total_alpha_cells * kAlphaCellBytes;
    case 5:
      return g_spaces.total_heap_bytes;
    default:
      InternalError("memorystatus");
  }
}

void RefuseNextBlock(Space space) { g_refuse_next_block[static_cast<int>(space)] = true; }

}  // namespace tarnwick
