// Eval and apply: how forms are evaluated and functions called.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// All may collect.
LispRef Eval(LispRef form);
LispRef Apply(LispRef fn, LispRef args);
// A fresh list of the values of the elements.
LispRef EvalArgs(LispRef list);
// Evaluates each element of a non-empty list in order; the value of the last.
LispRef EvalBody(LispRef body);

}  // namespace tarnwick
