// The interpreter's two notions of sameness: ObjEq (identity, fixnums by value) and
// ObjEqual (structure by type), with HunkEqual for hunks and array storage.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// True when a and b are the same reference, or both fixnums of the same value.
inline bool ObjEq(LispRef a, LispRef b) {
  return a == b || (IsFixnum(a) && IsFixnum(b) && FixnumValue(a) == FixnumValue(b));
}

// Structural equality: same reference, or the same type and equal contents (symbols and
// strings by their bytes, numbers by value, ports by their open stream, conses by car and
// cdr, hunks by HunkEqual, arrays by info and storage). Allocates nothing.
bool ObjEqual(LispRef a, LispRef b);

// True for the same reference, or two hunks of one size whose elements are ObjEqual.
bool HunkEqual(LispRef a, LispRef b);

// Which sameness a search or deletion uses.
enum class MatchTest : uint8_t { Eq = 0, Equal = 1 };

inline bool Matches(MatchTest test, LispRef a, LispRef b) {
  return test == MatchTest::Eq ? ObjEq(a, b) : ObjEqual(a, b);
}

}  // namespace tarnwick
