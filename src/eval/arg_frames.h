// Argument frames: the evaluated arguments of a call held in a vector instead of the fresh
// list EvalArgs builds, for the calls whose list no Lisp code can ever see (a builtin with a
// vector handler, a lambda definition called from a form, not traced).
//
// The list's cells are still taken. The free-cell count decides when collections run and
// what they report, so a frame takes one cell from the allocator for each argument exactly
// where EvalArgs takes it (before the argument is evaluated), records its index and leaves
// it unwritten. While the list would be live, the collector sets those cells' mark bits
// without scanning them (their contents are stale, and nothing refers to them: they were
// free when taken), and marks the values as roots. So every collection frees and counts the
// same cells as it would with the list. Where Lisp must see the list after all (a trace
// line, a definition that is not a plain lambda, more arguments than a frame holds), the
// frame becomes that very list: its cells are written with the values and linked.
//
// Roots. A frame belongs to the evaluation-stack slot of its call, FrameHold::args
// (eval/frame_holds.h): CallFrame clears it when it pushes a frame, the call's owner sets it,
// and the collector marks the frames of the slots on the stack. A frame left by a throw's
// jump lies in a slot the landing has taken off the stack, which no one reads before a new
// frame there clears it. The frame itself lives in its owner's C++ frame.
//
// Root slots. A deep recursion overflows the root array at a depth programs can see, which
// depends on the slots each level spends. The frame's owners spend the slots the list's
// owners spend: two while the arguments are evaluated (EvalArgs's guard), two while a
// builtin or a lambda's body runs (the guards of CallBuiltin and CallLambdaExpression). One
// guard of two serves both phases: its bound test is made once, before the arguments, where
// the list's owners make the same test (for no arguments, the next one), and between the
// two tests nothing is evaluated or allocated.
#pragma once

#include "eval/eval.h"
#include "eval/frame_holds.h"
#include "store/roots.h"
#include "store/spaces.h"

namespace tarnwick {

// A call with more arguments than this gets its list after all (ContinueArgList).
constexpr int kArgFrameCapacity = 8;

struct ArgFrame {
  int cells;   // cells taken, one per argument reached
  int values;  // arguments evaluated: cells, or one fewer while the last one is evaluated
  LispRef value[kArgFrameCapacity];
  LispRef cell[kArgFrameCapacity];

  ArgVector Vector() const { return {values, value}; }
};

// For the collector, through the frame holds: the values as roots, the cells marked only.
void MarkArgFrame(const ArgFrame& frame);

// Writes the frame's cells as the list EvalArgs would have built at this point (the cell
// being evaluated has car nil) and answers its head; nil for no cell. Allocates nothing.
LispRef MaterializeArgList(const ArgFrame& frame);

// The arguments a frame holds more than kArgFrameCapacity of: the frame, now full, becomes
// the list, held from then on by `head`, and the remaining forms are evaluated onto it as
// EvalArgs does. `forms` and `head` are the caller's guarded variables. Answers the list.
LispRef ContinueArgList(const ArgFrame& frame, LispRef& forms, LispRef& head);

// The frame of the innermost evaluation-stack slot (the caller's own call) becomes `frame`,
// or none.
inline void AttachArgFrame(ArgFrame* frame) { g_frame_holds[g_eval_top + 1].args = frame; }

// Takes the cell EvalArgs would take for the next argument, as NewCell takes it.
[[gnu::always_inline]] inline void ReserveArgCell(ArgFrame& frame) {
  LispRef c = FrameCellFastAvailable() ? TakeFrameCellFast() : TakeFrameCellSlow();
  frame.cell[frame.cells++] = c;
}

// Evaluates the argument forms into the frame, which the caller's call owns from here on
// (AttachArgFrame). Answers nil when the frame holds them all; otherwise the frame has
// become their list (detached), which is answered. `forms` and `held` are the caller's, and
// guarded by it with the two slots of EvalArgs's guard: forms is read before each one is
// evaluated, as EvalArgs reads it, and held receives the list if there is one. May collect.
[[gnu::always_inline]] inline LispRef EvalArgsIntoFrame(LispRef& forms, LispRef& held,
                                                        ArgFrame& frame) {
  frame.cells = 0;
  frame.values = 0;
  AttachArgFrame(&frame);
  if (!IsList(forms)) return kNil;
  ReserveArgCell(frame);
  for (;;) {
    LispRef form = Car(forms);
    forms = Cdr(forms);
    LispRef value = EvalInLine(form);
    frame.value[frame.values++] = value;
    if (!IsList(forms)) return kNil;
    if (frame.cells == kArgFrameCapacity) [[unlikely]] return ContinueArgList(frame, forms, held);
    ReserveArgCell(frame);
  }
}

}  // namespace tarnwick
