// What a collection may take over from the one before instead of tracing it again.
//
// The stable cells are the cells reachable from the stable roots, found by following
// every reference except the values of hot atoms. The stable roots are the property list
// and function of every atom, the value of every atom that is not hot, and the oldest
// entries of the binding log (those below the lowest height the log fell to in the
// interval before the collection that found them). A hot atom is one whose value field
// changed since a full collection and had not come back to the same value by the next: the
// parameters of running functions, the frame stacks. Its value is traced at every
// collection instead.
//
// A collection that finds the stable cells unchanged starts from their marks and traces
// only the rest of the roots: the root array, the held frames, the thrown value, the root
// markers, the younger bindings and the values of the hot atoms. That gives exactly the
// marks of a full tracing, provided the write barrier (store/objects.h) saw every change:
//   - a store into a stable cell that drops a reference to a number or string only lowers
//     that cell's count of stable references (the leaf stays stable while one is left);
//     one that drops a reference to anything not stable changes nothing stable;
//   - one into the car or cdr of a stable list cell that drops a stable cell is recorded,
//     and the next collection checks that the list cell reaches the dropped cell again
//     through cells made since (a list grown at its front and stored back in its place):
//     then every stable cell is still reachable, and the collection goes on reusing;
//     otherwise it starts again as a full one;
//   - one that drops a stable atom, or a stable cell from any other field, a change of an
//     atom's property list or function, a rewritten cell, the value of a stable atom
//     changed, or the binding log cut below its stable entries make the next collection a
//     full one;
//   - a reference stored into a stable cell to something not yet stable lists the cell,
//     and the next collection traces what the cell then holds, adding what it reaches to
//     the stable cells.
// In the stress mode every collection that reuses marks is checked against a full tracing
// of the same heap, and a difference stops the program.
#pragma once

#include <cstdint>

#include "store/objects.h"
#include "store/spaces.h"

namespace tarnwick {

// Alpha-space bits of the stable atoms; for a leaf (number or string) among the stable
// cells, its number of references from stable cells and stable roots (one count for each
// bit of the cons bitmaps, which cover a little more than the arena).
extern uint64_t* g_stable_atoms;
extern uint32_t* g_leaf_refs;

// Reserves the tables above, the stable cells, the hot atoms and their list for the block
// limit (InitStorage); false when the system refuses the memory.
bool ReserveMarkReuseTables();

// True when the stable cells found by the last full collection still stand.
bool MarkReuseAvailable();
// Forgets the stable cells: the next collection is a full one.
void InvalidateMarkReuse();

// For the full collection: cools the hot atoms whose values are what they were at the
// full collection before, lists the hot ones, clears the stable cells and leaf counts and forgets
// pending roots. Answers how many binding-log entries are stable roots.
int BeginStableMarking();
// Records the marks now set as the stable cells, to be reused from now on.
void FinishStableMarking();
// For the collection that reuses marks: puts the stable marks in place.
void LoadStableMarks();
// Called when a marking is complete but for the chain cells. When the collections that
// reuse marks keep tracing many cells that are not stable, a full collection now and then
// finds them stable (their atoms cooled, their bindings old enough); one that does not
// help makes the wait for the next one longer.
void NoteMarkingDone(bool reused);

// The atoms whose values are traced at every collection.
int HotAtomCount();
uint32_t HotAtomIndex(int i);
// The stable cells stored into since the last collection with references to cells not yet
// stable: the next collection traces what they hold in the stable way.
int DirtyCellCount();
LispRef DirtyCell(int i);
// A stable cell that a store into the car or cdr of a stable list cell dropped. The stable
// cells are still all reachable if the list cell reaches it again through cells made
// since (a list grown at its front and stored back where it was): the next collection
// checks that while it traces the list cell, and is a full one when it cannot tell.
struct DroppedReference {
  LispRef cell;
  LispRef target;
};
int DroppedReferenceCount();
DroppedReference DroppedReferenceAt(int i);
// Empties both lists.
void ForgetDirtyCells();

// Hot cars: list cells whose car stepped from a stable cell to its cdr (the binding cell
// of a variable that walks down a list, (setq l (cdr l))), or let go of a stable atom (one
// that steps through symbols as they are read), which drop what the variable no longer
// reaches at every step. The stable way does not follow a hot car, so what it holds is never among the stable cells only
// through it; every collection traces the car of each live hot cell instead, and stores
// into a hot car need not be recorded.
extern uint64_t* g_hot_cars;
inline bool HasHotCar(LispRef c) { return ((g_hot_cars[c >> 6] >> (c & 63)) & 1) != 0; }
int HotCarCount();
LispRef HotCarCell(int i);
// Makes the car of a list cell hot (nothing once the list of them is full).
void NoteHotCar(LispRef cell);
// How many binding-log entries the stable cells were found from.
int StableBindingPrefix();

}  // namespace tarnwick
