// The index beside the oblist chains: the atoms by name, and for the owners that have been
// registered for a while, where their chain cell is, the cell before it and which owner
// has which heap payload.
//
// The chains stay the truth: their cells, their order and every walk that shows them are
// exactly what they would be without the index. The index only answers in constant
// expected time what a walk of one chain would answer:
//   names     print name -> the first atom of that name in chain order; the other atoms of
//             the name follow it in chain order (newest first, as registration pushes at
//             the front), so the first one with the wanted interned bit is the one the
//             chain walk finds. Every registered atom is in it from its registration on.
//   owners    owner -> its chain cell and bucket (side arrays by cell index);
//   links     chain cell -> the chain cell before it in its bucket (nil for the head), so
//             that a cell is unlinked without a walk;
//   payloads  heap payload -> its owner, for the compaction.
// Young owners. Most strings, and many atoms, die before the next collection. The owners
// registered since the last sweep are the young ones: they are only counted, and they are
// the first entries of their buckets. The sweep walks those entries once, unlinking the
// ones the marking did not reach and putting the others in the owners, links and payloads
// tables; an unlinking or a compaction that needs the tables first puts every young owner
// in them. So an owner that dies young costs one step of a chain walk, like a push.
// Every change of a chain or of an owner's payload is told to the index by the oblist
// (registration, unlinking, young walks), the compaction (moves) and the stress mode
// (early free). The tables grow by doubling, only when a registration needs room;
// nothing allocates on a lookup or during a sweep.
// Off while the chains are short. Below kOwnerIndexThreshold entries (four a bucket on
// average) a walk of a chain costs less than keeping the tables, and the oblist walks.
// The index comes on when a registration would pass the threshold, or from the start in
// the stress mode (so that every stress run checks it), and then stays on.
#pragma once

#include <string_view>

#include "store/collector.h"
#include "store/objects.h"
#include "symbols/oblist.h"

namespace tarnwick {

constexpr int kOwnerIndexThreshold = 4 * kOblistBuckets;
extern bool g_owner_index_on;
extern int g_chain_entries;  // the chain cells linked into the buckets
inline bool OwnerIndexIsOn() { return g_owner_index_on; }
// Builds the tables from the chains; stays off, raising "no more memory for cons cells",
// when their memory cannot be had.
void TurnOwnerIndexOn();

// The heap payload an owner is registered under: an atom's print name, a string's text or
// a hunk's slot table.
inline HeapRef OwnerPayload(LispRef obj) { return IsSymbol(obj) ? Atom(obj).pname : Cell(obj).a; }

// Forgets every owner and turns the index off (with the buckets, at start-up).
void ClearOwnerIndex();

// The first atom in chain order of that name (whose key is `key`) whose interned bit
// equals `interned`, or nil.
LispRef IndexedAtom(std::string_view name, uint32_t key, bool interned);

// For an owner whose chain cell `chain` is about to be pushed at the front of bucket: counts
// it, and when the index is on, makes room for it in the tables (raising "no more memory for
// cons cells", before anything changes, when that room cannot be had), counts it among the
// bucket's young owners and puts an atom first among the atoms of its name, whose key is
// name_key (the name's hash, of which the bucket is the remainder).
void IndexNewOwnerInTables(LispRef owner, LispRef chain, int bucket, uint32_t name_key);
inline void IndexNewOwner(LispRef owner, LispRef chain, int bucket, uint32_t name_key) {
  if (!g_owner_index_on) {
    if (g_chain_entries < kOwnerIndexThreshold) {
      ++g_chain_entries;
      return;
    }
    TurnOwnerIndexOn();
  }
  IndexNewOwnerInTables(owner, chain, bucket, name_key);
}
// A chain cell was unlinked while the index is off.
inline void NoteChainEntryUnlinked() { --g_chain_entries; }

// The young owners: how many there are in all, the first bucket from `from` on that has
// some (or -1), and how many are at its front.
extern int g_young_owner_count;
inline int YoungOwnerCount() { return g_young_owner_count; }
int NextBucketWithYoungOwners(int from);
int YoungOwnersOf(int bucket);
// For the walk of a bucket's young owners: this one joins the tables, with the cell before
// it; this one was unlinked; the walk is over, and `first_old` (the cell after the young
// ones, or nil) now follows `previous`.
void IndexSettledOwner(LispRef owner, LispRef chain, LispRef previous, int bucket);
void IndexDroppedYoungOwner(LispRef owner);
void IndexYoungOwnersWalked(int bucket, LispRef first_old, LispRef previous);

// Where an owner in the tables is: its chain cell, the cell before it (nil for the head;
// right while its bucket has no young owners) and its bucket. The chain cell is nil for an
// owner that is young or not registered.
struct IndexedPlace {
  LispRef chain;
  LispRef previous;
  int bucket;
};
IndexedPlace PlaceOf(LispRef owner);
// Records that owner's chain cell was just unlinked from its bucket, `next` (its former
// successor) now following its former predecessor.
void IndexUnlinkedOwner(LispRef owner, LispRef chain, LispRef next);
// The owner in the tables of the heap object with this payload, or nil.
LispRef IndexedOwner(HeapRef payload);
// The heap objects of `moves` moved (their owner fields already follow): the payloads are
// keyed anew. Never fails.
void IndexMovedOwners(const HeapMove* moves, int count);
// A registered string or hunk gave up its heap object before its unlinking (the stress
// mode's quarantine): its payload is no longer its key.
void IndexForgetPayload(LispRef owner);

// The stress mode's checks that the index says what the chains say: of every entry of one
// bucket, or of every bucket and the index's counts. Each stops the program with a message
// at the first difference.
void CheckOwnerIndexBucket(int bucket);
void CheckOwnerIndex();

}  // namespace tarnwick
