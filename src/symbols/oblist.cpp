// The oblist: hashing, lookup and creation of atoms, strings as heap owners, and the
// owner registry used by heap compaction. The chains are the truth; the owner index
// (symbols/owner_index.h) answers lookups and finds chain cells without walking them.
#include "symbols/oblist.h"

#include <cstring>

#include "core/errors.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "store/stress.h"
#include "symbols/owner_index.h"

namespace tarnwick {

LispRef g_oblist[kOblistBuckets];

namespace {

// One step of the PJW hash: the byte is taken as a signed 8-bit value.
inline uint32_t HashStep(uint32_t h, int8_t c) {
  h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(c));
  uint32_t g = h & 0xF0000000u;
  if (g != 0) {
    h ^= g >> 24;
    h ^= g;
  }
  return h;
}

// The PJW hash before it is reduced to a bucket.
uint32_t NameHash(const void* bytes, int length) {
  const auto* p = static_cast<const int8_t*>(bytes);
  uint32_t h = 0;
  for (int i = 0; i < length; ++i) h = HashStep(h, p[i]);
  return h;
}

// The hash of a name followed by its terminating NUL, without copying it.
uint32_t TerminatedNameHash(std::string_view name) {
  return HashStep(NameHash(name.data(), static_cast<int>(name.size())), 0);
}

// Copies a name that may live in the heap into a local buffer before heapget can move
// it, and raises the heapget limit error for names that cannot be stored.
struct NameCopy {
  explicit NameCopy(std::string_view name) : length(static_cast<int>(name.size())) {
    if (name.size() > static_cast<size_t>(kMaxNameLength)) InternalError("heapget");
    std::memcpy(bytes, name.data(), name.size());
    bytes[name.size()] = '\0';
  }
  char bytes[kMaxNameLength + 1];
  int length;
};

// A new owner whose registration failed gives its heap object back and forgets it: a heap
// object that no registered owner refers to could never be moved, and the first
// compaction of its block would stop at it. The owner is left as an ordinary dead cell.
void ReleaseUnregisteredHeapObject(LispRef obj) {
  if (IsSymbol(obj)) {
    FreeHeapObject(Atom(obj).pname);
    Atom(obj).pname = 0;
    return;
  }
  ConsCell& cell = g_cons_arena[obj];
  FreeHeapObject(cell.a);
  if (IsHunk(obj)) {
    cell.tag = (cell.tag & ~(kTypeMask | kHunkCountMask)) | static_cast<uint32_t>(TypeTag::List);
    cell.b = kNil;
  }
  cell.a = kNil;
}

// Takes a registered owner's chain cell out of its bucket.
void UnlinkChainCell(LispRef obj, LispRef chain, int bucket) {
  LispRef previous = IndexedPredecessor(chain);
  LispRef next = Cdr(chain);
  if (previous == kNil) {
    g_oblist[bucket] = next;
  } else {
    SetCdr(previous, next);
  }
  ForgetChainCell(chain);
  IndexUnlinkedOwner(obj, chain, next);
}

// The owner field of obj that holds payload, or nullptr: what the chain walk of
// FindReferent tests at each entry.
uint32_t* FieldHolding(LispRef obj, HeapRef payload) {
  if (IsSymbol(obj)) return Atom(obj).pname == payload ? &Atom(obj).pname : nullptr;
  // A dead string or hunk that the stress mode quarantined has already given up its heap
  // object, and its cell may not be read.
  if (IsQuarantined(obj)) return nullptr;
  TypeTag t = TypeOf(obj);
  if (t != TypeTag::String && t != TypeTag::Hunk) InternalError("FindReferent");
  return g_cons_arena[obj].a == payload ? &g_cons_arena[obj].a : nullptr;
}

// FindReferent by walking the payload's bucket, for a payload the index has no owner for.
uint32_t* FindReferentInChain(HeapRef payload, int length) {
  int bucket = HashBucket(HeapPayload(payload), length);
  for (LispRef c = g_oblist[bucket]; c != kNil; c = Cdr(c)) {
    if (uint32_t* field = FieldHolding(Car(c), payload)) return field;
  }
  return nullptr;
}

}  // namespace

int HashBucket(const void* bytes, int length) {
  return static_cast<int>(NameHash(bytes, length) % kOblistBuckets);
}

void ClearOblist() {
  for (LispRef& head : g_oblist) head = kNil;
  std::memset(g_cons_chains, 0, sizeof g_cons_chains);
  ClearOwnerIndex();
}

bool IsCxrName(std::string_view name) {
  if (name.size() < 3 || name.front() != 'c' || name.back() != 'r') return false;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] != 'a' && name[i] != 'd') return false;
  }
  return true;
}

LispRef LookupAtom(std::string_view name, bool interned) {
  if (name == "nil") return kNil;
  if (name.size() > static_cast<size_t>(kMaxNameLength)) return kNil;
  return LookupAtomInBucket(name, interned, NameBucket(name));
}

int NameBucket(std::string_view name) {
  // The key includes the terminating NUL; names never contain one.
  return static_cast<int>(TerminatedNameHash(name) % kOblistBuckets);
}

LispRef LookupAtomInBucket(std::string_view name, bool interned, int bucket) {
  // Every atom of a name is in the one bucket the name hashes to.
  LispRef a = IndexedAtom(name, interned);
  if (a == kNil || IndexedBucket(a) != bucket) return kNil;
  ReviveIfQuarantined(a);
  return a;
}

void RegisterHeapOwner(LispRef obj, int bucket) {
  try {
    Protect guard(obj);
    LispRef chain = NewCell(TypeTag::List);
    ReserveOwnerIndex(obj, chain);
    // The bucket head is read only after the allocation: its collection may have unlinked
    // the old head.
    LispRef next = g_oblist[bucket];
    SetCar(chain, obj);
    SetCdr(chain, next);
    g_oblist[bucket] = chain;
    NoteChainCell(chain);
    IndexLinkedOwner(obj, chain, next, bucket);
  } catch (...) {
    ReleaseUnregisteredHeapObject(obj);
    throw;
  }
}

// The owner cell is made before its heap object and registered last. If the owner cell or
// the heap object cannot be made, the only thing left behind is garbage for the next sweep;
// if the registration fails, RegisterHeapOwner gives the heap object back.
LispRef CreateAtom(std::string_view name, bool permanent) {
  if (!permanent && name == "nil") return kNil;
  NameCopy copy(name);
  int bucket = HashBucket(copy.bytes, copy.length + 1);
  LispRef a = NewAtomCell();
  Protect guard(a);
  HeapRef p = heapget(copy.length + 1);
  std::memcpy(HeapPayload(p), copy.bytes, copy.length + 1);
  AlphaCell& cell = Atom(a);
  cell.pname = p;
  cell.flags = static_cast<uint32_t>(TypeTag::Symbol) | kInternedBit;
  if (permanent) cell.flags |= kPermanentBit;
  if (IsCxrName(name)) cell.flags |= kCxrNameBit;
  RegisterHeapOwner(a, bucket);
  return a;
}

LispRef InternAtom(std::string_view name) {
  LispRef a = LookupAtom(name, true);
  return a != kNil ? a : CreateAtom(name, false);
}

LispRef MakeUninternedAtom(std::string_view name) {
  LispRef a = CreateAtom(name, false);
  if (a != kNil) SetAtomFlag(a, kInternedBit, false);
  return a;
}

LispRef MakeString(std::string_view text) {
  NameCopy copy(text);
  int bucket = HashBucket(copy.bytes, copy.length + 1);
  LispRef s = NewCell(TypeTag::String);
  Protect guard(s);
  HeapRef p = heapget(copy.length + 1);
  std::memcpy(HeapPayload(p), copy.bytes, copy.length + 1);
  g_cons_arena[s].a = p;
  // The second word of a string cell has no other use. Keeping the bucket there spares
  // the sweep, which unregisters every dead string, from reading and hashing the text.
  g_cons_arena[s].b = static_cast<uint32_t>(bucket);
  RegisterHeapOwner(s, bucket);
  return s;
}

void Unregister(LispRef obj) {
  if (OwnerPayload(obj) == 0) return;
  LispRef chain = IndexedChainCell(obj);
  if (chain != kNil) UnlinkChainCell(obj, chain, IndexedBucket(obj));
}

void UnregisterFromBucket(LispRef obj, int bucket) {
  LispRef chain = IndexedChainCell(obj);
  if (chain != kNil && IndexedBucket(obj) == bucket) UnlinkChainCell(obj, chain, bucket);
}

uint32_t* FindReferent(HeapRef payload, int length) {
  LispRef obj = IndexedOwner(payload);
  if (obj != kNil) {
    if (uint32_t* field = FieldHolding(obj, payload)) return field;
  }
  return FindReferentInChain(payload, length);
}

}  // namespace tarnwick
