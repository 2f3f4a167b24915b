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

// The binding log: one entry per temporary binding in force, oldest first. It is changed
// only by the routines of this header; it is here so that UnwindBindingsTo, which every
// function return runs, can be in line.
struct LoggedBinding {
  LispRef atom;
  LispRef cell;
};
// Room for one entry per cons cell (every binding holds one), for the block limit.
extern int g_binding_log_capacity;
extern LoggedBinding* g_binding_log;
// Reserves the log (InitStorage); false when the system refuses the memory.
bool ReserveBindingLog();
extern int g_binding_count;
extern int g_binding_low_water;

// Records that the log was cut to `height` entries, or changed from entry `height` on.
inline void NoteBindingLogCut(int height) {
  if (height < g_binding_low_water) g_binding_low_water = height;
}

// Tells the write barrier of the value changes of entries height..top-1 just undone.
void NoteUnwoundValues(int height, int top);

// Height of the binding log, and undoing every temporary binding made since it stood at a
// height: a function or form at its end, a catch or errset at its landing. A cell that is
// no longer its atom's newest is left where it is.
inline int BindingLogHeight() { return g_binding_count; }
inline void UnwindBindingsTo(int height) {
  int top = g_binding_count;
  if (height >= top) return;
  NoteBindingLogCut(height);
  bool all_hot = true;
  for (int i = top; i-- > height;) {
    LoggedBinding entry = g_binding_log[i];
    // Only a cell that is still the atom's newest is popped: a frame stack or an
    // assignment may have changed the chain since.
    AlphaCell& atom = Atom(entry.atom);
    if (atom.value == entry.cell) {
      // The write barrier hears of the atoms that are not hot after the loop, which then
      // needs no registers saved for a call.
      all_hot &= IsHotAtom(entry.atom);
      atom.value = Cdr(entry.cell);
    }
  }
  g_binding_count = height;
  if (!all_hot) [[unlikely]] NoteUnwoundValues(height, top);
}

// For the collector's mark reuse: the lowest height the log fell to (or was changed from)
// since the last ResetBindingLogLowWater, which sets it to the current height; the first
// entry the log's root marker marks; and entry i's atom and cell (0 is the oldest).
int BindingLogLowWater();
void ResetBindingLogLowWater();
void SetBindingLogMarkStart(int first);
LispRef LoggedAtom(int i);
LispRef LoggedCell(int i);

}  // namespace tarnwick
