// The held frames (a snapshot of the innermost evaluation-stack forms, taken at errors
// that reach the top level, at stack overflow and by baktrace) and the trace depth.
#pragma once

#include <cstdint>

namespace tarnwick {

constexpr int kHeldFrameLimit = 20;

// Traced calls entered and not yet exited.
extern int16_t TraceDepth;

// 1 snapshot the innermost forms of the evaluation stack, 0 print the held frames on
// standard output, 2 mark them for the collector; any other code is a builtin-argument
// error.
void HoldStackOperation(int operation);

}  // namespace tarnwick
