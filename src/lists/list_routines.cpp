// The shared list routines: top-level copy, reversed copy, in-place reversal, tree copy,
// two-list append and length.
#include "lists/list_routines.h"

#include "core/errors.h"
#include "lists/list_builder.h"
#include "store/roots.h"
#include "store/spaces.h"

namespace tarnwick {

LispRef ListCopyTop(LispRef list) {
  Protect guard(list);
  ListBuilder copy;
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    copy.Append(Car(list));
  }
  copy.EndWith(list);
  return copy.Head();
}

LispRef ListReverseCopy(LispRef list) {
  LispRef result = kNil;
  Protect guard(list, result);
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    result = Cons(Car(list), result);
  }
  return result;
}

// Not polled: the walk ends on every list, a circular one included (it comes back out
// through the cells it has already turned), and an interrupt half way would leave the
// list cut in two.
LispRef ListReverseInPlace(LispRef list, LispRef* tail) {
  if (tail != nullptr) *tail = IsList(list) ? kNil : list;
  if (!IsList(list)) return kNil;
  LispRef previous = list;
  LispRef current = Cdr(list);
  SetCdr(previous, kNil);
  while (IsList(current)) {
    LispRef next = Cdr(current);
    SetCdr(current, previous);
    previous = current;
    current = next;
  }
  if (tail != nullptr) *tail = current;
  return previous;
}

// Recurses on cars only and walks cdrs in a loop, so a long flat list costs no depth.
LispRef TreeCopy(LispRef x) {
  StackCheck();
  if (!IsList(x)) return x;
  Protect guard(x);
  ListBuilder copy;
  for (; IsList(x); x = Cdr(x)) {
    PollInterrupt();
    copy.Append(TreeCopy(Car(x)));
  }
  copy.EndWith(x);
  return copy.Head();
}

LispRef ListAppend2(LispRef a, LispRef b) {
  if (!IsList(a)) return b;
  Protect guard(a, b);
  ListBuilder copy;
  for (; IsList(a); a = Cdr(a)) {
    PollInterrupt();
    copy.Append(Car(a));
  }
  copy.EndWith(b);
  return copy.Head();
}

int ListLength(LispRef list) {
  int count = 0;
  // A circular list never ends: the poll lets Ctrl-C stop the walk.
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    ++count;
  }
  return count;
}

}  // namespace tarnwick
