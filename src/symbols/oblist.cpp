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

// Takes chain cell `chain`, which follows `previous` (nil for the head), out of bucket.
inline void UnlinkAfter(LispRef previous, LispRef chain, int bucket) {
  if (previous == kNil) {
    g_oblist[bucket] = Cdr(chain);
  } else {
    SetCdr(previous, Cdr(chain));
  }
  ForgetChainCell(chain);
}

// True when the sweep will free this registered owner: the marking did not reach it (and,
// for an atom, it is not permanent). Reads only the mark bits and an atom's flags, which a
// quarantined owner still has.
bool IsUnreachedOwner(LispRef obj) {
  if (IsSymbol(obj)) {
    uint32_t i = obj & ~kAtomBit;
    return (g_alpha_marks[i >> 6] & BitOf(i)) == 0 && !AtomHasFlag(obj, kPermanentBit);
  }
  return (g_cons_marks[obj >> 6] & BitOf(obj)) == 0;
}

// Walks the young owners at the front of every bucket: each joins the index's tables or,
// when drop_unreached is set and the sweep will free it, leaves its chain.
void WalkEveryYoungOwner(bool drop_unreached) {
  for (int b = NextBucketWithYoungOwners(0); b >= 0; b = NextBucketWithYoungOwners(b + 1)) {
    int young = YoungOwnersOf(b);
    LispRef previous = kNil;
    LispRef c = g_oblist[b];
    for (; young > 0; --young) {
      LispRef next = Cdr(c);
      LispRef obj = Car(c);
      if (drop_unreached && IsUnreachedOwner(obj)) {
        UnlinkAfter(previous, c, b);
        IndexDroppedYoungOwner(obj);
      } else {
        IndexSettledOwner(obj, c, previous, b);
        previous = c;
      }
      c = next;
    }
    IndexYoungOwnersWalked(b, c, previous);
  }
}

// WalkEveryYoungOwner when there are young owners.
inline void WalkYoungOwners(bool drop_unreached) {
  if (YoungOwnerCount() == 0) [[likely]] return;
  WalkEveryYoungOwner(drop_unreached);
}

// The first entry of a bucket holding obj unlinked, by a walk of the chain (the index off).
void UnlinkFromChain(LispRef obj, int bucket) {
  LispRef previous = kNil;
  for (LispRef c = g_oblist[bucket]; c != kNil; previous = c, c = Cdr(c)) {
    if (Car(c) != obj) continue;
    UnlinkAfter(previous, c, bucket);
    NoteChainEntryUnlinked();
    return;
  }
}

// The bucket of a heap owner. A string carries it in its cell (MakeString); for atoms
// and hunks it is recomputed from the payload (the print name with its NUL, for an atom).
int BucketOfOwner(LispRef obj) {
  if (IsString(obj)) return static_cast<int>(g_cons_arena[obj].b);
  HeapRef p = OwnerPayload(obj);
  return HashBucket(HeapPayload(p), HeapPayloadLength(p));
}

// Takes a registered owner's chain cell out of its bucket; nothing when it is absent, or
// in another bucket than `bucket` (when that is not negative). The index on.
void UnlinkOwner(LispRef obj, int bucket) {
  WalkYoungOwners(false);
  IndexedPlace place = PlaceOf(obj);
  if (place.chain == kNil || (bucket >= 0 && bucket != place.bucket)) return;
  LispRef next = Cdr(place.chain);
  UnlinkAfter(place.previous, place.chain, place.bucket);
  IndexUnlinkedOwner(obj, place.chain, next);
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

// The atom of that name and interned bit that a walk of its bucket finds first (the index
// off), revived if the stress mode quarantined it.
LispRef WalkForAtom(std::string_view name, bool interned, int bucket) {
  for (LispRef c = g_oblist[bucket]; c != kNil; c = Cdr(c)) {
    LispRef a = Car(c);
    if (!IsSymbol(a) || AtomHasFlag(a, kInternedBit) != interned) continue;
    HeapRef p = Atom(a).pname;
    if (HeapPayloadLength(p) == static_cast<int>(name.size()) + 1 &&
        std::memcmp(HeapPayload(p), name.data(), name.size()) == 0) {
      ReviveIfQuarantined(a);
      return a;
    }
  }
  return kNil;
}

// The atom LookupAtom answers for a name (neither "nil" nor too long) whose key is
// TerminatedNameHash(name).
inline LispRef FindAtom(std::string_view name, uint32_t key, bool interned) {
  if (!OwnerIndexIsOn()) return WalkForAtom(name, interned, static_cast<int>(key % kOblistBuckets));
  LispRef a = IndexedAtom(name, key, interned);
  ReviveIfQuarantined(a);
  return a;
}

// RegisterHeapOwner with the name key of an atom (unused for strings and hunks).
void RegisterOwner(LispRef obj, int bucket, uint32_t name_key) {
  try {
    Protect guard(obj);
    LispRef chain = NewCell(TypeTag::List);
    IndexNewOwner(obj, chain, bucket, name_key);
    // The bucket head is read only after the allocation: its collection may have unlinked
    // the old head.
    SetCar(chain, obj);
    SetCdr(chain, g_oblist[bucket]);
    g_oblist[bucket] = chain;
    NoteChainCell(chain);
  } catch (...) {
    ReleaseUnregisteredHeapObject(obj);
    throw;
  }
}

// The owner cell is made before its heap object and registered last. If the owner cell or
// the heap object cannot be made, the only thing left behind is garbage for the next sweep;
// if the registration fails, RegisterOwner gives the heap object back. The key is the
// name's TerminatedNameHash, whose remainder is the bucket.
LispRef CreateKeyedAtom(std::string_view name, bool permanent, uint32_t key) {
  if (!permanent && name == "nil") return kNil;
  NameCopy copy(name);
  int bucket = static_cast<int>(key % kOblistBuckets);
  LispRef a = NewAtomCell();
  Protect guard(a);
  HeapRef p = heapget(copy.length + 1);
  std::memcpy(HeapPayload(p), copy.bytes, copy.length + 1);
  AlphaCell& cell = Atom(a);
  cell.pname = p;
  cell.flags = static_cast<uint32_t>(TypeTag::Symbol) | kInternedBit;
  if (permanent) cell.flags |= kPermanentBit;
  if (IsCxrName(std::string_view(copy.bytes, copy.length))) cell.flags |= kCxrNameBit;
  RegisterOwner(a, bucket, key);
  return a;
}

}  // namespace

uint32_t OblistHash(const void* bytes, int length) { return NameHash(bytes, length); }

int HashBucket(const void* bytes, int length) {
  return static_cast<int>(NameHash(bytes, length) % kOblistBuckets);
}

void ClearOblist() {
  for (LispRef& head : g_oblist) head = kNil;
  std::memset(g_cons_chains, 0, ConsBitmapWords() * sizeof g_cons_chains[0]);
  ClearOwnerIndex();
  if (g_gc_stress) TurnOwnerIndexOn();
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
  return FindAtom(name, TerminatedNameHash(name), interned);
}

int NameBucket(std::string_view name) {
  // The key includes the terminating NUL; names never contain one.
  return static_cast<int>(TerminatedNameHash(name) % kOblistBuckets);
}

LispRef LookupAtomInBucket(std::string_view name, bool interned, int bucket) {
  if (!OwnerIndexIsOn()) return WalkForAtom(name, interned, bucket);
  // Every atom of a name is in the one bucket the name hashes to.
  uint32_t key = TerminatedNameHash(name);
  if (static_cast<int>(key % kOblistBuckets) != bucket) return kNil;
  return FindAtom(name, key, interned);
}

void RegisterHeapOwner(LispRef obj, int bucket) {
  uint32_t key = 0;
  if (IsSymbol(obj)) {
    HeapRef p = Atom(obj).pname;
    key = NameHash(HeapPayload(p), HeapPayloadLength(p));
  }
  RegisterOwner(obj, bucket, key);
}

LispRef CreateAtom(std::string_view name, bool permanent) {
  if (name.size() > static_cast<size_t>(kMaxNameLength)) InternalError("heapget");
  return CreateKeyedAtom(name, permanent, TerminatedNameHash(name));
}

LispRef InternAtom(std::string_view name) {
  // Too long a name is CreateAtom's error, and "nil" is nil.
  if (name == "nil" || name.size() > static_cast<size_t>(kMaxNameLength)) return CreateAtom(name, false);
  uint32_t key = TerminatedNameHash(name);
  LispRef a = FindAtom(name, key, true);
  return a != kNil ? a : CreateKeyedAtom(name, false, key);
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
  RegisterOwner(s, bucket, 0);
  return s;
}

void UnregisterUnreachedYoungOwners() { WalkYoungOwners(true); }

void Unregister(LispRef obj) {
  if (OwnerPayload(obj) == 0) return;
  if (OwnerIndexIsOn()) {
    UnlinkOwner(obj, -1);
  } else {
    UnlinkFromChain(obj, BucketOfOwner(obj));
  }
}

void UnregisterFromBucket(LispRef obj, int bucket) {
  if (OwnerIndexIsOn()) {
    UnlinkOwner(obj, bucket);
  } else {
    UnlinkFromChain(obj, bucket);
  }
}

uint32_t* FindReferent(HeapRef payload, int length) {
  if (!OwnerIndexIsOn()) return FindReferentInChain(payload, length);
  LispRef obj = IndexedOwner(payload);
  if (obj == kNil && YoungOwnerCount() != 0) {
    // The owner may be young: every young owner joins the tables (a compaction asks for
    // every object of a block, so one walk serves them all).
    WalkYoungOwners(false);
    obj = IndexedOwner(payload);
  }
  if (obj != kNil) {
    if (uint32_t* field = FieldHolding(obj, payload)) return field;
  }
  return FindReferentInChain(payload, length);
}

}  // namespace tarnwick
