// The object store: hashing and interning, allocation growth, heap limits and
// compaction, root protection and marking of awkward shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/hunks.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "test_support.h"

namespace tarnwick {
namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
  }
};

bool InOblist(LispRef obj) {
  for (LispRef head : g_oblist) {
    for (LispRef c = head; c != kNil; c = Cdr(c)) {
      if (Car(c) == obj) return true;
    }
  }
  return false;
}

// Takes every cell off the free list into one protected list (the caller registers it).
LispRef DrainConsFreeList() {
  LispRef all = kNil;
  Protect guard(all);
  for (int32_t free_cells = FreeListLength(Space::Cons); free_cells > 0; --free_cells) all = Cons(kNil, all);
  EXPECT_EQ(FreeListLength(Space::Cons), 0);
  return all;
}

// Runs fn, expecting it to raise a Lisp error that reaches the top level.
template <typename Fn>
std::string ErrorOutputOf(Fn fn) {
  testing::internal::CaptureStdout();
  try {
    fn();
    ADD_FAILURE() << "no error raised";
  } catch (const TopLevelExit&) {
  }
  return testing::internal::GetCapturedStdout();
}

TEST_F(StoreTest, HashBucketIsPjwOverSignedBytesMod501) {
  struct Case {
    const char* bytes;
    int length;
    int bucket;
  } cases[] = {
      {"t", 2, 353},
      {"nil", 4, 212},
      {"lambda", 7, 391},
      {"abcdefghijklmnop", 17, 108},  // long enough for the top-nibble folding
      {"\xe9t\xe9", 4, 219},          // bytes above 127 count as negative
  };
  for (const Case& c : cases) EXPECT_EQ(HashBucket(c.bytes, c.length), c.bucket) << c.bytes;
}

TEST_F(StoreTest, InterningFindsTheSameAtomAndNilIsNeverAnAtom) {
  LispRef a = InternAtom("store-test-atom");
  EXPECT_EQ(InternAtom("store-test-atom"), a);
  EXPECT_EQ(LookupAtom("store-test-atom", true), a);
  EXPECT_EQ(InternAtom("nil"), kNil);
  EXPECT_EQ(LookupAtom("nil", true), kNil);
  // The system's own atom named nil exists, is listed in the oblist, yet is never found.
  EXPECT_NE(g_atoms.nil_atom, kNil);
  EXPECT_TRUE(InOblist(g_atoms.nil_atom));
}

TEST_F(StoreTest, UninternedAtomsAreRegisteredButNotFound) {
  LispRef u = MakeUninternedAtom("store-test-uninterned");
  Protect guard(u);
  EXPECT_TRUE(InOblist(u));
  EXPECT_EQ(LookupAtom("store-test-uninterned", true), kNil);
  EXPECT_EQ(LookupAtom("store-test-uninterned", false), u);
  EXPECT_NE(InternAtom("store-test-uninterned"), u);
}

TEST_F(StoreTest, CxrNamesAreFlaggedAtCreation) {
  for (const char* name : {"car", "cddr", "cadadr"}) EXPECT_TRUE(AtomHasFlag(InternAtom(name), kCxrNameBit)) << name;
  for (const char* name : {"cr", "cbr", "carx", "xcar"}) EXPECT_FALSE(AtomHasFlag(InternAtom(name), kCxrNameBit)) << name;
}

TEST_F(StoreTest, FreshCellsAreClearedAndNumbersBoxed) {
  LispRef c = kNil, f = kNil, a = kNil, b = kNil;
  Protect guard(c, f, a, b);
  c = NewCell(TypeTag::List);
  EXPECT_EQ(Car(c), kNil);
  EXPECT_EQ(Cdr(c), kNil);
  f = NewCell(TypeTag::Fixnum);
  EXPECT_EQ(FixnumValue(f), 0);
  a = MakeFixnum(-7);
  b = MakeFixnum(-7);
  EXPECT_NE(a, b);
  EXPECT_EQ(FixnumValue(a), -7);
  EXPECT_EQ(FlonumValue(MakeFlonum(2.5)), 2.5);
}

TEST_F(StoreTest, ExhaustionWithEverythingLiveCollectsOnceAndAddsOneBlock) {
  if (g_spaces.last_cons_block > g_max_blocks - 3) GTEST_SKIP() << "cons space already grown to its limit";
  CollectGarbage();
  LispRef live = DrainConsFreeList();
  Protect guard(live);
  int32_t total = g_spaces.total_cons_cells;
  int32_t collections = g_spaces.collections;
  live = Cons(kNil, live);
  EXPECT_EQ(g_spaces.collections, collections + 1);
  EXPECT_EQ(g_spaces.total_cons_cells, total + kConsPerBlock);
  // Every cell of the new block is free, the ones sharing a bitmap word with the old
  // block's last cells included, less the one just handed out and the new value of
  // $gccount$.
  EXPECT_EQ(FreeListLength(Space::Cons), kConsPerBlock - 2);
}

TEST_F(StoreTest, FreeCountFollowsEachAllocationAcrossBitmapWords) {
  CollectGarbage();
  LispRef kept = kNil;
  Protect guard(kept);
  int32_t before = FreeListLength(Space::Cons);
  ASSERT_GT(before, 200);
  for (int i = 1; i <= 200; ++i) {
    kept = i % 2 == 0 ? Cons(kNil, kept) : Cons(MakeFixnum(i), kept);
    ASSERT_EQ(FreeListLength(Space::Cons), before - i - (i + 1) / 2) << "after " << i << " conses";
  }
}

// Leaves exactly `garbage` unreachable cells and an empty free list, then allocates.
int32_t GrowthAfterFreeing(double fraction) {
  CollectGarbage();
  LispRef live = DrainConsFreeList();
  Protect guard(live);
  int32_t total = g_spaces.total_cons_cells;
  int32_t garbage = static_cast<int32_t>(total * fraction);
  if (garbage * 100 / total != static_cast<int32_t>(fraction * 100)) ++garbage;
  // Unlink `garbage` cells from the front of the live list.
  for (int32_t i = 0; i < garbage; ++i) live = Cdr(live);
  LispRef extra = Cons(kNil, kNil);
  (void)extra;
  return g_spaces.total_cons_cells - total;
}

TEST_F(StoreTest, CollectionFreeingExactlyAQuarterGrowsAndMoreDoesNot) {
  if (g_spaces.last_cons_block > g_max_blocks - 3) GTEST_SKIP() << "cons space already grown to its limit";
  EXPECT_EQ(GrowthAfterFreeing(0.25), kConsPerBlock);
  EXPECT_EQ(GrowthAfterFreeing(0.26), 0);
}

TEST_F(StoreTest, FullConsSpaceReportsTheLimitAndStaysUsable) {
  StressMode off(false);  // filling 75 blocks with a collection per allocation takes minutes
  LispRef live = kNil;
  Protect guard(live);
  std::string out = ErrorOutputOf([&] {
    for (;;) live = Cons(kNil, live);
  });
  EXPECT_EQ(out, "--- cons cell space upper limit reached ---\n");
  EXPECT_EQ(g_spaces.last_cons_block, g_max_blocks - 1);
  live = kNil;
  CollectGarbage();
  EXPECT_NE(Cons(kNil, kNil), kNil);
  EXPECT_EQ(g_spaces.last_cons_block, g_max_blocks - 1);
}

TEST_F(StoreTest, RefusedBlocksReportEachSpacesMessage) {
  StressMode off(false);
  // Fill the alpha space's free list so the next request needs a block.
  LispRef atoms = kNil;
  Protect guard(atoms);
  CollectGarbage();
  int32_t before = g_spaces.total_alpha_cells;
  RefuseNextBlock(Space::Alpha);
  std::string out = ErrorOutputOf([&] {
    for (int i = 0;; ++i) atoms = Cons(MakeUninternedAtom("refused-" + std::to_string(i)), atoms);
  });
  EXPECT_EQ(out, "--- alpha cell space exhausted ---\n");
  EXPECT_EQ(g_spaces.total_alpha_cells, before);
  atoms = kNil;
  CollectGarbage();
  EXPECT_NE(MakeUninternedAtom("after-refusal"), kNil);
}

TEST_F(StoreTest, HeapgetAcceptsAtMost252Bytes) {
  LispRef s = MakeString(std::string(251, 'x'));
  EXPECT_EQ(std::strlen(StringText(s)), 251u);
  std::string out = ErrorOutputOf([] { MakeString(std::string(252, 'x')); });
  EXPECT_EQ(out, "--- INTERNAL ERROR: in heapget() (I suggest you quit) ---\n");
  out = ErrorOutputOf([] { heapget(253); });
  EXPECT_EQ(out, "--- INTERNAL ERROR: in heapget() (I suggest you quit) ---\n");
}

TEST_F(StoreTest, CompactionMovesHeapDataAndOwnersFollow) {
  LispRef doomed = kNil, atom = kNil, text = kNil, hunk = kNil;
  Protect guard(doomed, atom, text, hunk);
  // Garbage first, survivors after it in the same block, so compaction slides them down.
  FindHeapRoom(4000);
  for (int i = 0; i < 20; ++i) doomed = MakeString("garbage-text-" + std::to_string(i));
  doomed = kNil;
  atom = MakeUninternedAtom("compaction-survivor-atom");
  SetAtomFlag(atom, kPermanentBit, true);
  text = MakeString("compaction survivor text");
  hunk = MakeHunk(3);
  *HunkElement(hunk, 2) = atom;
  HeapRef name_before = Atom(atom).pname;
  HeapRef text_before = StringHeapRef(text);
  CollectGarbage();
  CompactHeapBlock(g_spaces.current_heap_block);
  // Both slide down; the stress mode moves them elsewhere in the block.
  EXPECT_NE(Atom(atom).pname, name_before);
  EXPECT_NE(StringHeapRef(text), text_before);
  EXPECT_STREQ(AtomName(atom), "compaction-survivor-atom");
  EXPECT_STREQ(StringText(text), "compaction survivor text");
  EXPECT_EQ(*HunkElement(hunk, 2), atom);
  EXPECT_EQ(HunkCount(hunk), 3);
  SetAtomFlag(atom, kPermanentBit, false);
}

// A heap object that no registered owner refers to stops the compaction of its block. The
// owners of the objects before it in the same run of live objects must not have been moved
// already: the block stays exactly as it was, and compacts normally once the object is gone.
TEST_F(StoreTest, CompactionFindsEveryOwnerBeforeChangingAny) {
  StressMode off(false);  // the orphan below would stop every stress compaction too
  LispRef doomed = kNil, before = kNil, after = kNil;
  Protect guard(doomed, before, after);
  FindHeapRoom(4000);
  doomed = MakeString("freed first, so that everything after it moves");
  doomed = kNil;
  before = MakeString("registered before the orphan");
  HeapRef orphan = heapget(40);
  after = MakeString("registered after the orphan");
  CollectGarbage();
  HeapRef before_ref = StringHeapRef(before);
  HeapRef after_ref = StringHeapRef(after);
  int block = g_spaces.current_heap_block;
  int32_t free_bytes = g_heap_blocks[block].free_bytes;
  std::string out = ErrorOutputOf([&] { CompactHeapBlock(block); });
  EXPECT_EQ(out, "--- INTERNAL ERROR: in InformRelocating() (I suggest you quit) ---\n");
  ResetRootArray();
  Protect again(before, after);
  EXPECT_EQ(StringHeapRef(before), before_ref);
  EXPECT_EQ(StringHeapRef(after), after_ref);
  EXPECT_STREQ(StringText(before), "registered before the orphan");
  EXPECT_EQ(g_heap_blocks[block].free_bytes, free_bytes);
  FreeHeapObject(orphan);
  CompactHeapBlock(block);
  EXPECT_LT(StringHeapRef(before), before_ref);
  EXPECT_STREQ(StringText(before), "registered before the orphan");
  EXPECT_STREQ(StringText(after), "registered after the orphan");
}

TEST_F(StoreTest, ProtectedLocalsSurviveAndUnprotectedOnesAreReclaimed) {
  LispRef kept = kNil;
  LispRef dropped = kNil;
  {
    Protect guard(kept);
    kept = MakeString("kept string");
    dropped = MakeString("dropped string");
    CollectGarbage();
    EXPECT_TRUE(InOblist(kept));
    EXPECT_STREQ(StringText(kept), "kept string");
  }
  EXPECT_FALSE(InOblist(dropped));  // the sweep unregistered it
  CollectGarbage();
  EXPECT_FALSE(InOblist(kept));
}

int32_t FreeHeapBytes() {
  int32_t free_bytes = 0;
  for (int b = 0; b <= g_spaces.last_heap_block; ++b) free_bytes += g_heap_blocks[b].free_bytes;
  return free_bytes;
}

TEST_F(StoreTest, DeadStringsAndHunksGiveBackTheirHeapObjectsOnce) {
  LispRef text = kNil, hunk = kNil;
  Protect guard(text, hunk);
  text = MakeString("doomed text");  // 12 payload bytes
  hunk = MakeHunk(5);                // 3 slots of 4 bytes
  LispRef text_ref = text, hunk_ref = hunk;
  CollectGarbage();
  int32_t before = FreeHeapBytes();
  text = kNil;
  hunk = kNil;
  CollectGarbage();
  EXPECT_FALSE(InOblist(text_ref));
  EXPECT_FALSE(InOblist(hunk_ref));
  EXPECT_EQ(FreeHeapBytes() - before, (12 + 2) + (12 + 2));
  CollectGarbage();  // the dead cells are free now: nothing is given back twice
  EXPECT_EQ(FreeHeapBytes() - before, (12 + 2) + (12 + 2));
}

// True when the chain-cell bitmap holds exactly the cells linked into the buckets.
bool ChainBitmapMatchesBuckets() {
  std::vector<uint64_t> walked(ConsBitmapWords(), 0);
  for (LispRef head : g_oblist) {
    for (LispRef c = head; c != kNil; c = Cdr(c)) walked[c >> 6] |= BitOf(c);
  }
  return std::equal(walked.begin(), walked.end(), g_cons_chains);
}

TEST_F(StoreTest, ChainCellsStayMarkedWhileLinkedAndAreFreedOnceUnlinked) {
  // Enough strings that buckets hold several, so heads and inner links are both unlinked.
  LispRef kept = kNil;
  LispRef dropped = kNil;
  Protect guard(kept, dropped);
  for (int i = 0; i < 1200; ++i) {
    LispRef s = MakeString("text " + std::to_string(i));
    if (i % 3 == 0) {
      kept = Cons(s, kept);
    } else {
      dropped = Cons(s, dropped);
    }
  }
  EXPECT_TRUE(ChainBitmapMatchesBuckets());
  CollectGarbage();
  for (LispRef p = kept; p != kNil; p = Cdr(p)) ASSERT_TRUE(InOblist(Car(p)));
  dropped = kNil;
  CollectGarbage();
  EXPECT_TRUE(ChainBitmapMatchesBuckets());
  for (LispRef p = kept; p != kNil; p = Cdr(p)) ASSERT_TRUE(InOblist(Car(p)));
  // The chain cells unlinked by that sweep were marked in it; the next one frees them.
  int32_t free_before = FreeListLength(Space::Cons);
  CollectGarbage();
  EXPECT_EQ(FreeListLength(Space::Cons) - free_before, 800);
  EXPECT_TRUE(ChainBitmapMatchesBuckets());
}

TEST_F(StoreTest, IdlePermanentAtomsCountAsFreeButAreNeverHandedOut) {
  CollectGarbage();
  MarkFromRoots();
  int32_t gap_before = SweepSpaces().free_alpha - FreeListLength(Space::Alpha);
  LispRef idle = MakeUninternedAtom("store-test-idle-permanent");
  SetAtomFlag(idle, kPermanentBit, true);
  MarkFromRoots();
  int32_t gap_after = SweepSpaces().free_alpha - FreeListLength(Space::Alpha);
  EXPECT_EQ(gap_after, gap_before + 1);
  EXPECT_TRUE(InOblist(idle));
  EXPECT_STREQ(AtomName(idle), "store-test-idle-permanent");
  SetAtomFlag(idle, kPermanentBit, false);
}

TEST_F(StoreTest, EmptyAtomsAreReclaimedPermanentOnesKept) {
  LispRef empty = InternAtom("store-test-empty-atom");
  LispRef permanent = InternAtom("store-test-permanent-atom");
  SetAtomFlag(permanent, kPermanentBit, true);
  (void)empty;
  CollectGarbage();
  EXPECT_EQ(LookupAtom("store-test-empty-atom", true), kNil);
  EXPECT_EQ(LookupAtom("store-test-permanent-atom", true), permanent);
}

TEST_F(StoreTest, AwkwardShapesAreMarkedWithoutLoopingOrDeepRecursion) {
  // About the marker, not the root discipline: building 85,000 cells with a collection at
  // every allocation would take minutes.
  StressMode off(false);
  LispRef circular = kNil, self = kNil, chain = kNil, nest = kNil;
  Protect guard(circular, self, chain, nest);
  circular = Cons(MakeFixnum(1), kNil);
  SetCdr(circular, circular);
  self = Cons(kNil, kNil);
  SetCar(self, self);
  // As long a chain as the cons space can hold next to the nesting: at most three quarters
  // of its 75 blocks stay live.
  for (int i = 0; i < 75000; ++i) chain = Cons(kNil, chain);
  for (int i = 0; i < 10000; ++i) nest = Cons(nest, kNil);
  CollectGarbage();
  EXPECT_EQ(Cdr(circular), circular);
  EXPECT_EQ(FixnumValue(Car(circular)), 1);
  EXPECT_EQ(Car(self), self);
  int length = 0;
  for (LispRef c = chain; c != kNil; c = Cdr(c)) ++length;
  EXPECT_EQ(length, 75000);
  int depth = 0;
  for (LispRef c = nest; c != kNil; c = Car(c)) ++depth;
  EXPECT_EQ(depth, 10000);
}

TEST_F(StoreTest, StatisticsLineHasItsExactForm) {
  testing::internal::CaptureStdout();
  PrintGcStatistics();
  std::string line = testing::internal::GetCapturedStdout();
  std::string expected = "\n--- #gc=" + std::to_string(g_spaces.collections) +
                         ", cons=" + std::to_string(memorystatus(MemoryFigure::ConsPercent)) + "% of " + std::to_string(memorystatus(MemoryFigure::ConsBytes)) +
                         ", alpha=" + std::to_string(memorystatus(MemoryFigure::AlphaPercent)) + "% of " + std::to_string(memorystatus(MemoryFigure::AlphaBytes)) +
                         ", heap=" + std::to_string(memorystatus(MemoryFigure::HeapPercent)) + "% of " + std::to_string(memorystatus(MemoryFigure::HeapBytes)) +
                         "---\n";
  EXPECT_EQ(line, expected);
}

TEST_F(StoreTest, MemoryFiguresAndTheirLimits) {
  EXPECT_EQ(memorystatus(MemoryFigure::ConsBytes), g_spaces.total_cons_cells * 10);
  EXPECT_EQ(memorystatus(MemoryFigure::AlphaBytes), g_spaces.total_alpha_cells * 18);
  EXPECT_EQ(memorystatus(MemoryFigure::HeapBytes), g_spaces.total_heap_bytes);
  std::string out = ErrorOutputOf([] { memorystatus(static_cast<MemoryFigure>(6)); });
  EXPECT_EQ(out, "--- INTERNAL ERROR: in memorystatus() (I suggest you quit) ---\n");
}

TEST_F(StoreTest, RootArrayOverflowIsAnOrderlyStackOverflow) {
  LispRef x = kNil;
  EXPECT_THROW(
      {
        for (int i = 0; i < kRootSlots + 1; ++i) PushRoot(&x);
      },
      StackOverflowExit);
  ResetRootArray();
}

}  // namespace
}  // namespace tarnwick
