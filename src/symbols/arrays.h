// Arrays: multi-dimensional vectors of objects stored in a tree of hunks, the array
// special form, subscripted reads and stores, and the array builtins.
//
// Layout. An array cell (TypeTag 7) holds info, a list cell (N . dimensions) whose car is
// the fixnum element count and whose cdr the evaluated dimension objects, and data, the
// element storage: for N <= 125 one hunk of N elements; for larger N, with q = N / 125 and
// r = N mod 125, a top hunk of 126 elements (125 when r = 0) whose elements 0..124 each hold
// the storage of q elements (the element itself when q = 1, a hunk for q <= 125, a deeper
// tree beyond) and whose element 125 holds the last r elements (the element itself when
// r = 1). Flat indices are row-major.
#pragma once

#include <cstdint>

#include "store/objects.h"

namespace tarnwick {

constexpr int32_t kArrayLeafElements = 125;

// x itself when it is an array, the value of x when x is a bound symbol whose value is an
// array, otherwise nil.
LispRef FindArray(LispRef x);
// The element count N of an array.
int32_t ArrayLength(LispRef array);
// Builds the element storage of n >= 1 elements, every element nil. May collect.
LispRef ArrayStorage(int32_t n);
// The address of element i's field in storage of n elements, or nullptr when the storage
// does not have the expected shape (it is exposed by getdata and may have been altered).
// Valid until the next allocation.
uint32_t* ArraySlot(LispRef data, int32_t i, int32_t n);
// Reads (one subscript per dimension) or stores (the value, then the subscripts) one
// element of the array; the arguments are already evaluated. Raises "array: subscript(s)
// missing", "array: too few/many subscripts provided" or "array: subscript out of bounds".
LispRef ApplyArray(LispRef array, LispRef args);

}  // namespace tarnwick
