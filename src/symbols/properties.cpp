// Property-list lookup (by equal) and update (by identity) on an atom's list of
// (indicator . value) pairs.
#include "symbols/properties.h"

#include "core/errors.h"
#include "lists/equality.h"
#include "store/roots.h"
#include "store/spaces.h"

namespace tarnwick {

// A property list is the user's to set (setplist), so it may be circular: every walk
// polls the interrupt count. Indicators are nearly always symbols, and a symbol is equal
// only to a symbol of the same name, so that case compares names without the general test.
LispRef GetProperty(LispRef atom, LispRef indicator) {
  if (IsSymbol(indicator)) {
    for (LispRef l = Atom(atom).plist; IsList(l); l = Cdr(l)) {
      PollInterrupt();
      LispRef pair = Car(l);
      if (!IsList(pair)) continue;
      LispRef key = Car(pair);
      if (key == indicator || (IsSymbol(key) && SameSymbolName(key, indicator))) return Cdr(pair);
    }
    return kNil;
  }
  for (LispRef l = Atom(atom).plist; IsList(l); l = Cdr(l)) {
    PollInterrupt();
    LispRef pair = Car(l);
    if (IsList(pair) && ObjEqual(Car(pair), indicator)) return Cdr(pair);
  }
  return kNil;
}

void PutProperty(LispRef atom, LispRef indicator, LispRef value) {
  for (LispRef l = Atom(atom).plist; IsList(l); l = Cdr(l)) {
    PollInterrupt();
    LispRef pair = Car(l);
    if (IsList(pair) && Car(pair) == indicator) {
      SetCdr(pair, value);
      return;
    }
  }
  Protect guard(atom);
  LispRef pair = Cons(indicator, value);
  LispRef cell = Cons(pair, Atom(atom).plist);
  SetAtomPlist(atom, cell);
}

}  // namespace tarnwick
