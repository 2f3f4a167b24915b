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
template <typename Args>
bool AllFixnums(Args args) {
  for (; HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    if (!IsFixnum(FirstArg(args))) return false;
  }
  return true;
}

// The generic sum of a list of fixnums: in 64 bits, which holds every partial sum exactly,
// as the double of the generic loop does.
template <typename Args>
LispRef SumOfFixnums(Args args) {
  int64_t s = 0;
  for (; HasMoreArgs(args); args = RestArgs(args)) s += FixnumValue(FirstArg(args));
  return GenericResult(static_cast<double>(s));
}

// The generic difference of a non-empty list of fixnums, exact as in SumOfFixnums.
template <typename Args>
LispRef DifferenceOfFixnums(Args args) {
  int64_t s = FixnumValue(FirstArg(args));
  for (args = RestArgs(args); HasMoreArgs(args); args = RestArgs(args)) {
    s -= FixnumValue(FirstArg(args));
  }
  return GenericResult(static_cast<double>(s));
}

// The generic quotient of a non-empty list of fixnums: the same divisions in the same
// order as the generic loop.
template <typename Args>
LispRef QuotientOfFixnums(Args args) {
  double s = FixnumValue(FirstArg(args));
  for (args = RestArgs(args); HasMoreArgs(args); args = RestArgs(args)) {
    double x = FixnumValue(FirstArg(args));
    if (x == 0.0) DivideByZero();
    s = s / x;
  }
  return GenericResult(s);
}

// Shared body of the fixnum family's - and /: the first argument combined with each
// following one; `empty` is the result of no arguments.
template <typename Args, typename Step>
LispRef FixnumFold(Args args, const char* name, int32_t empty, Step step) {
  if (!HasMoreArgs(args)) return MakeFixnum(empty);
  int32_t acc = FixnumArg(FirstArg(args), name);
  for (args = RestArgs(args); HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    acc = step(acc, FixnumArg(FirstArg(args), name));
  }
  return MakeFixnum(acc);
}

// Shared body of max and min: the argument that wins every comparison with `wanted`.
template <typename Args>
LispRef Extreme(Args args, const char* name, int wanted) {
  if (!HasMoreArgs(args)) return MakeFixnum(0);
  LispRef best = FirstArg(args);
  if (!IsNumber(best)) BuiltinArgError(name);
  for (args = RestArgs(args); HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    int order = NumCompare(FirstArg(args), best);
    if (order == kNumNotComparable) BuiltinArgError(name);
    if (order == wanted) best = FirstArg(args);
  }
  return best;
}

}  // namespace

// (+ fixnum...)
template <typename Args>
static LispRef BiPlus(Args args) {
  int32_t sum = 0;
  for (; HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    sum = WrapAdd(sum, FixnumArg(FirstArg(args), "+"));
  }
  return MakeFixnum(sum);
}

// (* fixnum...)
template <typename Args>
static LispRef BiTimes(Args args) {
  int32_t product = 1;
  for (; HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    product = WrapMul(product, FixnumArg(FirstArg(args), "*"));
  }
  return MakeFixnum(product);
}

// (- fixnum...)
template <typename Args>
static LispRef BiMinus(Args args) { return FixnumFold(args, "-", 0, WrapSub); }

// (/ fixnum...)
template <typename Args>
static LispRef BiSlash(Args args) {
  return FixnumFold(args, "/", 1, [](int32_t a, int32_t b) {
    if (b == 0) DivideByZero();
    return WrapDiv(a, b);
  });
}

// (mod dividend divisor)
template <typename Args>
static LispRef BiMod(Args args) {
  LispRef a;
  LispRef b;
  TwoArgs(args, "mod", a, b, DottedTail::Ignored);
  int32_t dividend = FixnumArg(a, "mod");
  int32_t divisor = FixnumArg(b, "mod");
  if (divisor == 0) DivideByZero();
  return MakeFixnum(WrapRem(dividend, divisor));
}

// (1+ fixnum)
template <typename Args>
static LispRef BiOnePlus(Args args) {
  return MakeFixnum(WrapAdd(FixnumArg(OnlyArg(args, "1+", DottedTail::Ignored), "1+"), 1));
}

// (1- fixnum)
template <typename Args>
static LispRef BiOneMinus(Args args) {
  return MakeFixnum(WrapSub(FixnumArg(OnlyArg(args, "1-", DottedTail::Ignored), "1-"), 1));
}

// (add number...), (plus number...), (sum number...)
template <typename Args>
static LispRef BiAdd(Args args) {
  if (AllFixnums(args)) return SumOfFixnums(args);
  ClearFloatFlags();
  double s = 0.0;
  for (; HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    s = Settled(DoubleArg(FirstArg(args), kSumName) + s);
    CheckFloatFlags();
  }
  return GenericResult(s);
}

// (diff number...), (difference number...)
template <typename Args>
static LispRef BiDiff(Args args) {
  if (!HasMoreArgs(args)) return MakeFixnum(0);
  if (AllFixnums(args)) return DifferenceOfFixnums(args);
  ClearFloatFlags();
  double s = DoubleArg(FirstArg(args), kDiffName);
  for (args = RestArgs(args); HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    s = Settled(s - DoubleArg(FirstArg(args), kDiffName));
    CheckFloatFlags();
  }
  return GenericResult(s);
}

// (times number...), (product number...)
template <typename Args>
static LispRef BiProduct(Args args) {
  ClearFloatFlags();
  double s = 1.0;
  for (; HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    s = Settled(DoubleArg(FirstArg(args), kTimesName) * s);
    CheckFloatFlags();
  }
  return GenericResult(s);
}

// (quotient number...)
template <typename Args>
static LispRef BiQuotient(Args args) {
  if (!HasMoreArgs(args)) return MakeFixnum(1);
  if (AllFixnums(args)) return QuotientOfFixnums(args);
  ClearFloatFlags();
  double s = DoubleArg(FirstArg(args), "quotient");
  for (args = RestArgs(args); HasMoreArgs(args); args = RestArgs(args)) {
    PollInterrupt();
    double x = DoubleArg(FirstArg(args), "quotient");
    if (x == 0.0) DivideByZero();
    s = Settled(s / x);
    CheckFloatFlags();
  }
  return GenericResult(s);
}

// (add1 number)
template <typename Args>
static LispRef BiAdd1(Args args) {
  LispRef x = OnlyArg(args, "add1", DottedTail::Ignored);
  if (IsFixnum(x)) return MakeFixnum(WrapAdd(FixnumValue(x), 1));
  if (IsFlonum(x)) return MakeFlonum(FlonumValue(x) + 1.0);
  BuiltinArgError("add1");
}

// (sub1 number)
template <typename Args>
static LispRef BiSub1(Args args) {
  LispRef x = OnlyArg(args, "sub1", DottedTail::Ignored);
  if (IsFixnum(x)) return MakeFixnum(WrapSub(FixnumValue(x), 1));
  if (IsFlonum(x)) return MakeFlonum(FlonumValue(x) - 1.0);
  BuiltinArgError("sub1");
}

// (abs number)
template <typename Args>
static LispRef BiAbs(Args args) {
  LispRef x = OnlyArg(args, "abs", DottedTail::Ignored);
  return MakeFlonum(std::fabs(DoubleArg(x, "abs")));
}

// (max number...)
template <typename Args>
static LispRef BiMax(Args args) { return Extreme(args, "max", kNumGreater); }

// (min number...)
template <typename Args>
static LispRef BiMin(Args args) { return Extreme(args, "min", kNumLess); }

// (expt base power)
template <typename Args>
static LispRef BiExpt(Args args) {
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
template <typename Args>
static LispRef BiFact(Args args) {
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
template <typename Args>
static LispRef BiLsh(Args args) {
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
template <typename Args>
static LispRef BiFix(Args args) {
  LispRef x = OnlyArg(args, "fix", DottedTail::Ignored);
  if (IsFixnum(x)) return x;
  return MakeFixnum(IntegerArg(x, "fix"));
}

// (float number)
template <typename Args>
static LispRef BiFloat(Args args) {
  LispRef x = OnlyArg(args, "float", DottedTail::Ignored);
  if (IsFlonum(x)) return x;
  return MakeFlonum(FixnumArg(x, "float"));
}

// (random [n])
template <typename Args>
static LispRef BiRandom(Args args) {
  if (!HasMoreArgs(args)) {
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
    {"+", BuiltinKind::Evaluated, BiPlus<LispRef>, BiPlus<ArgVector>},
    {"*", BuiltinKind::Evaluated, BiTimes<LispRef>, BiTimes<ArgVector>},
    {"-", BuiltinKind::Evaluated, BiMinus<LispRef>, BiMinus<ArgVector>},
    {"/", BuiltinKind::Evaluated, BiSlash<LispRef>, BiSlash<ArgVector>},
    {"mod", BuiltinKind::Evaluated, BiMod<LispRef>, BiMod<ArgVector>},
    {"1+", BuiltinKind::Evaluated, BiOnePlus<LispRef>, BiOnePlus<ArgVector>},
    {"1-", BuiltinKind::Evaluated, BiOneMinus<LispRef>, BiOneMinus<ArgVector>},
    {"add", BuiltinKind::Evaluated, BiAdd<LispRef>, BiAdd<ArgVector>},
    {"plus", BuiltinKind::Evaluated, BiAdd<LispRef>, BiAdd<ArgVector>},
    {"sum", BuiltinKind::Evaluated, BiAdd<LispRef>, BiAdd<ArgVector>},
    {"diff", BuiltinKind::Evaluated, BiDiff<LispRef>, BiDiff<ArgVector>},
    {"difference", BuiltinKind::Evaluated, BiDiff<LispRef>, BiDiff<ArgVector>},
    {"product", BuiltinKind::Evaluated, BiProduct<LispRef>, BiProduct<ArgVector>},
    {"times", BuiltinKind::Evaluated, BiProduct<LispRef>, BiProduct<ArgVector>},
    {"quotient", BuiltinKind::Evaluated, BiQuotient<LispRef>, BiQuotient<ArgVector>},
    {"add1", BuiltinKind::Evaluated, BiAdd1<LispRef>, BiAdd1<ArgVector>},
    {"sub1", BuiltinKind::Evaluated, BiSub1<LispRef>, BiSub1<ArgVector>},
    {"abs", BuiltinKind::Evaluated, BiAbs<LispRef>, BiAbs<ArgVector>},
    {"max", BuiltinKind::Evaluated, BiMax<LispRef>, BiMax<ArgVector>},
    {"min", BuiltinKind::Evaluated, BiMin<LispRef>, BiMin<ArgVector>},
    {"expt", BuiltinKind::Evaluated, BiExpt<LispRef>, BiExpt<ArgVector>},
    {"fact", BuiltinKind::Evaluated, BiFact<LispRef>, BiFact<ArgVector>},
    {"lsh", BuiltinKind::Evaluated, BiLsh<LispRef>, BiLsh<ArgVector>},
    {"fix", BuiltinKind::Evaluated, BiFix<LispRef>, BiFix<ArgVector>},
    {"float", BuiltinKind::Evaluated, BiFloat<LispRef>, BiFloat<ArgVector>},
    {"random", BuiltinKind::Evaluated, BiRandom<LispRef>, BiRandom<ArgVector>},
};

}  // namespace

const BuiltinRows kArithmeticBuiltins = kRows;

}  // namespace tarnwick
