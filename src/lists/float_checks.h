// Floating-point condition checks and math-library error classes: the conditions that a
// trapping coprocessor would signal are read from the status flags after the fact.
#pragma once

namespace tarnwick {

// Forgets any invalid-operation, division-by-zero or overflow condition left pending.
void ClearFloatFlags();

// Raises "floating point exception" when an invalid-operation, division-by-zero or
// overflow condition is pending (clearing it first); otherwise does nothing.
void CheckFloatFlags();

// Returns v after forcing it to be computed, so that a flag check placed after this call
// really follows the arithmetic that produced v.
inline double Settled(double v) {
  volatile double held = v;
  return held;
}

// The error classes a math-library routine reports.
enum class MathErrorClass : int {
  Domain = 1,
  Singularity = 2,
  Overflow = 3,
  Underflow = 4,
  TotalLoss = 5,
  PartialLoss = 6,
};

// Raises the message of a math error class ("argument domain", "overflow range", ...;
// "unknown math exception occured" for a class outside 1..6). Never returns.
[[noreturn]] void MathErrorHook(int error_class);

// A math-library routine of one double.
using MathRoutine = double (*)(double);

// Calls routine(x) and raises the class of any error it reports: an invalid operation or
// a not-a-number result is a domain error, a division by zero a singularity, an overflow
// an overflow; an underflow is silently accepted. The system error number is left as it
// was before the call.
double CheckedMathCall(MathRoutine routine, double x);

}  // namespace tarnwick
