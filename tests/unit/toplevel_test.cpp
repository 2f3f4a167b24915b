// The top level's parts that Lisp input cannot reach: the interrupt handler's counting and
// the stack-overflow recovery in each collector state.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "eval/binding.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "system/platform/interrupts.h"
#include "test_support.h"
#include "toplevel/repl.h"

namespace tarnwick {
namespace {

// The recovery reads and rewrites process-wide state, so the collector phase and root array are
// reset both before and after a test; a phase forced by one case cannot leak into the next.
class TopLevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
    GcState = GcPhase::Idle;
  }
  void TearDown() override {
    GcState = GcPhase::Idle;
    ResetRootArray();
  }

  // Runs the recovery with the collector in the given state; returns what it printed.
  static std::string RecoverFrom(GcPhase state) {
    GcState = state;
    testing::internal::CaptureStdout();
    StackOverflowRecovery();
    // Pushes buffered stdio text into the redirected stream before the capture is closed and read.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(TopLevelTest, InterruptHandlerOnlyCounts) {
  InstallInterruptHandlers();
  EXPECT_EQ(InterruptCount, 0);
  // raise returns only after the handler has run on this thread, so the count can be checked
  // without waiting. The second raise also shows that the handler stays installed after a
  // delivery.
  std::raise(SIGINT);
  std::raise(SIGINT);
  EXPECT_EQ(InterruptCount, 2);
  RestoreInterruptHandlers();
  InterruptCount = 0;
}

TEST_F(TopLevelTest, OrdinaryOverflowResetsTheRootArray) {
  LispRef held = kNil;
  // Registers a root so that the zero count below comes from the recovery, not from SetUp's reset.
  Protect guard(held);
  EXPECT_EQ(RecoverFrom(GcPhase::Idle), "\n--- Stack OverFlow ---\n");
  EXPECT_EQ(g_mark_count, 0);
  EXPECT_EQ(g_eval_top, kEvalStackEmpty);
  EXPECT_EQ(GcState, GcPhase::Idle);
}

TEST_F(TopLevelTest, OverflowInsideCollectionRestartsIt) {
  std::string out = RecoverFrom(GcPhase::Collecting);
  const std::string head =
      "\n--- Stack OverFlow in gc, will restart the gc! (showstack not current)\n"
      "THIS SHOULD NOT HAPPEN please forward following trace to developement!\n"
      "--- mark stack usage = ";
  // The figure after this prefix varies, so only the fixed text around it is compared; the tail is
  // five characters, newline included.
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(out.size() - 5), " ---\n");
  EXPECT_EQ(GcState, GcPhase::Idle);
}

TEST_F(TopLevelTest, SecondOverflowRemovesTemporaryBindings) {
  LispRef atom = InternAtom("recovery-test-variable");
  SetGlobalValue(atom, kNil);
  PushBinding(atom, MakeFixnum(7));
  // Fatal on purpose: if the binding of 7 had not hidden the global nil, the nil check after the
  // recovery would pass with nothing removed.
  ASSERT_NE(AtomValue(atom), kNil);
  EXPECT_EQ(RecoverFrom(GcPhase::Restarted),
            "\n--- Stack OverFlow again! Removing non global bindings and retrying! ---\n");
  EXPECT_EQ(AtomValue(atom), kNil);
  // A nil tail means no further binding is left behind the global one.
  EXPECT_EQ(Cdr(Atom(atom).value), kNil);
  EXPECT_EQ(GcState, GcPhase::Idle);
}

TEST_F(TopLevelTest, ThirdOverflowDeclaresMemoryCorruptAndStaysThere) {
  const std::string corrupt =
      "\n--- Stack OverFlow again! MEMORY CORRUPT! YOU MUST QUIT RIGHT NOW!\n ---\n";
  EXPECT_EQ(RecoverFrom(GcPhase::RestartedGlobalsOnly), corrupt);
  // This check proves the phase is kept, since the next RecoverFrom call sets it again itself.
  EXPECT_EQ(GcState, GcPhase::RestartedGlobalsOnly);
  EXPECT_EQ(RecoverFrom(GcPhase::RestartedGlobalsOnly), corrupt);
}

TEST_F(TopLevelTest, UnknownCollectorStateIsAnInternalError) {
  GcState = static_cast<GcPhase>(9);
  testing::internal::CaptureStdout();
  // RecoverFrom is not used here because the exception would leave it before the capture was
  // ended.
  EXPECT_THROW(StackOverflowRecovery(), TopLevelExit);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n--- Stack OverFlow--- INTERNAL ERROR: in stkovfl() (I suggest you quit) ---\n");
}

}  // namespace
}  // namespace tarnwick
