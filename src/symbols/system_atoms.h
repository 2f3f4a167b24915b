// The atoms the interpreter itself refers to, made once at start-up and permanent.
#pragma once

#include "store/objects.h"

namespace tarnwick {

struct SystemAtoms {
  LispRef t, nil_atom;
  LispRef lambda, nlambda, macro, lexpr, label, quote;
  LispRef rest, aux, optional;
  LispRef go_marker, return_marker;
  LispRef catchstack, errsetstack;
  LispRef autoload;
  LispRef gccount, ldprint, gcprint;
  LispRef poport, piport, errport;
  LispRef macroreadport, displace_macros, lexprargs;
};
extern SystemAtoms g_atoms;

// A predicate's answer: t or nil.
inline LispRef Truth(bool b) { return b ? g_atoms.t : kNil; }

// Creates the system atoms with their global values (the three standard ports are given
// their values by InitStandardPorts, with the ports).
void InitConstantAtoms();

}  // namespace tarnwick
