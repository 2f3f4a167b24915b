// The root array: the mark stack (locals protected by interpreter functions, from the
// bottom) and the evaluation stack (forms being evaluated, from the top).
//
// Protocol. A function that holds a Lisp object in a local across anything that may
// allocate registers the local's address with one guard line at its top:
//     Protect guard(list, tail, value);
// The collector marks whatever each registered variable holds at the moment it runs. The
// guard's destructor cuts the mark stack back to the count it found, so the count is right
// whether the guard is left normally or by a non-local exit. Eval's frame uses EvalFrame the
// same way. When the two ends meet, the stack-overflow recovery runs (an orderly error).
#pragma once

#include <cstddef>

#include "store/objects.h"

namespace tarnwick {

// Sized so that 10,000 levels of ordinary recursion fit, while unbounded recursion of a
// one-argument function trips well before the 75-block cons space fills (about 30,000
// levels of (defun f (n) (f n)), which keeps two cells live per level).
constexpr int kRootSlots = 1 << 17;

extern LispRef* g_root_array[kRootSlots];
extern int g_mark_count;  // mark stack: slots 0..count-1
extern int g_eval_top;    // evaluation stack: slots top+1..kRootSlots-1; top is the next free

constexpr int kEvalStackEmpty = kRootSlots - 1;

// Raised when the two ends meet; runs the stack-overflow recovery. Never returns.
[[noreturn]] void RootArrayOverflow();

inline void PushRoot(LispRef* variable) {
  if (g_mark_count > g_eval_top) RootArrayOverflow();
  g_root_array[g_mark_count++] = variable;
}

// The bound test of a guard of n variables without taking its slots: for a routine that
// needs no guard (its objects are reachable from elsewhere) but must overflow the root
// array at the same point as its guarded counterpart.
inline void RequireRootRoom(int n) {
  if (g_mark_count + n - 1 > g_eval_top) RootArrayOverflow();
}

class Protect {
 public:
  // One bound test for the whole guard: the slots it takes are count..count+n-1, and the
  // first free evaluation-stack slot is top, so they fit when count+n-1 <= top.
  template <typename... Refs>
  explicit Protect(Refs&... refs) : saved_count_(g_mark_count) {
    constexpr int n = static_cast<int>(sizeof...(Refs));
    if (saved_count_ + n - 1 > g_eval_top) RootArrayOverflow();
    LispRef** slot = &g_root_array[saved_count_];
    ((*slot++ = &refs), ...);
    g_mark_count = saved_count_ + n;
  }
  ~Protect() { g_mark_count = saved_count_; }
  Protect(const Protect&) = delete;
  Protect& operator=(const Protect&) = delete;

 private:
  int saved_count_;
};

// One evaluation-stack slot for the duration of a scope: the form being evaluated.
class EvalFrame {
 public:
  explicit EvalFrame(LispRef* form) : saved_top_(g_eval_top) {
    if (g_eval_top < g_mark_count) RootArrayOverflow();
    g_root_array[g_eval_top--] = form;
  }
  ~EvalFrame() { g_eval_top = saved_top_; }
  EvalFrame(const EvalFrame&) = delete;
  EvalFrame& operator=(const EvalFrame&) = delete;

 private:
  int saved_top_;
};

// The form held in evaluation-stack slot i (top+1 is the innermost).
inline LispRef EvalStackForm(int slot) { return *g_root_array[slot]; }

// Prepares the empty root array at start-up; false when there is no memory for it.
bool InitRootArray();

// Empties both stacks (the top level and the stack-overflow recovery do this).
inline void ResetRootArray() {
  g_mark_count = 0;
  g_eval_top = kEvalStackEmpty;
}

}  // namespace tarnwick
