// The interpreter's two notions of sameness: ObjEq (identity, fixnums by value) and
// ObjEqual (structure by type), with HunkEqual for hunks and array storage.
#pragma once

#include <cstring>

#include "store/objects.h"

namespace tarnwick {

// True when a and b are the same reference, or both fixnums of the same value.
inline bool ObjEq(LispRef a, LispRef b) {
  return a == b || (IsFixnum(a) && IsFixnum(b) && FixnumValue(a) == FixnumValue(b));
}

// True when two heap texts (print names or string texts) hold the same bytes.
inline bool SameHeapText(HeapRef p, HeapRef q) {
  // A stored text never contains a NUL before its end and its heap object is exactly its
  // length plus the NUL, so comparing the lengths first answers most mismatches.
  const int length = HeapPayloadLength(p);
  return length == HeapPayloadLength(q) &&
         std::memcmp(HeapPayload(p), HeapPayload(q), static_cast<size_t>(length)) == 0;
}

// ObjEqual for everything but the two cases it answers inline.
bool ObjEqualByType(LispRef a, LispRef b);

// Structural equality: same reference, or the same type and equal contents (symbols and
// strings by their bytes, numbers by value, ports by their open stream, conses by car and
// cdr, hunks by HunkEqual, arrays by info and storage). Allocates nothing. Identical
// references and pairs of symbols, the usual case of the property and search functions,
// are answered without a call.
inline bool ObjEqual(LispRef a, LispRef b) {
  if (a == b) return true;
  if (IsSymbol(a) && IsSymbol(b)) return SameHeapText(Atom(a).pname, Atom(b).pname);
  return ObjEqualByType(a, b);
}

// True for the same reference, or two hunks of one size whose elements are ObjEqual.
bool HunkEqual(LispRef a, LispRef b);

// Which sameness a search or deletion uses.
enum class MatchTest : uint8_t { Eq = 0, Equal = 1 };

inline bool Matches(MatchTest test, LispRef a, LispRef b) {
  return test == MatchTest::Eq ? ObjEq(a, b) : ObjEqual(a, b);
}

}  // namespace tarnwick
