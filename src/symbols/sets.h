// Hashed sets of objects under equal: a set is a hunk of 123 buckets, each a list of
// members; the structural hash st_hash and the set builtins.
//
// Any hunk is accepted where a set is expected: only its first 123 elements are buckets,
// a bucket that is not a list is empty, and a missing bucket holds nothing.
#pragma once

#include <cstdint>

#include "store/objects.h"

namespace tarnwick {

constexpr int kSetBuckets = 123;

// The structural hash (16-bit, wrapping): equal objects hash alike.
int16_t st_hash(LispRef x);
// The bucket of x: the non-negative remainder of st_hash(x) by 123.
int SetBucketOf(LispRef x);
// Pushes x on bucket b unless x is nil or an equal member is there; 1 when added.
// May collect.
int SetInsert(LispRef set, int b, LispRef x);
// 1 when x is nil or bucket b holds a member equal to x, else 0.
int SetBucketMember(LispRef set, int b, LispRef x);
// SetInsert into x's own bucket. May collect.
int SetAdd(LispRef set, LispRef x);
// SetBucketMember of x's own bucket.
int SetMember(LispRef set, LispRef x);
// nil for nil or a list without non-nil elements, else a new set of the elements;
// a dotted list is the argument error of set-create. May collect.
LispRef SetFromList(LispRef list);

}  // namespace tarnwick
