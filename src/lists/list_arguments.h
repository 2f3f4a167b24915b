// Argument-list helpers shared by the list, search and mapping builtins: exact counts and
// the checks that report the builtin's own name.
#pragma once

#include "store/objects.h"
#include "toplevel/errors.h"

namespace tarnwick {

// True when the argument list is exactly n cells ending in nil.
inline bool HasArgCount(LispRef args, int n) {
  for (; n > 0; --n) {
    if (!IsList(args)) return false;
    args = Cdr(args);
  }
  return args == kNil;
}

// Reports the builtin's argument error unless the argument list has exactly n cells.
inline void RequireArgCount(LispRef args, int n, const char* name) {
  if (!HasArgCount(args, n)) BuiltinArgError(name);
}

// The second and third arguments of a list already checked for its count.
inline LispRef SecondArg(LispRef args) { return Car(Cdr(args)); }
inline LispRef ThirdArg(LispRef args) { return Car(Cdr(Cdr(args))); }

// Reports the argument error unless x is nil or a cons.
inline void RequireListOrNil(LispRef x, const char* name) {
  if (x != kNil && !IsList(x)) BuiltinArgError(name);
}

// Reports the argument error unless x is a cons (nil is refused).
inline void RequireCons(LispRef x, const char* name) {
  if (!IsList(x)) BuiltinArgError(name);
}

}  // namespace tarnwick
