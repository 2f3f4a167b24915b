// sort and sortcar: the quicksort SortList over the input's own cells and its ordering
// test SortLess (text order by default, or a user function).
#include "lists/sorting.h"

#include <cstdint>
#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "eval/eval.h"
#include "eval/recovery.h"
#include "printer/ports.h"
#include "store/pinned_list.h"
#include "store/roots.h"
#include "store/spaces.h"

namespace tarnwick {
namespace {

constexpr const char* kSortErrorName = "sort|sortcar";

// The pin of the list a sort with a predicate relinks, for as long as the sort runs,
// whichever way it is left: a return, an error, or a throw's jump past it.
class PinnedListScope {
 public:
  PinnedListScope(LispRef list, int32_t length)
      : pinned_(PinList(list, length)), cleanup_(Unpin, 0, 0) {}
  bool pinned() const { return pinned_; }
  ~PinnedListScope() {
    if (pinned_) UnpinList();
  }
  PinnedListScope(const PinnedListScope&) = delete;
  PinnedListScope& operator=(const PinnedListScope&) = delete;

 private:
  static void Unpin(uintptr_t, uintptr_t) { UnpinList(); }
  bool pinned_;
  CleanupRegistration cleanup_;
};

LispRef SortKeyOf(LispRef x, SortKey key) {
  if (key == SortKey::Element || x == kNil) return x;
  if (!IsList(x)) BuiltinArgError(kSortErrorName);
  return Car(x);
}

// SortLess, in line in the partition loop, which makes one test per pair of cells.
[[gnu::always_inline]] inline bool ComesBefore(LispRef fn, SortKey key, LispRef x, LispRef y) {
  x = SortKeyOf(x, key);
  y = SortKeyOf(y, key);
  if (fn == kNil) {
    const char* x_text = TextOf(x);
    const char* y_text = TextOf(y);
    if (x_text == nullptr || y_text == nullptr) BuiltinArgError(kSortErrorName);
    return std::strcmp(x_text, y_text) < 0;  // strcmp compares unsigned bytes
  }
  LispRef call = kNil;
  Protect guard(fn, x, y, call);
  call = Cons(y, kNil);
  call = Cons(x, call);
  return Apply(fn, call) != kNil;
}

}  // namespace

bool SortLess(LispRef fn, SortKey key, LispRef x, LispRef y) { return ComesBefore(fn, key, x, y); }

// A store into the cdr of one of the sort's cells.
template <bool kOwnsPin>
inline void StoreCdr(LispRef c, LispRef v) {
  if constexpr (kOwnsPin) {
    StoreOwnPinnedCdr(c, v);
  } else {
    SetCdr(c, v);
  }
}

// Partitions around the first cell, sorts the lower part by recursion and then carries on
// with the upper part in the same frame. The comparisons happen in the order of the plain
// recursive quicksort (lower part before upper part), at half its depth on ordered input.
// kOwnsPin: the list is pinned by this sort (store/pinned_list.h), whose stores into its
// cells then go around the barrier.
template <bool kOwnsPin>
LispRef SortCells(LispRef list, LispRef fn, SortKey key) {
  StackCheck();
  LispRef result = kNil;  // the sorted list built so far
  LispRef link = kNil;    // its last pivot, whose cdr receives the rest; nil: none yet
  LispRef pivot = kNil;
  LispRef lower = kNil;
  LispRef upper = kNil;
  LispRef rest = kNil;
  LispRef next = kNil;
  Protect guard(list, fn, result, link, pivot, lower, upper, rest, next);
  for (;;) {
    if (!IsList(list) || !IsList(Cdr(list))) {
      if (link == kNil) return list;
      StoreCdr<kOwnsPin>(link, list);
      return result;
    }
    pivot = list;
    rest = Cdr(pivot);
    StoreCdr<kOwnsPin>(pivot, kNil);
    lower = kNil;
    upper = kNil;
    while (IsList(rest)) {
      next = Cdr(rest);
      if (ComesBefore(fn, key, Car(rest), Car(pivot))) {
        StoreCdr<kOwnsPin>(rest, lower);
        lower = rest;
      } else {
        StoreCdr<kOwnsPin>(rest, upper);
        upper = rest;
      }
      rest = next;
    }
    LispRef segment = pivot;
    if (lower != kNil) {
      segment = SortCells<kOwnsPin>(lower, fn, key);
      LispRef last = segment;
      // A predicate that edits the list can leave the segment circular: the walk polls.
      while (IsList(Cdr(last))) {
        PollInterrupt();
        last = Cdr(last);
      }
      StoreCdr<kOwnsPin>(last, pivot);
    }
    if (link == kNil) {
      result = segment;
    } else {
      StoreCdr<kOwnsPin>(link, segment);
    }
    link = pivot;
    list = upper;
  }
}

LispRef SortList(LispRef list, LispRef fn, SortKey key) { return SortCells<false>(list, fn, key); }

namespace {

LispRef SortBuiltin(LispRef args, SortKey key, const char* name) {
  RequireArgCount(args, 2, name);
  LispRef list = Car(args);
  LispRef tail = list;
  int32_t length = 0;
  while (IsList(tail)) {
    PollInterrupt();
    tail = Cdr(tail);
    if (length < INT32_MAX) ++length;
  }
  if (tail != kNil) BuiltinArgError(name);
  LispRef fn = SecondArgOf(args);
  // Without a predicate nothing allocates while the cells move, and no collection runs.
  if (fn == kNil || !PinnableLength(length)) return SortList(list, fn, key);
  PinnedListScope pin(list, length);
  return pin.pinned() ? SortCells<true>(list, fn, key) : SortCells<false>(list, fn, key);
}

}  // namespace

// (sort list fn)
static LispRef BiSort(LispRef args) { return SortBuiltin(args, SortKey::Element, "sort"); }

// (sortcar list fn)
static LispRef BiSortcar(LispRef args) { return SortBuiltin(args, SortKey::Car, "sortcar"); }

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"sort", BuiltinKind::Evaluated, BiSort},
    {"sortcar", BuiltinKind::Evaluated, BiSortcar},
};

}  // namespace

const BuiltinRows kSortBuiltins = kRows;

}  // namespace tarnwick
