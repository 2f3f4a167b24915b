// The evaluator's internals that transcripts cannot see: the error-number test after
// builtins, the cells a call conses, macro displacement by expansion type, and the held
// frames as collector roots.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "eval/stack_display.h"
#include "printer/ports.h"
#include "printer/printer.h"
#include "reader/reader.h"
#include "reader/scanner.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "test_support.h"

namespace tarnwick {
namespace {

class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
    ScanReset();
    errno = 0;
  }
  void TearDown() override {
    AssignValue(g_atoms.displace_macros, kNil);
    ResetRootArray();
    errno = 0;
  }

  // The first object written in text.
  LispRef Read(std::string text) {
    std::FILE* stream = fmemopen(text.data(), text.size(), "r");
    LispRef port = MakePort(stream, kNil);
    Protect guard(port);
    LispRef x = ReadFromPort(port, kNil);
    ClosePortStream(port);
    return x;
  }

  LispRef EvalText(const std::string& text) {
    LispRef form = Read(text);
    Protect guard(form);
    return Eval(form);
  }
};

TEST_F(EvalTest, ErrnoLeftSetIsReportedAfterABuiltinReachedThroughApplyOnly) {
  // A special form called from a form is not checked...
  errno = ENOENT;
  EXPECT_EQ(Printed(EvalText("(quote x)")), "x");
  EXPECT_EQ(errno, ENOENT);
  // ...but the next builtin reached through Apply is, and the number is reset.
  testing::internal::CaptureStdout();
  EXPECT_THROW(EvalText("(car '(1))"), TopLevelExit);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "--- apply: No such file or directory ---\n");
  EXPECT_EQ(errno, 0);
}

TEST_F(EvalTest, CallsConsOnlyTheirArgumentListsAndBindings) {
  if (g_gc_stress) GTEST_SKIP() << "free-list figures depend on when collections run";
  EvalText("(def eval-test-identity (lambda (x) x))");
  EvalText("(def eval-test-count (lexpr (n) n))");
  struct Case {
    const char* form;
    int32_t cells;
  };
  const Case cases[] = {
      {"(eval-test-identity 1)", 2},        // argument cell, binding cell
      {"(car '(1))", 1},                    // argument cell
      {"((nlambda (l) l) a)", 2},           // (args) list, binding cell
      {"(eval-test-count 1)", 5},           // argument, count fixnum, record, two bindings
      {"(prog (v) (setq v 1))", 1},         // binding cell of v
      {"(cond ((car '(1)) 2))", 1},         // car's argument cell
  };
  for (const Case& c : cases) {
    LispRef form = Read(c.form);
    Protect guard(form);
    CollectGarbage();
    int32_t before = FreeListLength(Space::Cons);
    Eval(form);
    EXPECT_EQ(before - FreeListLength(Space::Cons), c.cells) << c.form;
  }
}

TEST_F(EvalTest, DisplacementCopiesOnlyListsFlonumsPortsAndFixnums) {
  LispRef macro_name = InternAtom("eval-test-macro");
  Protect guard(macro_name);
  struct Case {
    const char* expansion;  // read, or "stdout" for the standard output port
    bool displaced;
  };
  const Case cases[] = {
      {"(a b)", true}, {"2.5", true},  {"7", true},    {"stdout", true},
      {"\"s\"", false}, {"sym", false}, {"nil", false},
  };
  AssignValue(g_atoms.displace_macros, g_atoms.t);
  for (const Case& c : cases) {
    LispRef expansion = std::string(c.expansion) == "stdout" ? g_stdout_port : Read(c.expansion);
    LispRef form = kNil;
    Protect inner(expansion, form);
    form = Cons(macro_name, kNil);
    DisplaceMacro(form, expansion);
    if (c.displaced) {
      EXPECT_EQ(Cell(form).tag, Cell(expansion).tag) << c.expansion;
      EXPECT_EQ(Cell(form).a, Cell(expansion).a) << c.expansion;
      EXPECT_EQ(Cell(form).b, Cell(expansion).b) << c.expansion;
    } else {
      EXPECT_TRUE(IsList(form) && Car(form) == macro_name) << c.expansion;
    }
  }
  // With the flag off nothing is displaced.
  AssignValue(g_atoms.displace_macros, kNil);
  LispRef expansion = Read("(a b)");
  LispRef form = kNil;
  Protect inner(expansion, form);
  form = Cons(macro_name, kNil);
  DisplaceMacro(form, expansion);
  EXPECT_EQ(Car(form), macro_name);
}

TEST_F(EvalTest, HeldFramesSurviveCollectionsAndOnlyCodesZeroToTwoAreAccepted) {
  {
    LispRef form = Read("(show \"held text\")");
    EvalFrame frame(&form);
    HoldStackOperation(HoldStackAction::Snapshot);
  }
  // The form is now reachable only from the held frames.
  CollectGarbage();
  Read("(fill the heap with \"other text\" \"and more\")");
  CollectGarbage();
  testing::internal::CaptureStdout();
  HoldStackOperation(HoldStackAction::Print);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n[] (show \"held text\")\n\n");

  testing::internal::CaptureStdout();
  EXPECT_THROW(HoldStackOperation(static_cast<HoldStackAction>(3)), TopLevelExit);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "--- error evaluating built in function [Internal - HoldStackOperation] ---\n");
}

}  // namespace
}  // namespace tarnwick
