// Tracing of function calls: the entry and exit lines printed around a traced call, and
// the trace and untrace special forms.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// Prints TraceDepth blanks, "<enter> ", the function's name, a blank and the argument
// list in print form, then a newline; one level deeper afterwards.
void TraceEnter(LispRef fn, LispRef args);
// One level shallower, then prints that many blanks, "<EXIT>  ", the function's name, a
// blank and the value in print form, then a newline.
void TraceExit(LispRef fn, LispRef value);

}  // namespace tarnwick
