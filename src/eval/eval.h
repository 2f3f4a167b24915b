// Eval and apply: how forms are evaluated and functions called, the builtin calling
// convention, car/cdr compositions by name, autoloading and macro displacement.
//
// Calling convention. A builtin handler receives the argument list: for a builtin with
// evaluated arguments a fresh list built by EvalArgs, for a special form the tail of the
// calling form itself, and through Apply whatever list Apply was given. It checks its own
// arguments, reports a violation with BuiltinArgError and its own name, and must leave
// errno at 0 unless the failure is to be reported: Apply turns a nonzero errno after a
// builtin into "apply: %s".
//
// What keeps the arguments alive. CallBuiltin guards the list's head; a special form's
// list hangs from the form in its evaluation-stack frame. A handler that runs no Lisp
// code (no Eval, Apply, read macro or load) may hold anything reachable from the list
// across its allocations: nothing can change the list before it returns. A handler that
// does run Lisp code can lose any part of the list to that code (a special form's list is
// a form, apply's list is the caller's), so it reads what it needs before it evaluates
// and keeps that alive itself.
//
// None of these routines keeps state that a C++ exception passing through could leave
// wrong: their only side effects on the way out are the root guards, which restore counts.
// Bindings made by a function call are undone on normal return only; after a non-local
// exit the landing recovery point or the top level undoes them.
#pragma once

#include "core/builtin_table.h"
#include "core/errors.h"
#include "store/objects.h"

namespace tarnwick {

// The value of a form: atoms by their value (or definition), lists as calls. Polls the
// interrupt count, and the machine stack for a call. May collect.
LispRef Eval(LispRef form);
// Eval's two out-of-line halves, for EvalInLine: a list form (a call), and a symbol
// without a binding (its definition, or "unbound atom [%s]"). May collect.
LispRef EvalCall(LispRef form);
LispRef EvalUnboundSymbol(LispRef atom);

// Eval with the bound variables and the constants done in line, for the evaluator's own
// loops (arguments, bodies, clauses, statements), where most forms are of those kinds.
inline LispRef EvalInLine(LispRef form) {
  PollInterrupt();
  if (IsSymbol(form)) return AtomIsBound(form) ? AtomValue(form) : EvalUnboundSymbol(form);
  if (!IsList(form)) return form;  // nil, numbers, strings, ports, hunks, arrays
  return EvalCall(form);
}
// Calls a function object (symbol, function expression or array) on an argument list.
// May collect.
LispRef Apply(LispRef fn, LispRef args);
// A fresh list of the values of the elements, in order; nil for nil. May collect.
LispRef EvalArgs(LispRef list);
// Evaluates each element of a list in order; the value of the last (nil for none).
// May collect.
LispRef EvalBody(LispRef body);

// The car/cdr composition named by a c{a|d}+r name applied to the one argument in args;
// nil at a nil step, and at a non-list step too when the chainatom option is set.
LispRef CxrByName(LispRef args, const char* name);
LispRef CxrByName(ArgVector args, const char* name);
// Loads the file named by the atom's autoload property; returns once the atom has a
// definition, else raises "unbound atom [%s]". May collect.
void Autoload(LispRef atom);
// Overwrites the calling form's cell with the expansion's cell when displace-macros is
// true and the expansion is a list, flonum, port or fixnum.
void DisplaceMacro(LispRef form, LispRef expansion);

}  // namespace tarnwick
