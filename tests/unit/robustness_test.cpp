// Robustness of the builtins that walk a list's spine: on a list circular through its
// cdrs each one keeps polling for Ctrl-C, so an interrupt ends the walk.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <csignal>
#include <string>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "test_support.h"

namespace tarnwick {
namespace {

void CountInterrupt(int) { InterruptCount = InterruptCount + 1; }

class CircularListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nil elements suit every case: assoc skips them, and nothing matches the item.
    circle_ = Cons(kNil, kNil);
    circle_ = Cons(kNil, circle_);
    SetCdr(Cdr(circle_), circle_);
    item_ = InternAtom("absent");
  }

  // Runs the builtin on the argument list with an interrupt arriving 20 ms later; returns
  // what the error path printed.
  std::string InterruptedOutput(BuiltinHandler handler, LispRef args) {
    arguments_ = args;
    struct sigaction action = {}, previous = {};
    action.sa_handler = CountInterrupt;
    sigaction(SIGALRM, &action, &previous);
    itimerval once = {{0, 0}, {0, 20000}};
    setitimer(ITIMER_REAL, &once, nullptr);
    int saved = g_mark_count;
    testing::internal::CaptureStdout();
    EXPECT_THROW(handler(arguments_), TopLevelExit);
    g_mark_count = saved;
    sigaction(SIGALRM, &previous, nullptr);
    return testing::internal::GetCapturedStdout();
  }

  LispRef List2(LispRef a, LispRef b) {
    Protect guard(a, b);
    LispRef tail = Cons(b, kNil);
    return Cons(a, tail);
  }

  bool initialized_ = (InitInterpreterForTests(), true);
  LispRef circle_ = kNil;
  LispRef item_ = kNil;
  LispRef arguments_ = kNil;
  Protect guard_{circle_, item_, arguments_};
};

TEST_F(CircularListTest, EverySpineWalkStopsAtAnInterrupt) {
  struct Case {
    const char* name;
    bool item_first;    // (name item list) rather than (name list)
    bool whole = false;  // the circle is the whole argument list: a form of nil clauses
  };
  const Case cases[] = {
      {"length", false},    {"last", false},
      {"memq", true},         {"member", true},
      {"assoc", true},       {"delq", true},
      {"delete", true},     {"set-create", false},
      {"sort", false},        {"mapc", true},
      {"cond", false, true},  {"or", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LispRef args = kNil;
    Protect guard(args);
    if (c.whole) {
      args = circle_;
    } else if (c.item_first) {
      // mapc takes a function first; atom answers without stopping the walk.
      LispRef first = std::string(c.name) == "mapc" ? InternAtom("atom") : item_;
      args = List2(first, circle_);
    } else if (std::string(c.name) == "sort") {
      args = List2(circle_, kNil);
    } else {
      args = Cons(circle_, kNil);
    }
    EXPECT_EQ(InterruptedOutput(BuiltinHandlerOf(LookupAtom(c.name, true)), args), "\n--- Interrupted ---\n");
    EXPECT_EQ(InterruptCount, 0);
  }
}

}  // namespace
}  // namespace tarnwick
