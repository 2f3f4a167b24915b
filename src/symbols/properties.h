// Property lists: an atom's list of (indicator . value) pairs, newest first, and the
// lookup and update routines the property builtins and the evaluator share.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// The value of the first pair whose indicator is equal to the given one, or nil. Elements
// that are not pairs are skipped.
LispRef GetProperty(LispRef atom, LispRef indicator);
// Replaces the value of the pair whose indicator is the identical object, or pushes a new
// pair (indicator . value) on the front. May collect.
void PutProperty(LispRef atom, LispRef indicator, LispRef value);

}  // namespace tarnwick
