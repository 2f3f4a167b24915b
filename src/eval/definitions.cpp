// Definitions and macros: def, defun, putd, getd, macroexpand, the lambda-list rewriting
// into lexprs, and the lexpr argument builtins arg, arg?, setarg and listify.
#include "eval/definitions.h"

#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "eval/eval.h"
#include "lists/list_builder.h"
#include "lists/numbers.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

constexpr const char* kRewriteName = "defun|def";

// The lambda-list modes, in the order their keywords must appear.
enum class ParamMode : int { None = -1, Required = 0, Optional = 1, Rest = 2, Aux = 3 };

bool IsLambdaListKeyword(LispRef x) {
  return x == g_atoms.optional || x == g_atoms.rest || x == g_atoms.aux;
}

// The function kind a definition's head gives, or None for an unknown head.
FunctionKind KindOfHead(LispRef head) {
  if (head == g_atoms.lambda || head == g_atoms.nlambda || head == g_atoms.lexpr) {
    return FunctionKind::Lambda;
  }
  if (head == g_atoms.macro) return FunctionKind::Macro;
  return FunctionKind::None;
}

bool IsInternedNamed(LispRef atom, const char* name) {
  return IsSymbol(atom) && AtomHasFlag(atom, kInternedBit) && std::strcmp(AtomName(atom), name) == 0;
}

// (a b) and (a b c), protecting the elements while the cells are made. May collect.
LispRef List2(LispRef a, LispRef b) {
  Protect guard(a, b);
  LispRef tail = Cons(b, kNil);
  return Cons(a, tail);
}

LispRef List3(LispRef a, LispRef b, LispRef c) {
  Protect guard(a, b, c);
  LispRef tail = List2(b, c);
  return Cons(a, tail);
}

// The accessor form that fetches a rewritten parameter. May collect.
LispRef MakeAccessor(ParamMode mode, LispRef element, int32_t position) {
  LispRef number = kNil;
  LispRef name = kNil;
  Protect guard(element, number, name);
  switch (mode) {
    case ParamMode::Optional: {
      number = MakeFixnum(position);
      name = InternAtom("arg?");
      if (!IsList(element)) return List3(name, number, kNil);
      LispRef tail = Cons(number, Cdr(element));  // (arg? n default ...)
      return Cons(name, tail);
    }
    case ParamMode::Rest:
      number = MakeFixnum(position);
      name = InternAtom("listify");
      return List2(name, number);
    case ParamMode::Aux:
      if (!IsList(element)) return kNil;
      if (!IsList(Cdr(element))) BuiltinArgError(kRewriteName);
      return SecondArgOf(element);
    default:
      number = MakeFixnum(position);
      name = InternAtom("arg");
      return List2(name, number);
  }
}

// The current lexpr's argument count and list; false when no lexpr is active.
bool CurrentLexpr(int32_t& count, LispRef& arguments) {
  if (!AtomIsBound(g_atoms.lexprargs)) return false;
  LispRef record = AtomValue(g_atoms.lexprargs);
  if (!IsList(record) || !IsFixnum(Car(record))) return false;
  count = FixnumValue(Car(record));
  arguments = Cdr(record);
  return true;
}

// The cell of the i-th argument (1-based), or nil when the list is shorter.
LispRef ArgumentCell(LispRef arguments, int32_t i) {
  for (; i > 1 && IsList(arguments); --i) {
    PollInterrupt();
    arguments = Cdr(arguments);
  }
  return IsList(arguments) ? arguments : kNil;
}

// The position argument of arg, arg?, setarg and listify, as a 32-bit integer.
int32_t PositionArg(LispRef x, const char* builtin) {
  int32_t n = 0;
  if (!NumToLong(x, n)) BuiltinArgError(builtin);
  return n;
}

// Stores a definition with its kind in the atom's function cell.
void StoreDefinition(LispRef atom, FunctionKind kind, LispRef definition) {
  RegisterFunction(kind, definition, nullptr, atom);
}

}  // namespace

LispRef CompileLambdaList(LispRef definition) {
  if (!IsList(definition) || !IsList(Cdr(definition))) BuiltinArgError(kRewriteName);
  LispRef params = SecondArgOf(definition);
  bool has_keyword = false;
  for (LispRef p = params; IsList(p); p = Cdr(p)) {
    PollInterrupt();
    LispRef element = Car(p);
    if (IsLambdaListKeyword(element)) {
      has_keyword = true;
      break;
    }
    if (element == kNil || element == g_atoms.t) LispError(kTNilParameter);
  }
  if (!has_keyword) return definition;

  LispRef p = params;
  LispRef item = kNil;
  LispRef result = kNil;
  Protect guard(definition, p, item, result);
  ListBuilder vars;
  ListBuilder accessors;
  ParamMode mode = ParamMode::Required;
  ParamMode replaced = ParamMode::None;
  int32_t position = 0;
  for (; IsList(p); p = Cdr(p)) {
    PollInterrupt();
    LispRef element = Car(p);
    if (IsLambdaListKeyword(element)) {
      replaced = mode;
      mode = element == g_atoms.optional ? ParamMode::Optional
             : element == g_atoms.rest   ? ParamMode::Rest
                                         : ParamMode::Aux;
      continue;
    }
    if (element == kNil) BuiltinArgError(kRewriteName);
    ++position;
    if (static_cast<int>(mode) <= static_cast<int>(replaced)) BuiltinArgError(kRewriteName);
    vars.Append(IsList(element) ? Car(element) : element);
    item = MakeAccessor(mode, element, position);
    accessors.Append(item);
  }

  // (lexpr (_N_) ((lambda vars body...) accessors...))
  result = Cons(vars.Head(), Cdr(Cdr(definition)));
  result = Cons(g_atoms.lambda, result);
  result = Cons(result, accessors.Head());
  result = Cons(result, kNil);
  item = InternAtom("_N_");
  item = Cons(item, kNil);
  result = Cons(item, result);
  return Cons(g_atoms.lexpr, result);
}

LispRef MacroExpandForm(LispRef form) {
  StackCheck();
  if (!IsList(form)) return form;
  LispRef p = form;
  LispRef item = kNil;
  Protect guard(form, p, item);
  ListBuilder expanded;
  // Walks the spine iteratively; each tail is itself a form, so a macro atom or quote at
  // the head of a tail takes that whole tail.
  for (;;) {
    PollInterrupt();
    if (!IsList(p)) break;
    LispRef first = Car(p);
    if (IsSymbol(first) && AtomFunctionKind(first) == FunctionKind::Macro) {
      p = Apply(Atom(first).function, p);
      break;
    }
    if (first == g_atoms.quote) break;
    item = MacroExpandForm(first);
    expanded.Append(item);
    p = Cdr(p);
  }
  expanded.EndWith(p);
  return expanded.Head();
}

// (def name definition)
static LispRef BiDef(LispRef args) {
  if (args == kNil) return kNil;
  if (!HasArgCount(args, 2) || !IsSymbol(Car(args))) BuiltinArgError("def");
  LispRef definition = SecondArgOf(args);
  FunctionKind kind = IsList(definition) ? KindOfHead(Car(definition)) : FunctionKind::None;
  if (kind == FunctionKind::None) BuiltinArgError("def");
  Protect guard(args);
  definition = CompileLambdaList(definition);
  StoreDefinition(Car(args), kind, definition);
  return Car(args);
}

// (defun name [type] params body...)
static LispRef BiDefun(LispRef args) {
  if (args == kNil) return kNil;
  if (!IsList(args) || !IsSymbol(Car(args)) || !IsList(Cdr(args))) BuiltinArgError("defun");
  LispRef name = Car(args);
  LispRef x = SecondArgOf(args);
  LispRef head = g_atoms.lambda;
  LispRef params = kNil;
  LispRef body = kNil;
  Protect guard(name, params, body);
  if (IsSymbol(x)) {
    LispRef rest = Cdr(Cdr(args));
    bool named_type = true;
    if (IsInternedNamed(x, "fexpr")) {
      head = g_atoms.nlambda;
    } else if (IsInternedNamed(x, "expr")) {
      head = g_atoms.lambda;
    } else if (x == g_atoms.macro) {
      head = g_atoms.macro;
    } else {
      named_type = false;
    }
    if (named_type) {
      if (!IsList(rest)) BuiltinArgError("defun");
      params = Car(rest);
      body = Cdr(rest);
    } else {
      // Any other symbol is the parameter of a lexpr.
      head = g_atoms.lexpr;
      body = rest;
      params = Cons(x, kNil);
    }
  } else if (x == kNil || IsList(x)) {
    params = x;
    body = Cdr(Cdr(args));
  } else {
    BuiltinArgError("defun");
  }
  if (!IsList(body)) BuiltinArgError("defun");
  LispRef definition = Cons(params, body);
  definition = Cons(head, definition);
  definition = CompileLambdaList(definition);
  FunctionKind kind = head == g_atoms.macro ? FunctionKind::Macro : FunctionKind::Lambda;
  StoreDefinition(name, kind, definition);
  return name;
}

// (putd symbol definition)
static LispRef BiPutd(LispRef args) {
  if (!HasArgCount(args, 2) || !IsSymbol(Car(args))) BuiltinArgError("putd");
  LispRef definition = SecondArgOf(args);
  FunctionKind kind = FunctionKind::None;
  if (definition != kNil) {
    kind = IsList(definition) ? KindOfHead(Car(definition)) : FunctionKind::None;
    if (kind == FunctionKind::None) BuiltinArgError("putd");
  }
  StoreDefinition(Car(args), kind, definition);
  return Car(args);
}

// (getd symbol)
static LispRef BiGetd(LispRef args) {
  if (!HasArgCount(args, 1) || !IsSymbol(Car(args))) BuiltinArgError("getd");
  LispRef atom = Car(args);
  switch (AtomFunctionKind(atom)) {
    case FunctionKind::Lambda:
    case FunctionKind::Macro:
      return Atom(atom).function;
    case FunctionKind::Builtin:
    case FunctionKind::SpecialForm:
      return InternAtom("binary");
    default:
      return AtomIsBound(atom) ? AtomValue(atom) : kNil;
  }
}

// (macroexpand form)
static LispRef BiMacroexpand(LispRef args) {
  RequireArgCount(args, 1, "macroexpand");
  return MacroExpandForm(Car(args));
}

// (arg [i])
static LispRef BiArg(LispRef args) {
  int32_t count = 0;
  LispRef arguments = kNil;
  if (!CurrentLexpr(count, arguments)) BuiltinArgError("arg");
  if (args == kNil) return Car(AtomValue(g_atoms.lexprargs));
  RequireArgCount(args, 1, "arg");
  int32_t i = PositionArg(Car(args), "arg");
  LispRef cell = ArgumentCell(arguments, i);
  if (i < 1 || i > count || cell == kNil) BuiltinArgError("arg");
  return Car(cell);
}

// (arg? i default)
static LispRef BiArgP(LispRef args) {
  int32_t count = 0;
  LispRef arguments = kNil;
  if (!HasArgCount(args, 2) || !CurrentLexpr(count, arguments)) BuiltinArgError("arg?");
  int32_t i = PositionArg(Car(args), "arg?");
  LispRef cell = i >= 1 && i <= count ? ArgumentCell(arguments, i) : kNil;
  return cell != kNil ? Car(cell) : SecondArgOf(args);
}

// (setarg i value)
static LispRef BiSetarg(LispRef args) {
  int32_t count = 0;
  LispRef arguments = kNil;
  if (!HasArgCount(args, 2) || !CurrentLexpr(count, arguments)) BuiltinArgError("setarg");
  int32_t i = PositionArg(Car(args), "setarg");
  LispRef cell = i >= 1 && i <= count ? ArgumentCell(arguments, i) : kNil;
  if (cell == kNil) BuiltinArgError("setarg");
  SetCar(cell, SecondArgOf(args));
  return SecondArgOf(args);
}

// (listify n)
static LispRef BiListify(LispRef args) {
  int32_t count = 0;
  LispRef arguments = kNil;
  if (!HasArgCount(args, 1) || !CurrentLexpr(count, arguments)) BuiltinArgError("listify");
  int32_t n = PositionArg(Car(args), "listify");
  int64_t k = n > 0 ? n : static_cast<int64_t>(count) + n + 1;
  if (k < 1 || k > count) return kNil;
  return ArgumentCell(arguments, static_cast<int32_t>(k));
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"def", BuiltinKind::Special, BiDef},
    {"defun", BuiltinKind::Special, BiDefun},
    {"putd", BuiltinKind::Evaluated, BiPutd},
    {"getd", BuiltinKind::Evaluated, BiGetd},
    {"macroexpand", BuiltinKind::Evaluated, BiMacroexpand},
    {"arg", BuiltinKind::Evaluated, BiArg},
    {"arg?", BuiltinKind::Evaluated, BiArgP},
    {"setarg", BuiltinKind::Evaluated, BiSetarg},
    {"listify", BuiltinKind::Evaluated, BiListify},
};

}  // namespace

const BuiltinRows kDefinitionBuiltins = kRows;

}  // namespace tarnwick
