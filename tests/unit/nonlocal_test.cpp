// The frame a catch puts on the catch stack, whatever the allocator has at hand.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "eval/eval.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "test_support.h"

namespace tarnwick {
namespace {

class NonlocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
  }
  void TearDown() override { ResetRootArray(); }

  static LispRef List3(LispRef a, LispRef b, LispRef c) {
    Protect guard(a, b, c);
    LispRef tail = Cons(c, kNil);
    Protect tail_guard(tail);
    tail = Cons(b, tail);
    return Cons(a, tail);
  }
  static LispRef List2(LispRef a, LispRef b) {
    Protect guard(a, b);
    LispRef tail = Cons(b, kNil);
    return Cons(a, tail);
  }
};

// (catch $[|catchstack|]$ 'nonlocal-test-tag) returns its own frame (P I tag).
TEST_F(NonlocalTest, CatchFrameIsTheSameWhateverTheFreeWordHolds) {
  if (g_gc_stress) GTEST_SKIP() << "the free word is emptied at every allocation";
  LispRef tag = InternAtom("nonlocal-test-tag");
  LispRef form = kNil;
  LispRef reference_frame = kNil;
  LispRef kept = kNil;
  Protect guard(tag, form, reference_frame, kept);
  form = List2(InternAtom("quote"), tag);
  form = List3(InternAtom("catch"), g_atoms.catchstack, form);

  int32_t reference_cells = -1;
  for (int left = 0; left <= 8; ++left) {
    CollectGarbage();
    // Cells are taken (and kept) until the current free word holds `left` of them.
    while (std::popcount(g_cons_free.bits) != left) kept = Cons(kNil, kept);
    const int32_t before = FreeListLength(Space::Cons);
    LispRef frame = Eval(form);
    const int32_t cells = before - FreeListLength(Space::Cons);

    ASSERT_TRUE(IsList(frame)) << left;
    ASSERT_TRUE(IsFixnum(Car(frame))) << left;
    ASSERT_TRUE(IsList(Cdr(frame)) && IsFixnum(Car(Cdr(frame)))) << left;
    LispRef tags = Cdr(Cdr(frame));
    ASSERT_TRUE(IsList(tags)) << left;
    EXPECT_EQ(Car(tags), tag) << left;
    EXPECT_EQ(Cdr(tags), kNil) << left;
    EXPECT_EQ(Atom(g_atoms.catchstack).value, kNil) << left;
    if (reference_cells < 0) {
      reference_cells = cells;
      reference_frame = frame;
      continue;
    }
    EXPECT_EQ(cells, reference_cells) << left;
    // Each catch has its own recovery point; the evaluation-stack index is the same.
    EXPECT_NE(FixnumValue(Car(frame)), FixnumValue(Car(reference_frame))) << left;
    EXPECT_EQ(FixnumValue(Car(Cdr(frame))), FixnumValue(Car(Cdr(reference_frame)))) << left;
  }
}

}  // namespace
}  // namespace tarnwick
