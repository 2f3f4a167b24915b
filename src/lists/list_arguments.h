// Argument-list helpers shared by the list, search and mapping builtins: exact counts and
// the checks that report the builtin's own name.
#pragma once

#include "lists/numbers.h"
#include "store/objects.h"
#include "toplevel/errors.h"

namespace tarnwick {

// True when the argument list is exactly n cells ending in nil.
inline bool HasExactArgCount(LispRef args, int n) {
  for (; n > 0; --n) {
    if (!IsList(args)) return false;
    args = Cdr(args);
  }
  return args == kNil;
}

// Reports the builtin's argument error unless the argument list has exactly n cells.
inline void RequireExactArgCount(LispRef args, int n, const char* name) {
  if (!HasExactArgCount(args, n)) BuiltinArgError(name);
}

// The second and third arguments of a list already checked for its count.
inline LispRef SecondArgOf(LispRef args) { return Car(Cdr(args)); }
inline LispRef ThirdArgOf(LispRef args) { return Car(Cdr(Cdr(args))); }

// Reports the argument error unless x is nil or a cons.
inline void RequireListArg(LispRef x, const char* name) {
  if (x != kNil && !IsList(x)) BuiltinArgError(name);
}

// Reports the argument error unless x is a cons (nil is refused).
inline void RequireConsArg(LispRef x, const char* name) {
  if (!IsList(x)) BuiltinArgError(name);
}

// A number argument read as a 32-bit integer; the argument error for anything else.
inline int32_t RequireIntegerArg(LispRef x, const char* name) {
  int32_t value = 0;
  if (!NumToLong(x, value)) BuiltinArgError(name);
  return value;
}

}  // namespace tarnwick
