// The number conversions and the numeric comparison that every numeric builtin and many
// other builtins use to read their arguments.
#pragma once

#include <cstdint>

#include "store/objects.h"

namespace tarnwick {

// A fixnum's value, or a flonum truncated toward zero; false for nil and every non-number.
// A flonum outside [-2^31, 2^31) raises "floating point exception" instead. Allocates nothing.
bool NumToLong(LispRef x, int32_t& out);

// A fixnum's value (exact) or a flonum's value; false for nil and every non-number.
bool NumToDouble(LispRef x, double& out);

// The codes NumCompare answers.
constexpr int kNumNotComparable = 0;
constexpr int kNumGreater = 1;
constexpr int kNumLess = 2;
constexpr int kNumEqual = 3;

// NumCompare for every pair but two fixnums: by double value, or not comparable.
int NumCompareAsDoubles(LispRef a, LispRef b);

// How two objects compare as numbers: 0 when either is nil or not a number, 1 when a is
// greater, 2 when a is less, 3 when they are equal (a fixnum meets a flonum by value).
// Two fixnums, the common case, are compared in line.
inline int NumCompare(LispRef a, LispRef b) {
  if (IsFixnum(a) && IsFixnum(b)) {
    int32_t x = FixnumValue(a);
    int32_t y = FixnumValue(b);
    return x > y ? kNumGreater : x < y ? kNumLess : kNumEqual;
  }
  return NumCompareAsDoubles(a, b);
}

}  // namespace tarnwick
