// The list-editing routines behind delete, delq, remove, remq, subst and dsubst.
#pragma once

#include <cstdint>

#include "lists/equality.h"
#include "store/objects.h"

namespace tarnwick {

// Removes, destructively and earliest first, up to count elements that match item by the
// test, and returns the first cell not removed. A dotted tail met by the walk is the
// argument error of builtin_name. Allocates nothing.
LispRef DeleteMatches(LispRef list, LispRef item, int32_t count, MatchTest test,
                      const char* builtin_name);

// Replaces, in place, every element (car) of the tree that is ObjEqual to old by the very
// object replacement, and a final dotted atom equal to old likewise; a sublist standing in
// a cdr is never compared as a whole. Allocates nothing.
void SubstInPlace(LispRef replacement, LispRef old, LispRef tree);

}  // namespace tarnwick
