// The pretty printer, which lays a list out over lines of 75 columns, and FlatSize, the
// length of an object's print form measured by the printer's counting mode.
#pragma once

#include <cstdint>
#include <cstdio>

#include "store/objects.h"

namespace tarnwick {

// Width of the line the pretty printer fills.
constexpr int kPrettyLineWidth = 75;

// Characters of x's print form, counted until the limit is reached at a checkpoint (so
// the result may pass the limit by the length of the piece that crossed it).
int32_t FlatSize(LispRef x, int32_t limit);
// Pretty-prints x so that its first character lands at column, the output being at
// column current; no newline is written after it.
void PrettyPrint(std::FILE* out, LispRef x, int column, int current);
// Pretty-prints x at the left margin (the reader's close S-expression display).
void PrettyPrint(std::FILE* out, LispRef x);

}  // namespace tarnwick
