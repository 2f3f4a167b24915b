// The oblist builtins: intern and remob (the interned bit), oblist (every interned atom)
// and hashtabstat (the length of every bucket chain).
#include "lists/list_arguments.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "toplevel/builtin_handlers.h"
#include "toplevel/errors.h"

namespace tarnwick {

namespace {

LispRef RequireSymbolArgument(LispRef args, const char* name) {
  RequireExactArgCount(args, 1, name);
  if (!IsSymbol(Car(args))) BuiltinArgError(name);
  return Car(args);
}

}  // namespace

// (intern symbol)
LispRef BiIntern(LispRef args) {
  LispRef symbol = RequireSymbolArgument(args, "intern");
  SetAtomFlag(symbol, kInternedBit, true);
  return symbol;
}

// (remob symbol)
LispRef BiRemob(LispRef args) {
  LispRef symbol = RequireSymbolArgument(args, "remob");
  SetAtomFlag(symbol, kInternedBit, false);
  return symbol;
}

// (oblist)
LispRef BiOblist(LispRef args) {
  if (args != kNil) BuiltinArgError("oblist");
  LispRef result = kNil;
  Protect guard(result);
  // A chain cell whose atom is in the result stays live, so the walk may continue from it
  // after the allocation; its cdr is read only afterwards.
  for (int b = 0; b < kOblistBuckets; ++b) {
    for (LispRef c = g_oblist[b]; c != kNil; c = Cdr(c)) {
      LispRef a = Car(c);
      if (!IsSymbol(a) || !AtomHasFlag(a, kInternedBit)) continue;
      if (a == g_atoms.go_marker || a == g_atoms.return_marker) continue;
      ReviveIfQuarantined(a);
      result = Cons(a, result);
    }
  }
  return result;
}

// (hashtabstat)
LispRef BiHashtabstat(LispRef args) {
  if (args != kNil) BuiltinArgError("hashtabstat");
  LispRef result = kNil;
  Protect guard(result);
  for (int b = 0; b < kOblistBuckets; ++b) {
    int32_t length = 0;
    for (LispRef c = g_oblist[b]; c != kNil; c = Cdr(c)) ++length;
    result = Cons(MakeFixnum(length), result);
  }
  return result;
}

}  // namespace tarnwick
