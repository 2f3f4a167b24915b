// The builtins that compare objects and search and edit lists: eq, equal, member, memq,
// assoc, delete, delq, remove, remq, subst, dsubst, with DeleteMatches and SubstInPlace.
#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "lists/equality.h"
#include "lists/list_builder.h"
#include "lists/list_routines.h"
#include "lists/search.h"
#include "store/roots.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

LispRef DeleteMatches(LispRef list, LispRef item, int32_t count, MatchTest test,
                      const char* builtin_name) {
  if (list == kNil) return kNil;
  if (count <= 0) return list;
  LispRef head = list;
  for (;;) {
    PollInterrupt();
    if (head == kNil) return kNil;
    if (!IsList(head)) BuiltinArgError(builtin_name);
    if (!Matches(test, Car(head), item)) break;
    if (count == 0) return head;
    --count;
    head = Cdr(head);
  }
  if (count == 0) return head;
  LispRef previous = head;
  for (;;) {
    PollInterrupt();
    LispRef current = Cdr(previous);
    if (current == kNil) return head;
    if (!IsList(current)) BuiltinArgError(builtin_name);
    if (Matches(test, Car(current), item)) {
      SetCdr(previous, Cdr(current));
      if (--count == 0) return head;
    } else {
      previous = current;
    }
  }
}

// Recurses into cars and walks the top-level cells in a loop, polling the interrupt count
// at each cell so that a circular list can be stopped.
void SubstInPlace(LispRef replacement, LispRef old, LispRef tree) {
  StackCheck();
  if (!IsList(tree)) return;
  for (LispRef cell = tree;;) {
    PollInterrupt();
    if (ObjEqual(Car(cell), old)) {
      SetCar(cell, replacement);
    } else {
      SubstInPlace(replacement, old, Car(cell));
    }
    LispRef next = Cdr(cell);
    if (next == kNil) return;
    if (!IsList(next)) {
      if (ObjEqual(next, old)) SetCdr(cell, replacement);
      return;
    }
    cell = next;
  }
}

namespace {

// member and memq: the first tail of the list whose car matches x.
template <typename Args>
LispRef FindMember(Args args, MatchTest test, const char* name) {
  RequireArgCount(args, 2, name);
  LispRef x = FirstArg(args);
  LispRef list = SecondArgOf(args);
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    if (Matches(test, Car(list), x)) return list;
  }
  if (list != kNil) BuiltinArgError(name);
  return kNil;
}

// Whether to edit the list itself or return an edited copy.
enum class DeleteMode : uint8_t { InPlace = 0, Copy = 1 };

// delete, delq, remove and remq: (name item list [count]).
template <typename Args>
LispRef DeleteBuiltin(Args args, MatchTest test, DeleteMode mode, const char* name) {
  RequireArgCountBetween(args, 2, 3, name);
  LispRef item = FirstArg(args);
  LispRef list = SecondArgOf(args);
  RequireListArg(list, name);
  int32_t count = 32767;
  if (HasArgCount(args, 3)) {
    count = IntegerArg(ThirdArgOf(args), name);
    if (count < 0) BuiltinArgError(name);
  }
  if (mode == DeleteMode::InPlace) return DeleteMatches(list, item, count, test, name);
  // The same elements as deleting from a top-level copy, but only the kept cells are made.
  ListBuilder result;
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    LispRef element = Car(list);
    if (count > 0 && Matches(test, element, item)) {
      --count;
    } else {
      result.Append(element);
    }
  }
  if (list != kNil) BuiltinArgError(name);
  return result.Head();
}

}  // namespace

// (eq a b)
template <typename Args>
static LispRef BiEq(Args args) {
  RequireArgCount(args, 2, "eq");
  return Truth(ObjEq(FirstArg(args), SecondArgOf(args)));
}

// (equal a b)
template <typename Args>
static LispRef BiEqual(Args args) {
  RequireArgCount(args, 2, "equal");
  return Truth(ObjEqual(FirstArg(args), SecondArgOf(args)));
}

// (member x list)
template <typename Args>
static LispRef BiMember(Args args) { return FindMember(args, MatchTest::Equal, "member"); }

// (memq x list)
template <typename Args>
static LispRef BiMemq(Args args) { return FindMember(args, MatchTest::Eq, "memq"); }

// (assoc key alist)
template <typename Args>
static LispRef BiAssoc(Args args) {
  RequireArgCount(args, 2, "assoc");
  LispRef key = FirstArg(args);
  LispRef alist = SecondArgOf(args);
  for (; IsList(alist); alist = Cdr(alist)) {
    PollInterrupt();
    LispRef entry = Car(alist);
    if (entry == kNil) continue;
    if (!IsList(entry)) BuiltinArgError("assoc");
    if (ObjEqual(Car(entry), key)) return entry;
  }
  if (alist != kNil) BuiltinArgError("assoc");
  return kNil;
}

// (delete item list [count])
template <typename Args>
static LispRef BiDelete(Args args) {
  return DeleteBuiltin(args, MatchTest::Equal, DeleteMode::InPlace, "delete");
}

// (delq item list [count])
template <typename Args>
static LispRef BiDelq(Args args) {
  return DeleteBuiltin(args, MatchTest::Eq, DeleteMode::InPlace, "delq");
}

// (remove item list [count])
template <typename Args>
static LispRef BiRemove(Args args) {
  return DeleteBuiltin(args, MatchTest::Equal, DeleteMode::Copy, "remove");
}

// (remq item list [count])
template <typename Args>
static LispRef BiRemq(Args args) {
  return DeleteBuiltin(args, MatchTest::Eq, DeleteMode::Copy, "remq");
}

// (dsubst new old tree)
static LispRef BiDsubst(LispRef args) {
  RequireArgCount(args, 3, "dsubst");
  LispRef tree = ThirdArgOf(args);
  RequireListArg(tree, "dsubst");
  SubstInPlace(Car(args), SecondArgOf(args), tree);
  return tree;
}

// (subst new old tree)
static LispRef BiSubst(LispRef args) {
  RequireArgCount(args, 3, "subst");
  RequireListArg(ThirdArgOf(args), "subst");
  LispRef copy = TreeCopy(ThirdArgOf(args));
  SubstInPlace(Car(args), SecondArgOf(args), copy);
  return copy;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"eq", BuiltinKind::Evaluated, BiEq<LispRef>, BiEq<ArgVector>},
    {"equal", BuiltinKind::Evaluated, BiEqual<LispRef>, BiEqual<ArgVector>},
    {"member", BuiltinKind::Evaluated, BiMember<LispRef>, BiMember<ArgVector>},
    {"memq", BuiltinKind::Evaluated, BiMemq<LispRef>, BiMemq<ArgVector>},
    {"assoc", BuiltinKind::Evaluated, BiAssoc<LispRef>, BiAssoc<ArgVector>},
    {"delete", BuiltinKind::Evaluated, BiDelete<LispRef>, BiDelete<ArgVector>},
    {"delq", BuiltinKind::Evaluated, BiDelq<LispRef>, BiDelq<ArgVector>},
    {"remove", BuiltinKind::Evaluated, BiRemove<LispRef>, BiRemove<ArgVector>},
    {"remq", BuiltinKind::Evaluated, BiRemq<LispRef>, BiRemq<ArgVector>},
    {"dsubst", BuiltinKind::Evaluated, BiDsubst},
    {"subst", BuiltinKind::Evaluated, BiSubst},
};

}  // namespace

const BuiltinRows kSearchBuiltins = kRows;

}  // namespace tarnwick
