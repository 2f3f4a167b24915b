// The oblist builtins: intern and remob (the interned bit), oblist (every interned atom)
// and hashtabstat (the length of every bucket chain).
#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

LispRef RequireSymbolArgument(LispRef args, const char* name) {
  RequireArgCount(args, 1, name);
  if (!IsSymbol(Car(args))) BuiltinArgError(name);
  return Car(args);
}

}  // namespace

// (intern symbol)
static LispRef BiIntern(LispRef args) {
  LispRef symbol = RequireSymbolArgument(args, "intern");
  SetAtomFlag(symbol, kInternedBit, true);
  return symbol;
}

// (remob symbol)
static LispRef BiRemob(LispRef args) {
  LispRef symbol = RequireSymbolArgument(args, "remob");
  SetAtomFlag(symbol, kInternedBit, false);
  return symbol;
}

// (oblist)
static LispRef BiOblist(LispRef args) {
  RequireArgCount(args, 0, "oblist");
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
static LispRef BiHashtabstat(LispRef args) {
  RequireArgCount(args, 0, "hashtabstat");
  LispRef result = kNil;
  Protect guard(result);
  for (int b = 0; b < kOblistBuckets; ++b) {
    int32_t length = 0;
    for (LispRef c = g_oblist[b]; c != kNil; c = Cdr(c)) ++length;
    result = Cons(MakeFixnum(length), result);
  }
  return result;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"intern", BuiltinKind::Evaluated, BiIntern},
    {"remob", BuiltinKind::Evaluated, BiRemob},
    {"oblist", BuiltinKind::Evaluated, BiOblist},
    {"hashtabstat", BuiltinKind::Evaluated, BiHashtabstat},
};

}  // namespace

const BuiltinRows kOblistBuiltins = kRows;

}  // namespace tarnwick
