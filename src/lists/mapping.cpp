// The mapping builtins mapcar, mapc, maplist and map: a function applied across lists, in
// step, on successive elements or successive tails.
#include "eval/eval.h"
#include "lists/list_arguments.h"
#include "lists/list_builder.h"
#include "lists/list_routines.h"
#include "store/roots.h"
#include "toplevel/builtin_handlers.h"
#include "toplevel/errors.h"

namespace tarnwick {
namespace {

// Whether the function's results are collected into a new list or dropped.
enum class MapResults : uint8_t { Collect = 0, Discard = 1 };

// Checks (fn list ...) and returns the lists; with none, the argument error unless
// missing lists are allowed.
LispRef MapLists(LispRef args, MapResults results, const char* name) {
  if (!IsList(args) || Car(args) == kNil) BuiltinArgError(name);
  LispRef lists = Cdr(args);
  if (lists == kNil && results == MapResults::Collect) BuiltinArgError(name);
  if (lists != kNil && !IsList(lists)) BuiltinArgError(name);
  return lists;
}

// mapcar and mapc: fn applied to the cars of the current positions. Only the first list
// decides how many calls are made; an exhausted later list contributes nil.
LispRef MapElements(LispRef args, MapResults mode, const char* name) {
  LispRef lists = MapLists(args, mode, name);
  if (lists == kNil) return kNil;
  LispRef fn = Car(args);
  LispRef positions = ListCopyTop(lists);
  LispRef value = kNil;
  Protect guard(positions, value);
  ListBuilder results;
  while (Car(positions) != kNil) {
    PollInterrupt();
    ListBuilder call;
    for (LispRef p = positions; IsList(p); p = Cdr(p)) {
      LispRef position = Car(p);
      if (position != kNil && !IsList(position)) BuiltinArgError(name);
      call.Append(position == kNil ? kNil : Car(position));
    }
    value = Apply(fn, call.Head());
    if (mode == MapResults::Collect) results.Append(value);
    for (LispRef p = positions; IsList(p); p = Cdr(p)) {
      if (Car(p) != kNil) SetCar(p, Cdr(Car(p)));
    }
  }
  return mode == MapResults::Collect ? results.Head() : Car(lists);
}

// maplist and map: fn applied to the list of current tails. The first call gets the tail
// of our own argument list; each later call a fresh list that is never changed afterwards,
// so fn may keep what it is given.
LispRef MapTails(LispRef args, MapResults mode, const char* name) {
  LispRef lists = MapLists(args, mode, name);
  if (lists == kNil) return kNil;
  LispRef fn = Car(args);
  LispRef positions = lists;
  LispRef value = kNil;
  Protect guard(positions, value);
  ListBuilder results;
  while (Car(positions) != kNil) {
    PollInterrupt();
    for (LispRef p = positions; IsList(p); p = Cdr(p)) {
      PollInterrupt();
      if (Car(p) != kNil && !IsList(Car(p))) BuiltinArgError(name);
    }
    value = Apply(fn, positions);
    if (mode == MapResults::Collect) results.Append(value);
    ListBuilder next;
    for (LispRef p = positions; IsList(p); p = Cdr(p)) {
      PollInterrupt();
      LispRef position = Car(p);
      // fn may have edited the list it was given; never take the cdr of an atom.
      if (position != kNil && !IsList(position)) BuiltinArgError(name);
      next.Append(position == kNil ? kNil : Cdr(position));
    }
    positions = next.Head();
  }
  return mode == MapResults::Collect ? results.Head() : Car(lists);
}

}  // namespace

// (mapcar fn list ...)
LispRef BiMapcar(LispRef args) { return MapElements(args, MapResults::Collect, "mapcar"); }

// (mapc fn list ...)
LispRef BiMapc(LispRef args) { return MapElements(args, MapResults::Discard, "mapc"); }

// (maplist fn list ...)
LispRef BiMaplist(LispRef args) { return MapTails(args, MapResults::Collect, "maplist"); }

// (map fn list ...)
LispRef BiMap(LispRef args) { return MapTails(args, MapResults::Discard, "map"); }

}  // namespace tarnwick
