// The numeric comparisons, the sign, parity and type tests, the type name and the name
// ordering alphalessp. Only type allocates (its answer symbol, the first time).
#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "printer/ports.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {


namespace {

// Shared body of =, < and >: exactly two numbers whose comparison must give `wanted`.
template <typename Args>
LispRef CompareTwo(Args args, const char* name, int wanted) {
  LispRef a;
  LispRef b;
  TwoArgs(args, name, a, b, DottedTail::Ignored);
  int order = NumCompare(a, b);
  if (order == kNumNotComparable) BuiltinArgError(name);
  return Truth(order == wanted);
}

// Shared body of greaterp and lessp: each argument must stand in the relation to the next.
// The first pair that fails ends the walk before the later arguments are looked at.
template <typename Args, typename Relation>
LispRef Monotonic(Args args, const char* name, Relation in_order) {
  if (!HasMoreArgs(args)) return g_atoms.t;
  double previous = DoubleArg(FirstArg(args), name);
  for (args = RestArgs(args); HasMoreArgs(args); args = RestArgs(args)) {
    double next = DoubleArg(FirstArg(args), name);
    if (!in_order(previous, next)) return kNil;
    previous = next;
  }
  return g_atoms.t;
}

// The sign of a number argument: -1, 0 or 1 (a fixnum tested as an integer, a flonum
// against 0.0, so -0.0 is zero).
template <typename Args>
int SignOf(Args args, const char* name) {
  LispRef x = OnlyArg(args, name, DottedTail::Ignored);
  if (IsFixnum(x)) {
    int32_t v = FixnumValue(x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  }
  if (IsFlonum(x)) {
    double v = FlonumValue(x);
    return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
  }
  BuiltinArgError(name);
}

}  // namespace

// (= a b)
template <typename Args>
static LispRef BiNumEqual(Args args) { return CompareTwo(args, "=", kNumEqual); }

// (< a b)
template <typename Args>
static LispRef BiLess(Args args) { return CompareTwo(args, "<", kNumLess); }

// (> a b)
template <typename Args>
static LispRef BiGreater(Args args) { return CompareTwo(args, ">", kNumGreater); }

// (greaterp number...)
template <typename Args>
static LispRef BiGreaterp(Args args) {
  return Monotonic(args, "greaterp", [](double a, double b) { return a > b; });
}

// (lessp number...)
template <typename Args>
static LispRef BiLessp(Args args) {
  return Monotonic(args, "lessp", [](double a, double b) { return a < b; });
}

// (zerop number)
template <typename Args>
static LispRef BiZerop(Args args) { return Truth(SignOf(args, "zerop") == 0); }

// (plusp number)
template <typename Args>
static LispRef BiPlusp(Args args) { return Truth(SignOf(args, "plusp") > 0); }

// (minusp number)
template <typename Args>
static LispRef BiMinusp(Args args) { return Truth(SignOf(args, "minusp") < 0); }

// (evenp fixnum)
template <typename Args>
static LispRef BiEvenp(Args args) {
  return Truth(FixnumArg(OnlyArg(args, "evenp", DottedTail::Ignored), "evenp") % 2 == 0);
}

// (oddp fixnum)
template <typename Args>
static LispRef BiOddp(Args args) {
  return Truth(FixnumArg(OnlyArg(args, "oddp", DottedTail::Ignored), "oddp") % 2 != 0);
}

// (atom x)
template <typename Args>
static LispRef BiAtom(Args args) {
  LispRef x = OnlyArg(args, "atom", DottedTail::Ignored);
  return Truth(!IsList(x) && !IsHunk(x));
}

// (listp x)
template <typename Args>
static LispRef BiListp(Args args) {
  LispRef x = OnlyArg(args, "listp", DottedTail::Ignored);
  return Truth(x == kNil || IsList(x));
}

// (null x)
template <typename Args>
static LispRef BiNull(Args args) {
  return Truth(OnlyArg(args, "null", DottedTail::Ignored) == kNil);
}

// (not x)
template <typename Args>
static LispRef BiNot(Args args) { return Truth(OnlyArg(args, "not", DottedTail::Ignored) == kNil); }

// (numberp x), (numbp x)
template <typename Args>
static LispRef BiNumberp(Args args) {
  return Truth(IsNumber(OnlyArg(args, "numbp|numberp", DottedTail::Ignored)));
}

// (fixp x)
template <typename Args>
static LispRef BiFixp(Args args) {
  return Truth(IsFixnum(OnlyArg(args, "fixp", DottedTail::Ignored)));
}

// (floatp x)
template <typename Args>
static LispRef BiFloatp(Args args) {
  return Truth(IsFlonum(OnlyArg(args, "floatp", DottedTail::Ignored)));
}

// (type x)
template <typename Args>
static LispRef BiType(Args args) {
  LispRef x = OnlyArg(args, "type", DottedTail::Ignored);
  if (x == kNil) return InternAtom("list");
  switch (TypeOf(x)) {
    case TypeTag::Symbol:
      return InternAtom("symbol");
    case TypeTag::List:
      return InternAtom("list");
    case TypeTag::Flonum:
      return InternAtom("flonum");
    case TypeTag::Port:
      return InternAtom("port");
    case TypeTag::Fixnum:
      return InternAtom("fixnum");
    case TypeTag::String:
      return InternAtom("string");
    case TypeTag::Hunk:
      return InternAtom("hunk");
    case TypeTag::Array:
      return InternAtom("array");
  }
  return InternAtom("list");
}

// (alphalessp a b)
template <typename Args>
static LispRef BiAlphalessp(Args args) {
  LispRef a;
  LispRef b;
  TwoArgs(args, "alphalessp", a, b, DottedTail::Ignored);
  // Neither TextOf allocates, so both texts stay valid through the comparison.
  const char* first = TextOf(a);
  const char* second = TextOf(b);
  if (first == nullptr || second == nullptr) BuiltinArgError("alphalessp");
  return Truth(std::strcmp(first, second) < 0);
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"=", BuiltinKind::Evaluated, BiNumEqual<LispRef>, BiNumEqual<ArgVector>},
    {"<", BuiltinKind::Evaluated, BiLess<LispRef>, BiLess<ArgVector>},
    {">", BuiltinKind::Evaluated, BiGreater<LispRef>, BiGreater<ArgVector>},
    {"greaterp", BuiltinKind::Evaluated, BiGreaterp<LispRef>, BiGreaterp<ArgVector>},
    {"lessp", BuiltinKind::Evaluated, BiLessp<LispRef>, BiLessp<ArgVector>},
    {"zerop", BuiltinKind::Evaluated, BiZerop<LispRef>, BiZerop<ArgVector>},
    {"plusp", BuiltinKind::Evaluated, BiPlusp<LispRef>, BiPlusp<ArgVector>},
    {"minusp", BuiltinKind::Evaluated, BiMinusp<LispRef>, BiMinusp<ArgVector>},
    {"evenp", BuiltinKind::Evaluated, BiEvenp<LispRef>, BiEvenp<ArgVector>},
    {"oddp", BuiltinKind::Evaluated, BiOddp<LispRef>, BiOddp<ArgVector>},
    {"atom", BuiltinKind::Evaluated, BiAtom<LispRef>, BiAtom<ArgVector>},
    {"listp", BuiltinKind::Evaluated, BiListp<LispRef>, BiListp<ArgVector>},
    {"null", BuiltinKind::Evaluated, BiNull<LispRef>, BiNull<ArgVector>},
    {"not", BuiltinKind::Evaluated, BiNot<LispRef>, BiNot<ArgVector>},
    {"numberp", BuiltinKind::Evaluated, BiNumberp<LispRef>, BiNumberp<ArgVector>},
    {"numbp", BuiltinKind::Evaluated, BiNumberp<LispRef>, BiNumberp<ArgVector>},
    {"fixp", BuiltinKind::Evaluated, BiFixp<LispRef>, BiFixp<ArgVector>},
    {"floatp", BuiltinKind::Evaluated, BiFloatp<LispRef>, BiFloatp<ArgVector>},
    {"type", BuiltinKind::Evaluated, BiType<LispRef>, BiType<ArgVector>},
    {"alphalessp", BuiltinKind::Evaluated, BiAlphalessp<LispRef>, BiAlphalessp<ArgVector>},
};

}  // namespace

const BuiltinRows kPredicateBuiltins = kRows;

}  // namespace tarnwick
