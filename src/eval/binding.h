// Shallow binding: every atom carries its own chain of values, newest first, as ordinary
// cons cells. Temporary bindings are also recorded in a binding log (atom, cell), so that a
// catch or errset that receives control undoes exactly the bindings made since it began.
// Global bindings (assignment to an unbound atom) are never logged and never undone.
#pragma once

#include <string_view>

#include "core/builtin_table.h"
#include "store/objects.h"

namespace tarnwick {

// A fresh binding cell (value . old chain) becomes the atom's chain head. May collect.
void PushBinding(LispRef atom, LispRef value);
// The chain head becomes its cdr. The caller owns the newest binding of the atom.
void PopBinding(LispRef atom);
// Binds formals pairwise to actuals; "a formal parameter is not type symbol" or "actual
// parameters don't agree with formals". Returns the height of the binding log before the
// bindings, which UnwindBindingsTo takes to undo them. May collect.
int BindFormals(LispRef formals, LispRef actuals);
// BindFormals on actuals held as a vector (an argument frame the caller keeps attached):
// the same bindings, errors and root-slot checks as for the list of the same values.
int BindFormals(LispRef formals, ArgVector actuals);
// Binds each variable to nil; "a local was not of type symbol". May collect.
void BindLocals(LispRef variables);
// Binds the lexpr parameter to the count and "|$[lexprargs]$|" to (count . args).
void BindLexprArgs(LispRef parameter, LispRef args);
void UnbindLexprArgs(LispRef parameter);
// The assignment rule for an atom without a binding: it gets a global value. May collect.
void AssignUnboundValue(LispRef atom, LispRef value);
// The assignment rule of setq, set and PAR-setq: the newest binding takes the value, or an
// unbound atom gets a global one. May collect.
inline void AssignValue(LispRef atom, LispRef value) {
  if (AtomIsBound(atom)) {
    SetCar(AtomValueChain(atom), value);
    return;
  }
  AssignUnboundValue(atom, value);
}
// Gives an atom a global value as its only binding (the start-up atoms). May collect.
void SetGlobalValue(LispRef atom, LispRef value);
// Reduces every atom to its global value, or to unbound; empties the binding log.
void RemoveNonGlobalBindings();
// Stores a fresh fixnum as the global value of an interned, bound atom. May collect.
void SetLongVar(std::string_view name, int32_t n);
// Truth of a flag atom by name: missing gives the default, unbound gives true.
bool FlagValue(std::string_view name, bool default_value);

// Height of the binding log, and undoing every temporary binding made since it stood at a
// height: a function or form at its end, a catch or errset at its landing. A cell that is
// no longer its atom's newest is left where it is.
int BindingLogHeight();
void UnwindBindingsTo(int height);

// For the collector's mark reuse: the lowest height the log fell to (or was changed from)
// since the last ResetBindingLogLowWater, which sets it to the current height; the first
// entry the log's root marker marks; and entry i's atom and cell (0 is the oldest).
int BindingLogLowWater();
void ResetBindingLogLowWater();
void SetBindingLogMarkStart(int first);
LispRef LoggedAtom(int i);
LispRef LoggedCell(int i);

}  // namespace tarnwick
