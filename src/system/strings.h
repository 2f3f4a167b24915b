// The string builtins and the text-argument helper they share with the operating-system
// builtins.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// Room for any text an argument can carry (names and strings are at most 251 characters)
// plus its NUL.
constexpr int kTextBufferSize = 256;

// Copies the text of x (nil gives "nil", a symbol its print name, a string its
// characters) into buffer with its NUL and returns its length; any other object is the
// argument error of builtin_name. The copy stays valid across allocations.
int CopyTextArg(LispRef x, char (&buffer)[kTextBufferSize], const char* builtin_name);

}  // namespace tarnwick
