// Structural equality of objects (ObjEqual) and of hunks (HunkEqual), the tests behind
// equal, member, assoc, delete, subst and the property-list and set functions.
#include "lists/equality.h"

#include <cstring>

#include "core/errors.h"
#include "printer/ports.h"
#include "symbols/hunks.h"

namespace tarnwick {

namespace {

// True when two heap texts (print names or string texts) hold the same bytes. A stored
// text never contains a NUL before its end and its heap object is exactly its length plus
// the NUL, so comparing the lengths first answers most mismatches without reading the text.
bool SameHeapText(HeapRef p, HeapRef q) {
  const int length = HeapPayloadLength(p);
  return length == HeapPayloadLength(q) &&
         std::memcmp(HeapPayload(p), HeapPayload(q), static_cast<size_t>(length)) == 0;
}

}  // namespace

// ObjEqual of two references that are neither the same nor nil. Recurses on cars (and into
// hunks) but walks cdrs in a loop, so a long flat list costs no depth; the loop polls the
// interrupt count so that comparing two circular lists can be broken.
bool ObjEqualDistinct(LispRef a, LispRef b) {
  StackCheck();
  for (;;) {
    TypeTag type = TypeOf(a);
    if (type != TypeOf(b)) return false;
    switch (type) {
      case TypeTag::Symbol:
        return SameSymbolName(a, b);
      case TypeTag::List:
        if (!ObjEqual(Car(a), Car(b))) return false;
        a = Cdr(a);
        b = Cdr(b);
        PollInterrupt();
        if (a == b) return true;
        if (a == kNil || b == kNil) return false;
        continue;
      case TypeTag::Flonum:
        return FlonumValue(a) == FlonumValue(b);
      case TypeTag::Fixnum:
        return FixnumValue(a) == FixnumValue(b);
      case TypeTag::Port: {
        std::FILE* stream = PortStream(a);
        return stream != nullptr && stream == PortStream(b);
      }
      case TypeTag::String:
        return SameHeapText(StringHeapRef(a), StringHeapRef(b));
      case TypeTag::Hunk:
        return HunkEqual(a, b);
      case TypeTag::Array:
        return ObjEqual(ArrayInfo(a), ArrayInfo(b)) && HunkEqual(ArrayData(a), ArrayData(b));
    }
    return false;
  }
}

bool HunkEqual(LispRef a, LispRef b) {
  StackCheck();
  if (a == b) return true;
  if (a == kNil || b == kNil) return false;
  if (!IsHunk(a) || !IsHunk(b)) return ObjEqual(a, b);
  int count = HunkCount(a);
  if (count != HunkCount(b)) return false;
  for (int k = count - 1; k >= 0; --k) {
    if (!ObjEqual(*HunkElement(a, k), *HunkElement(b, k))) return false;
  }
  return true;
}

}  // namespace tarnwick
