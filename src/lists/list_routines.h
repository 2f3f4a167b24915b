// The list routines other modules share: copying, reversing, appending and measuring lists.
// They walk top-level cells while they are conses; a non-nil atom in a cdr ends the walk.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// A new list of the same elements in the same order (new top-level cells only); a dotted
// tail is kept as the tail of the copy; nil for nil. May collect.
LispRef ListCopyTop(LispRef list);
// A new list of the same elements in reverse order (a dotted tail is dropped); nil for nil.
// May collect.
LispRef ListReverseCopy(LispRef list);
// Relinks the list's own cells in reverse order and returns the former last cell (a dotted
// tail is dropped, and stored in *tail when given); nil for nil.
LispRef ListReverseInPlace(LispRef list, LispRef* tail = nullptr);
// An atom or nil itself; for a cons a new cell holding TreeCopy of its car and of its cdr.
// May collect.
LispRef TreeCopy(LispRef x);
// b when a is nil; otherwise a new copy of a's top-level cells whose last cdr is b itself.
// May collect.
LispRef ListAppend2(LispRef a, LispRef b);
// The number of top-level cells up to nil or a non-list tail.
int ListLength(LispRef list);

}  // namespace tarnwick
