// The owner index beside the oblist chains: through registrations, lookups, remob,
// collections, compactions and unregistrations it must answer exactly what a walk of the
// chains answers, and the stress mode's check must stop at a chain it does not match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/hunks.h"
#include "symbols/oblist.h"
#include "symbols/owner_index.h"
#include "test_support.h"

namespace tarnwick {
namespace {

class OwnerIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
    stress_before_ = g_gc_stress;
    g_gc_stress = false;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override { g_gc_stress = stress_before_; }

 private:
  bool stress_before_ = false;
};

// LookupAtom as a walk of the name's chain: the first atom of that name and interned bit.
LispRef WalkLookup(const std::string& name, bool interned) {
  for (LispRef c = g_oblist[NameBucket(name)]; c != kNil; c = Cdr(c)) {
    LispRef a = Car(c);
    if (IsSymbol(a) && AtomHasFlag(a, kInternedBit) == interned && name == AtomName(a)) return a;
  }
  return kNil;
}

// FindReferent as a walk of the payload's chain.
uint32_t* WalkReferent(HeapRef payload) {
  for (LispRef c = g_oblist[HashBucket(HeapPayload(payload), HeapPayloadLength(payload))]; c != kNil;
       c = Cdr(c)) {
    LispRef obj = Car(c);
    if (IsSymbol(obj) && Atom(obj).pname == payload) return &Atom(obj).pname;
    if (!IsSymbol(obj) && Cell(obj).a == payload) return &Cell(obj).a;
  }
  return nullptr;
}

int ChainCells() {
  int n = 0;
  for (LispRef head : g_oblist) {
    for (LispRef c = head; c != kNil; c = Cdr(c)) ++n;
  }
  return n;
}

std::string NameOf(int i) { return "ix-" + std::to_string(i); }

// Every name looked up both ways, and every kept owner found by its payload, as the
// chain walks find them. (The first FindReferent puts the young owners in the tables.)
void ExpectIndexAgreesWithChains(LispRef kept, int names) {
  CheckOwnerIndex();
  for (int i = 0; i < names; ++i) {
    for (bool interned : {true, false}) {
      ASSERT_EQ(LookupAtom(NameOf(i), interned), WalkLookup(NameOf(i), interned)) << NameOf(i) << interned;
    }
  }
  for (LispRef c = kept; c != kNil; c = Cdr(c)) {
    LispRef obj = Car(c);
    HeapRef payload = OwnerPayload(obj);
    uint32_t* field = FindReferent(payload, HeapPayloadLength(payload));
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field, WalkReferent(payload));
    ASSERT_EQ(*field, payload);
  }
  CheckOwnerIndex();
}

// Names with several atoms each (interned copies, uninterned ones, remob'd ones), strings
// and hunks are made (the index comes on past its threshold, if it was not on from the
// start), looked up, half dropped, collected and compacted.
TEST_F(OwnerIndexTest, AnswersWhatTheChainWalksAnswer) {
  constexpr int kNames = 2500;
  constexpr int kYoungNames = 500;
  LispRef kept = kNil;
  LispRef dropped = kNil;
  LispRef obj = kNil;
  Protect guard(kept, dropped, obj);
  auto keep_if = [&](bool keep) {
    LispRef& list = keep ? kept : dropped;
    list = Cons(obj, list);
  };
  auto make_owners = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      obj = CreateAtom(NameOf(i), false);
      keep_if(true);
      if (i % 3 == 0) {
        obj = MakeUninternedAtom(NameOf(i));
        keep_if(false);
      }
      if (i % 5 == 0) {
        obj = CreateAtom(NameOf(i), false);  // a second interned atom of the name, found first
        keep_if(i % 2 == 0);
      }
      if (i % 7 == 0) SetAtomFlag(obj, kInternedBit, false);  // remob
      obj = MakeString(NameOf(i) + std::string(static_cast<size_t>(i % 40), 's'));
      keep_if(i % 2 == 0);
      if (i % 4 == 0) {
        obj = MakeHunk(1 + i % 9);
        keep_if(i % 8 == 0);
      }
    }
  };
  int chains_before = ChainCells();
  make_owners(0, kNames);
  EXPECT_TRUE(OwnerIndexIsOn()) << "so many owners turn the index on";
  EXPECT_EQ(LookupAtom(NameOf(10), true), WalkLookup(NameOf(10), true));
  EXPECT_NE(LookupAtom(NameOf(10), true), kNil);
  EXPECT_NE(LookupAtom(NameOf(3), false), kNil);
  ExpectIndexAgreesWithChains(kept, kNames);
  ExpectIndexAgreesWithChains(dropped, 0);

  // More owners, young ones this time (registered since the tables last took any in).
  make_owners(kNames, kNames + kYoungNames);
  EXPECT_GT(YoungOwnerCount(), 0);
  CheckOwnerIndex();

  // The dropped ones die: the sweep unregisters them (the young ones in its walk of the
  // fronts of the buckets), and the compaction moves survivors.
  int dropped_count = 0;
  for (LispRef c = dropped; c != kNil; c = Cdr(c)) ++dropped_count;
  int chains_with_all = ChainCells();
  dropped = kNil;
  obj = kNil;
  CollectGarbage();
  EXPECT_LE(ChainCells(), chains_with_all - dropped_count);
  for (int b = 0; b <= g_spaces.last_heap_block; ++b) CompactHeapBlock(b);
  ExpectIndexAgreesWithChains(kept, kNames + kYoungNames);

  // Everything goes; the chains and the index are back to what they held before.
  kept = kNil;
  CollectGarbage();
  for (int b = 0; b <= g_spaces.last_heap_block; ++b) CompactHeapBlock(b);
  EXPECT_LE(ChainCells(), chains_before);
  ExpectIndexAgreesWithChains(kNil, kNames + kYoungNames);
  EXPECT_EQ(LookupAtom(NameOf(0), true), kNil);
}

// A chain cell taken out of its bucket behind the index's back is found by the checks:
// the whole comparison by the counts, the one of a bucket by the cell after it.
TEST_F(OwnerIndexTest, TheStressCheckStopsAtAChainTheIndexDoesNotMatch) {
  TurnOwnerIndexOn();
  CollectGarbage();  // the young owners join the tables
  int bucket = 0;
  while (g_oblist[bucket] == kNil || Cdr(g_oblist[bucket]) == kNil || Cdr(Cdr(g_oblist[bucket])) == kNil) {
    ASSERT_LT(++bucket, kOblistBuckets);
  }
  LispRef head = g_oblist[bucket];
  EXPECT_DEATH(
      {
        g_oblist[bucket] = Cdr(Cdr(head));
        CheckOwnerIndex();
      },
      "stress: the oblist index ");
  EXPECT_DEATH(
      {
        SetCdr(head, Cdr(Cdr(head)));
        CheckOwnerIndexBucket(bucket);
      },
      "stress: the oblist index differs from bucket [0-9]+ at chain cell [0-9]+: its predecessor");
}

}  // namespace
}  // namespace tarnwick
