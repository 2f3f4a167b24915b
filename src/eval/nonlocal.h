// Non-local exits: catch and throw, errset and err. Each active catch or errset has a
// frame on the value chain of $[|catchstack|]$ or $[|errsetstack|]$, newest first:
//     catch frame   (P I . tags)    errset frame   (P I . flag)
// P is the fixnum id of the frame's RecoveryPoint and I the evaluation-stack index when it
// began. A transfer is a NonLocalExit carrying P; only the catch or errset whose point has
// that id lands it, restoring its counts, bindings and both frame stacks.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// The innermost frame of a frame stack (catchstack or errsetstack atom) taken off its
// chain, or nil when the stack is empty.
LispRef PopFrame(LispRef stack_atom);

}  // namespace tarnwick
