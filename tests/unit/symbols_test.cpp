// Hunks, array storage trees, the structural set hash and sets built from odd hunks:
// the layouts and invariants that Lisp transcripts cannot observe directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/arrays.h"
#include "symbols/hunks.h"
#include "symbols/oblist.h"
#include "symbols/sets.h"
#include "symbols/system_atoms.h"
#include "test_support.h"

namespace tarnwick {
namespace {

class SymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
    stress_before_ = g_gc_stress;
  }
  void TearDown() override { g_gc_stress = stress_before_; }

 private:
  bool stress_before_ = false;
};

// A list of n copies of x (x must stay reachable from the caller).
LispRef Repeat(LispRef x, int n) {
  LispRef list = kNil;
  Protect guard(x, list);
  for (int i = 0; i < n; ++i) list = Cons(x, list);
  return list;
}

// A list of the fixnums from..to-1.
LispRef Range(int from, int to) {
  LispRef list = kNil;
  Protect guard(list);
  for (int i = to - 1; i >= from; --i) list = Cons(MakeFixnum(i), list);
  return list;
}

bool OwnerIsRegistered(LispRef obj, HeapRef payload) {
  uint32_t* field = FindReferent(payload, HeapPayloadLength(payload));
  return field != nullptr && *field == payload && field == &Cell(obj).a;
}

TEST_F(SymbolsTest, MakeHunkBoundsLayoutAndRegistration) {
  EXPECT_EQ(MakeHunk(0), kNil);
  EXPECT_EQ(MakeHunk(127), kNil);
  for (int n : {1, 2, 125, 126}) {
    LispRef h = MakeHunk(n);
    Protect guard(h);
    ASSERT_TRUE(IsHunk(h));
    EXPECT_EQ(HunkCount(h), n);
    EXPECT_EQ(HeapPayloadLength(HunkSlotTable(h)), 4 * ((n + 1) / 2));
    EXPECT_TRUE(OwnerIsRegistered(h, HunkSlotTable(h)));
    std::set<uint32_t*> fields;
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(*HunkElement(h, k), kNil);
      fields.insert(HunkElement(h, k));
    }
    EXPECT_EQ(static_cast<int>(fields.size()), n) << "every element has its own field";
    EXPECT_EQ(CheckedHunkElement(h, n), nullptr);
    EXPECT_EQ(CheckedHunkElement(h, -1), nullptr);
  }
}

// Strings, hunks and gensyms are made and mostly dropped with a collection at every
// allocation and a compaction at every heap allocation; the survivors must keep their
// texts, elements and registrations through all the moves.
TEST_F(SymbolsTest, SurvivorsKeepTheirDataThroughCollectionsAndCompaction) {
  g_gc_stress = true;
  constexpr int kRounds = 600;
  LispRef kept = kNil;
  LispRef text = kNil;
  LispRef hunk = kNil;
  LispRef symbol = kNil;
  LispRef elements = kNil;
  Protect guard(kept, text, hunk, symbol, elements);
  std::vector<std::string> kept_names;
  for (int i = 0; i < kRounds; ++i) {
    std::string body = "text-" + std::to_string(i) + std::string(static_cast<size_t>(i % 90), 'x');
    text = MakeString(body);
    elements = Cons(text, kNil);
    elements = Cons(MakeFixnum(i), elements);
    hunk = HunkFromList(elements);
    symbol = CallBuiltin("gensym", kNil);
    if (i % 7 != 0) continue;
    kept_names.push_back(AtomName(symbol));
    kept = Cons(Cons(text, Cons(hunk, Cons(symbol, kNil))), kept);
  }
  CollectGarbage();
  for (int b = 0; b <= g_spaces.last_heap_block; ++b) CompactHeapBlock(b);
  int i = kRounds - 1;
  while (i % 7 != 0) --i;
  size_t name_index = kept_names.size();
  for (LispRef c = kept; c != kNil; c = Cdr(c), i -= 7) {
    LispRef entry = Car(c);
    LispRef s = Car(entry);
    LispRef h = Car(Cdr(entry));
    LispRef g = Car(Cdr(Cdr(entry)));
    std::string body = "text-" + std::to_string(i) + std::string(static_cast<size_t>(i % 90), 'x');
    ASSERT_STREQ(StringText(s), body.c_str());
    ASSERT_EQ(HunkCount(h), 2);
    EXPECT_EQ(FixnumValue(*HunkElement(h, 0)), i);
    EXPECT_EQ(*HunkElement(h, 1), s);
    EXPECT_STREQ(AtomName(g), kept_names[--name_index].c_str());
    EXPECT_FALSE(AtomHasFlag(g, kInternedBit));
    EXPECT_TRUE(OwnerIsRegistered(s, StringHeapRef(s)));
    EXPECT_TRUE(OwnerIsRegistered(h, HunkSlotTable(h)));
  }
  EXPECT_EQ(name_index, 0u);
}

// When the registration of a new hunk fails because the cons space is full, its slot
// table must not stay behind as a heap object without an owner: compacting its block
// later would find no referent.
TEST_F(SymbolsTest, FailedHunkRegistrationLeavesNoOwnerlessHeapObject) {
  g_gc_stress = false;  // the free list must run dry at one exact allocation
  LispRef filler = kNil;
  Protect guard(filler);
  MakeString("freed before the new table, so compaction has to move it");
  CollectGarbage();
  // Two cells for MakeHunk(2) before its table (one slot cell and the hunk cell); none for
  // the oblist chain cell.
  for (int32_t free_cells = FreeListLength(Space::Cons); free_cells > 2; --free_cells) {
    filler = Cons(kNil, filler);
  }
  // At its last block the space refuses to grow by itself; otherwise the next block is refused.
  if (g_spaces.last_cons_block < g_max_blocks - 1) RefuseNextBlock(Space::Cons);
  testing::internal::CaptureStdout();
  EXPECT_ANY_THROW(MakeHunk(2));
  std::string message = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(message == "--- no more memory for cons cells ---\n" ||
              message == "--- cons cell space upper limit reached ---\n")
      << message;
  filler = kNil;
  ResetRootArray();
  CollectGarbage();
  EXPECT_NO_THROW(CompactHeapBlock(g_spaces.current_heap_block));
}

// Fills every element of an array of n elements through ArraySlot with its own index
// and checks that the fields are distinct and read back.
void ExpectSlotsAreABijection(int32_t n) {
  LispRef data = ArrayStorage(n);
  Protect guard(data);
  std::set<uint32_t*> fields;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t* slot = ArraySlot(data, i, n);
    ASSERT_NE(slot, nullptr) << "n=" << n << " i=" << i;
    fields.insert(slot);
  }
  EXPECT_EQ(static_cast<int32_t>(fields.size()), n) << "n=" << n;
}

TEST_F(SymbolsTest, ArrayStorageTreeShapes) {
  // 300 elements: q = 2, r = 50.
  LispRef big = ArrayStorage(300);
  Protect guard(big);
  ASSERT_EQ(HunkCount(big), 126);
  for (int k = 0; k < 125; ++k) ASSERT_EQ(HunkCount(*HunkElement(big, k)), 2);
  ASSERT_EQ(HunkCount(*HunkElement(big, 125)), 50);
  EXPECT_EQ(ArraySlot(big, 299, 300), HunkElement(*HunkElement(big, 125), 49));
  EXPECT_EQ(ArraySlot(big, 3, 300), HunkElement(*HunkElement(big, 1), 1));
  // 126 elements: q = 1, r = 1, the elements sit in the top hunk itself.
  LispRef one = ArrayStorage(126);
  Protect guard_one(one);
  ASSERT_EQ(HunkCount(one), 126);
  for (int k = 0; k < 126; ++k) {
    EXPECT_EQ(*HunkElement(one, k), kNil);
    EXPECT_EQ(ArraySlot(one, k, 126), HunkElement(one, k));
  }
  // 250 elements: r = 0 gives a top hunk of 125.
  EXPECT_EQ(HunkCount(ArrayStorage(250)), 125);
  // 125 * 126 + 1 elements: q = 126 > 125, so every part is itself a tree. (Sixteen
  // thousand hunks: too slow with a collection at every allocation, and the smaller
  // shapes above already run under it.)
  g_gc_stress = false;
  LispRef deep = ArrayStorage(125 * 126 + 1);
  Protect guard_deep(deep);
  ASSERT_EQ(HunkCount(deep), 126);
  LispRef part = *HunkElement(deep, 0);
  ASSERT_TRUE(IsHunk(part));
  EXPECT_EQ(HunkCount(part), 126);
  EXPECT_EQ(ArraySlot(deep, 125 * 126, 125 * 126 + 1), HunkElement(deep, 125));
  for (int32_t n : {1, 2, 125, 126, 127, 250, 251, 300, 15626, 125 * 126 + 1}) {
    ExpectSlotsAreABijection(n);
  }
}

TEST_F(SymbolsTest, ArraySlotRefusesAlteredStorage) {
  LispRef data = ArrayStorage(300);
  Protect guard(data);
  *HunkElement(data, 4) = MakeFixnum(9);
  EXPECT_EQ(ArraySlot(data, 8, 300), nullptr);
  EXPECT_NE(ArraySlot(data, 10, 300), nullptr);
  EXPECT_EQ(ArraySlot(MakeFixnum(1), 0, 5), nullptr);
  EXPECT_EQ(ArraySlot(MakeHunk(3), 3, 5), nullptr);
}

TEST_F(SymbolsTest, StructuralHashValuesAndTheirWrapAround) {
  LispRef a = InternAtom("a");
  Protect guard(a);
  EXPECT_EQ(st_hash(kNil), 1);
  EXPECT_EQ(st_hash(a), HashBucket("a", 1) + 3);
  LispRef list = Repeat(a, 2);
  EXPECT_EQ(st_hash(list), 19 + 2 * (HashBucket("a", 1) + 3));
  LispRef text = MakeString("a");
  EXPECT_EQ(st_hash(text), HashBucket("a", 1) + 14);
  uint8_t bytes[4] = {0x39, 0x30, 0, 0};  // 12345, least significant byte first
  EXPECT_EQ(st_hash(MakeFixnum(12345)), HashBucket(bytes, 4) + 11);
  // 328 atoms a: 19 + 328 * 100 = 32819 wraps to -32717, whose bucket is 1.
  ASSERT_EQ(HashBucket("a", 1) + 3, 100);
  LispRef long_list = Repeat(a, 328);
  EXPECT_EQ(st_hash(long_list), -32717);
  EXPECT_EQ(SetBucketOf(long_list), 1);
}

TEST_F(SymbolsTest, EqualObjectsHashAlike) {
  LispRef x = kNil;
  LispRef y = kNil;
  Protect guard(x, y);
  for (LispRef* v : {&x, &y}) {
    *v = Range(0, 3);
    *v = Cons(MakeFlonum(2.5), *v);
    *v = Cons(MakeString("abc"), *v);
  }
  EXPECT_NE(x, y);
  EXPECT_EQ(st_hash(x), st_hash(y));
  x = HunkFromList(x);
  y = HunkFromList(y);
  EXPECT_EQ(st_hash(x), st_hash(y));
}

// Any hunk is taken as a set: small ones offer fewer buckets, non-list elements are empty
// buckets, and elements past the 123rd are not buckets at all.
TEST_F(SymbolsTest, SetOperationsOnHunksThatAreNotSets) {
  LispRef small = kNil;
  LispRef large = kNil;
  LispRef args = kNil;
  Protect guard(small, large, args);
  small = MakeHunk(2);
  *HunkElement(small, 0) = MakeFixnum(5);  // a bucket that is not a list
  LispRef forty_two = MakeFixnum(42);
  EXPECT_EQ(SetMember(small, forty_two), 0);
  large = MakeHunk(126);
  for (int k = 0; k < 126; ++k) *HunkElement(large, k) = Range(k, k + 1);
  args = Cons(large, kNil);
  LispRef listed = CallBuiltin("set-list", args);
  int count = 0;
  for (; listed != kNil; listed = Cdr(listed)) ++count;
  EXPECT_EQ(count, kSetBuckets);
  args = Cons(small, Cons(large, kNil));
  LispRef both = CallBuiltin("set-or", args);
  ASSERT_TRUE(IsHunk(both));
  EXPECT_EQ(HunkCount(both), kSetBuckets);
}


// oblist lists the interned atoms in reverse walk order without the go and return
// markers; hashtabstat lists the chain lengths from bucket 500 down to bucket 0.
TEST_F(SymbolsTest, OblistAndHashtabstatWalkTheBucketsInOrder) {
  LispRef hidden = kNil;
  LispRef listed = kNil;
  Protect guard(hidden, listed);
  hidden = InternAtom("symbols-test-hidden");
  SetAtomFlag(hidden, kInternedBit, false);
  listed = CallBuiltin("oblist", kNil);
  std::vector<LispRef> expected;
  ForEachRegisteredAtom([&](LispRef a) {
    if (AtomHasFlag(a, kInternedBit) && a != g_atoms.go_marker && a != g_atoms.return_marker) {
      expected.push_back(a);
    }
  });
  std::vector<LispRef> actual;
  for (LispRef c = listed; c != kNil; c = Cdr(c)) actual.push_back(Car(c));
  std::vector<LispRef> reversed(expected.rbegin(), expected.rend());
  EXPECT_EQ(actual, reversed);
  EXPECT_EQ(std::count(actual.begin(), actual.end(), hidden), 0);
  EXPECT_EQ(std::count(actual.begin(), actual.end(), g_atoms.nil_atom), 1);

  CollectGarbage();  // nothing dies while the counts are taken
  listed = CallBuiltin("hashtabstat", kNil);
  int bucket = kOblistBuckets;
  for (LispRef c = listed; c != kNil; c = Cdr(c)) {
    --bucket;
    int length = 0;
    for (LispRef e = g_oblist[bucket]; e != kNil; e = Cdr(e)) ++length;
    ASSERT_EQ(FixnumValue(Car(c)), length) << "bucket " << bucket;
  }
  EXPECT_EQ(bucket, 0);
}

}  // namespace
}  // namespace tarnwick
