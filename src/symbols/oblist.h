// The oblist: 501 hash buckets that are both the symbol table (name -> atom) and the
// registry of heap owners (every atom, string and hunk, under the hash of its payload),
// through which heap compaction finds the one field that refers to a moved object.
// Each bucket is a chain of list cells, newest first; the chains are what the oblist
// walks show. Once they are long, the owner index beside them (symbols/owner_index.h)
// finds an atom by name, an owner by payload and a chain cell's predecessor without a
// walk; every change of a chain goes through this file, which tells the index.
#pragma once

#include <string_view>

#include "store/objects.h"
#include "store/stress.h"

namespace tarnwick {

constexpr int kOblistBuckets = 501;
extern LispRef g_oblist[kOblistBuckets];

// PJW hash over signed bytes, and its remainder by 501, the bucket.
uint32_t OblistHash(const void* bytes, int length);
int HashBucket(const void* bytes, int length);
// Empties every bucket and forgets their chain cells (start-up).
void ClearOblist();
// The atom of that name whose interned bit equals `interned`, or nil; "nil" gives nil.
LispRef LookupAtom(std::string_view name, bool interned);
// The bucket LookupAtom searches for a name (the hash of the name with its NUL).
int NameBucket(std::string_view name);
// LookupAtom's search once the bucket is known (NameBucket(name)), for a name that is not
// "nil" and not too long: callers that look up a fixed name compute its bucket once.
LispRef LookupAtomInBucket(std::string_view name, bool interned, int bucket);
// Always a new atom (interned bit set); "nil" gives nil unless permanent. May collect.
// Names longer than 251 characters are the heapget internal error.
LispRef CreateAtom(std::string_view name, bool permanent);
// LookupAtom, else CreateAtom. May collect.
LispRef InternAtom(std::string_view name);
// A new atom with the interned bit clear (still registered). May collect.
LispRef MakeUninternedAtom(std::string_view name);
// A new string object holding a copy of text. May collect.
LispRef MakeString(std::string_view text);
// Pushes a chain cell for a new heap owner on its bucket. When that fails (no cell can be
// had, or the root array is full), the owner's heap object is freed and the owner's field
// cleared before the error goes on, so no heap object is ever left without a registered
// owner. May collect (protects obj).
void RegisterHeapOwner(LispRef obj, int bucket);
// For the sweep, after the marking and before any cell is freed: unlinks the owners
// registered since the last sweep that the sweep will free, in one walk of the fronts of
// the buckets (the others join the owner index).
void UnregisterUnreachedYoungOwners();
// Removes an atom, string or hunk from its bucket; nothing when absent. Only the sweep.
void Unregister(LispRef obj);
// The same for an owner whose bucket is known (its heap object may be gone).
void UnregisterFromBucket(LispRef obj, int bucket);
// The address of the one cell field holding this HeapRef, or nullptr.
uint32_t* FindReferent(HeapRef payload, int length);
// True when the name is c, one or more of a and d, and r.
bool IsCxrName(std::string_view name);

// Calls fn for every registered atom, bucket 0 to 500, each chain from its front. A walk
// that hands atoms out revives each one the stress mode quarantined (store/stress.h).
template <typename Fn>
void ForEachRegisteredAtom(Fn fn) {
  for (int b = 0; b < kOblistBuckets; ++b) {
    for (LispRef c = g_oblist[b]; c != kNil; c = Cdr(c)) {
      LispRef a = Car(c);
      if (!IsSymbol(a)) continue;
      ReviveIfQuarantined(a);
      fn(a);
    }
  }
}

}  // namespace tarnwick
