// The argument checks every builtin shares: how many arguments a list holds, and the element
// checks. Each reports a violation as the argument error of the builtin name it is given.
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "lists/numbers.h"
#include "store/objects.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

// Dotted argument lists. A call made by evaluation hands a builtin a proper list: argument
// forms are evaluated up to the first non-cons. apply and funcall hand over the list they are
// given, which may end in an atom, as in (apply 'car '((a) . x)). Most builtins refuse such a
// tail as an argument error. The number builtins and the type predicates (arithmetic, math,
// predicates) take the arguments they need from the front and never look at the tail, so
// (apply 'abs '(-2 . x)) is 2.0; programs may rely on either, so each keeps its own.
enum class DottedTail : uint8_t { Refused = 0, Ignored = 1 };

// True when args holds from min to max arguments, counted as the cons cells of its spine; a
// non-nil end fails unless the tail is ignored. Walks at most max + 1 cells, so a circular
// list given through apply ends the walk.
inline bool HasArgCount(LispRef args, int min, int max, DottedTail tail = DottedTail::Refused) {
  int count = 0;
  for (; IsList(args); args = Cdr(args)) {
    if (++count > max) return false;
  }
  return count >= min && (args == kNil || tail == DottedTail::Ignored);
}

// True when args holds exactly n arguments and ends in nil.
inline bool HasArgCount(LispRef args, int n) { return HasArgCount(args, n, n); }

// Reports the builtin's argument error unless args holds exactly n arguments.
inline void RequireArgCount(LispRef args, int n, const char* name,
                            DottedTail tail = DottedTail::Refused) {
  if (!HasArgCount(args, n, n, tail)) BuiltinArgError(name);
}

// Reports the builtin's argument error unless args holds from min to max arguments.
inline void RequireArgCountBetween(LispRef args, int min, int max, const char* name) {
  if (!HasArgCount(args, min, max)) BuiltinArgError(name);
}

// The second and third arguments of a list already checked for its count.
inline LispRef SecondArgOf(LispRef args) { return Car(Cdr(args)); }
inline LispRef ThirdArgOf(LispRef args) { return Car(Cdr(Cdr(args))); }

// The single argument of a one-argument builtin.
inline LispRef OnlyArg(LispRef args, const char* name, DottedTail tail = DottedTail::Refused) {
  RequireArgCount(args, 1, name, tail);
  return Car(args);
}

// The two arguments of a two-argument builtin.
inline void TwoArgs(LispRef args, const char* name, LispRef& first, LispRef& second,
                    DottedTail tail = DottedTail::Refused) {
  RequireArgCount(args, 2, name, tail);
  first = Car(args);
  second = SecondArgOf(args);
}

// The n arguments of a builtin that takes exactly n, copied to out in order.
inline void ExactArgs(LispRef args, int n, const char* name, LispRef* out) {
  RequireArgCount(args, n, name);
  for (int i = 0; i < n; ++i, args = Cdr(args)) out[i] = Car(args);
}

// The same checks for the arguments of a call held as a vector (core/builtin_table.h). They
// come from evaluation, so they form a proper list: a tail is never there to refuse.
inline bool HasArgCount(ArgVector args, int min, int max, DottedTail = DottedTail::Refused) {
  return args.count >= min && args.count <= max;
}
inline bool HasArgCount(ArgVector args, int n) { return args.count == n; }
inline void RequireArgCount(ArgVector args, int n, const char* name,
                            DottedTail = DottedTail::Refused) {
  if (args.count != n) BuiltinArgError(name);
}
inline void RequireArgCountBetween(ArgVector args, int min, int max, const char* name) {
  if (!HasArgCount(args, min, max)) BuiltinArgError(name);
}
inline LispRef SecondArgOf(ArgVector args) { return args.values[1]; }
inline LispRef ThirdArgOf(ArgVector args) { return args.values[2]; }
inline LispRef OnlyArg(ArgVector args, const char* name, DottedTail = DottedTail::Refused) {
  RequireArgCount(args, 1, name);
  return args.values[0];
}
inline void TwoArgs(ArgVector args, const char* name, LispRef& first, LispRef& second,
                    DottedTail = DottedTail::Refused) {
  RequireArgCount(args, 2, name);
  first = args.values[0];
  second = args.values[1];
}
inline void ExactArgs(ArgVector args, int n, const char* name, LispRef* out) {
  RequireArgCount(args, n, name);
  for (int i = 0; i < n; ++i) out[i] = args.values[i];
}

// A walk over the arguments that reads the same for a list and a vector, for the handlers
// written once for both: for (; HasMoreArgs(args); args = RestArgs(args)) ... FirstArg(args).
inline bool HasMoreArgs(LispRef args) { return IsList(args); }
inline LispRef FirstArg(LispRef args) { return Car(args); }
inline LispRef RestArgs(LispRef args) { return Cdr(args); }
inline bool HasMoreArgs(ArgVector args) { return args.count > 0; }
inline LispRef FirstArg(ArgVector args) { return args.values[0]; }
inline ArgVector RestArgs(ArgVector args) { return {args.count - 1, args.values + 1}; }

// Reports the argument error unless x is nil or a cons.
inline void RequireListArg(LispRef x, const char* name) {
  if (x != kNil && !IsList(x)) BuiltinArgError(name);
}

// Reports the argument error unless x is a cons (nil is refused).
inline void RequireConsArg(LispRef x, const char* name) {
  if (!IsList(x)) BuiltinArgError(name);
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
inline int32_t IntegerArg(LispRef x, const char* name) {
  int32_t value = 0;
  if (!NumToLong(x, value)) BuiltinArgError(name);
  return value;
}

}  // namespace tarnwick
