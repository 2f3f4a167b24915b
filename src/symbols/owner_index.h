// The index beside the oblist chains: where each registered owner's chain cell is, the
// cell before each chain cell, the atoms by name and the owners by heap payload.
//
// The chains stay the truth: their cells, their order and every walk that shows them are
// exactly what they would be without the index. The index only answers in constant
// expected time what a walk of one chain would answer:
//   owners    atom, string or hunk -> its chain cell and the bucket and payload it was
//             registered under (side arrays by cell index);
//   links     chain cell -> the chain cell before it in its bucket (nil for the head), so
//             that a cell is unlinked without a walk;
//   names     print name -> the first atom of that name in chain order; the other atoms of
//             the name follow it in chain order (newest first, as registration pushes at
//             the front), so the first one with the wanted interned bit is the one the
//             chain walk finds;
//   payloads  heap payload -> its owner, for the compaction.
// Every change of a chain or of an owner's payload is told to the index by the oblist
// (link, unlink), the compaction (moves) and the stress mode (early free). The tables grow
// by doubling, only when a registration needs room; nothing allocates on a lookup.
#pragma once

#include <string_view>

#include "store/collector.h"
#include "store/objects.h"

namespace tarnwick {

// The heap payload an owner is registered under: an atom's print name, a string's text or
// a hunk's slot table.
inline HeapRef OwnerPayload(LispRef obj) { return IsSymbol(obj) ? Atom(obj).pname : Cell(obj).a; }

// Forgets every owner (with the buckets, at start-up).
void ClearOwnerIndex();
// Makes room for registering owner with chain cell `chain`, so that IndexLinkedOwner
// cannot fail. Raises "no more memory for cons cells" when the room cannot be had.
void ReserveOwnerIndex(LispRef owner, LispRef chain);
// Records that chain cell `chain`, holding owner, was just pushed at the front of bucket,
// before `next` (the former head, or nil). Reads the owner's payload (and an atom's name).
void IndexLinkedOwner(LispRef owner, LispRef chain, LispRef next, int bucket);
// Records that owner's chain cell was just unlinked from its bucket, `next` (its former
// successor) now following its former predecessor.
void IndexUnlinkedOwner(LispRef owner, LispRef chain, LispRef next);
// The chain cell holding owner, or nil when owner is not registered.
LispRef IndexedChainCell(LispRef owner);
// The bucket a registered owner was registered under.
int IndexedBucket(LispRef owner);
// The chain cell before a linked chain cell in its bucket, or nil for the head.
LispRef IndexedPredecessor(LispRef chain);
// The first atom in chain order of that name whose interned bit equals `interned`, or nil.
LispRef IndexedAtom(std::string_view name, bool interned);
// The registered owner of the heap object with this payload, or nil.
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
