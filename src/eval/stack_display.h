// The held frames (a snapshot of the innermost evaluation-stack forms, taken at errors
// that reach the top level, at stack overflow and by baktrace) and the trace depth.
#pragma once

#include <cstdint>

namespace tarnwick {

constexpr int kHeldFrameLimit = 20;

// Traced calls entered and not yet exited.
extern int16_t TraceDepth;

// What HoldStackOperation does with the held frames (the innermost forms of the
// evaluation stack, kept for showstack).
enum class HoldStackAction : int { Print = 0, Snapshot = 1, Mark = 2 };

// Snapshot the innermost forms of the evaluation stack, print the held frames on standard
// output, or mark them for the collector; any other code is a builtin-argument error.
void HoldStackOperation(HoldStackAction action);

}  // namespace tarnwick
