// The printer's texts in both modes and their counted lengths, the marker, counting limits
// on circular data, deep nesting, and the port stream table's dead handles and bound.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/options.h"
#include "printer/ports.h"
#include "printer/pretty_printer.h"
#include "printer/printer.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/hunks.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "test_support.h"

namespace tarnwick {
namespace {

class PrinterTest : public ::testing::Test {
 protected:
  ~PrinterTest() override { SetOption(static_cast<int>(Option::SmartSlash), 1); }

  // Every object a test makes is kept on one protected list, so a collection at any
  // allocation (the stress mode) never frees a test's fixture.
  LispRef Keep(LispRef x) {
    keep_ = Cons(x, keep_);
    return x;
  }
  LispRef Sym(const char* name) { return Keep(InternAtom(name)); }
  LispRef Str(std::string_view text) { return Keep(MakeString(text)); }
  LispRef Fix(int32_t n) { return Keep(MakeFixnum(n)); }
  LispRef Flo(double d) { return Keep(MakeFlonum(d)); }
  // A list of kept objects, optionally with a dotted tail.
  LispRef List(std::initializer_list<LispRef> items, LispRef tail = kNil) {
    std::vector<LispRef> v(items);
    LispRef result = tail;
    Protect guard(result);
    for (auto it = v.rbegin(); it != v.rend(); ++it) result = Cons(*it, result);
    return Keep(result);
  }

  static int32_t Counted(LispRef x, PrintMode mode) {
    int32_t counter = -32767;
    PrintObject(nullptr, x, mode, kNil, &counter);
    return counter + 32767;
  }
  // Runs a builtin whose error is expected; returns what it printed.
  // The error path empties the root array; the fixture's guard is put back afterwards.
  template <typename Fn>
  static std::string ErrorOutput(Fn fn) {
    int saved = g_mark_count;
    testing::internal::CaptureStdout();
    EXPECT_THROW(fn(), TopLevelExit);
    g_mark_count = saved;
    return testing::internal::GetCapturedStdout();
  }

  // The interpreter comes up before the guard registers anything.
  bool initialized_ = (InitInterpreterForTests(), true);
  LispRef keep_ = kNil;
  Protect guard_{keep_};
};

TEST_F(PrinterTest, PrintAndPrincTextsAndTheirCountedLengths) {
  LispRef q = Sym("quote");
  LispRef a = Sym("a");
  LispRef hunk = Keep(MakeHunk(3));
  *HunkElement(hunk, 0) = a;
  *HunkElement(hunk, 1) = Sym("b");
  *HunkElement(hunk, 2) = List({Sym("c")});
  struct Case {
    LispRef object;
    const char* print;
    const char* princ;
  };
  const Case cases[] = {
      {kNil, "nil", "nil"},
      {Sym("abc"), "abc", "abc"},
      {Sym("a b"), "|a b|", "a b"},
      {Sym("123"), "|123|", "123"},
      {Sym(""), "||", ""},
      {Sym("a|b"), "|a\\|b|", "a|b"},
      {Sym("1+"), "1+", "1+"},
      {Str("ab"), "\"ab\"", "ab"},
      {Str("say \"hi\""), "\"say \\\"hi\\\"\"", "say \"hi\""},
      {Str("a\nb"), "\"a\\nb\"", "a\nb"},
      {Str("\x01"), "\"\\\x01\"", "\x01"},
      {Str("a\\b"), "\"a\\\\b\"", "a\\b"},
      {Sym("\xc3\xa9t\xc3\xa9"), "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {Fix(-42), "-42", "-42"},
      {Flo(3.0), "3.0", "3.0"},
      {Flo(2.5), "2.5", "2.5"},
      {Flo(0.1), "0.1", "0.1"},
      {Flo(1e20), "1e+20", "1e+20"},
      {Flo(2147483647.0), "2147483647.0", "2147483647.0"},
      {Flo(-2147483648.0), "-2.14748e+09", "-2.14748e+09"},
      {List({a, Sym("b")}, Sym("c")), "(a b . c)", "(a b . c)"},
      {List({q, Sym("x")}), "'x", "'x"},
      {List({q, Sym("x"), Sym("y")}), "'x", "'x"},
      {List({q}), "(quote)", "(quote)"},
      {List({q}, a), "(quote . a)", "(quote . a)"},
      {List({a, kNil}), "(a nil)", "(a nil)"},
      {List({List({a}), Str("s")}, Fix(1)), "((a) \"s\" . 1)", "((a) s . 1)"},
      {hunk, "{a b (c)}", "{a b (c)}"},
      {List({hunk}), "({a b (c)})", "({a b (c)})"},
      {g_stdout_port, "%stdout@01%", "%stdout@01%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.print);
    EXPECT_EQ(Printed(c.object, PrintMode::Print), c.print);
    EXPECT_EQ(Printed(c.object, PrintMode::Princ), c.princ);
    EXPECT_EQ(Counted(c.object, PrintMode::Print), static_cast<int32_t>(strlen(c.print)));
    EXPECT_EQ(Counted(c.object, PrintMode::Princ), static_cast<int32_t>(strlen(c.princ)));
  }
}

TEST_F(PrinterTest, SmartSlashOffWritesControlCharactersAfterABareBackslash) {
  SetOption(static_cast<int>(Option::SmartSlash), 0);
  EXPECT_EQ(Printed(Str("a\nb"), PrintMode::Print), "\"a\\\nb\"");
  EXPECT_EQ(Printed(Sym("x\ty"), PrintMode::Print), "|x\\\ty|");
}

TEST_F(PrinterTest, MarkerReplacesTheIdenticalSublistAtAnyDepth) {
  LispRef inner = List({Sym("car"), Fix(5)});
  LispRef equal_copy = List({Sym("car"), Fix(5)});
  LispRef outer = List({Sym("f"), List({Sym("g"), inner}), equal_copy});
  EXPECT_EQ(Printed(outer, PrintMode::Print, inner), "(f (g  <**>) (car 5))");
  // An atom marker is only compared with the whole object, never with list elements.
  LispRef atom = Sym("g");
  EXPECT_EQ(Printed(List({atom}), PrintMode::Print, atom), "(g)");
  EXPECT_EQ(Printed(atom, PrintMode::Print, atom), " <**>");
}

TEST_F(PrinterTest, CountingStopsAtTheLimitOnCircularStructures) {
  LispRef through_cdr = List({Sym("a")});
  SetCdr(through_cdr, through_cdr);
  LispRef through_car = List({kNil});
  SetCar(through_car, through_car);
  EXPECT_EQ(FlatSize(through_cdr, 10), 10);  // "(a a a a a"
  // Ten open parens; each level then closes its list on the way out.
  EXPECT_EQ(FlatSize(through_car, 10), 19);
  // The element that crosses the limit is counted whole, and the close paren after it.
  EXPECT_EQ(FlatSize(List({Sym("abcdef")}), 3), 8);  // "(abcdef)"
  EXPECT_EQ(FlatSize(List({Sym("abcdef")}), 0), 0);
}

void CountInterrupt(int) { InterruptCount = InterruptCount + 1; }

TEST_F(PrinterTest, AnInterruptArrivingMidwayStopsPrintingACircularList) {
  LispRef circle = List({Sym("a")});
  SetCdr(circle, circle);
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  struct sigaction action = {}, previous = {};
  action.sa_handler = CountInterrupt;
  sigaction(SIGALRM, &action, &previous);
  itimerval once = {{0, 0}, {0, 20000}};
  setitimer(ITIMER_REAL, &once, nullptr);
  EXPECT_EQ(ErrorOutput([&] { PrintObject(sink, circle, PrintMode::Print); }),
            "\n--- Interrupted ---\n");
  EXPECT_EQ(InterruptCount, 0);
  sigaction(SIGALRM, &previous, nullptr);
  std::fclose(sink);
}

TEST_F(PrinterTest, DeepNestingThroughCarsEndsInTheStackOverflowUnwind) {
  // Built without the stress mode's collection per allocation, which would make this
  // quadratic; the chain is protected all along.
  LispRef deep = kNil;
  Protect guard(deep);
  {
    StressMode off(false);
    for (int i = 0; i < 20000; ++i) deep = Cons(deep, kNil);
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  ASSERT_NE(sink, nullptr);
  // A guard a quarter megabyte below this frame stands for a nearly exhausted stack.
  char* saved_limit = g_stack_limit;
  SetStackBudget(256 * 1024);
  EXPECT_THROW(PrintObject(sink, deep, PrintMode::Print), StackOverflowExit);
  EXPECT_THROW(PrettyPrint(sink, deep), StackOverflowExit);
  g_stack_limit = saved_limit;
  std::fclose(sink);
}

TEST_F(PrinterTest, PrintNameOfAtomsOnly) {
  EXPECT_STREQ(PrintNameOf(kNil), "nil");
  EXPECT_STREQ(PrintNameOf(Sym("a b")), "a b");
  EXPECT_STREQ(PrintNameOf(Flo(3.0)), "3.0");
  EXPECT_STREQ(PrintNameOf(Flo(1e10)), "1e+10");
  EXPECT_EQ(PrintNameOf(List({Sym("a")})), nullptr);
  EXPECT_EQ(PrintNameOf(g_stdin_port), nullptr);
}

class PortTableTest : public PrinterTest {
 protected:
  void TearDown() override { CloseFileStreams([](int, int) {}); }
  LispRef Open(const char* name, const char* mode) {
    return Keep(CallBuiltin("fileopen", List({Str(name), Str(mode)})));
  }
  // Closes a port without allocating (the argument cell is reused).
  void Close(LispRef port) {
    SetCar(close_args_, port);
    CallBuiltin("close", close_args_);
  }
  LispRef close_args_ = List({kNil});
};

TEST_F(PortTableTest, AClosedHandleStaysDeadWhenItsSlotServesAnotherStream) {
  // Named for this process: other test runs may share the directory.
  std::string path = testing::TempDir() + "tarnwick_port_" + std::to_string(getpid()) + ".tmp";
  LispRef first = Open(path.c_str(), "w");
  ASSERT_TRUE(IsPort(first));
  CallBuiltin("close", List({first}));
  EXPECT_EQ(PortStream(first), nullptr);
  // Every slot freed from now on is reused by the next open; none revives the old port.
  LispRef reopen = List({Str(path), Str("r")});
  for (int i = 0; i < kPortTableSlots + 10; ++i) {
    LispRef next = CallBuiltin("fileopen", reopen);
    ASSERT_TRUE(IsPort(next));
    ASSERT_EQ(PortStream(first), nullptr);
    Close(next);
  }
  LispRef second = Open(path.c_str(), "r");
  EXPECT_NE(PortStream(second), nullptr);
  EXPECT_EQ(ErrorOutput([&] { CallBuiltin("close", List({first})); }), "--- I-O after close ---\n");
  EXPECT_EQ(ErrorOutput([&] { CallBuiltin("print", List({Sym("x"), first})); }), "--- I-O after close ---\n");
  EXPECT_EQ(Printed(first, PrintMode::Print), "%" + path + "@-1%");
  std::remove(path.c_str());
}

TEST_F(PortTableTest, OpeningWithoutClosingEndsInNilAndResetioFreesTheTable) {
  LispRef args = List({Str("/dev/null"), Str("r")});
  int opened = 0;
  LispRef last = kNil;
  for (int i = 0; i < 10000; ++i) {
    last = CallBuiltin("fileopen", args);
    if (last == kNil) break;
    ++opened;
  }
  EXPECT_EQ(last, kNil);
  EXPECT_LE(opened, kPortTableSlots);
  EXPECT_EQ(CallBuiltin("resetio", kNil), g_atoms.t);
  EXPECT_NE(PortStream(g_stdin_port), nullptr);
  EXPECT_NE(PortStream(g_stdout_port), nullptr);
  EXPECT_TRUE(IsPort(Open("/dev/null", "r")));
}

TEST_F(PortTableTest, AFailedFlushOnCloseKeepsThePortOpen) {
  LispRef full = Open("/dev/full", "w");
  ASSERT_TRUE(IsPort(full));
  LispRef args = List({Sym("data"), full});
  LispRef close_args = List({full});
  // Capturing flushes every stream, so it starts before the write.
  int saved = g_mark_count;
  testing::internal::CaptureStdout();
  CallBuiltin("princ", args);
  EXPECT_THROW(CallBuiltin("close", close_args), TopLevelExit);
  g_mark_count = saved;
  std::string message = testing::internal::GetCapturedStdout();
  ASSERT_NE(PortStream(full), nullptr);
  int descriptor = fileno(PortStream(full));
  EXPECT_EQ(message, "--- I-O error on [" + std::to_string(descriptor) +
                         "] No space left on device ---\n");
  // The failed flush dropped the buffered text, so the next close succeeds.
  EXPECT_EQ(CallBuiltin("close", close_args), g_atoms.t);
  EXPECT_EQ(PortStream(full), nullptr);
}

// A port whose cell cannot be made (the cons space is full and may not grow) must not keep
// the stream slot it was to have: the slot would be lost for good.
TEST_F(PortTableTest, APortThatCannotBeMadeClaimsNoSlot) {
  StressMode off(false);  // the free list must run dry at one exact allocation
  static char text[] = "";
  // Every slot but one is taken by a stream without a descriptor.
  LispRef spare = kNil, filler = kNil;
  Protect guard(spare, filler);
  while (PortTableHasRoom()) spare = MakeFilePort(fmemopen(text, 1, "r"), kNil);
  ClosePortStream(spare);
  ASSERT_TRUE(PortTableHasRoom());
  CollectGarbage();
  for (int32_t free_cells = FreeListLength(Space::Cons); free_cells > 0; --free_cells) {
    filler = Cons(kNil, filler);
  }
  // At its last block the space refuses to grow by itself; otherwise the next block is refused.
  if (g_spaces.last_cons_block < g_max_blocks - 1) RefuseNextBlock(Space::Cons);
  std::FILE* stream = fmemopen(text, 1, "r");
  int saved = g_mark_count;
  testing::internal::CaptureStdout();
  EXPECT_THROW(MakeFilePort(stream, kNil), TopLevelExit);
  testing::internal::GetCapturedStdout();
  g_mark_count = saved;
  filler = kNil;
  bool slot_left_free = PortTableHasRoom();
  if (slot_left_free) std::fclose(stream);  // otherwise the table closes it
  EXPECT_TRUE(slot_left_free);
}

TEST_F(PortTableTest, ClosingAStandardPortOnlyFlushesIt) {
  EXPECT_EQ(CallBuiltin("close", List({g_stdout_port})), g_atoms.t);
  EXPECT_EQ(PortStream(g_stdout_port), stdout);
  EXPECT_EQ(ClosePortStream(g_stdin_port), 0);
  EXPECT_EQ(PortStream(g_stdin_port), stdin);
}

}  // namespace
}  // namespace tarnwick
