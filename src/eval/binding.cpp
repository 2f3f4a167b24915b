// Shallow binding on the atoms' value chains, the binding log that lets a catch or errset
// undo exactly the bindings made since it began, and the named-variable services.
#include "eval/binding.h"

#include "core/errors.h"
#include "core/messages.h"
#include "core/verify.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

struct LoggedBinding {
  LispRef atom;
  LispRef cell;
};

// Every temporary binding in force, oldest first. Its cells are collector roots, so a
// logged cell is never reused while its entry exists: every entry holds a distinct live
// cons cell, and the log can never hold more entries than the cons space has cells.
constexpr int kBindingLogCapacity = kMaxBlocks * kConsPerBlock;
LoggedBinding g_binding_log[kBindingLogCapacity];
int g_binding_count = 0;
bool g_binding_log_registered = false;
// The lowest height since the collector last asked (entries below it are unchanged since),
// and the first entry the root marker marks (the collector marks those below itself).
int g_binding_low_water = 0;
int g_binding_mark_start = 0;

// Records that the log was cut to `height` entries, or changed from entry `height` on.
inline void NoteBindingLogCut(int height) {
  if (height < g_binding_low_water) g_binding_low_water = height;
}

void MarkBindingLog() {
  for (int i = g_binding_mark_start; i < g_binding_count; ++i) {
    MarkObject(g_binding_log[i].atom);
    MarkObject(g_binding_log[i].cell);
  }
}

// Registers the log with the collector the first time a binding is made.
void RegisterBindingLog() {
  g_binding_log_registered = true;
  AddRootMarker(MarkBindingLog);
}

LispRef OldestCell(LispRef chain) {
  while (Cdr(chain) != kNil) chain = Cdr(chain);
  return chain;
}

// Makes the binding cell (value . old chain), makes it the chain head and logs it: the
// cell is taken as NewCell takes one, but filled once. May collect: the caller keeps atom
// and value reachable, and has registered the log.
inline void LinkNewBinding(LispRef atom, LispRef value) {
  LispRef cell;
  if (CellFastAvailable()) [[likely]] {
    cell = TakeCellFast();
    FillCell(cell, TypeTag::List, value, Atom(atom).value);
  } else {
    cell = NewCellSlow(TypeTag::List);
    // The chain is read after the allocation, whatever the collection's report did.
    SetCar(cell, value);
    SetCdr(cell, Atom(atom).value);
  }
  SetAtomValueChain(atom, cell);
  VERIFY(g_binding_count < kBindingLogCapacity, "PushBinding");
  g_binding_log[g_binding_count++] = {atom, cell};
}

inline void EnsureBindingLogRegistered() {
  if (!g_binding_log_registered) [[unlikely]] RegisterBindingLog();
}

// PushBinding for an atom and a value that the caller keeps reachable (both are elements
// of lists it protects), so the allocation needs no guard of its own. The root array is
// still tested for PushBinding's two slots, so that deep recursion overflows it at the
// same point whichever of the two binds.
inline void PushReachableBinding(LispRef atom, LispRef value) {
  RequireRootRoom(2);
  EnsureBindingLogRegistered();
  LinkNewBinding(atom, value);
}

// Tells the write barrier of the value changes of entries height..top-1 just undone.
[[gnu::noinline]] void NoteUnwoundValues(int height, int top) {
  for (int i = height; i < top; ++i) {
    if (!IsHotAtom(g_binding_log[i].atom)) NoteValueChanged(g_binding_log[i].atom);
  }
}

// Removes the atom's newest entry from the log when it is not on top: shifts the entries
// above it down.
[[gnu::noinline]] void UnlogBindingBelowTop(LispRef atom) {
  for (int i = g_binding_count; i-- > 0;) {
    if (g_binding_log[i].atom == atom) {
      for (int j = i + 1; j < g_binding_count; ++j) g_binding_log[j - 1] = g_binding_log[j];
      --g_binding_count;
      NoteBindingLogCut(i);
      return;
    }
  }
}

// PopBinding. The atom's entry is on top of the log when bindings are undone in the
// reverse order of their making, as every caller here does.
inline void PopNewestBinding(LispRef atom) {
  LispRef chain = Atom(atom).value;
  if (g_binding_count > 0 && g_binding_log[g_binding_count - 1].atom == atom) {
    --g_binding_count;
    NoteBindingLogCut(g_binding_count);
  } else {
    UnlogBindingBelowTop(atom);
  }
  if (chain != kNil) SetAtomValueChain(atom, Cdr(chain));
}

}  // namespace

void PushBinding(LispRef atom, LispRef value) {
  Protect guard(atom, value);
  EnsureBindingLogRegistered();
  LinkNewBinding(atom, value);
}

void PopBinding(LispRef atom) { PopNewestBinding(atom); }

int BindFormals(LispRef formals, LispRef actuals) {
  // The guarded heads keep every tail reachable (binding evaluates nothing, so nothing
  // changes the lists meanwhile): the walk itself runs on unguarded copies.
  Protect guard(formals, actuals);
  // The room PushBinding's two slots need; the counts stay as they are for the whole
  // walk, since an allocation gives back every slot it takes.
  bool has_room = g_mark_count + 1 <= g_eval_top;
  int height = g_binding_count;
  LispRef f = formals;
  LispRef a = actuals;
  while (IsList(f) && IsList(a)) {
    LispRef formal = Car(f);
    if (!IsSymbol(formal)) LispError(kFormalNotSymbol);
    if (!has_room) RootArrayOverflow();
    EnsureBindingLogRegistered();
    LinkNewBinding(formal, Car(a));
    f = Cdr(f);
    a = Cdr(a);
  }
  if (f != kNil || a != kNil) LispError(kActualsDisagreeWithFormals);
  return height;
}

int BindFormals(LispRef formals, ArgVector actuals) {
  // The actuals are roots through their frame; the guard takes the list version's slots.
  LispRef unused = kNil;
  Protect guard(formals, unused);
  bool has_room = g_mark_count + 1 <= g_eval_top;
  int height = g_binding_count;
  LispRef f = formals;
  int i = 0;
  while (IsList(f) && i < actuals.count) {
    LispRef formal = Car(f);
    if (!IsSymbol(formal)) LispError(kFormalNotSymbol);
    if (!has_room) RootArrayOverflow();
    EnsureBindingLogRegistered();
    LinkNewBinding(formal, actuals.values[i]);
    f = Cdr(f);
    ++i;
  }
  if (f != kNil || i != actuals.count) LispError(kActualsDisagreeWithFormals);
  return height;
}

void BindLocals(LispRef variables) {
  Protect guard(variables);
  for (; IsList(variables); variables = Cdr(variables)) {
    PollInterrupt();
    LispRef v = Car(variables);
    if (!IsSymbol(v)) LispError(kLocalNotSymbol);
    PushReachableBinding(v, kNil);
  }
}

void BindLexprArgs(LispRef parameter, LispRef args) {
  int32_t count = 0;
  // apply may pass a circular list: the count polls the interrupt count.
  for (LispRef a = args; IsList(a); a = Cdr(a)) {
    PollInterrupt();
    ++count;
  }
  LispRef number = kNil;
  LispRef record = kNil;
  Protect guard(parameter, args, number, record);
  number = MakeFixnum(count);
  record = Cons(number, args);
  PushBinding(parameter, number);
  PushBinding(g_atoms.lexprargs, record);
}

void UnbindLexprArgs(LispRef parameter) {
  PopNewestBinding(g_atoms.lexprargs);
  PopNewestBinding(parameter);
}

void AssignUnboundValue(LispRef atom, LispRef value) {
  Protect guard(atom, value);
  LispRef cell = NewCell(TypeTag::List);
  SetCar(cell, value);
  SetAtomValueChain(atom, cell);
  SetAtomFlag(atom, kGlobalValueBit, true);
}

void SetGlobalValue(LispRef atom, LispRef value) {
  if (Atom(atom).value != kNil && AtomHasFlag(atom, kGlobalValueBit)) {
    SetCar(OldestCell(Atom(atom).value), value);
    return;
  }
  Protect guard(atom, value);
  LispRef cell = NewCell(TypeTag::List);
  SetCar(cell, value);
  // Below every temporary binding the atom may have.
  if (Atom(atom).value == kNil) {
    SetAtomValueChain(atom, cell);
  } else {
    SetCdr(OldestCell(Atom(atom).value), cell);
  }
  SetAtomFlag(atom, kGlobalValueBit, true);
}

void RemoveNonGlobalBindings() {
  ForEachRegisteredAtom([](LispRef a) {
    LispRef chain = Atom(a).value;
    if (chain == kNil) return;
    SetAtomValueChain(a, AtomHasFlag(a, kGlobalValueBit) ? OldestCell(chain) : kNil);
  });
  g_binding_count = 0;
  NoteBindingLogCut(0);
}

void SetLongVar(std::string_view name, int32_t n) {
  LispRef a = LookupAtom(name, true);
  if (a == kNil || Atom(a).value == kNil) InternalError("SetLongVar");
  Protect guard(a);
  LispRef number = MakeFixnum(n);
  SetCar(OldestCell(Atom(a).value), number);
}

bool FlagValue(std::string_view name, bool default_value) {
  LispRef a = LookupAtom(name, true);
  if (a == kNil) return default_value;
  if (Atom(a).value == kNil) return true;
  return AtomValue(a) != kNil;
}

int BindingLogHeight() { return g_binding_count; }

int BindingLogLowWater() { return g_binding_low_water; }
void ResetBindingLogLowWater() { g_binding_low_water = g_binding_count; }
void SetBindingLogMarkStart(int first) { g_binding_mark_start = first; }
LispRef LoggedAtom(int i) { return g_binding_log[i].atom; }
LispRef LoggedCell(int i) { return g_binding_log[i].cell; }

void UnwindBindingsTo(int height) {
  if (height >= g_binding_count) return;
  NoteBindingLogCut(height);
  int top = g_binding_count;
  bool all_hot = true;
  while (g_binding_count > height) {
    LoggedBinding entry = g_binding_log[--g_binding_count];
    // Only a cell that is still the atom's newest is popped: a frame stack or an
    // assignment may have changed the chain since.
    if (Atom(entry.atom).value == entry.cell) {
      // The write barrier hears of the atoms that are not hot after the loop, which then
      // needs no registers saved for a call.
      all_hot &= IsHotAtom(entry.atom);
      Atom(entry.atom).value = Cdr(entry.cell);
    }
  }
  if (!all_hot) NoteUnwoundValues(height, top);
}

}  // namespace tarnwick
