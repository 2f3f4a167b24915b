// The control and assignment forms: quote, setq, set, PAR-setq, cond, and, or, caseq,
// prog, go, return and foreach.
//
// go and return are not exits: they return marker lists, ($[|go|]$ target) and
// ($[|return|]$ value), which prog and foreach recognise in the value of each statement.
// A marker reaching any other context is an ordinary list. Labels are ordinary variables
// bound to the tail of the body that follows them.
#pragma once

#include "store/objects.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

// True for a list headed by the go marker atom.
inline bool IsGoMarker(LispRef x) { return IsList(x) && Car(x) == g_atoms.go_marker; }
// True for a list headed by the return marker atom.
inline bool IsReturnMarker(LispRef x) { return IsList(x) && Car(x) == g_atoms.return_marker; }

}  // namespace tarnwick
