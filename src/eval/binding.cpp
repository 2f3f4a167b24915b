// Shallow binding on the atoms' value chains, the binding log that lets a catch or errset
// undo exactly the bindings made since it began, and the named-variable services.
#include "eval/binding.h"

#include <type_traits>

#include "core/builtin_arguments.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/verify.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

// Every temporary binding in force, oldest first. Its cells are collector roots, so a
// logged cell is never reused while its entry exists: every entry holds a distinct live
// cons cell, and the log can never hold more entries than the cons space has cells.
LoggedBinding* g_binding_log = nullptr;
int g_binding_log_capacity = 0;

bool ReserveBindingLog() {
  g_binding_log_capacity = g_max_blocks * kConsPerBlock;
  g_binding_log = ReserveTable<LoggedBinding>(static_cast<size_t>(g_binding_log_capacity));
  return g_binding_log != nullptr;
}
int g_binding_count = 0;
// The lowest height since the collector last asked (entries below it are unchanged since).
int g_binding_low_water = 0;

void NoteUnwoundValues(int height, int top) {
  for (int i = height; i < top; ++i) {
    if (!IsHotAtom(g_binding_log[i].atom)) NoteValueChanged(g_binding_log[i].atom);
  }
}

namespace {

bool g_binding_log_registered = false;
// The first entry the root marker marks (the collector marks those below itself).
int g_binding_mark_start = 0;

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
  VERIFY(g_binding_count < g_binding_log_capacity, "PushBinding");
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

namespace {

// The actuals' walk, the same for a list and a vector: whether any is left after the
// formals ran out (a list's dotted end counts), and the vector's or the list's guard.
bool ActualsLeft(LispRef a) { return a != kNil; }
bool ActualsLeft(ArgVector a) { return a.count > 0; }

// The bindings from the formal list f and the actuals a on, made one at a time, each as
// PushBinding makes it, then the check that both ran out together; answers height. The
// bindings made before are roots through the log; the guard keeps the tails, and takes
// the slots BindFormals's guard of the heads would take. May collect.
template <typename Args>
[[gnu::noinline]] int BindRemainingFormals(LispRef f, Args a, int height) {
  LispRef guarded_actuals = kNil;
  if constexpr (std::is_same_v<Args, LispRef>) guarded_actuals = a;
  Protect guard(f, guarded_actuals);
  // The room PushBinding's two slots need; the counts stay as they are for the whole
  // walk, since an allocation gives back every slot it takes.
  bool has_room = g_mark_count + 1 <= g_eval_top;
  // The guarded tails keep every later tail reachable (binding evaluates nothing, so
  // nothing changes the lists meanwhile): the walk runs on unguarded copies.
  LispRef formals = f;
  Args actuals = a;
  while (IsList(formals) && HasMoreArgs(actuals)) {
    LispRef formal = Car(formals);
    if (!IsSymbol(formal)) LispError(kFormalNotSymbol);
    if (!has_room) RootArrayOverflow();
    EnsureBindingLogRegistered();
    LinkNewBinding(formal, FirstArg(actuals));
    formals = Cdr(formals);
    actuals = RestArgs(actuals);
  }
  if (formals != kNil || ActualsLeft(actuals)) LispError(kActualsDisagreeWithFormals);
  return height;
}

// BindFormals for both kinds of actuals. The common case, where every binding cell comes
// from the allocator's free word and every formal is a hot atom (the write barrier has
// nothing to hear), runs in a loop that can neither collect nor call; the first binding
// that is not of that kind hands the rest of the walk to BindRemainingFormals, which makes
// each binding the general way. Both take the same cells in the same order, and test the
// root array where the general walk, guard and all, would test it.
template <typename Args>
[[gnu::always_inline]] inline int BindFormalsTo(LispRef formals, Args actuals) {
  // The guard of the two heads; the fast loop takes no slots, as it allocates nothing.
  RequireRootRoom(2);
  int height = g_binding_count;
  // PushBinding's room beside that guard, the log registered and with room for every
  // actual, and no stress mode: what LinkNewBinding would otherwise test for each one.
  bool fast = g_mark_count + 3 <= g_eval_top && g_binding_log_registered && !g_gc_stress;
  if constexpr (std::is_same_v<Args, ArgVector>) {
    fast = fast && height + actuals.count <= g_binding_log_capacity;
  }
  if (!fast) [[unlikely]] return BindRemainingFormals(formals, actuals, height);
  int count = height;
  while (IsList(formals) && HasMoreArgs(actuals)) {
    LispRef formal = Car(formals);
    if (!IsSymbol(formal) || !IsHotAtom(formal) || g_cons_free.bits == 0) break;
    if constexpr (std::is_same_v<Args, LispRef>) {
      // A list's length is not known beforehand: the log's room is tested at each one.
      if (count >= g_binding_log_capacity) break;
    }
    LispRef cell = TakeCellFast();
    AlphaCell& atom = Atom(formal);
    FillCell(cell, TypeTag::List, FirstArg(actuals), atom.value);
    atom.value = cell;  // a hot atom: the barrier needs no note
    g_binding_log[count++] = {formal, cell};
    formals = Cdr(formals);
    actuals = RestArgs(actuals);
  }
  g_binding_count = count;
  if (formals == kNil && !ActualsLeft(actuals)) [[likely]] return height;
  return BindRemainingFormals(formals, actuals, height);
}

}  // namespace

int BindFormals(LispRef formals, LispRef actuals) { return BindFormalsTo(formals, actuals); }

int BindFormals(LispRef formals, ArgVector actuals) { return BindFormalsTo(formals, actuals); }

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
    // An atom left as it was keeps its standing with the collector (see IsHotAtom).
    LispRef global = AtomHasFlag(a, kGlobalValueBit) ? OldestCell(chain) : kNil;
    if (global != chain) SetAtomValueChain(a, global);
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

int BindingLogLowWater() { return g_binding_low_water; }
void ResetBindingLogLowWater() { g_binding_low_water = g_binding_count; }
void SetBindingLogMarkStart(int first) { g_binding_mark_start = first; }
LispRef LoggedAtom(int i) { return g_binding_log[i].atom; }
LispRef LoggedCell(int i) { return g_binding_log[i].cell; }

}  // namespace tarnwick
