// Creation of the atoms the interpreter itself refers to.
#include "symbols/system_atoms.h"

#include "eval/binding.h"
#include "store/spaces.h"
#include "symbols/oblist.h"

namespace tarnwick {

// Fills one shared record with references to named atoms, so that code can use a field of g_atoms
// instead of looking the name up again. InitConstantAtoms has to run before anything reads the
// record, Truth included, because the fields refer to no created atom until then.
SystemAtoms g_atoms;

namespace {

// System atoms are interned and permanent: the collector never reclaims them.
LispRef SystemAtom(const char* name) { return CreateAtom(name, true); }

}  // namespace

// The atom t comes first because its own value and that of $ldprint are read back from g_atoms.t.
// nil_atom holds the atom named "nil", whose global value is kNil; Truth(false) returns kNil
// itself, so code testing for false compares with kNil, not nil_atom.
void InitConstantAtoms() {
  g_atoms.t = SystemAtom("t");
  SetGlobalValue(g_atoms.t, g_atoms.t);
  g_atoms.nil_atom = SystemAtom("nil");
  SetGlobalValue(g_atoms.nil_atom, kNil);
  g_atoms.lambda = SystemAtom("lambda");
  g_atoms.nlambda = SystemAtom("nlambda");
  g_atoms.macro = SystemAtom("macro");
  g_atoms.lexpr = SystemAtom("lexpr");
  g_atoms.label = SystemAtom("label");
  g_atoms.quote = SystemAtom("quote");
  g_atoms.rest = SystemAtom("&rest");
  g_atoms.aux = SystemAtom("&aux");
  g_atoms.optional = SystemAtom("&optional");
  g_atoms.go_marker = SystemAtom("$[|go|]$");
  g_atoms.return_marker = SystemAtom("$[|return|]$");
  g_atoms.catchstack = SystemAtom("$[|catchstack|]$");
  g_atoms.errsetstack = SystemAtom("$[|errsetstack|]$");
  g_atoms.autoload = SystemAtom("autoload");
  g_atoms.gccount = SystemAtom("$gccount$");
  SetGlobalValue(g_atoms.gccount, MakeFixnum(0));
  g_atoms.ldprint = SystemAtom("$ldprint");
  SetGlobalValue(g_atoms.ldprint, g_atoms.t);
  g_atoms.gcprint = SystemAtom("$gcprint");
  SetGlobalValue(g_atoms.gcprint, kNil);
  g_atoms.poport = SystemAtom("poport");
  g_atoms.piport = SystemAtom("piport");
  g_atoms.errport = SystemAtom("errport");
  g_atoms.macroreadport = SystemAtom("|$[macroreadport]$|");
  g_atoms.displace_macros = SystemAtom("displace-macros");
  SetGlobalValue(g_atoms.displace_macros, kNil);
  g_atoms.lexprargs = SystemAtom("|$[lexprargs]$|");
}

}  // namespace tarnwick
