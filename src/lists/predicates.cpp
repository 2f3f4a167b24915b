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
LispRef CompareTwo(LispRef args, const char* name, int wanted) {
  LispRef a;
  LispRef b;
  TwoArgs(args, name, a, b, DottedTail::Ignored);
  int order = NumCompare(a, b);
  if (order == kNumNotComparable) BuiltinArgError(name);
  return Truth(order == wanted);
}

// Shared body of greaterp and lessp: each argument must stand in the relation to the next.
// The first pair that fails ends the walk before the later arguments are looked at.
template <typename Relation>
LispRef Monotonic(LispRef args, const char* name, Relation in_order) {
  if (!IsList(args)) return g_atoms.t;
  double previous = DoubleArg(Car(args), name);
  for (args = Cdr(args); IsList(args); args = Cdr(args)) {
    double next = DoubleArg(Car(args), name);
    if (!in_order(previous, next)) return kNil;
    previous = next;
  }
  return g_atoms.t;
}

// The sign of a number argument: -1, 0 or 1 (a fixnum tested as an integer, a flonum
// against 0.0, so -0.0 is zero).
int SignOf(LispRef args, const char* name) {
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
static LispRef BiNumEqual(LispRef args) { return CompareTwo(args, "=", kNumEqual); }

// (< a b)
static LispRef BiLess(LispRef args) { return CompareTwo(args, "<", kNumLess); }

// (> a b)
static LispRef BiGreater(LispRef args) { return CompareTwo(args, ">", kNumGreater); }

// (greaterp number...)
static LispRef BiGreaterp(LispRef args) {
  return Monotonic(args, "greaterp", [](double a, double b) { return a > b; });
}

// (lessp number...)
static LispRef BiLessp(LispRef args) {
  return Monotonic(args, "lessp", [](double a, double b) { return a < b; });
}

// (zerop number)
static LispRef BiZerop(LispRef args) { return Truth(SignOf(args, "zerop") == 0); }

// (plusp number)
static LispRef BiPlusp(LispRef args) { return Truth(SignOf(args, "plusp") > 0); }

// (minusp number)
static LispRef BiMinusp(LispRef args) { return Truth(SignOf(args, "minusp") < 0); }

// (evenp fixnum)
static LispRef BiEvenp(LispRef args) {
  return Truth(FixnumArg(OnlyArg(args, "evenp", DottedTail::Ignored), "evenp") % 2 == 0);
}

// (oddp fixnum)
static LispRef BiOddp(LispRef args) {
  return Truth(FixnumArg(OnlyArg(args, "oddp", DottedTail::Ignored), "oddp") % 2 != 0);
}

// (atom x)
static LispRef BiAtom(LispRef args) {
  LispRef x = OnlyArg(args, "atom", DottedTail::Ignored);
  return Truth(!IsList(x) && !IsHunk(x));
}

// (listp x)
static LispRef BiListp(LispRef args) {
  LispRef x = OnlyArg(args, "listp", DottedTail::Ignored);
  return Truth(x == kNil || IsList(x));
}

// (null x)
static LispRef BiNull(LispRef args) { return Truth(OnlyArg(args, "null", DottedTail::Ignored) == kNil); }

// (not x)
static LispRef BiNot(LispRef args) { return Truth(OnlyArg(args, "not", DottedTail::Ignored) == kNil); }

// (numberp x), (numbp x)
static LispRef BiNumberp(LispRef args) {
  return Truth(IsNumber(OnlyArg(args, "numbp|numberp", DottedTail::Ignored)));
}

// (fixp x)
static LispRef BiFixp(LispRef args) { return Truth(IsFixnum(OnlyArg(args, "fixp", DottedTail::Ignored))); }

// (floatp x)
static LispRef BiFloatp(LispRef args) {
  return Truth(IsFlonum(OnlyArg(args, "floatp", DottedTail::Ignored)));
}

// (type x)
static LispRef BiType(LispRef args) {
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
static LispRef BiAlphalessp(LispRef args) {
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
    {"=", BuiltinKind::Evaluated, BiNumEqual},
    {"<", BuiltinKind::Evaluated, BiLess},
    {">", BuiltinKind::Evaluated, BiGreater},
    {"greaterp", BuiltinKind::Evaluated, BiGreaterp},
    {"lessp", BuiltinKind::Evaluated, BiLessp},
    {"zerop", BuiltinKind::Evaluated, BiZerop},
    {"plusp", BuiltinKind::Evaluated, BiPlusp},
    {"minusp", BuiltinKind::Evaluated, BiMinusp},
    {"evenp", BuiltinKind::Evaluated, BiEvenp},
    {"oddp", BuiltinKind::Evaluated, BiOddp},
    {"atom", BuiltinKind::Evaluated, BiAtom},
    {"listp", BuiltinKind::Evaluated, BiListp},
    {"null", BuiltinKind::Evaluated, BiNull},
    {"not", BuiltinKind::Evaluated, BiNot},
    {"numberp", BuiltinKind::Evaluated, BiNumberp},
    {"numbp", BuiltinKind::Evaluated, BiNumberp},
    {"fixp", BuiltinKind::Evaluated, BiFixp},
    {"floatp", BuiltinKind::Evaluated, BiFloatp},
    {"type", BuiltinKind::Evaluated, BiType},
    {"alphalessp", BuiltinKind::Evaluated, BiAlphalessp},
};

}  // namespace

const BuiltinRows kPredicateBuiltins = kRows;

}  // namespace tarnwick
