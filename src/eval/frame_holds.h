// The objects an evaluation-stack frame holds besides its form: the function position
// while a call's arguments are evaluated, and the parts of its own form that a special
// form has yet to run. They are collector roots while their frame is on the stack.
//
// Why they need a root: forms are data, and the code a form runs can cut that very form
// (rplacd on the calling form, rplaca on a clause), which frees the tail a special form
// reads next. Why not a mark-stack guard: cond, and, or and setq sit in nearly every
// recursive function, and a guard there would spend a root slot per level of recursion
// and so change the depth at which a recursion overflows. The holds lie beside the root
// array instead, two per evaluation-stack slot, and cost no slot. One more pair serves a
// special form run while the evaluation stack is empty.
//
// Who writes them: CallFrame, when it pushes a frame, so a live frame never shows what an
// earlier frame in the same slot held (a frame pushed any other way would show it to the
// collector, so the evaluator pushes every frame through CallFrame); and FormHold, which
// a special form uses for the innermost frame (its own when a form called it, the
// caller's when Apply did) and which puts back what it found. No two special forms share
// a frame while both run: each one evaluates only through Eval, which pushes a frame for
// every call. A throw's jump to a catch skips FormHold's restoring; what it leaves lies
// in slots the catch's landing has taken off the stack, which no one reads before a new
// frame there writes them.
#pragma once

#include "store/objects.h"
#include "store/roots.h"

namespace tarnwick {

struct ArgFrame;

// The two objects, and the argument frame of the frame's call when it has one
// (eval/arg_frames.h).
struct FrameHold {
  LispRef first;
  LispRef second;
  ArgFrame* args;
};

// Indexed by evaluation-stack slot; slot kRootSlots belongs to no frame.
extern FrameHold g_frame_holds[kRootSlots + 1];

// An evaluation-stack frame for a form, holding `head` until its scope ends.
class CallFrame {
 public:
  CallFrame(LispRef* form, LispRef head) : frame_(form) {
    g_frame_holds[g_eval_top + 1] = {head, kNil, nullptr};
  }
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

 private:
  EvalFrame frame_;
};

// A special form's hold on the parts of its form still to run, kept in the innermost
// frame and given back when the special form returns or is left by an error. The frame's
// argument frame is not its to touch.
class FormHold {
 public:
  FormHold() : slot_(g_eval_top + 1), saved_(g_frame_holds[slot_]) {}
  ~FormHold() {
    g_frame_holds[slot_].first = saved_.first;
    g_frame_holds[slot_].second = saved_.second;
  }
  FormHold(const FormHold&) = delete;
  FormHold& operator=(const FormHold&) = delete;

  void Hold(LispRef first, LispRef second = kNil) {
    g_frame_holds[slot_].first = first;
    g_frame_holds[slot_].second = second;
  }

 private:
  int slot_;
  FrameHold saved_;
};

}  // namespace tarnwick
