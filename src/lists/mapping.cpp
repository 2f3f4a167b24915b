// The mapping builtins mapcar, mapc, maplist and map: a function applied across lists, in
// step, on successive elements or successive tails.
//
// The argument list may be the caller's own list (through apply), which fn can edit: fn
// and the first list are read before the first call and guarded. A level of recursion
// through a mapping function spends three guarded variables (fn, the positions, the
// answer) and the list of the call; a value goes straight into the answer.
#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "eval/eval.h"
#include "lists/list_builder.h"
#include "lists/list_routines.h"
#include "store/roots.h"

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

// The results of a mapping function: the values collected into a new list, or none and
// the first list given as the answer. One guarded variable either way.
class MapAnswer {
 public:
  MapAnswer(MapResults mode, LispRef first_list)
      : mode_(mode), answer_(mode == MapResults::Collect ? kNil : first_list), guard_(answer_) {}
  MapAnswer(const MapAnswer&) = delete;
  MapAnswer& operator=(const MapAnswer&) = delete;

  // Adds a value when collecting. May collect (Cons protects value).
  void Add(LispRef value) {
    if (mode_ == MapResults::Discard) return;
    LispRef cell = Cons(value, kNil);
    if (last_ == kNil) {
      answer_ = cell;
    } else {
      SetCdr(last_, cell);
    }
    last_ = cell;
  }
  LispRef Answer() const { return answer_; }

 private:
  MapResults mode_;
  LispRef answer_;
  LispRef last_ = kNil;  // reachable from answer_
  Protect guard_;
};

// mapcar and mapc: fn applied to the cars of the current positions. Only the first list
// decides how many calls are made; an exhausted later list contributes nil.
LispRef MapElements(LispRef args, MapResults mode, const char* name) {
  LispRef lists = MapLists(args, mode, name);
  if (lists == kNil) return kNil;
  LispRef fn = Car(args);
  LispRef positions = ListCopyTop(lists);
  Protect guard(fn, positions);
  MapAnswer answer(mode, Car(lists));
  if (Cdr(positions) == kNil) {
    // One list, the usual case: the same calls and cells without the walks over positions.
    for (LispRef position = Car(positions); position != kNil; position = Car(positions)) {
      PollInterrupt();
      if (!IsList(position)) BuiltinArgError(name);
      ListBuilder call;
      call.Append(Car(position));
      answer.Add(Apply(fn, call.Head()));
      SetCar(positions, Cdr(position));
    }
    return answer.Answer();
  }
  while (Car(positions) != kNil) {
    PollInterrupt();
    ListBuilder call;
    for (LispRef p = positions; IsList(p); p = Cdr(p)) {
      LispRef position = Car(p);
      if (position != kNil && !IsList(position)) BuiltinArgError(name);
      call.Append(position == kNil ? kNil : Car(position));
    }
    answer.Add(Apply(fn, call.Head()));
    for (LispRef p = positions; IsList(p); p = Cdr(p)) {
      if (Car(p) != kNil) SetCar(p, Cdr(Car(p)));
    }
  }
  return answer.Answer();
}

// maplist and map: fn applied to the list of current tails. The first call gets the tail
// of our own argument list; each later call a fresh list that is never changed afterwards,
// so fn may keep what it is given.
LispRef MapTails(LispRef args, MapResults mode, const char* name) {
  LispRef lists = MapLists(args, mode, name);
  if (lists == kNil) return kNil;
  LispRef fn = Car(args);
  LispRef positions = lists;
  Protect guard(fn, positions);
  MapAnswer answer(mode, Car(lists));
  while (Car(positions) != kNil) {
    PollInterrupt();
    for (LispRef p = positions; IsList(p); p = Cdr(p)) {
      PollInterrupt();
      if (Car(p) != kNil && !IsList(Car(p))) BuiltinArgError(name);
    }
    answer.Add(Apply(fn, positions));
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
  return answer.Answer();
}

}  // namespace

// (mapcar fn list ...)
static LispRef BiMapcar(LispRef args) { return MapElements(args, MapResults::Collect, "mapcar"); }

// (mapc fn list ...)
static LispRef BiMapc(LispRef args) { return MapElements(args, MapResults::Discard, "mapc"); }

// (maplist fn list ...)
static LispRef BiMaplist(LispRef args) { return MapTails(args, MapResults::Collect, "maplist"); }

// (map fn list ...)
static LispRef BiMap(LispRef args) { return MapTails(args, MapResults::Discard, "map"); }

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"mapcar", BuiltinKind::Evaluated, BiMapcar},
    {"mapc", BuiltinKind::Evaluated, BiMapc},
    {"maplist", BuiltinKind::Evaluated, BiMaplist},
    {"map", BuiltinKind::Evaluated, BiMap},
};

}  // namespace

const BuiltinRows kMapBuiltins = kRows;

}  // namespace tarnwick
