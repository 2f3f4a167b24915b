// The arithmetic builtins: the fixnum family (32-bit wrapping integers), the generic
// family (doubles, boxed by the 16-bit window rule) and the other number builtins.
#include <cmath>
#include <cstdint>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "lists/float_checks.h"
#include "lists/numbers.h"
#include "store/spaces.h"

namespace tarnwick {


namespace {

// Every loop over an argument list polls the interrupt count: apply may hand a builtin a
// circular list, and Ctrl-C must be able to stop the walk.

// Combined error names of the builtins registered under several names.
constexpr const char* kSumName = "sum|plus|add";
constexpr const char* kDiffName = "diff|difference";
constexpr const char* kTimesName = "times|product";

// The window of whole generic results that are boxed as fixnums.
constexpr double kSmallLowest = -32768.0;
constexpr double kSmallHighest = 32767.0;

// The pseudo-random generator: a 32-bit linear congruential state, 1 at start-up.
constexpr uint32_t kRandomMultiplier = 214013u;
constexpr uint32_t kRandomIncrement = 2531011u;
constexpr double kRandomTop = 32767.0;
constexpr double kLongHighest = 2147483647.0;
uint32_t g_random_state = 1;

int32_t NextRandom() {
  g_random_state = g_random_state * kRandomMultiplier + kRandomIncrement;
  return static_cast<int32_t>((g_random_state >> 16) & 0x7FFFu);
}

[[noreturn]] void DivideByZero() { LispError(kDivideByZero); }

// Wrapping 32-bit operations: the arithmetic is done on unsigned values, whose overflow is
// defined, and converted back modulo 2^32.
inline int32_t Wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t WrapAdd(int32_t a, int32_t b) { return Wrap(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return Wrap(uint32_t(a) - uint32_t(b)); }
inline int32_t WrapMul(int32_t a, int32_t b) { return Wrap(uint32_t(a) * uint32_t(b)); }

// Truncating division; the one quotient that does not fit, -2^31 / -1, wraps to -2^31
// instead of trapping.
inline int32_t WrapDiv(int32_t a, int32_t b) { return b == -1 ? WrapSub(0, a) : a / b; }
inline int32_t WrapRem(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

LispRef GenericResult(double s) {
  if (s == std::trunc(s) && s >= kSmallLowest && s <= kSmallHighest) {
    return MakeFixnum(static_cast<int32_t>(s));
  }
  return MakeFlonum(s);
}

// True when every element of the argument list is a fixnum. The generic sum, difference
// and quotient of fixnums alone raise none of the floating-point conditions the generic
// loops test for (sums of 32-bit integers are exact in a double, and a quotient never
// grows), so such a list is done without clearing and testing the flags. Of those walks
// only this one polls: the three below run on lists it has seen end.
bool AllFixnums(LispRef args) {
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    if (!IsFixnum(Car(args))) return false;
  }
  return true;
}

// The generic sum of a list of fixnums: in 64 bits, which holds every partial sum exactly,
// as the double of the generic loop does.
LispRef SumOfFixnums(LispRef args) {
  int64_t s = 0;
  for (; IsList(args); args = Cdr(args)) s += FixnumValue(Car(args));
  return GenericResult(static_cast<double>(s));
}

// The generic difference of a non-empty list of fixnums, exact as in SumOfFixnums.
LispRef DifferenceOfFixnums(LispRef args) {
  int64_t s = FixnumValue(Car(args));
  for (args = Cdr(args); IsList(args); args = Cdr(args)) s -= FixnumValue(Car(args));
  return GenericResult(static_cast<double>(s));
}

// The generic quotient of a non-empty list of fixnums: the same divisions in the same
// order as the generic loop.
LispRef QuotientOfFixnums(LispRef args) {
  double s = FixnumValue(Car(args));
  for (args = Cdr(args); IsList(args); args = Cdr(args)) {
    double x = FixnumValue(Car(args));
    if (x == 0.0) DivideByZero();
    s = s / x;
  }
  return GenericResult(s);
}

// Shared body of the fixnum family's - and /: the first argument combined with each
// following one; `empty` is the result of no arguments.
template <typename Step>
LispRef FixnumFold(LispRef args, const char* name, int32_t empty, Step step) {
  if (!IsList(args)) return MakeFixnum(empty);
  int32_t acc = FixnumArg(Car(args), name);
  for (args = Cdr(args); IsList(args); args = Cdr(args)) {
    PollInterrupt();
    acc = step(acc, FixnumArg(Car(args), name));
  }
  return MakeFixnum(acc);
}

// Shared body of max and min: the argument that wins every comparison with `wanted`.
LispRef Extreme(LispRef args, const char* name, int wanted) {
  if (!IsList(args)) return MakeFixnum(0);
  LispRef best = Car(args);
  if (!IsNumber(best)) BuiltinArgError(name);
  for (args = Cdr(args); IsList(args); args = Cdr(args)) {
    PollInterrupt();
    int order = NumCompare(Car(args), best);
    if (order == kNumNotComparable) BuiltinArgError(name);
    if (order == wanted) best = Car(args);
  }
  return best;
}

}  // namespace

// (+ fixnum...)
static LispRef BiPlus(LispRef args) {
  int32_t sum = 0;
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    sum = WrapAdd(sum, FixnumArg(Car(args), "+"));
  }
  return MakeFixnum(sum);
}

// (* fixnum...)
static LispRef BiTimes(LispRef args) {
  int32_t product = 1;
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    product = WrapMul(product, FixnumArg(Car(args), "*"));
  }
  return MakeFixnum(product);
}

// (- fixnum...)
static LispRef BiMinus(LispRef args) { return FixnumFold(args, "-", 0, WrapSub); }

// (/ fixnum...)
static LispRef BiSlash(LispRef args) {
  return FixnumFold(args, "/", 1, [](int32_t a, int32_t b) {
    if (b == 0) DivideByZero();
    return WrapDiv(a, b);
  });
}

// (mod dividend divisor)
static LispRef BiMod(LispRef args) {
  LispRef a;
  LispRef b;
  TwoArgs(args, "mod", a, b, DottedTail::Ignored);
  int32_t dividend = FixnumArg(a, "mod");
  int32_t divisor = FixnumArg(b, "mod");
  if (divisor == 0) DivideByZero();
  return MakeFixnum(WrapRem(dividend, divisor));
}

// (1+ fixnum)
static LispRef BiOnePlus(LispRef args) {
  return MakeFixnum(WrapAdd(FixnumArg(OnlyArg(args, "1+", DottedTail::Ignored), "1+"), 1));
}

// (1- fixnum)
static LispRef BiOneMinus(LispRef args) {
  return MakeFixnum(WrapSub(FixnumArg(OnlyArg(args, "1-", DottedTail::Ignored), "1-"), 1));
}

// (add number...), (plus number...), (sum number...)
static LispRef BiAdd(LispRef args) {
  if (AllFixnums(args)) return SumOfFixnums(args);
  ClearFloatFlags();
  double s = 0.0;
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    s = Settled(DoubleArg(Car(args), kSumName) + s);
    CheckFloatFlags();
  }
  return GenericResult(s);
}

// (diff number...), (difference number...)
static LispRef BiDiff(LispRef args) {
  if (!IsList(args)) return MakeFixnum(0);
  if (AllFixnums(args)) return DifferenceOfFixnums(args);
  ClearFloatFlags();
  double s = DoubleArg(Car(args), kDiffName);
  for (args = Cdr(args); IsList(args); args = Cdr(args)) {
    PollInterrupt();
    s = Settled(s - DoubleArg(Car(args), kDiffName));
    CheckFloatFlags();
  }
  return GenericResult(s);
}

// (times number...), (product number...)
static LispRef BiProduct(LispRef args) {
  ClearFloatFlags();
  double s = 1.0;
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    s = Settled(DoubleArg(Car(args), kTimesName) * s);
    CheckFloatFlags();
  }
  return GenericResult(s);
}

// (quotient number...)
static LispRef BiQuotient(LispRef args) {
  if (!IsList(args)) return MakeFixnum(1);
  if (AllFixnums(args)) return QuotientOfFixnums(args);
  ClearFloatFlags();
  double s = DoubleArg(Car(args), "quotient");
  for (args = Cdr(args); IsList(args); args = Cdr(args)) {
    PollInterrupt();
    double x = DoubleArg(Car(args), "quotient");
    if (x == 0.0) DivideByZero();
    s = Settled(s / x);
    CheckFloatFlags();
  }
  return GenericResult(s);
}

// (add1 number)
static LispRef BiAdd1(LispRef args) {
  LispRef x = OnlyArg(args, "add1", DottedTail::Ignored);
  if (IsFixnum(x)) return MakeFixnum(WrapAdd(FixnumValue(x), 1));
  if (IsFlonum(x)) return MakeFlonum(FlonumValue(x) + 1.0);
  BuiltinArgError("add1");
}

// (sub1 number)
static LispRef BiSub1(LispRef args) {
  LispRef x = OnlyArg(args, "sub1", DottedTail::Ignored);
  if (IsFixnum(x)) return MakeFixnum(WrapSub(FixnumValue(x), 1));
  if (IsFlonum(x)) return MakeFlonum(FlonumValue(x) - 1.0);
  BuiltinArgError("sub1");
}

// (abs number)
static LispRef BiAbs(LispRef args) {
  LispRef x = OnlyArg(args, "abs", DottedTail::Ignored);
  return MakeFlonum(std::fabs(DoubleArg(x, "abs")));
}

// (max number...)
static LispRef BiMax(LispRef args) { return Extreme(args, "max", kNumGreater); }

// (min number...)
static LispRef BiMin(LispRef args) { return Extreme(args, "min", kNumLess); }

// (expt base power)
static LispRef BiExpt(LispRef args) {
  LispRef base_arg;
  LispRef power_arg;
  TwoArgs(args, "expt", base_arg, power_arg, DottedTail::Ignored);
  if (IsFixnum(base_arg) && IsFixnum(power_arg)) {
    int32_t base = FixnumValue(base_arg);
    int32_t e = FixnumValue(power_arg);
    if (e < 0) return MakeFixnum(0);
    int32_t result = 1;
    while (e > 0) {
      if ((e & 1) != 0) {
        result = WrapMul(result, base);
        e -= 1;
      } else {
        e /= 2;
        base = WrapMul(base, base);
      }
    }
    return MakeFixnum(result);
  }
  double base = DoubleArg(base_arg, "expt");
  double power = DoubleArg(power_arg, "expt");
  double logarithm = CheckedMathCall([](double v) { return std::log(v); }, base);
  ClearFloatFlags();
  double exponent = Settled(power * logarithm);
  CheckFloatFlags();
  return MakeFlonum(CheckedMathCall([](double v) { return std::exp(v); }, exponent));
}

// (fact n)
static LispRef BiFact(LispRef args) {
  int32_t n = IntegerArg(OnlyArg(args, "fact", DottedTail::Ignored), "fact");
  int32_t p = 1;
  // Once the product wraps to 0 it stays 0, which happens within a few dozen factors:
  // stopping there keeps a huge n from looping for billions of steps.
  while (n > 1 && p != 0) {
    p = WrapMul(p, n);
    n -= 1;
  }
  return MakeFixnum(p);
}

// (lsh x n)
static LispRef BiLsh(LispRef args) {
  LispRef x_arg;
  LispRef n_arg;
  TwoArgs(args, "lsh", x_arg, n_arg, DottedTail::Ignored);
  int32_t x = IntegerArg(x_arg, "lsh");
  int32_t n = IntegerArg(n_arg, "lsh");
  uint32_t count = (n >= 0 ? uint32_t(n) : 0u - uint32_t(n)) & 0xFFu;
  if (n >= 0) return MakeFixnum(count >= 32 ? 0 : Wrap(uint32_t(x) << count));
  if (count >= 32) return MakeFixnum(x < 0 ? -1 : 0);
  return MakeFixnum(x >> count);  // arithmetic: the sign bit is copied
}

// (fix number)
static LispRef BiFix(LispRef args) {
  LispRef x = OnlyArg(args, "fix", DottedTail::Ignored);
  if (IsFixnum(x)) return x;
  return MakeFixnum(IntegerArg(x, "fix"));
}

// (float number)
static LispRef BiFloat(LispRef args) {
  LispRef x = OnlyArg(args, "float", DottedTail::Ignored);
  if (IsFlonum(x)) return x;
  return MakeFlonum(FixnumArg(x, "float"));
}

// (random [n])
static LispRef BiRandom(LispRef args) {
  if (!IsList(args)) {
    double sign = (NextRandom() & 1) != 0 ? 1.0 : -1.0;
    double r = NextRandom();
    return MakeFixnum(static_cast<int32_t>(sign * kLongHighest * (r / kRandomTop)));
  }
  int32_t n = FixnumArg(OnlyArg(args, "random", DottedTail::Ignored), "random");
  double r = NextRandom();
  return MakeFixnum(static_cast<int32_t>(n * (r / kRandomTop)));
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"+", BuiltinKind::Evaluated, BiPlus},
    {"*", BuiltinKind::Evaluated, BiTimes},
    {"-", BuiltinKind::Evaluated, BiMinus},
    {"/", BuiltinKind::Evaluated, BiSlash},
    {"mod", BuiltinKind::Evaluated, BiMod},
    {"1+", BuiltinKind::Evaluated, BiOnePlus},
    {"1-", BuiltinKind::Evaluated, BiOneMinus},
    {"add", BuiltinKind::Evaluated, BiAdd},
    {"plus", BuiltinKind::Evaluated, BiAdd},
    {"sum", BuiltinKind::Evaluated, BiAdd},
    {"diff", BuiltinKind::Evaluated, BiDiff},
    {"difference", BuiltinKind::Evaluated, BiDiff},
    {"product", BuiltinKind::Evaluated, BiProduct},
    {"times", BuiltinKind::Evaluated, BiProduct},
    {"quotient", BuiltinKind::Evaluated, BiQuotient},
    {"add1", BuiltinKind::Evaluated, BiAdd1},
    {"sub1", BuiltinKind::Evaluated, BiSub1},
    {"abs", BuiltinKind::Evaluated, BiAbs},
    {"max", BuiltinKind::Evaluated, BiMax},
    {"min", BuiltinKind::Evaluated, BiMin},
    {"expt", BuiltinKind::Evaluated, BiExpt},
    {"fact", BuiltinKind::Evaluated, BiFact},
    {"lsh", BuiltinKind::Evaluated, BiLsh},
    {"fix", BuiltinKind::Evaluated, BiFix},
    {"float", BuiltinKind::Evaluated, BiFloat},
    {"random", BuiltinKind::Evaluated, BiRandom},
};

}  // namespace

const BuiltinRows kArithmeticBuiltins = kRows;

}  // namespace tarnwick
