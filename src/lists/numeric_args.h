// Argument checks shared by the number, math and predicate builtins: each one reports a
// violation as the builtin-argument error of the name it is given.
#pragma once

#include <cstdint>

#include "lists/numbers.h"
#include "store/objects.h"
#include "toplevel/errors.h"

namespace tarnwick::numeric_args {

// True when the argument list has exactly n cells.
inline bool HasArgCount(LispRef args, int n) {
  for (; IsList(args); args = Cdr(args)) {
    if (--n < 0) return false;
  }
  return n == 0;
}

// The single argument of a one-argument builtin.
inline LispRef OnlyArg(LispRef args, const char* name) {
  if (!HasArgCount(args, 1)) BuiltinArgError(name);
  return Car(args);
}

// The two arguments of a two-argument builtin.
inline void TwoArgs(LispRef args, const char* name, LispRef& first, LispRef& second) {
  if (!HasArgCount(args, 2)) BuiltinArgError(name);
  first = Car(args);
  second = Car(Cdr(args));
}

// A fixnum argument's value.
inline int32_t FixnumArg(LispRef x, const char* name) {
  if (!IsFixnum(x)) BuiltinArgError(name);
  return FixnumValue(x);
}

// A fixnum or flonum argument as a double.
inline double DoubleArg(LispRef x, const char* name) {
  double value;
  if (!NumToDouble(x, value)) BuiltinArgError(name);
  return value;
}

// A fixnum or flonum argument as a 32-bit integer (flonums truncated toward zero).
inline int32_t LongArg(LispRef x, const char* name) {
  int32_t value;
  if (!NumToLong(x, value)) BuiltinArgError(name);
  return value;
}

}  // namespace tarnwick::numeric_args
