// The representation of every Lisp object: references, cells of the two cell spaces and
// heap objects. This header is the only place that knows how a LispRef is encoded.
//
// Encoding. A LispRef is 32 bits. 0 is nil (the empty list and false; it has no cell).
// A reference with the top bit clear is an index into the cons arena (index 0 is never a
// cell); one with the top bit set is an index into the alpha arena (an atom). So "is this a
// symbol" is a bit test, no memory load. A HeapRef is the byte offset of a heap object's
// payload inside the heap arena; 0 is "no heap object".
//
// The hazard every caller must know: any allocation (NewCell, NewAtomCell, heapget, or
// anything that calls them) may run a collection, which frees every cell not reachable
// from the roots, and may compact a heap block, which moves heap payloads. Hold Lisp
// objects across an allocation only in variables registered with a Protect guard
// (store/roots.h), and never keep a raw pointer into a cell or into heap text across one.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarnwick {

using LispRef = uint32_t;
using HeapRef = uint32_t;

constexpr LispRef kNil = 0;
constexpr uint32_t kAtomBit = 0x80000000u;

enum class TypeTag : uint8_t {
  Symbol = 0,
  List = 1,
  Flonum = 2,
  Port = 3,
  Fixnum = 4,
  String = 5,
  Hunk = 6,
  Array = 7,
};

enum class FunctionKind : uint8_t {
  None = 0,
  Lambda = 1,       // a lambda, nlambda or lexpr definition
  Macro = 2,        // a macro definition
  Builtin = 3,      // a builtin with evaluated arguments
  SpecialForm = 4,  // a builtin receiving its arguments unevaluated
};

// Storage geometry. The accounting figures (10, 18, 15840, 16) are the ones the system
// reports and limits by, whatever the size of the C++ records.
// The most blocks a space may grow to is a setting (g_max_blocks, store/spaces.h): 75 by
// default. The largest accepted value keeps every byte figure a fixnum: a space of that
// many blocks is 135573 x 15840 = 2,147,476,320 bytes, just below 2^31.
constexpr int kDefaultMaxBlocks = 75;
constexpr int kLargestMaxBlocks = 135573;
constexpr int kConsCellBytes = 10;
constexpr int kAlphaCellBytes = 18;
constexpr int kBlockSize = 88 * kConsCellBytes * kAlphaCellBytes;  // 15840
constexpr int kConsPerBlock = kBlockSize / kConsCellBytes;          // 1584
constexpr int kAlphaPerBlock = kBlockSize / kAlphaCellBytes;        // 880
constexpr int kHeapBlockHeaderBytes = 16;
constexpr int kHeapObjectHeaderBytes = 2;
constexpr int kMaxHeapObjectBytes = 254;                                               // header included
constexpr int kMaxHeapPayload = kMaxHeapObjectBytes - kHeapObjectHeaderBytes;          // 252
constexpr int kMaxNameLength = kMaxHeapPayload - 1;                                    // 251
constexpr int kExpansionThresholdPercent = 25;
constexpr uint8_t kFreedHeapObject = 0xFF;

// A cell of the cons space: tag word and two payload words.
struct ConsCell {
  uint32_t tag;
  uint32_t a;  // car, fixnum value, HeapRef, port handle, array info, first half of a double
  uint32_t b;  // cdr, port name, array data, second half of a double
};

// A cell of the alpha space: an atom.
struct AlphaCell {
  uint32_t flags;
  LispRef value;      // newest binding cell, nil when unbound (and in a free cell)
  LispRef plist;      // list of (indicator . value) pairs
  uint32_t function;  // definition (kinds 1, 2) or builtin table index (kinds 3, 4)
  HeapRef pname;      // NUL-terminated print name; 0 in a free cell
};

// Tag word bits shared by both spaces. The collector's mark bits and the free-cell state
// live in side bitmaps (store/spaces.h), so bit 3 of a tag word is always 0.
constexpr uint32_t kTypeMask = 0x7;
// Cons space.
constexpr int kHunkCountShift = 5;
constexpr uint32_t kHunkCountMask = 0xFFu << kHunkCountShift;
// Alpha space.
constexpr uint32_t kPermanentBit = 1u << 4;
constexpr uint32_t kInternedBit = 1u << 5;
constexpr int kFunctionKindShift = 6;
constexpr uint32_t kFunctionKindMask = 0x7u << kFunctionKindShift;
constexpr uint32_t kTracedBit = 1u << 9;
constexpr uint32_t kCxrNameBit = 1u << 10;
constexpr uint32_t kGlobalValueBit = 1u << 11;

// The arenas, reserved once at start-up (store/spaces.cpp).
extern ConsCell* g_cons_arena;
extern AlphaCell* g_alpha_arena;
extern uint8_t* g_heap_arena;

inline bool IsNil(LispRef x) { return x == kNil; }
inline bool IsSymbol(LispRef x) { return (x & kAtomBit) != 0; }
inline bool IsConsSpace(LispRef x) { return x != kNil && (x & kAtomBit) == 0; }

inline ConsCell& Cell(LispRef x) { return g_cons_arena[x]; }
inline AlphaCell& Atom(LispRef x) { return g_alpha_arena[x & ~kAtomBit]; }

// The type of a non-nil object.
inline TypeTag TypeOf(LispRef x) {
  return IsSymbol(x) ? TypeTag::Symbol : static_cast<TypeTag>(g_cons_arena[x].tag & kTypeMask);
}
inline bool HasType(LispRef x, TypeTag t) { return IsConsSpace(x) && TypeOf(x) == t; }
inline bool IsList(LispRef x) { return HasType(x, TypeTag::List); }  // a cons, not nil
inline bool IsFixnum(LispRef x) { return HasType(x, TypeTag::Fixnum); }
inline bool IsFlonum(LispRef x) { return HasType(x, TypeTag::Flonum); }
inline bool IsNumber(LispRef x) { return IsFixnum(x) || IsFlonum(x); }
inline bool IsString(LispRef x) { return HasType(x, TypeTag::String); }
inline bool IsPort(LispRef x) { return HasType(x, TypeTag::Port); }
inline bool IsHunk(LispRef x) { return HasType(x, TypeTag::Hunk); }
inline bool IsArray(LispRef x) { return HasType(x, TypeTag::Array); }

// The write barrier of the collector's mark reuse (store/mark_reuse.h). A collection may
// take the marks of the cells reachable from the atoms and the older bindings from the
// collection before, as long as none of them changed: these are the stable cells, one bit
// per cons index (all clear while there is nothing to reuse). Every store of a reference
// into a cons cell, an atom's property list or function, or the value field of an atom
// not yet seen changing goes through the functions below, so the collector learns of it.
extern uint64_t* g_stable_cells;
extern uint64_t* g_hot_atoms;
inline bool IsStableCell(LispRef x) { return (g_stable_cells[x >> 6] >> (x & 63)) & 1; }
// Out of line: a store of new_value into a reference field of a stable cell (the field
// still holds the old value).
void NoteStableStore(LispRef cell, const uint32_t* field, LispRef new_value);
// Out of line: a cell rewritten whole (a displaced macro call), or an atom's property
// list, function or function kind changed.
void NoteCellRewrite(LispRef cell);
void NoteAtomFieldChange();
// Out of line: the first change of an atom's value field since the collector last
// classified the atoms. The collector traces a hot atom's value at every collection.
void NoteFirstValueChange(LispRef atom);
// The same, told after the change, of an atom whose old value was not nil.
void NoteValueChanged(LispRef atom);
inline bool IsHotAtom(LispRef a) {
  uint32_t i = a & ~kAtomBit;
  return ((g_hot_atoms[i >> 6] >> (i & 63)) & 1) != 0;
}

// Stores v into the reference field `field` (car or cdr) of cons cell x.
inline void StoreReference(LispRef x, uint32_t& field, LispRef v) {
  if (IsStableCell(x)) [[unlikely]] NoteStableStore(x, &field, v);
  field = v;
}

// List cells. Callers check IsList first.
inline LispRef Car(LispRef x) { return g_cons_arena[x].a; }
inline LispRef Cdr(LispRef x) { return g_cons_arena[x].b; }
inline void SetCar(LispRef x, LispRef v) { StoreReference(x, g_cons_arena[x].a, v); }
inline void SetCdr(LispRef x, LispRef v) { StoreReference(x, g_cons_arena[x].b, v); }
// The same stores into a cell the caller took from the allocator and has not yet handed
// to anything a collection could have seen since: such a cell is never stable.
inline void InitCar(LispRef x, LispRef v) { g_cons_arena[x].a = v; }
inline void InitCdr(LispRef x, LispRef v) { g_cons_arena[x].b = v; }
// Stores v into a reference field of a cons cell given by its address (hunk elements).
inline void StoreField(uint32_t* field, LispRef v) {
  size_t offset = static_cast<size_t>(reinterpret_cast<char*>(field) - reinterpret_cast<char*>(g_cons_arena));
  StoreReference(static_cast<LispRef>(offset / sizeof(ConsCell)), *field, v);
}

// Numbers.
inline int32_t FixnumValue(LispRef x) { return static_cast<int32_t>(g_cons_arena[x].a); }
inline void SetFixnumValue(LispRef x, int32_t v) { g_cons_arena[x].a = static_cast<uint32_t>(v); }
inline double FlonumValue(LispRef x) {
  double d;
  std::memcpy(&d, &g_cons_arena[x].a, sizeof d);
  return d;
}
inline void SetFlonumValue(LispRef x, double d) { std::memcpy(&g_cons_arena[x].a, &d, sizeof d); }

// Heap objects. A raw pointer into the heap is valid only until the next allocation.
inline uint8_t* HeapPayload(HeapRef p) { return g_heap_arena + p; }
inline int HeapPayloadLength(HeapRef p) { return g_heap_arena[p - 2] - kHeapObjectHeaderBytes; }

// Strings: the cell's first payload word is the HeapRef of the NUL-terminated text.
inline HeapRef StringHeapRef(LispRef s) { return g_cons_arena[s].a; }
inline const char* StringText(LispRef s) {
  return reinterpret_cast<const char*>(HeapPayload(g_cons_arena[s].a));
}

// Hunks: element count in tag bits 5-12, HeapRef of the slot table in the first payload word.
inline int HunkCount(LispRef h) { return (g_cons_arena[h].tag & kHunkCountMask) >> kHunkCountShift; }
inline HeapRef HunkSlotTable(LispRef h) { return g_cons_arena[h].a; }

// Ports: stream handle (an index into the port stream table) and name symbol.
inline uint32_t PortHandle(LispRef p) { return g_cons_arena[p].a; }
inline LispRef PortName(LispRef p) { return g_cons_arena[p].b; }

// Arrays: info list (count . dimensions) and the element storage.
inline LispRef ArrayInfo(LispRef a) { return g_cons_arena[a].a; }
inline LispRef ArrayData(LispRef a) { return g_cons_arena[a].b; }

// Atoms.
inline const char* AtomName(LispRef a) {
  return reinterpret_cast<const char*>(HeapPayload(Atom(a).pname));
}
inline LispRef AtomValueChain(LispRef a) { return Atom(a).value; }
inline bool AtomIsBound(LispRef a) { return Atom(a).value != kNil; }
inline LispRef AtomValue(LispRef a) { return Car(Atom(a).value); }  // callers check AtomIsBound
inline FunctionKind AtomFunctionKind(LispRef a) {
  return static_cast<FunctionKind>((Atom(a).flags & kFunctionKindMask) >> kFunctionKindShift);
}
inline void SetAtomFunctionKind(LispRef a, FunctionKind k) {
  NoteAtomFieldChange();
  Atom(a).flags = (Atom(a).flags & ~kFunctionKindMask) |
                  (static_cast<uint32_t>(k) << kFunctionKindShift);
}
// The three reference fields of an atom, through the write barrier.
inline void SetAtomValueChain(LispRef a, LispRef chain) {
  if (!IsHotAtom(a)) [[unlikely]] NoteFirstValueChange(a);
  Atom(a).value = chain;
}
inline void SetAtomPlist(LispRef a, LispRef plist) {
  NoteAtomFieldChange();
  Atom(a).plist = plist;
}
inline void SetAtomFunction(LispRef a, uint32_t function) {
  NoteAtomFieldChange();
  Atom(a).function = function;
}
inline bool AtomHasFlag(LispRef a, uint32_t bit) { return (Atom(a).flags & bit) != 0; }
inline void SetAtomFlag(LispRef a, uint32_t bit, bool on) {
  if (on) {
    Atom(a).flags |= bit;
  } else {
    Atom(a).flags &= ~bit;
  }
}

}  // namespace tarnwick
