// The control and assignment forms: quote, setq, set, PAR-setq, cond, and, or, caseq,
// prog, go, return and foreach, with the statement loop that prog and foreach share.
//
// A special form's argument list is part of the calling form, which the code it runs may
// edit: a cut tail is freed at the next collection. So every handler that evaluates reads
// what it needs next before it evaluates, and keeps it alive itself: setq, cond, and, or
// and caseq in their frame's holds (eval/frame_holds.h), which cost no root slot in the
// recursive functions they sit in, the others with guards. Each step goes on from what
// was read, so the rest of the form runs as it was when the step began. The bindings a
// form makes are undone by the binding log, never by walking the form a second time.
#include "eval/control_forms.h"

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "eval/frame_holds.h"
#include "store/roots.h"
#include "store/spaces.h"

namespace tarnwick {

namespace {

// Which statement values prog and foreach keep as their result.
enum class ResultRule { NonNilValues, EveryValue };

// Pushes a binding of every label (non-nil symbol statement) to the rest of the body.
// The foreach variable itself is never a label: the statement x in (foreach x l x) reads
// the element.
void BindLabels(LispRef body, LispRef variable) {
  Protect guard(body, variable);
  for (LispRef p = body; IsList(p); p = Cdr(p)) {
    PollInterrupt();
    if (IsSymbol(Car(p)) && Car(p) != variable) PushBinding(Car(p), Cdr(p));
  }
}

// Runs statements from p on, skipping labels and acting on go and return markers; the
// foreach variable (nil for prog) is evaluated like any form. result is a protected
// variable of the caller. True when a return marker ended the run.
bool RunStatements(LispRef p, LispRef& result, ResultRule rule, LispRef variable) {
  Protect guard(p);
  while (IsList(p)) {
    LispRef statement = Car(p);
    p = Cdr(p);
    if (IsSymbol(statement) && statement != variable) {
      PollInterrupt();  // a label: nothing is evaluated, so a body of labels alone polls here
      continue;
    }
    LispRef value = EvalInLine(statement);
    if (rule == ResultRule::EveryValue) result = value;
    if (value == kNil) continue;
    if (IsReturnMarker(value)) {
      result = IsList(Cdr(value)) ? Car(Cdr(value)) : kNil;
      return true;
    }
    if (IsGoMarker(value)) {
      p = IsList(Cdr(value)) ? Car(Cdr(value)) : kNil;
      continue;
    }
    result = value;
  }
  return false;
}

// caseq's selector test: the same object, the atom t, or fixnums of equal value.
bool SelectorMatches(LispRef selector, LispRef key) {
  if (selector == key || selector == g_atoms.t) return true;
  return IsFixnum(selector) && IsFixnum(key) && FixnumValue(selector) == FixnumValue(key);
}

bool ClauseMatches(LispRef selector, LispRef key) {
  if (SelectorMatches(selector, key)) return true;
  for (LispRef p = selector; IsList(p); p = Cdr(p)) {
    PollInterrupt();
    if (SelectorMatches(Car(p), key)) return true;
  }
  return false;
}

}  // namespace

// (quote x)
static LispRef BiQuote(LispRef args) {
  RequireArgCount(args, 1, "quote");
  return Car(args);
}

// (setq symbol form ...)
static LispRef BiSetq(LispRef args) {
  FormHold hold;
  LispRef value = kNil;
  while (args != kNil) {
    if (!IsList(args) || !IsSymbol(Car(args)) || !IsList(Cdr(args))) BuiltinArgError("setq");
    LispRef symbol = Car(args);
    LispRef form = SecondArgOf(args);
    args = Cdr(Cdr(args));
    hold.Hold(args, symbol);
    value = EvalInLine(form);
    AssignValue(symbol, value);
  }
  return value;
}

// (set symbol value)
static LispRef BiSet(LispRef args) {
  RequireArgCount(args, 2, "set");
  if (!IsSymbol(Car(args))) BuiltinArgError("set");
  AssignValue(Car(args), SecondArgOf(args));
  return SecondArgOf(args);
}

// (PAR-setq symbol form ...)
static LispRef BiParSetq(LispRef args) {
  LispRef values = kNil;
  LispRef rest = args;  // the pairs whose forms are still to be evaluated
  LispRef value = kNil;
  Protect guard(args, values, rest, value);
  LispRef last = kNil;  // the last cell of values, reachable from it
  // Every form is evaluated before anything is assigned.
  while (rest != kNil) {
    if (!IsList(rest) || !IsList(Cdr(rest))) BuiltinArgError("PAR-setq");
    LispRef form = SecondArgOf(rest);
    rest = Cdr(Cdr(rest));
    value = EvalInLine(form);
    LispRef cell = Cons(value, kNil);
    if (values == kNil) {
      values = cell;
    } else {
      SetCdr(last, cell);
    }
    last = cell;
  }
  // The symbols are read from the form as the evaluations left it, each one taking the
  // next value, as far as both go.
  value = kNil;
  LispRef p = args;
  while (IsList(p) && IsList(Cdr(p)) && values != kNil) {
    if (!IsSymbol(Car(p))) BuiltinArgError("PAR-setq");
    value = Car(values);
    AssignValue(Car(p), value);
    p = Cdr(Cdr(p));
    values = Cdr(values);
  }
  return value;
}

namespace {

// cond's tests in order: the body of the first clause whose test gives non-nil, with that
// value stored in `value`; nil with value nil when none does. Evaluating a test polls the
// interrupt count, so only a skipped clause polls here.
LispRef SelectClause(LispRef args, LispRef& value) {
  FormHold hold;
  while (args != kNil) {
    if (!IsList(args)) BuiltinArgError("cond");
    LispRef clause = Car(args);
    args = Cdr(args);
    if (clause == kNil) {
      PollInterrupt();  // nothing is evaluated: a circular list of nil clauses polls here
      continue;
    }
    if (!IsList(clause)) BuiltinArgError("cond");
    LispRef body = Cdr(clause);
    hold.Hold(args, body);
    value = EvalInLine(Car(clause));
    if (value != kNil) return body;
  }
  value = kNil;
  return kNil;
}

}  // namespace

// (cond (test form...)...)
static LispRef BiCond(LispRef args) {
  LispRef value = kNil;
  // The hold is given back before the body runs, which EvalBody guards.
  LispRef body = SelectClause(args, value);
  if (!IsList(body)) return value;
  return EvalBody(body);
}

// (and form...)
static LispRef BiAnd(LispRef args) {
  FormHold hold;
  LispRef value = g_atoms.t;
  while (IsList(args)) {
    LispRef form = Car(args);
    args = Cdr(args);
    hold.Hold(args);
    value = EvalInLine(form);
    if (value == kNil) return kNil;
  }
  return value;
}

// (or form...)
static LispRef BiOr(LispRef args) {
  if (args == kNil) return g_atoms.t;
  FormHold hold;
  while (IsList(args)) {
    LispRef form = Car(args);
    args = Cdr(args);
    hold.Hold(args);
    LispRef value = EvalInLine(form);
    if (value != kNil) return value;
  }
  return kNil;
}

// (caseq key (selector form...)...)
static LispRef BiCaseq(LispRef args) {
  if (!IsList(args)) LispError(kCaseqNoMatchExpression);
  LispRef clauses = Cdr(args);
  LispRef key = kNil;
  {
    FormHold hold;
    hold.Hold(clauses);
    key = EvalInLine(Car(args));
  }
  // Matching allocates nothing, and key is returned or dropped before anything else runs.
  for (; IsList(clauses); clauses = Cdr(clauses)) {
    PollInterrupt();
    LispRef clause = Car(clauses);
    if (!IsList(clause)) LispError(kCaseqBadMatchBody);
    if (!ClauseMatches(Car(clause), key)) continue;
    if (!IsList(Cdr(clause))) return key;
    return EvalBody(Cdr(clause));
  }
  return kNil;
}

// (prog (variable...) statement...)
static LispRef BiProg(LispRef args) {
  if (!IsList(args)) BuiltinArgError("prog");
  LispRef variables = Car(args);
  LispRef body = Cdr(args);
  LispRef result = kNil;
  Protect guard(variables, body, result);
  int height = BindingLogHeight();
  BindLocals(variables);
  BindLabels(body, kNil);
  RunStatements(body, result, ResultRule::NonNilValues, kNil);
  UnwindBindingsTo(height);
  return result;
}

// (go label)
static LispRef BiGo(LispRef args) {
  RequireArgCount(args, 1, "go");
  return Cons(g_atoms.go_marker, args);
}

// (return [value...])
static LispRef BiReturn(LispRef args) {
  LispRef last = args;
  while (IsList(last) && IsList(Cdr(last))) {
    PollInterrupt();
    last = Cdr(last);
  }
  return Cons(g_atoms.return_marker, IsList(last) ? last : kNil);
}

// (foreach variable list statement...)
static LispRef BiForeach(LispRef args) {
  if (!IsList(args) || !IsSymbol(Car(args)) || !IsList(Cdr(args))) BuiltinArgError("foreach");
  LispRef variable = Car(args);
  LispRef body = Cdr(Cdr(args));
  LispRef list = kNil;
  LispRef binding = kNil;
  LispRef result = kNil;
  Protect guard(args, variable, body, list, binding, result);
  int height = BindingLogHeight();
  PushBinding(variable, kNil);
  binding = AtomValueChain(variable);
  list = EvalInLine(SecondArgOf(args));
  if (list == kNil) {
    UnwindBindingsTo(height);
    return kNil;
  }
  if (!IsList(list)) BuiltinArgError("foreach");
  BindLabels(body, variable);
  // Each element is stored in the one binding cell; no new binding per element.
  for (; IsList(list); list = Cdr(list)) {
    PollInterrupt();
    SetCar(binding, Car(list));
    if (RunStatements(body, result, ResultRule::EveryValue, variable)) break;
  }
  UnwindBindingsTo(height);
  return result;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"quote", BuiltinKind::Special, BiQuote},
    {"setq", BuiltinKind::Special, BiSetq},
    {"set", BuiltinKind::Evaluated, BiSet},
    {"PAR-setq", BuiltinKind::Special, BiParSetq},
    {"cond", BuiltinKind::Special, BiCond},
    {"and", BuiltinKind::Special, BiAnd},
    {"or", BuiltinKind::Special, BiOr},
    {"caseq", BuiltinKind::Special, BiCaseq},
    {"prog", BuiltinKind::Special, BiProg},
    {"go", BuiltinKind::Evaluated, BiGo},
    {"return", BuiltinKind::Evaluated, BiReturn},
    {"foreach", BuiltinKind::Special, BiForeach},
};

}  // namespace

const BuiltinRows kControlFormBuiltins = kRows;

}  // namespace tarnwick
