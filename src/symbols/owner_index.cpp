// The index beside the oblist chains: side arrays by cell index for the owners and the
// chain links, open-addressing tables for the names and the heap payloads, and the stress
// mode's comparison of the index with the chains.
#include "symbols/owner_index.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "core/messages.h"
#include "store/stress.h"
#include "symbols/oblist.h"

namespace tarnwick {

namespace {

// Raised when the index cannot grow; the registration that asked gives its owner up.
[[noreturn]] void IndexMemoryExhausted() { LispError(kNoMoreConsMemory); }

// A zero-filled array indexed by cell index that grows by doubling to cover the indices
// it is asked to hold. Reading past its end answers a zero entry.
template <typename T>
class SideArray {
 public:
  T& operator[](uint32_t i) { return data_[i]; }
  T Get(uint32_t i) const { return i < size_ ? data_[i] : T{}; }
  uint32_t Size() const { return size_; }
  // Makes index i addressable.
  void Cover(uint32_t i) {
    if (i < size_) return;
    uint32_t size = size_ == 0 ? 1024 : size_;
    while (size <= i) size *= 2;
    T* data = new (std::nothrow) T[size]();
    if (data == nullptr) IndexMemoryExhausted();
    if (size_ != 0) std::memcpy(data, data_, size_ * sizeof(T));
    delete[] data_;
    data_ = data;
    size_ = size;
  }
  void Clear() {
    if (size_ != 0) std::memset(data_, 0, size_ * sizeof(T));
  }

 private:
  T* data_ = nullptr;
  uint32_t size_ = 0;
};

// One slot of an open-addressing table: a 32-bit key and a nonzero value (0 is empty).
struct Slot {
  uint32_t key;
  uint32_t value;
};

// Linear probing over a power-of-two number of slots, at most half of them used, with
// deletion by shifting the following entries back (no tombstones). Keys may repeat: a
// lookup gives the first slot of its key whose value the caller accepts.
class ProbeTable {
 public:
  int Count() const { return count_; }

  // Makes room for `more` entries beyond the current ones.
  void Reserve(int more) {
    if (2 * (count_ + more) <= static_cast<int>(mask_ + 1) && slots_ != nullptr) return;
    uint32_t capacity = slots_ == nullptr ? 256 : 2 * (mask_ + 1);
    while (static_cast<uint32_t>(2 * (count_ + more)) > capacity) capacity *= 2;
    Slot* slots = new (std::nothrow) Slot[capacity]();
    if (slots == nullptr) IndexMemoryExhausted();
    Slot* old = slots_;
    uint32_t old_capacity = old == nullptr ? 0 : mask_ + 1;
    slots_ = slots;
    mask_ = capacity - 1;
    shift_ = 32 - std::countr_zero(capacity);
    for (uint32_t i = 0; i < old_capacity; ++i) {
      if (old[i].value != 0) Place(old[i]);
    }
    delete[] old;
  }

  template <typename Accept>
  Slot* Find(uint32_t key, Accept accept) {
    if (slots_ == nullptr) return nullptr;
    for (uint32_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == 0) return nullptr;
      if (s.key == key && accept(s.value)) return &s;
    }
  }

  // The room was reserved.
  void Insert(uint32_t key, uint32_t value) {
    Place(Slot{key, value});
    ++count_;
  }

  void Erase(Slot* slot) {
    uint32_t hole = static_cast<uint32_t>(slot - slots_);
    for (uint32_t j = (hole + 1) & mask_; slots_[j].value != 0; j = (j + 1) & mask_) {
      // The entry at j stays unless the hole lies on its way from home to j.
      uint32_t home = Home(slots_[j].key);
      bool on_its_way = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
      if (!on_its_way) continue;
      slots_[hole] = slots_[j];
      hole = j;
    }
    slots_[hole] = Slot{0, 0};
    --count_;
  }

  void Clear() {
    if (slots_ != nullptr) std::memset(slots_, 0, (mask_ + 1) * sizeof(Slot));
    count_ = 0;
  }

 private:
  uint32_t Home(uint32_t key) const { return (key * 0x9E3779B9u) >> shift_; }
  void Place(Slot entry) {
    uint32_t i = Home(entry.key);
    while (slots_[i].value != 0) i = (i + 1) & mask_;
    slots_[i] = entry;
  }

  Slot* slots_ = nullptr;
  uint32_t mask_ = 0;
  int shift_ = 32;
  int count_ = 0;
};

// What the index keeps of a registered owner (all zero when it is not registered).
struct OwnerRecord {
  LispRef chain;    // its chain cell
  HeapRef payload;  // the key it has in the payload table, 0 once its object is gone
  uint32_t bucket;
};

// An atom's place among the registered atoms of its name, in chain order.
struct NameLinks {
  uint32_t hash;  // NameHash of its print name
  LispRef newer;  // the atom of the same name before it in the chain, or nil
  LispRef older;  // the one after it, or nil
};

SideArray<OwnerRecord> g_cons_records;   // strings and hunks, by cons index
SideArray<OwnerRecord> g_atom_records;   // atoms, by alpha index
SideArray<NameLinks> g_name_links;       // atoms, by alpha index
SideArray<LispRef> g_predecessors;       // chain cells, by cons index
ProbeTable g_names;                      // NameHash -> first atom of the name
ProbeTable g_payloads;                   // payload -> owner
int g_owner_count = 0;
int g_atom_count = 0;

inline uint32_t AtomIndex(LispRef a) { return a & ~kAtomBit; }

OwnerRecord& RecordOf(LispRef owner) {
  return IsSymbol(owner) ? g_atom_records[AtomIndex(owner)] : g_cons_records[owner];
}

OwnerRecord RecordIfAny(LispRef owner) {
  return IsSymbol(owner) ? g_atom_records.Get(AtomIndex(owner)) : g_cons_records.Get(owner);
}

// FNV-1a over the bytes of a name.
uint32_t NameHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

std::string_view NameOf(LispRef a) {
  HeapRef p = Atom(a).pname;
  return std::string_view(reinterpret_cast<const char*>(HeapPayload(p)),
                          static_cast<size_t>(HeapPayloadLength(p) - 1));
}

// True when the atom's print name is exactly name (the stored payload holds the NUL).
inline bool AtomNameIs(LispRef a, std::string_view name) {
  HeapRef p = Atom(a).pname;
  return HeapPayloadLength(p) == static_cast<int>(name.size()) + 1 &&
         std::memcmp(HeapPayload(p), name.data(), name.size()) == 0;
}

// The slot of the first atom of that name.
Slot* NameSlot(uint32_t hash, std::string_view name) {
  return g_names.Find(hash, [name](uint32_t a) { return AtomNameIs(a, name); });
}

// The new atom is first in chain order among the atoms of its name: it was pushed at the
// front of the one bucket they all hash to.
void LinkName(LispRef a) {
  std::string_view name = NameOf(a);
  uint32_t hash = NameHash(name);
  NameLinks& links = g_name_links[AtomIndex(a)];
  links = NameLinks{hash, kNil, kNil};
  Slot* slot = NameSlot(hash, name);
  if (slot == nullptr) {
    g_names.Insert(hash, a);
    return;
  }
  links.older = slot->value;
  g_name_links[AtomIndex(slot->value)].newer = a;
  slot->value = a;
}

void UnlinkName(LispRef a) {
  NameLinks& links = g_name_links[AtomIndex(a)];
  if (links.older != kNil) g_name_links[AtomIndex(links.older)].newer = links.newer;
  if (links.newer != kNil) {
    g_name_links[AtomIndex(links.newer)].older = links.older;
  } else {
    Slot* slot = g_names.Find(links.hash, [a](uint32_t v) { return v == a; });
    if (slot != nullptr && links.older != kNil) {
      slot->value = links.older;
    } else if (slot != nullptr) {
      g_names.Erase(slot);
    }
  }
  links = NameLinks{};
}

Slot* PayloadSlot(HeapRef payload) {
  return g_payloads.Find(payload, [](uint32_t) { return true; });
}

// The owners of the objects being moved, between taking their old keys out and putting
// their new ones in.
LispRef g_moved_owners[kMaxHeapObjectsPerBlock];

}  // namespace

void ClearOwnerIndex() {
  g_cons_records.Clear();
  g_atom_records.Clear();
  g_name_links.Clear();
  g_predecessors.Clear();
  g_names.Clear();
  g_payloads.Clear();
  g_owner_count = 0;
  g_atom_count = 0;
}

void ReserveOwnerIndex(LispRef owner, LispRef chain) {
  g_predecessors.Cover(chain);
  if (IsSymbol(owner)) {
    g_atom_records.Cover(AtomIndex(owner));
    g_name_links.Cover(AtomIndex(owner));
    g_names.Reserve(1);
  } else {
    g_cons_records.Cover(owner);
  }
  g_payloads.Reserve(1);
}

void IndexLinkedOwner(LispRef owner, LispRef chain, LispRef next, int bucket) {
  g_predecessors[chain] = kNil;
  if (next != kNil) g_predecessors[next] = chain;
  HeapRef payload = OwnerPayload(owner);
  RecordOf(owner) = OwnerRecord{chain, payload, static_cast<uint32_t>(bucket)};
  g_payloads.Insert(payload, owner);
  ++g_owner_count;
  if (IsSymbol(owner)) {
    LinkName(owner);
    ++g_atom_count;
  }
}

void IndexUnlinkedOwner(LispRef owner, LispRef chain, LispRef next) {
  if (next != kNil) g_predecessors[next] = g_predecessors[chain];
  g_predecessors[chain] = kNil;
  OwnerRecord& record = RecordOf(owner);
  if (record.payload != 0) {
    Slot* slot = PayloadSlot(record.payload);
    if (slot != nullptr && slot->value == owner) g_payloads.Erase(slot);
  }
  record = OwnerRecord{};
  --g_owner_count;
  if (IsSymbol(owner)) {
    UnlinkName(owner);
    --g_atom_count;
  }
}

LispRef IndexedChainCell(LispRef owner) { return RecordIfAny(owner).chain; }

int IndexedBucket(LispRef owner) { return static_cast<int>(RecordIfAny(owner).bucket); }

LispRef IndexedPredecessor(LispRef chain) { return g_predecessors.Get(chain); }

LispRef IndexedAtom(std::string_view name, bool interned) {
  Slot* slot = NameSlot(NameHash(name), name);
  if (slot == nullptr) return kNil;
  for (LispRef a = slot->value; a != kNil; a = g_name_links[AtomIndex(a)].older) {
    if (AtomHasFlag(a, kInternedBit) == interned) return a;
  }
  return kNil;
}

LispRef IndexedOwner(HeapRef payload) {
  Slot* slot = PayloadSlot(payload);
  return slot == nullptr ? kNil : slot->value;
}

void IndexMovedOwners(const HeapMove* moves, int count) {
  // Every old key goes before any new one comes in: an object may move to where another
  // one of the block was.
  for (int i = 0; i < count; ++i) {
    Slot* slot = PayloadSlot(moves[i].from + kHeapObjectHeaderBytes);
    g_moved_owners[i] = slot == nullptr ? kNil : slot->value;
    if (slot != nullptr) g_payloads.Erase(slot);
  }
  for (int i = 0; i < count; ++i) {
    LispRef owner = g_moved_owners[i];
    if (owner == kNil) continue;
    HeapRef payload = moves[i].to + kHeapObjectHeaderBytes;
    g_payloads.Insert(payload, owner);
    RecordOf(owner).payload = payload;
  }
}

void IndexForgetPayload(LispRef owner) {
  OwnerRecord& record = RecordOf(owner);
  if (record.chain == kNil || record.payload == 0) return;
  Slot* slot = PayloadSlot(record.payload);
  if (slot != nullptr && slot->value == owner) g_payloads.Erase(slot);
  record.payload = 0;
}

namespace {

[[noreturn]] void IndexDiffers(int bucket, LispRef chain, const char* what) {
  std::fprintf(stderr, "stress: the oblist index differs from bucket %d at chain cell %u: %s\n", bucket, chain,
               what);
  std::abort();
}

// Alpha index -> the number of the check that last met the atom in a chain.
SideArray<uint32_t> g_seen;
uint32_t g_check_number = 0;

// The atom's place among the atoms of its name: the one before it was met earlier in
// the same walk, or it is the first and the name table leads to it. (Names never change,
// so the hash kept with the links stands for the name.)
void CheckNameLinks(int bucket, LispRef chain, LispRef a) {
  NameLinks links = g_name_links.Get(AtomIndex(a));
  if (links.newer == kNil) {
    if (g_names.Find(links.hash, [a](uint32_t v) { return v == a; }) == nullptr) {
      IndexDiffers(bucket, chain, "the name table does not lead to the first atom of its name");
    }
  } else {
    NameLinks newer = g_name_links.Get(AtomIndex(links.newer));
    if (g_seen.Get(AtomIndex(links.newer)) != g_check_number || newer.hash != links.hash || newer.older != a) {
      IndexDiffers(bucket, chain, "the atoms of a name are not linked in chain order");
    }
  }
  if (links.older != kNil && g_name_links.Get(AtomIndex(links.older)).newer != a) {
    IndexDiffers(bucket, chain, "the atoms of a name are not linked both ways");
  }
}

}  // namespace

namespace {

// Tallies of what a walk of chains met, for comparing with the index's counts.
struct ChainTally {
  int owners = 0;
  int atoms = 0;
  int keyed = 0;          // owners whose payload is a key (all but the quarantined)
  int first_of_name = 0;  // atoms with no atom of their name before them
};

// Checks every entry of one bucket against the index.
void CheckBucket(int b, ChainTally& tally) {
  ++g_check_number;
  if (g_atom_records.Size() != 0) g_seen.Cover(g_atom_records.Size() - 1);
  LispRef previous = kNil;
  for (LispRef c = g_oblist[b]; c != kNil; previous = c, c = Cdr(c)) {
    LispRef obj = Car(c);
    ++tally.owners;
    OwnerRecord record = RecordIfAny(obj);
    if (record.chain != c) IndexDiffers(b, c, "its owner's record names another chain cell");
    if (static_cast<int>(record.bucket) != b) IndexDiffers(b, c, "its owner's record names another bucket");
    if (IndexedPredecessor(c) != previous) IndexDiffers(b, c, "its predecessor is not the cell before it");
    if (!IsSymbol(obj) && IsQuarantined(obj)) {
      // A quarantined string or hunk has given its heap object up and may not be read.
      if (record.payload != 0) IndexDiffers(b, c, "a quarantined owner still has a payload key");
      continue;
    }
    if (!IsSymbol(obj) && TypeOf(obj) != TypeTag::String && TypeOf(obj) != TypeTag::Hunk) {
      IndexDiffers(b, c, "it holds neither an atom, a string nor a hunk");
    }
    if (record.payload != OwnerPayload(obj)) IndexDiffers(b, c, "its owner's payload key is stale");
    if (IndexedOwner(record.payload) != obj) IndexDiffers(b, c, "its owner's payload leads elsewhere");
    ++tally.keyed;
    if (!IsSymbol(obj)) continue;
    ++tally.atoms;
    CheckNameLinks(b, c, obj);
    if (g_name_links[AtomIndex(obj)].newer == kNil) ++tally.first_of_name;
    g_seen[AtomIndex(obj)] = g_check_number;
  }
}

}  // namespace

void CheckOwnerIndexBucket(int bucket) {
  ChainTally tally;
  CheckBucket(bucket, tally);
}

void CheckOwnerIndex() {
  ChainTally tally;
  for (int b = 0; b < kOblistBuckets; ++b) CheckBucket(b, tally);
  if (tally.owners != g_owner_count || tally.atoms != g_atom_count || tally.keyed != g_payloads.Count() ||
      tally.first_of_name != g_names.Count()) {
    std::fprintf(stderr,
                 "stress: the oblist index counts %d owners, %d atoms, %d payloads and %d names; the chains give "
                 "%d, %d, %d and %d\n",
                 g_owner_count, g_atom_count, g_payloads.Count(), g_names.Count(), tally.owners, tally.atoms,
                 tally.keyed, tally.first_of_name);
    std::abort();
  }
}

}  // namespace tarnwick
