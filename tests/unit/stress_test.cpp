// The stress mode's promises: a dead cell of any kind that is used again stops the program,
// every stress compaction moves every survivor of its block, and none of it changes a
// figure the program can see.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "store/stress.h"
#include "symbols/hunks.h"
#include "symbols/oblist.h"
#include "test_support.h"

namespace tarnwick {
namespace {

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
    stress_before_ = g_gc_stress;
    g_gc_stress = true;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { g_gc_stress = stress_before_; }

 private:
  bool stress_before_ = false;
};

bool InOblist(LispRef obj) {
  for (LispRef head : g_oblist) {
    for (LispRef c = head; c != kNil; c = Cdr(c)) {
      if (Car(c) == obj) return true;
    }
  }
  return false;
}

// Makes x unreachable across one allocation, then stores it where the collector sees it.
void UseAfterDeath(LispRef x) {
  LispRef holder = kNil;
  Protect guard(holder);
  holder = Cons(kNil, kNil);  // its stress collection finds x dead
  SetCar(holder, x);
  CollectGarbage();
}

TEST_F(StressTest, ACellOfAnyKindUsedAfterItsDeathStopsTheProgram) {
  EXPECT_DEATH(UseAfterDeath(MakeString("unprotected text")), "dead cell was reached again");
  EXPECT_DEATH(UseAfterDeath(MakeFlonum(2.5)), "dead cell was reached again");
  EXPECT_DEATH(UseAfterDeath(MakeHunk(3)), "use-after-poison|dead cell was reached again");
  EXPECT_DEATH(UseAfterDeath(Cons(kNil, kNil)), "");
  EXPECT_DEATH(UseAfterDeath(MakeUninternedAtom("unprotected atom")),
               "use-after-poison|dead atom was reached again");
}

TEST_F(StressTest, ADeadStringOrHunkGivesUpItsHeapObjectAtOnceAndIsCountedFreeByTheSweep) {
  CollectGarbage();
  LispRef s = kNil, h = kNil;
  HeapRef text = 0, table = 0;
  {
    Protect guard(s, h);
    s = MakeString("text that dies at once");
    h = MakeHunk(4);
    text = StringHeapRef(s);
    table = HunkSlotTable(h);
  }
  int block = g_heap_arena[text - 1];
  ASSERT_EQ(g_heap_arena[table - 1], block);
  int32_t free_bytes = g_heap_blocks[block].free_bytes;
  int32_t in_use = g_spaces.heap_bytes_in_use;
  int freed = g_heap_arena[text - 2] + g_heap_arena[table - 2];
  Cons(kNil, kNil);  // its stress collection finds both dead
  EXPECT_TRUE(IsQuarantined(s));
  EXPECT_TRUE(IsQuarantined(h));
  EXPECT_EQ(g_heap_arena[text - 1], kFreedHeapObject);
  EXPECT_EQ(g_heap_arena[table - 1], kFreedHeapObject);
  // Until a real sweep, the figures and the oblist read as if they were alive.
  EXPECT_EQ(g_heap_blocks[block].free_bytes, free_bytes);
  EXPECT_EQ(g_spaces.heap_bytes_in_use, in_use);
  EXPECT_TRUE(InOblist(s));
  EXPECT_TRUE(InOblist(h));
  CollectGarbage();
  EXPECT_FALSE(InOblist(s));
  EXPECT_FALSE(InOblist(h));
  EXPECT_EQ(g_heap_blocks[block].free_bytes, free_bytes + freed);
  EXPECT_EQ(g_spaces.heap_bytes_in_use, in_use);
}

TEST_F(StressTest, ADeadAtomIsStillFoundByItsNameAndComesBackToLife) {
  CollectGarbage();
  LispRef dead = InternAtom("stress-test-dead-atom");
  Cons(kNil, kNil);
  ASSERT_TRUE(IsQuarantined(dead));
  LispRef again = kNil;
  Protect guard(again);
  again = InternAtom("stress-test-dead-atom");
  EXPECT_EQ(again, dead);
  EXPECT_FALSE(IsQuarantined(again));
  CollectGarbage();
  EXPECT_EQ(LookupAtom("stress-test-dead-atom", true), again);
}

TEST_F(StressTest, EveryStressCompactionMovesEverySurvivorAndChangesNoFigure) {
  LispRef kept = kNil;
  Protect guard(kept);
  for (int i = 0; i < 40; ++i) {
    LispRef s = MakeString("survivor " + std::to_string(i));
    if (i % 2 == 0) kept = Cons(s, kept);
  }
  CollectGarbage();
  int block = g_spaces.current_heap_block;
  const HeapBlockHeader& h = g_heap_blocks[block];
  // The heap objects of the block, strings and atom names, with their owners' fields.
  auto in_block = [&](HeapRef p) { return g_heap_arena[p - 1] == block; };
  for (int round = 0; round < 3; ++round) {
    std::vector<std::pair<uint32_t*, HeapRef>> owners;
    for (LispRef c = kept; c != kNil; c = Cdr(c)) {
      if (in_block(StringHeapRef(Car(c)))) owners.emplace_back(&Cell(Car(c)).a, StringHeapRef(Car(c)));
    }
    ASSERT_GT(owners.size(), 10u);
    ForEachRegisteredAtom([&](LispRef a) {
      if (in_block(Atom(a).pname)) owners.emplace_back(&Atom(a).pname, Atom(a).pname);
    });
    int32_t free_bytes = h.free_bytes, in_use = g_spaces.heap_bytes_in_use, room = CountedRoom(h);
    StressCompactHeapBlock(block);
    for (auto [field, old] : owners) ASSERT_NE(*field, old);
    int i = 38;
    for (LispRef c = kept; c != kNil; c = Cdr(c), i -= 2) {
      ASSERT_STREQ(StringText(Car(c)), ("survivor " + std::to_string(i)).c_str());
    }
    EXPECT_EQ(h.free_bytes, free_bytes);
    EXPECT_EQ(g_spaces.heap_bytes_in_use, in_use);
    EXPECT_EQ(CountedRoom(h), room);
  }
}

}  // namespace
}  // namespace tarnwick
