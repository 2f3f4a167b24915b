// An invariant check that stays on in release builds. A failure is an
// interpreter fault, not a user error: it is reported as "INTERNAL ERROR: in
// ROUTINE() (I suggest you quit)" through the ordinary error path, so the
// session survives and the user is told.
#pragma once

#include "core/errors.h"

#define VERIFY(condition, routine)                                             \
  do {                                                                         \
    if (__builtin_expect(!(condition), 0)) ::tarnwick::InternalError(routine); \
  } while (0)
