// Shallow binding on the atoms' value chains, the binding log that lets a catch or errset
// undo exactly the bindings made since it began, and the named-variable services.
#include "eval/binding.h"

#include <vector>

#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "toplevel/errors.h"

namespace tarnwick {

namespace {

struct LoggedBinding {
  LispRef atom;
  LispRef cell;
};

// Every temporary binding in force, oldest first. Its cells are collector roots, so a
// logged cell is never reused while its entry exists.
std::vector<LoggedBinding> g_binding_log;

void MarkBindingLog() {
  for (const LoggedBinding& entry : g_binding_log) {
    MarkObject(entry.atom);
    MarkObject(entry.cell);
  }
}

// Registers the log with the collector the first time a binding is made.
void EnsureLogIsRoot() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  g_binding_log.reserve(1 << 16);
  AddRootMarker(MarkBindingLog);
}

LispRef OldestCell(LispRef chain) {
  while (Cdr(chain) != kNil) chain = Cdr(chain);
  return chain;
}

}  // namespace

void PushBinding(LispRef atom, LispRef value) {
  EnsureLogIsRoot();
  Protect guard(atom, value);
  LispRef cell = NewCell(TypeTag::List);
  SetCar(cell, value);
  SetCdr(cell, Atom(atom).value);
  Atom(atom).value = cell;
  g_binding_log.push_back({atom, cell});
}

void PopBinding(LispRef atom) {
  LispRef chain = Atom(atom).value;
  if (!g_binding_log.empty() && g_binding_log.back().atom == atom) {
    g_binding_log.pop_back();
  } else {
    for (size_t i = g_binding_log.size(); i-- > 0;) {
      if (g_binding_log[i].atom == atom) {
        g_binding_log.erase(g_binding_log.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  if (chain != kNil) Atom(atom).value = Cdr(chain);
}

void BindFormals(LispRef formals, LispRef actuals) {
  Protect guard(formals, actuals);
  while (IsList(formals) && IsList(actuals)) {
    LispRef formal = Car(formals);
    if (!IsSymbol(formal)) LispError("a formal parameter is not type symbol");
    PushBinding(formal, Car(actuals));
    formals = Cdr(formals);
    actuals = Cdr(actuals);
  }
  if (formals != kNil || actuals != kNil) LispError("actual parameters don't agree with formals");
}

void UnbindFormals(LispRef formals) {
  // Newest first, so each pop finds its entry on top of the binding log. The order makes no
  // difference to the value chains, which belong to different atoms.
  constexpr int kInOrder = 16;
  LispRef first[kInOrder];
  int n = 0;
  for (; IsList(formals) && n < kInOrder; formals = Cdr(formals)) {
    if (IsSymbol(Car(formals))) first[n++] = Car(formals);
  }
  for (; IsList(formals); formals = Cdr(formals)) {
    if (IsSymbol(Car(formals))) PopBinding(Car(formals));
  }
  while (n > 0) PopBinding(first[--n]);
}

void BindLocals(LispRef variables) {
  Protect guard(variables);
  for (; IsList(variables); variables = Cdr(variables)) {
    LispRef v = Car(variables);
    if (!IsSymbol(v)) LispError("a local was not of type symbol");
    PushBinding(v, kNil);
  }
}

void BindLexprArgs(LispRef parameter, LispRef args) {
  int32_t count = 0;
  for (LispRef a = args; IsList(a); a = Cdr(a)) ++count;
  LispRef number = kNil;
  LispRef record = kNil;
  Protect guard(parameter, args, number, record);
  number = MakeFixnum(count);
  record = Cons(number, args);
  PushBinding(parameter, number);
  PushBinding(g_atoms.lexprargs, record);
}

void UnbindLexprArgs(LispRef parameter) {
  PopBinding(g_atoms.lexprargs);
  PopBinding(parameter);
}

void AssignValue(LispRef atom, LispRef value) {
  if (Atom(atom).value != kNil) {
    SetCar(Atom(atom).value, value);
    return;
  }
  Protect guard(atom, value);
  LispRef cell = NewCell(TypeTag::List);
  SetCar(cell, value);
  Atom(atom).value = cell;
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
    Atom(atom).value = cell;
  } else {
    SetCdr(OldestCell(Atom(atom).value), cell);
  }
  SetAtomFlag(atom, kGlobalValueBit, true);
}

void RemoveNonGlobalBindings() {
  ForEachRegisteredAtom([](LispRef a) {
    LispRef chain = Atom(a).value;
    if (chain == kNil) return;
    Atom(a).value = AtomHasFlag(a, kGlobalValueBit) ? OldestCell(chain) : kNil;
  });
  g_binding_log.clear();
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

int BindingLogHeight() { return static_cast<int>(g_binding_log.size()); }

void UnwindBindingsTo(int height) {
  while (static_cast<int>(g_binding_log.size()) > height) {
    LoggedBinding entry = g_binding_log.back();
    g_binding_log.pop_back();
    // Only a cell that is still the atom's newest is popped: a frame stack or an
    // assignment may have changed the chain since.
    if (Atom(entry.atom).value == entry.cell) Atom(entry.atom).value = Cdr(entry.cell);
  }
}

}  // namespace tarnwick
