// The index beside the oblist chains: side arrays by cell index for the owners and the
// chain links, open-addressing tables for the names and the heap payloads, the counts of
// young owners, and the stress mode's comparison of the index with the chains.
#include "symbols/owner_index.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
  // True when `more` entries beyond the current ones fit.
  bool HasRoom(int more) const { return slots_ != nullptr && 2 * (count_ + more) <= static_cast<int>(mask_ + 1); }

  // Makes room for `more` entries beyond the current ones.
  void Reserve(int more) {
    if (HasRoom(more)) return;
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

// What the tables keep of an owner (all zero when it is young or not registered).
struct OwnerRecord {
  LispRef chain;    // its chain cell
  HeapRef payload;  // the key it has in the payload table, 0 once its object is gone
  uint32_t bucket;
};

// An atom's place among the registered atoms of its name, in chain order.
struct NameLinks {
  uint32_t key;   // the OblistHash of its print name (with the NUL)
  LispRef newer;  // the atom of the same name before it in the chain, or nil
  LispRef older;  // the one after it, or nil
};

SideArray<OwnerRecord> g_cons_records;  // strings and hunks, by cons index
SideArray<OwnerRecord> g_atom_records;  // atoms, by alpha index
SideArray<NameLinks> g_name_links;      // atoms, by alpha index
SideArray<LispRef> g_predecessors;      // chain cells, by cons index
ProbeTable g_names;                     // name key -> first atom of the name
ProbeTable g_payloads;                  // payload -> owner
int g_young[kOblistBuckets];            // young owners at the front of each bucket
uint64_t g_young_buckets[(kOblistBuckets + 63) / 64];  // the buckets that have some
int g_owner_count = 0;                  // owners in the tables
int g_atom_count = 0;                   // registered atoms, young or not

inline uint32_t AtomIndex(LispRef a) { return a & ~kAtomBit; }

OwnerRecord& RecordOf(LispRef owner) {
  return IsSymbol(owner) ? g_atom_records[AtomIndex(owner)] : g_cons_records[owner];
}

OwnerRecord RecordIfAny(LispRef owner) {
  return IsSymbol(owner) ? g_atom_records.Get(AtomIndex(owner)) : g_cons_records.Get(owner);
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
Slot* NameSlot(uint32_t key, std::string_view name) {
  return g_names.Find(key, [name](uint32_t a) { return AtomNameIs(a, name); });
}

// The new atom is first in chain order among the atoms of its name: it is pushed at the
// front of the one bucket they all hash to.
void LinkName(LispRef a, uint32_t key) {
  NameLinks& links = g_name_links[AtomIndex(a)];
  links = NameLinks{key, kNil, kNil};
  Slot* slot = NameSlot(key, NameOf(a));
  if (slot == nullptr) {
    g_names.Insert(key, a);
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
    Slot* slot = g_names.Find(links.key, [a](uint32_t v) { return v == a; });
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

void ForgetPayloadKey(LispRef owner, HeapRef payload) {
  Slot* slot = PayloadSlot(payload);
  if (slot != nullptr && slot->value == owner) g_payloads.Erase(slot);
}

// The owners of the objects being moved, between taking their old keys out and putting
// their new ones in.
LispRef g_moved_owners[kMaxHeapObjectsPerBlock];

}  // namespace

int g_young_owner_count = 0;
bool g_owner_index_on = false;
int g_chain_entries = 0;

void ClearOwnerIndex() {
  g_cons_records.Clear();
  g_atom_records.Clear();
  g_name_links.Clear();
  g_predecessors.Clear();
  g_names.Clear();
  g_payloads.Clear();
  std::memset(g_young, 0, sizeof g_young);
  std::memset(g_young_buckets, 0, sizeof g_young_buckets);
  g_young_owner_count = 0;
  g_owner_count = 0;
  g_atom_count = 0;
  g_owner_index_on = false;
  g_chain_entries = 0;
}

namespace {

// Puts an atom met in a walk of its chain last among the atoms of its name so far.
void AppendName(LispRef a, uint32_t key) {
  NameLinks& links = g_name_links[AtomIndex(a)];
  links = NameLinks{key, kNil, kNil};
  Slot* slot = NameSlot(key, NameOf(a));
  if (slot == nullptr) {
    g_names.Insert(key, a);
    return;
  }
  LispRef last = slot->value;
  while (g_name_links[AtomIndex(last)].older != kNil) last = g_name_links[AtomIndex(last)].older;
  g_name_links[AtomIndex(last)].older = a;
  links.newer = last;
}

}  // namespace

void TurnOwnerIndexOn() {
  if (g_owner_index_on) return;
  // Room for everything first, so that the tables are built whole or not at all.
  int atoms = 0;
  for (LispRef head : g_oblist) {
    for (LispRef c = head; c != kNil; c = Cdr(c)) {
      LispRef obj = Car(c);
      g_predecessors.Cover(c);
      if (IsSymbol(obj)) {
        ++atoms;
        g_atom_records.Cover(AtomIndex(obj));
        g_name_links.Cover(AtomIndex(obj));
      } else {
        g_cons_records.Cover(obj);
      }
    }
  }
  g_payloads.Reserve(g_chain_entries + 1);
  g_names.Reserve(atoms + 1);
  for (int b = 0; b < kOblistBuckets; ++b) {
    LispRef previous = kNil;
    for (LispRef c = g_oblist[b]; c != kNil; previous = c, c = Cdr(c)) {
      LispRef obj = Car(c);
      IndexSettledOwner(obj, c, previous, b);
      if (!IsSymbol(obj)) continue;
      HeapRef p = Atom(obj).pname;
      AppendName(obj, OblistHash(HeapPayload(p), HeapPayloadLength(p)));
      ++g_atom_count;
    }
  }
  g_owner_index_on = true;
}

LispRef IndexedAtom(std::string_view name, uint32_t key, bool interned) {
  Slot* slot = NameSlot(key, name);
  if (slot == nullptr) return kNil;
  for (LispRef a = slot->value; a != kNil; a = g_name_links[AtomIndex(a)].older) {
    if (AtomHasFlag(a, kInternedBit) == interned) return a;
  }
  return kNil;
}

namespace {

// Grows what must grow for IndexNewOwner (every table, once the young owners are in it).
[[gnu::noinline]] void MakeRoomFor(LispRef owner, LispRef chain) {
  g_predecessors.Cover(chain);
  if (IsSymbol(owner)) {
    g_atom_records.Cover(AtomIndex(owner));
    g_name_links.Cover(AtomIndex(owner));
    g_names.Reserve(1);
  } else {
    g_cons_records.Cover(owner);
  }
  g_payloads.Reserve(g_young_owner_count + 1);
}

[[gnu::noinline]] void LinkNewAtom(LispRef a, uint32_t key) {
  LinkName(a, key);
  ++g_atom_count;
}

}  // namespace

void IndexNewOwnerInTables(LispRef owner, LispRef chain, int bucket, uint32_t name_key) {
  bool atom = IsSymbol(owner);
  bool room = chain < g_predecessors.Size() && g_payloads.HasRoom(g_young_owner_count + 1) &&
              (atom ? AtomIndex(owner) < g_atom_records.Size() && AtomIndex(owner) < g_name_links.Size() &&
                          g_names.HasRoom(1)
                    : owner < g_cons_records.Size());
  if (!room) MakeRoomFor(owner, chain);
  // Nothing fails from here on.
  if (g_young[bucket]++ == 0) g_young_buckets[bucket >> 6] |= uint64_t{1} << (bucket & 63);
  ++g_young_owner_count;
  ++g_chain_entries;
  if (atom) LinkNewAtom(owner, name_key);
}

int NextBucketWithYoungOwners(int from) {
  for (int w = from >> 6; w < static_cast<int>(std::size(g_young_buckets)); ++w) {
    uint64_t bits = g_young_buckets[w];
    if (w == from >> 6) bits &= ~uint64_t{0} << (from & 63);
    if (bits != 0) return (w << 6) | std::countr_zero(bits);
  }
  return -1;
}

int YoungOwnersOf(int bucket) { return g_young[bucket]; }

void IndexSettledOwner(LispRef owner, LispRef chain, LispRef previous, int bucket) {
  g_predecessors[chain] = previous;
  // A quarantined string or hunk has given up its heap object, and its cell may not be read.
  HeapRef payload = !IsSymbol(owner) && IsQuarantined(owner) ? 0 : OwnerPayload(owner);
  RecordOf(owner) = OwnerRecord{chain, payload, static_cast<uint32_t>(bucket)};
  if (payload != 0) g_payloads.Insert(payload, owner);
  ++g_owner_count;
}

void IndexDroppedYoungOwner(LispRef owner) {
  --g_chain_entries;
  if (!IsSymbol(owner)) return;
  UnlinkName(owner);
  --g_atom_count;
}

void IndexYoungOwnersWalked(int bucket, LispRef first_old, LispRef previous) {
  if (first_old != kNil) g_predecessors[first_old] = previous;
  g_young_owner_count -= g_young[bucket];
  g_young[bucket] = 0;
  g_young_buckets[bucket >> 6] &= ~(uint64_t{1} << (bucket & 63));
}

IndexedPlace PlaceOf(LispRef owner) {
  OwnerRecord record = RecordIfAny(owner);
  if (record.chain == kNil) return IndexedPlace{kNil, kNil, 0};
  return IndexedPlace{record.chain, g_predecessors[record.chain], static_cast<int>(record.bucket)};
}

void IndexUnlinkedOwner(LispRef owner, LispRef chain, LispRef next) {
  if (next != kNil) g_predecessors[next] = g_predecessors[chain];
  g_predecessors[chain] = kNil;
  OwnerRecord& record = RecordOf(owner);
  if (record.payload != 0) ForgetPayloadKey(owner, record.payload);
  record = OwnerRecord{};
  --g_owner_count;
  --g_chain_entries;
  if (IsSymbol(owner)) {
    UnlinkName(owner);
    --g_atom_count;
  }
}

LispRef IndexedOwner(HeapRef payload) {
  Slot* slot = PayloadSlot(payload);
  return slot == nullptr ? kNil : slot->value;
}

void IndexMovedOwners(const HeapMove* moves, int count) {
  if (!g_owner_index_on) return;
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
  if (!g_owner_index_on) return;
  OwnerRecord& record = RecordOf(owner);
  if (record.chain == kNil || record.payload == 0) return;
  ForgetPayloadKey(owner, record.payload);
  record.payload = 0;
}

namespace {

[[noreturn]] void IndexDiffers(int bucket, LispRef chain, const char* what) {
  std::fprintf(stderr, "stress: the oblist index differs from bucket %d at chain cell %u: %s\n", bucket, chain,
               what);
  std::abort();
}

// Alpha index -> the number of the bucket check that last met the atom.
SideArray<uint32_t> g_seen;
uint32_t g_check_number = 0;

// The atom's place among the atoms of its name: the one before it was met earlier in
// the same walk, or it is the first and the name table leads to it. (Names never change,
// so the key kept with the links stands for the name.)
void CheckNameLinks(int bucket, LispRef chain, LispRef a) {
  NameLinks links = g_name_links.Get(AtomIndex(a));
  if (links.newer == kNil) {
    if (g_names.Find(links.key, [a](uint32_t v) { return v == a; }) == nullptr) {
      IndexDiffers(bucket, chain, "the name table does not lead to the first atom of its name");
    }
  } else {
    NameLinks newer = g_name_links.Get(AtomIndex(links.newer));
    if (g_seen.Get(AtomIndex(links.newer)) != g_check_number || newer.key != links.key || newer.older != a) {
      IndexDiffers(bucket, chain, "the atoms of a name are not linked in chain order");
    }
  }
  if (links.older != kNil && g_name_links.Get(AtomIndex(links.older)).newer != a) {
    IndexDiffers(bucket, chain, "the atoms of a name are not linked both ways");
  }
}

// Tallies of what a walk of chains met, for comparing with the index's counts.
struct ChainTally {
  int owners = 0;  // in the tables
  int young = 0;
  int atoms = 0;
  int keyed = 0;          // owners with a payload key (all in the tables but the quarantined)
  int first_of_name = 0;  // atoms with no atom of their name before them
};

// The checks of an owner in the tables.
void CheckTabledOwner(int b, LispRef c, LispRef previous, bool after_young, ChainTally& tally) {
  LispRef obj = Car(c);
  OwnerRecord record = RecordIfAny(obj);
  ++tally.owners;
  if (record.chain != c) IndexDiffers(b, c, "its owner's record names another chain cell");
  if (static_cast<int>(record.bucket) != b) IndexDiffers(b, c, "its owner's record names another bucket");
  // The cell after the young owners learns its predecessor when they are walked.
  if (!after_young && g_predecessors.Get(c) != previous) {
    IndexDiffers(b, c, "its predecessor is not the cell before it");
  }
  if (!IsSymbol(obj) && IsQuarantined(obj)) {
    // A quarantined string or hunk has given its heap object up and may not be read.
    if (record.payload != 0) IndexDiffers(b, c, "a quarantined owner still has a payload key");
    return;
  }
  if (!IsSymbol(obj) && TypeOf(obj) != TypeTag::String && TypeOf(obj) != TypeTag::Hunk) {
    IndexDiffers(b, c, "it holds neither an atom, a string nor a hunk");
  }
  if (record.payload != OwnerPayload(obj)) IndexDiffers(b, c, "its owner's payload key is stale");
  if (IndexedOwner(record.payload) != obj) IndexDiffers(b, c, "its owner's payload leads elsewhere");
  ++tally.keyed;
}

// Checks every entry of one bucket against the index.
void CheckBucket(int b, ChainTally& tally) {
  ++g_check_number;
  if (g_atom_records.Size() != 0) g_seen.Cover(g_atom_records.Size() - 1);
  int young = g_young[b];
  int position = 0;
  LispRef previous = kNil;
  for (LispRef c = g_oblist[b]; c != kNil; previous = c, c = Cdr(c), ++position) {
    LispRef obj = Car(c);
    if (position < young) {
      if (RecordIfAny(obj).chain != kNil) IndexDiffers(b, c, "a young owner is in the tables");
      ++tally.young;
    } else {
      CheckTabledOwner(b, c, previous, young > 0 && position == young, tally);
    }
    if (!IsSymbol(obj)) continue;
    ++tally.atoms;
    CheckNameLinks(b, c, obj);
    if (g_name_links[AtomIndex(obj)].newer == kNil) ++tally.first_of_name;
    g_seen[AtomIndex(obj)] = g_check_number;
  }
  if (position < young) IndexDiffers(b, previous, "the bucket has fewer entries than young owners");
}

}  // namespace

void CheckOwnerIndexBucket(int bucket) {
  if (!g_owner_index_on) return;
  ChainTally tally;
  CheckBucket(bucket, tally);
}

void CheckOwnerIndex() {
  ChainTally tally;
  if (g_owner_index_on) {
    for (int b = 0; b < kOblistBuckets; ++b) CheckBucket(b, tally);
  } else {
    for (LispRef head : g_oblist) {
      for (LispRef c = head; c != kNil; c = Cdr(c)) ++tally.young;
    }
  }
  if (tally.owners + tally.young != g_chain_entries) {
    std::fprintf(stderr, "stress: the oblist index counts %d chain cells, the buckets hold %d\n", g_chain_entries,
                 tally.owners + tally.young);
    std::abort();
  }
  if (!g_owner_index_on) tally.young = 0;  // off, the index holds nothing
  if (tally.owners != g_owner_count || tally.young != g_young_owner_count || tally.atoms != g_atom_count ||
      tally.keyed != g_payloads.Count() || tally.first_of_name != g_names.Count()) {
    std::fprintf(stderr,
                 "stress: the oblist index counts %d owners in its tables, %d young ones, %d atoms, %d payloads "
                 "and %d names; the chains give %d, %d, %d, %d and %d\n",
                 g_owner_count, g_young_owner_count, g_atom_count, g_payloads.Count(), g_names.Count(), tally.owners,
                 tally.young, tally.atoms, tally.keyed, tally.first_of_name);
    std::abort();
  }
}

}  // namespace tarnwick
