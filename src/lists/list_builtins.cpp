// The builtins that build, take apart and splice lists, from car and cons to nconc, nthcdr,
// ldiff and pairlis; a dotted list where a proper list is required is an argument error.
#include <type_traits>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/options.h"
#include "lists/equality.h"
#include "lists/list_builder.h"
#include "lists/list_routines.h"
#include "store/roots.h"
#include "store/spaces.h"

namespace tarnwick {
namespace {

// car or cdr of the single argument; a non-list atom gives nil only under chainatom.
template <typename Args>
LispRef TakeCarOrCdr(Args args, bool take_car, const char* name) {
  RequireArgCount(args, 1, name);
  LispRef x = FirstArg(args);
  if (IsList(x)) return take_car ? Car(x) : Cdr(x);
  if (x == kNil || OptionOn(Option::ChainAtom)) return kNil;
  BuiltinArgError(name);
}

}  // namespace

// (car x)
template <typename Args>
static LispRef BiCar(Args args) { return TakeCarOrCdr(args, true, "car"); }

// (cdr x)
template <typename Args>
static LispRef BiCdr(Args args) { return TakeCarOrCdr(args, false, "cdr"); }

// (cons x y)
template <typename Args>
static LispRef BiCons(Args args) {
  RequireArgCount(args, 2, "cons");
  return Cons(FirstArg(args), SecondArgOf(args));
}

// (list x ...)
static LispRef BiList(LispRef args) { return args; }

// (append list ...)
template <typename Args>
static LispRef BiAppend(Args args) {
  // The list is guarded; a vector's values are roots through their frame, but its guard
  // takes the same slot, so that deep recursion overflows the root array at the same depth.
  LispRef held = kNil;
  if constexpr (std::is_same_v<Args, LispRef>) held = args;
  Protect guard(held);
  ListBuilder result;
  for (Args rest = args; HasMoreArgs(rest); rest = RestArgs(rest)) {
    PollInterrupt();
    LispRef list = FirstArg(rest);
    for (; IsList(list); list = Cdr(list)) {
      PollInterrupt();
      result.Append(Car(list));
    }
    if (list != kNil) BuiltinArgError("append");
  }
  return result.Head();
}

// (nconc list ...)
static LispRef BiNconc(LispRef args) {
  LispRef rest = args;
  for (; IsList(rest) && Car(rest) == kNil; rest = Cdr(rest)) PollInterrupt();
  if (!IsList(rest)) return kNil;
  LispRef result = Car(rest);
  LispRef tail = result;
  for (rest = Cdr(rest); IsList(rest); rest = Cdr(rest)) {
    PollInterrupt();
    while (IsList(tail) && Cdr(tail) != kNil) {
      tail = Cdr(tail);
      PollInterrupt();
    }
    if (!IsList(tail)) BuiltinArgError("nconc");
    LispRef next = Car(rest);
    SetCdr(tail, next);
    if (next != kNil) tail = next;
  }
  return result;
}

// (reverse list)
template <typename Args>
static LispRef BiReverse(Args args) {
  RequireArgCount(args, 1, "reverse");
  LispRef list = FirstArg(args);
  LispRef result = kNil;
  Protect guard(result);
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    result = Cons(Car(list), result);
  }
  if (list != kNil) BuiltinArgError("reverse");
  return result;
}

// (nreverse list)
template <typename Args>
static LispRef BiNreverse(Args args) {
  RequireArgCount(args, 1, "nreverse");
  LispRef list = FirstArg(args);
  RequireListArg(list, "nreverse");
  LispRef tail = kNil;
  LispRef reversed = ListReverseInPlace(list, &tail);
  if (tail != kNil) {
    // A dotted list: put the cells back as they were before reporting it.
    ListReverseInPlace(reversed);
    SetCdr(reversed, tail);
    BuiltinArgError("nreverse");
  }
  return reversed;
}

// (last list)
template <typename Args>
static LispRef BiLast(Args args) {
  RequireArgCount(args, 1, "last");
  LispRef x = FirstArg(args);
  RequireListArg(x, "last");
  if (x == kNil) return kNil;
  for (;;) {
    PollInterrupt();
    if (!IsList(x)) return x;
    if (Cdr(x) == kNil) return Car(x);
    x = Cdr(x);
  }
}

// (length list)
template <typename Args>
static LispRef BiLength(Args args) {
  RequireArgCount(args, 1, "length");
  LispRef list = FirstArg(args);
  int32_t count = 0;
  // A circular list never ends: the poll lets Ctrl-C stop the walk.
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    ++count;
  }
  if (list != kNil) BuiltinArgError("length");
  return MakeFixnum(count);
}

// (nth n list)
template <typename Args>
static LispRef BiNth(Args args) {
  RequireArgCount(args, 2, "nth");
  int32_t n = IntegerArg(FirstArg(args), "nth");
  LispRef list = SecondArgOf(args);
  if (n < 0) BuiltinArgError("nth");
  RequireListArg(list, "nth");
  for (; n > 0 && IsList(list); --n) {
    PollInterrupt();
    list = Cdr(list);
  }
  if (list == kNil) return kNil;
  if (!IsList(list)) BuiltinArgError("nth");
  return Car(list);
}

// (nthcdr n list)
template <typename Args>
static LispRef BiNthcdr(Args args) {
  RequireArgCount(args, 2, "nthcdr");
  int32_t n = IntegerArg(FirstArg(args), "nthcdr");
  LispRef list = SecondArgOf(args);
  RequireListArg(list, "nthcdr");
  if (n < 0) return Cons(kNil, list);
  if (list == kNil) return kNil;
  for (; n > 0; --n) {
    PollInterrupt();
    if (!IsList(list) || Cdr(list) == kNil) return kNil;
    list = Cdr(list);
  }
  return list;
}

// (ldiff list exclusions)
template <typename Args>
static LispRef BiLdiff(Args args) {
  RequireArgCount(args, 2, "ldiff");
  LispRef list = FirstArg(args);
  LispRef exclusions = SecondArgOf(args);
  if (list == kNil) return kNil;
  if (exclusions == kNil) return list;
  RequireConsArg(list, "ldiff");
  LispRef scan = exclusions;
  while (IsList(scan)) {
    PollInterrupt();
    scan = Cdr(scan);
  }
  if (scan != kNil) BuiltinArgError("ldiff");
  ListBuilder result;
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    LispRef element = Car(list);
    for (scan = exclusions; IsList(scan) && !ObjEq(Car(scan), element);) {
      PollInterrupt();
      scan = Cdr(scan);
    }
    if (scan == kNil) result.Append(element);
  }
  if (list != kNil) BuiltinArgError("ldiff");
  return result.Head();
}

// (copy x)
template <typename Args>
static LispRef BiCopy(Args args) {
  RequireArgCount(args, 1, "copy");
  return TreeCopy(FirstArg(args));
}

// (attach x list)
template <typename Args>
static LispRef BiAttach(Args args) {
  RequireArgCount(args, 2, "attach");
  LispRef list = SecondArgOf(args);
  RequireConsArg(list, "attach");
  LispRef moved = Cons(Car(list), Cdr(list));
  SetCar(list, FirstArg(args));
  SetCdr(list, moved);
  return list;
}

// (rplaca cell value)
template <typename Args>
static LispRef BiRplaca(Args args) {
  RequireArgCount(args, 2, "rplaca");
  LispRef cell = FirstArg(args);
  RequireConsArg(cell, "rplaca");
  SetCar(cell, SecondArgOf(args));
  return cell;
}

// (rplacd cell value)
template <typename Args>
static LispRef BiRplacd(Args args) {
  RequireArgCount(args, 2, "rplacd");
  LispRef cell = FirstArg(args);
  RequireConsArg(cell, "rplacd");
  SetCdr(cell, SecondArgOf(args));
  return cell;
}

// (pairlis keys values tail)
template <typename Args>
static LispRef BiPairlis(Args args) {
  RequireArgCount(args, 3, "pairlis");
  LispRef keys = FirstArg(args);
  LispRef values = SecondArgOf(args);
  RequireConsArg(keys, "pairlis");
  RequireConsArg(values, "pairlis");
  ListBuilder result;
  for (; IsList(keys); keys = Cdr(keys)) {
    PollInterrupt();
    LispRef value = kNil;
    if (IsList(values)) {
      value = Car(values);
      values = Cdr(values);
    } else if (values != kNil) {
      BuiltinArgError("pairlis");
    }
    result.Append(Cons(Car(keys), value));
  }
  if (keys != kNil) BuiltinArgError("pairlis");
  result.EndWith(ThirdArgOf(args));
  return result.Head();
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"car", BuiltinKind::Evaluated, BiCar<LispRef>, BiCar<ArgVector>},
    {"cdr", BuiltinKind::Evaluated, BiCdr<LispRef>, BiCdr<ArgVector>},
    {"cons", BuiltinKind::Evaluated, BiCons<LispRef>, BiCons<ArgVector>},
    {"list", BuiltinKind::Evaluated, BiList},
    {"append", BuiltinKind::Evaluated, BiAppend<LispRef>, BiAppend<ArgVector>},
    {"nconc", BuiltinKind::Evaluated, BiNconc},
    {"reverse", BuiltinKind::Evaluated, BiReverse<LispRef>, BiReverse<ArgVector>},
    {"nreverse", BuiltinKind::Evaluated, BiNreverse<LispRef>, BiNreverse<ArgVector>},
    {"last", BuiltinKind::Evaluated, BiLast<LispRef>, BiLast<ArgVector>},
    {"length", BuiltinKind::Evaluated, BiLength<LispRef>, BiLength<ArgVector>},
    {"nth", BuiltinKind::Evaluated, BiNth<LispRef>, BiNth<ArgVector>},
    {"nthcdr", BuiltinKind::Evaluated, BiNthcdr<LispRef>, BiNthcdr<ArgVector>},
    {"ldiff", BuiltinKind::Evaluated, BiLdiff<LispRef>, BiLdiff<ArgVector>},
    {"copy", BuiltinKind::Evaluated, BiCopy<LispRef>, BiCopy<ArgVector>},
    {"attach", BuiltinKind::Evaluated, BiAttach<LispRef>, BiAttach<ArgVector>},
    {"rplaca", BuiltinKind::Evaluated, BiRplaca<LispRef>, BiRplaca<ArgVector>},
    {"rplacd", BuiltinKind::Evaluated, BiRplacd<LispRef>, BiRplacd<ArgVector>},
    {"pairlis", BuiltinKind::Evaluated, BiPairlis<LispRef>, BiPairlis<ArgVector>},
};

}  // namespace

const BuiltinRows kListBuiltins = kRows;

}  // namespace tarnwick
