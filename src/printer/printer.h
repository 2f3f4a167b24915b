// Printing objects in princ form (plain) and print form (readable, with escapes), and the
// counting mode that measures a printed form without writing it.
//
// Printing never allocates Lisp storage: atoms are formatted into fixed buffers. It polls
// the keyboard interrupt before every object and list element, and checks the machine
// stack on entry to every recursive routine.
#pragma once

#include <cstdint>
#include <cstdio>

#include "store/objects.h"

namespace tarnwick {

enum class PrintMode : int { Princ = 0, Print = 1 };

// Prints any object. A non-nil marker is written as " <**>" wherever it occurs as a list
// element at any depth. With a counter, nothing is written: the characters are counted
// into *counter and printing stops once the counter reaches 0 from below (counting mode).
void PrintObject(std::FILE* stream, LispRef x, PrintMode mode, LispRef marker = kNil,
                 int32_t* counter = nullptr);
// Prints one non-list object (nil prints nothing); a list is an internal error.
void PrintAtom(std::FILE* stream, LispRef x, PrintMode mode, int32_t* counter = nullptr);
// Prints a hunk as {e0 e1 ...}.
void PrintHunk(std::FILE* stream, LispRef hunk, PrintMode mode, int32_t* counter = nullptr);
// The princ text of nil, a symbol, a string or a number; nullptr for lists, ports, hunks
// and arrays. Valid until the next allocation or the next call.
const char* PrintNameOf(LispRef x);

}  // namespace tarnwick
