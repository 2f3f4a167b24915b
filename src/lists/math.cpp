// The transcendental builtins: thin bridges from Lisp numbers to the math library, with
// its errors raised under their class messages. Every result is a new flonum.
#include <cmath>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "lists/float_checks.h"
#include "store/spaces.h"

namespace tarnwick {


namespace {

// The one-argument builtins: check the argument, call the routine, box its result.
LispRef ApplyMath(LispRef args, const char* name, MathRoutine routine) {
  LispRef x = OnlyArg(args, name, DottedTail::Ignored);
  return MakeFlonum(CheckedMathCall(routine, DoubleArg(x, name)));
}

}  // namespace

// (sin radians)
static LispRef BiSin(LispRef args) {
  return ApplyMath(args, "sin", [](double v) { return std::sin(v); });
}

// (cos radians)
static LispRef BiCos(LispRef args) {
  return ApplyMath(args, "cos", [](double v) { return std::cos(v); });
}

// (asin number)
static LispRef BiAsin(LispRef args) {
  return ApplyMath(args, "asin", [](double v) { return std::asin(v); });
}

// (acos number)
static LispRef BiAcos(LispRef args) {
  return ApplyMath(args, "acos", [](double v) { return std::acos(v); });
}

// (exp number)
static LispRef BiExp(LispRef args) {
  return ApplyMath(args, "exp", [](double v) { return std::exp(v); });
}

// (log number)
static LispRef BiLog(LispRef args) {
  return ApplyMath(args, "log", [](double v) { return std::log(v); });
}

// (log10 number)
static LispRef BiLog10(LispRef args) {
  return ApplyMath(args, "log10", [](double v) { return std::log10(v); });
}

// (sqrt number)
static LispRef BiSqrt(LispRef args) {
  return ApplyMath(args, "sqrt", [](double v) { return std::sqrt(v); });
}

// (atan y x)
static LispRef BiAtan(LispRef args) {
  LispRef y_arg;
  LispRef x_arg;
  TwoArgs(args, "atan", y_arg, x_arg, DottedTail::Ignored);
  double y = DoubleArg(y_arg, "atan");
  double x = DoubleArg(x_arg, "atan");
  // The quotient is taken first, by the arithmetic unit: a zero x is a floating-point
  // exception, not a math-library error.
  ClearFloatFlags();
  double quotient = Settled(y / x);
  CheckFloatFlags();
  return MakeFlonum(CheckedMathCall([](double v) { return std::atan(v); }, quotient));
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"sin", BuiltinKind::Evaluated, BiSin},
    {"cos", BuiltinKind::Evaluated, BiCos},
    {"asin", BuiltinKind::Evaluated, BiAsin},
    {"acos", BuiltinKind::Evaluated, BiAcos},
    {"exp", BuiltinKind::Evaluated, BiExp},
    {"log", BuiltinKind::Evaluated, BiLog},
    {"log10", BuiltinKind::Evaluated, BiLog10},
    {"sqrt", BuiltinKind::Evaluated, BiSqrt},
    {"atan", BuiltinKind::Evaluated, BiAtan},
};

}  // namespace

const BuiltinRows kMathBuiltins = kRows;

}  // namespace tarnwick
