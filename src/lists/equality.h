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

// Structural equality: same reference, or the same type and equal contents (symbols and
// strings by their bytes, numbers by value, ports by their open stream, conses by car and
// cdr, hunks by HunkEqual, arrays by info and storage). Allocates nothing. The same
// reference and nil are answered in line: most tests of a search or a property lookup end
// there or at two different symbols.
bool ObjEqualDistinct(LispRef a, LispRef b);

// True when two symbols have the same print name. A stored name never contains a NUL
// before its end and its heap object is exactly its length plus the NUL, so comparing the
// lengths first answers most mismatches without reading the names.
inline bool SameSymbolName(LispRef a, LispRef b) {
  const HeapRef p = Atom(a).pname;
  const HeapRef q = Atom(b).pname;
  const int length = HeapPayloadLength(p);
  return length == HeapPayloadLength(q) &&
         std::memcmp(HeapPayload(p), HeapPayload(q), static_cast<size_t>(length)) == 0;
}

inline bool ObjEqual(LispRef a, LispRef b) {
  if (a == b) return true;
  if (a == kNil || b == kNil) return false;
  return ObjEqualDistinct(a, b);
}

// True for the same reference, or two hunks of one size whose elements are ObjEqual.
bool HunkEqual(LispRef a, LispRef b);

// Which sameness a search or deletion uses.
enum class MatchTest : uint8_t { Eq = 0, Equal = 1 };

inline bool Matches(MatchTest test, LispRef a, LispRef b) {
  return test == MatchTest::Eq ? ObjEq(a, b) : ObjEqual(a, b);
}

}  // namespace tarnwick
