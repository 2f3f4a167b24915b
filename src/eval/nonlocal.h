// Non-local exits: catch and throw, errset and err. Each active catch or errset has a
// frame on the value chain of $[|catchstack|]$ or $[|errsetstack|]$, newest first:
//     catch frame   (P I . tags)    errset frame   (P I . flag)
// P is the fixnum id of the frame's RecoveryPoint and I the evaluation-stack index when it
// began. A throw jumps to the catch whose point has id P; an err or an error is a
// NonLocalExit carrying P, which only the errset whose point has that id lands.
//
// The two atoms can be reached by name (implode), so their chains and frames may hold
// anything: every frame is checked when it is read, and an entry that is not a frame of a
// recovery point still in force ends its stack.
#pragma once

#include <cstdint>

#include "store/objects.h"

namespace tarnwick {

// A frame taken off a frame stack: the index of its live recovery point (-1 for none), that
// point's id, and what follows the frame's two numbers (a catch's tags, an errset's flag).
struct FrameRead {
  int point = -1;
  uint32_t target = 0;
  LispRef rest = kNil;
  bool found() const { return point >= 0; }
};

// Takes the innermost frame of a frame stack (the catchstack or errsetstack atom) off its
// chain. When the stack is empty, or its innermost entry is not a frame (P I . rest) whose
// P names a live recovery point of that stack's kind, nothing is found and the stack is
// left empty.
FrameRead PopFrame(LispRef stack_atom);

}  // namespace tarnwick
