// Shallow binding: the assignment rule, the binding log that recovery points unwind, and
// the reduction to global values after an error.
#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "eval/binding.h"
#include "eval/recovery.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "test_support.h"

namespace tarnwick {
namespace {

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
    // Fresh atoms for every test, so tests run in one process do not see each other.
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // Each is made permanent before the next allocation, which could reclaim it.
    x = InternAtom(test + "-x");
    SetAtomFlag(x, kPermanentBit, true);
    y = InternAtom(test + "-y");
    SetAtomFlag(y, kPermanentBit, true);
  }
  LispRef x = kNil, y = kNil;
};

TEST_F(BindingTest, AssignmentToAnUnboundAtomMakesAGlobalValueEvenInsideABinding) {
  PushBinding(x, MakeFixnum(1));
  AssignValue(y, MakeFixnum(7));  // y unbound: becomes global
  AssignValue(x, MakeFixnum(5));  // x bound: changes the temporary binding
  EXPECT_EQ(FixnumValue(AtomValue(x)), 5);
  PopBinding(x);
  EXPECT_FALSE(AtomIsBound(x));
  EXPECT_TRUE(AtomHasFlag(y, kGlobalValueBit));
  EXPECT_EQ(FixnumValue(AtomValue(y)), 7);
}

TEST_F(BindingTest, FormalsErrorsAndPartialBindings) {
  LispRef formals = kNil, actuals = kNil, bad = kNil;
  Protect guard(formals, actuals, bad);
  formals = Cons(x, Cons(y, kNil));
  actuals = Cons(MakeFixnum(1), kNil);
  int height = BindingLogHeight();
  testing::internal::CaptureStdout();
  EXPECT_THROW(BindFormals(formals, actuals), TopLevelExit);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "--- actual parameters don't agree with formals ---\n");
  // x was bound before the mismatch was found; undoing the log removes it.
  EXPECT_EQ(FixnumValue(AtomValue(x)), 1);
  UnwindBindingsTo(height);
  EXPECT_FALSE(AtomIsBound(x));
  bad = Cons(MakeFixnum(3), kNil);
  testing::internal::CaptureStdout();
  EXPECT_THROW(BindFormals(bad, actuals), TopLevelExit);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "--- a formal parameter is not type symbol ---\n");
}

TEST_F(BindingTest, UnwindingToTheFormalsHeightUndoesThemAndEverythingSince) {
  LispRef formals = kNil, actuals = kNil;
  Protect guard(formals, actuals);
  // (x y x) and (1 2 3), built one cell at a time so that each part stays protected.
  for (LispRef formal : {x, y, x}) formals = Cons(formal, formals);
  for (int32_t n : {3, 2, 1}) actuals = Cons(MakeFixnum(n), actuals);
  int height = BindFormals(formals, actuals);
  EXPECT_EQ(BindingLogHeight(), height + 3);
  EXPECT_EQ(FixnumValue(AtomValue(x)), 3);
  UnwindBindingsTo(height);
  EXPECT_FALSE(AtomIsBound(x));
  EXPECT_FALSE(AtomIsBound(y));
  EXPECT_EQ(BindingLogHeight(), height);
  // A binding made since and still in force goes too.
  height = BindFormals(formals, actuals);
  PushBinding(y, MakeFixnum(9));
  UnwindBindingsTo(height);
  EXPECT_FALSE(AtomIsBound(x));
  EXPECT_FALSE(AtomIsBound(y));
  EXPECT_EQ(BindingLogHeight(), height);
}

TEST_F(BindingTest, LandingUndoesExactlyTheBindingsMadeSinceTheRecoveryPoint) {
  SetGlobalValue(x, MakeFixnum(1));
  PushBinding(x, MakeFixnum(2));
  RecoveryPoint point(RecoveryKind::Errset);
  PushBinding(x, MakeFixnum(3));
  PushBinding(y, MakeFixnum(4));
  LispRef global = InternAtom("binding-test-global");
  Protect guard(global);
  AssignValue(global, MakeFixnum(9));  // global: never undone
  point.Land();
  EXPECT_EQ(FixnumValue(AtomValue(x)), 2);
  EXPECT_FALSE(AtomIsBound(y));
  EXPECT_EQ(FixnumValue(AtomValue(InternAtom("binding-test-global"))), 9);
  PopBinding(x);
  EXPECT_EQ(FixnumValue(AtomValue(x)), 1);
}

TEST_F(BindingTest, PoppingABindingBelowNewerOnesKeepsThemUndoable) {
  int height = BindingLogHeight();
  PushBinding(x, MakeFixnum(1));
  PushBinding(y, MakeFixnum(2));
  PushBinding(x, MakeFixnum(3));
  PopBinding(y);  // its log entry lies under x's newer one
  EXPECT_FALSE(AtomIsBound(y));
  EXPECT_EQ(BindingLogHeight(), height + 2);
  EXPECT_EQ(FixnumValue(AtomValue(x)), 3);
  UnwindBindingsTo(height);
  EXPECT_FALSE(AtomIsBound(x));
  EXPECT_EQ(BindingLogHeight(), height);
}

TEST_F(BindingTest, RemoveNonGlobalBindingsKeepsOnlyGlobalValues) {
  SetGlobalValue(x, MakeFixnum(1));
  PushBinding(x, MakeFixnum(2));
  PushBinding(y, MakeFixnum(3));
  RemoveNonGlobalBindings();
  EXPECT_EQ(FixnumValue(AtomValue(x)), 1);
  EXPECT_FALSE(AtomIsBound(y));
  EXPECT_EQ(BindingLogHeight(), 0);
}

TEST_F(BindingTest, FlagValueAndSetLongVar) {
  EXPECT_TRUE(FlagValue("binding-test-missing-flag", true));
  EXPECT_FALSE(FlagValue("binding-test-missing-flag", false));
  EXPECT_FALSE(FlagValue("$gcprint", true));
  EXPECT_TRUE(FlagValue("$ldprint", false));
  LispRef unbound = InternAtom("binding-test-unbound-flag");
  (void)unbound;
  EXPECT_TRUE(FlagValue("binding-test-unbound-flag", false));  // exists without a value: set
  PushBinding(g_atoms.gccount, kNil);
  SetLongVar("$gccount$", 42);  // the global cell, under the temporary binding
  PopBinding(g_atoms.gccount);
  EXPECT_EQ(FixnumValue(AtomValue(g_atoms.gccount)), 42);
  testing::internal::CaptureStdout();
  EXPECT_THROW(SetLongVar("binding-test-unbound-flag", 1), TopLevelExit);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "--- INTERNAL ERROR: in SetLongVar() (I suggest you quit) ---\n");
}

}  // namespace
}  // namespace tarnwick
