// Eval, Apply and their helpers: function kinds, function expressions, car/cdr names,
// autoloading, macro displacement, and the eval, apply and funcall builtins.
#include "eval/eval.h"

#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/options.h"
#include "eval/arg_frames.h"
#include "eval/binding.h"
#include "eval/frame_holds.h"
#include "eval/trace.h"
#include "printer/ports.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/arrays.h"
#include "symbols/properties.h"
#include "symbols/system_atoms.h"
#include "toplevel/loader.h"

namespace tarnwick {

namespace {

constexpr const char* kCxrName = "c{a|d}+r";

bool IsExpressionHeaded(LispRef x, LispRef head) { return IsList(x) && Car(x) == head; }

// Apply wrapped in the trace lines of the traced atom `name`.
LispRef TracedApply(LispRef name, LispRef fn, LispRef args) {
  LispRef result = kNil;
  Protect guard(name, fn, args, result);
  TraceEnter(name, args);
  result = Apply(fn, args);
  TraceExit(name, result);
  return result;
}

// A function body: one form is evaluated directly, saving a frame of EvalBody.
[[gnu::always_inline]] inline LispRef EvalFunctionBody(LispRef body) {
  if (IsList(body) && Cdr(body) == kNil) return EvalInLine(Car(body));
  return EvalBody(body);
}

// Binds a lambda expression's formals to the arguments, runs its body and unbinds. fn is
// protected by the caller, and its formals and body are reachable through it until the
// body runs, which may cut them out of the definition: the body guards itself from then
// on, and the unbinding goes by the binding log, never by the formals again.
LispRef ApplyLambda(LispRef fn, LispRef args) {
  LispRef rest = Cdr(fn);
  LispRef formals = IsList(rest) ? Car(rest) : kNil;
  LispRef body = IsList(rest) ? Cdr(rest) : kNil;
  int height = BindFormals(formals, args);
  LispRef result = EvalFunctionBody(body);
  UnwindBindingsTo(height);
  return result;
}

// Applies a function expression (a list) to its arguments. fn is protected by the caller;
// what is read through it is used before the body runs, as in ApplyLambda.
LispRef ApplyExpression(LispRef fn, LispRef args) {
  LispRef head = Car(fn);
  if (head == g_atoms.lambda) return ApplyLambda(fn, args);
  LispRef rest = Cdr(fn);
  LispRef second = IsList(rest) ? Car(rest) : kNil;
  LispRef body = IsList(rest) ? Cdr(rest) : kNil;
  // args is protected by Apply; the binding routines protect what they are given.
  LispRef result = kNil;
  if (head == g_atoms.nlambda || head == g_atoms.macro) {
    // The single formal receives the whole argument list (for a macro, the whole form).
    args = Cons(args, kNil);
    int height = BindFormals(second, args);
    result = EvalFunctionBody(body);
    UnwindBindingsTo(height);
    return result;
  }
  if (head == g_atoms.lexpr) {
    if (!IsList(second) || !IsSymbol(Car(second))) {
      LispError(kFormalNotSymbol);
    }
    LispRef parameter = Car(second);
    BindLexprArgs(parameter, args);
    result = EvalFunctionBody(body);
    UnbindLexprArgs(parameter);
    return result;
  }
  if (head == g_atoms.label) {
    // (label name definition): name is bound to the definition while it is applied.
    if (!IsSymbol(second) || !IsList(body)) BuiltinArgError("apply");
    LispRef definition = Car(body);
    PushBinding(second, definition);
    result = Apply(definition, args);
    PopBinding(second);
    return result;
  }
  BuiltinArgError("apply");
}

// Calls a builtin's handler, read from the atom fn (kind 3 or 4) before its arguments were
// evaluated, on its argument list, inside the trace lines when the atom is traced, then
// reports an error number the handler left set. fn and args are roots for the duration,
// as Apply's are.
[[gnu::always_inline]] inline LispRef CallBuiltin(LispRef fn, BuiltinHandler handler, LispRef args) {
  Protect guard(fn, args);
  LispRef result;
  if (AtomHasFlag(fn, kTracedBit)) {
    TraceEnter(fn, args);
    result = handler(args);
    TraceExit(fn, result);
  } else {
    result = handler(args);
  }
  if (SystemErrorNumber() != 0) SystemCallError();
  return result;
}

// Apply of a lambda expression without the dispatch: fn and args are roots for the
// duration, as Apply's are.
LispRef CallLambdaExpression(LispRef fn, LispRef args) {
  StackCheck();
  Protect guard(fn, args);
  return ApplyLambda(fn, args);
}

// ApplyLambda on arguments in the caller's frame, which stays attached (its values and
// cells live) until the body has run, as CallLambdaExpression's guarded list would be. The
// caller guards fn with the slots of CallLambdaExpression's guard.
[[gnu::always_inline]] inline LispRef ApplyLambdaOnFrame(LispRef fn, const ArgFrame& frame) {
  StackCheck();
  LispRef rest = Cdr(fn);
  LispRef formals = IsList(rest) ? Car(rest) : kNil;
  LispRef body = IsList(rest) ? Cdr(rest) : kNil;
  int height = BindFormals(formals, frame.Vector());
  LispRef result = EvalFunctionBody(body);
  UnwindBindingsTo(height);
  return result;
}

// The list of a frame's arguments, for a call that must hand it on after all; the list
// replaces the frame as the holder of the cells and values.
LispRef ArgListOfFrame(const ArgFrame& frame) {
  LispRef list = MaterializeArgList(frame);
  AttachArgFrame(nullptr);
  return list;
}

// A builtin with a vector handler, table row `index` read from the atom fn before its
// arguments were evaluated, called from a form: its arguments go into a frame and the
// handler gets them as a vector. Traced, or given more arguments than a frame holds, it gets
// the list from CallBuiltin instead, once the frame's guard is gone.
[[gnu::always_inline]] inline LispRef CallBuiltinOnFrame(LispRef fn, uint32_t index,
                                                         LispRef forms) {
  ArgFrame frame;
  LispRef list;
  {
    LispRef held = kNil;
    Protect guard(forms, held);
    list = EvalArgsIntoFrame(forms, held, frame);
    if (list == kNil) [[likely]] {
      if (!AtomHasFlag(fn, kTracedBit)) [[likely]] {
        // CallBuiltin's guard holds fn; the forms are done with.
        forms = kNil;
        held = fn;
        LispRef result = g_builtin_vectors[index](frame.Vector());
        if (SystemErrorNumber() != 0) SystemCallError();
        return result;
      }
      list = ArgListOfFrame(frame);
    }
  }
  // Nothing allocates before CallBuiltin guards the list.
  return CallBuiltin(fn, g_builtin_handlers[index], list);
}

// A lambda expression in the function position of a form, which the caller's frame holds:
// its arguments go into a frame, as a plain lambda definition's do. Given more arguments
// than a frame holds, it gets the list from CallLambdaExpression instead, once the frame's
// guard is gone.
[[gnu::noinline]] LispRef CallLambdaFormOnFrame(LispRef fn, LispRef forms) {
  ArgFrame frame;
  LispRef list;
  {
    LispRef held = kNil;
    Protect guard(forms, held);
    list = EvalArgsIntoFrame(forms, held, frame);
    if (list == kNil) [[likely]] {
      // CallLambdaExpression's guard holds fn; the forms are done with.
      forms = kNil;
      held = fn;
      return ApplyLambdaOnFrame(fn, frame);
    }
  }
  // Nothing allocates before CallLambdaExpression guards the list.
  return CallLambdaExpression(fn, list);
}

// A car/cdr name without a definition called from a form: Apply's composition on the
// arguments in a frame. When the arguments made the atom a builtin, Apply gets the list.
[[gnu::noinline]] LispRef CallCxrOnFrame(LispRef fn, LispRef forms) {
  ArgFrame frame;
  LispRef list;
  {
    LispRef held = kNil;
    Protect guard(forms, held);
    list = EvalArgsIntoFrame(forms, held, frame);
    FunctionKind kind = AtomFunctionKind(fn);
    if (list == kNil && kind != FunctionKind::Builtin && kind != FunctionKind::SpecialForm) {
      // Apply's guard holds fn.
      StackCheck();
      forms = kNil;
      held = fn;
      return CxrByName(frame.Vector(), AtomName(fn));
    }
    if (list == kNil) list = ArgListOfFrame(frame);
  }
  return Apply(fn, list);
}

// A Lisp definition (kind 1) called from a form: its arguments, then the application. A
// plain lambda that is not traced takes its arguments from a frame; every other call gets
// the list, as Apply's callers do, once the frame's guard is gone. The caller's frame holds
// f.
[[gnu::always_inline]] inline LispRef CallDefinition(LispRef f, LispRef form) {
  // The argument forms may redefine f; the definition read now is the one applied.
  LispRef definition = Atom(f).function;
  Protect guard(definition);
  LispRef args;
  if (IsExpressionHeaded(definition, g_atoms.nlambda)) {
    args = Cdr(form);
    if (AtomHasFlag(f, kTracedBit)) return TracedApply(f, definition, args);
    return Apply(definition, args);
  }
  ArgFrame frame;
  bool is_lambda;
  {
    LispRef forms = Cdr(form);
    LispRef held = kNil;
    Protect frame_guard(forms, held);
    args = EvalArgsIntoFrame(forms, held, frame);
    // The arguments may also have traced f or edited the definition's head.
    is_lambda = IsExpressionHeaded(definition, g_atoms.lambda);
    if (args == kNil) {
      if (is_lambda && !AtomHasFlag(f, kTracedBit)) [[likely]] {
        // CallLambdaExpression's guard holds the definition.
        forms = kNil;
        held = definition;
        return ApplyLambdaOnFrame(definition, frame);
      }
      args = ArgListOfFrame(frame);
    }
  }
  // Nothing allocates before the callee guards the list.
  if (AtomHasFlag(f, kTracedBit)) return TracedApply(f, definition, args);
  if (!is_lambda) return Apply(definition, args);
  return CallLambdaExpression(definition, args);
}

}  // namespace

LispRef Eval(LispRef form) { return EvalInLine(form); }

LispRef EvalUnboundSymbol(LispRef atom) {
  FunctionKind kind = AtomFunctionKind(atom);
  if (kind == FunctionKind::Lambda || kind == FunctionKind::Macro) return Atom(atom).function;
  UnboundAtomError(AtomName(atom));
}

// Kept apart from Eval so that the variables and constants, the most frequent forms,
// return without the call path's register saves; only a call can recurse, so the
// machine-stack check is made here.
LispRef EvalCall(LispRef form) {
  StackCheck();
  LispRef f = Car(form);
  // The frame holds the function position while the arguments are evaluated: they may cut
  // it out of the form. What the form does not hold (a definition read from an atom, an
  // expansion) gets its own guard, only on the paths that need one: deep recursion spends
  // root slots per level.
  CallFrame frame(&form, f);

  if (!IsSymbol(f)) {
    if (IsExpressionHeaded(f, g_atoms.nlambda)) return Apply(f, Cdr(form));
    if (IsExpressionHeaded(f, g_atoms.lambda)) return CallLambdaFormOnFrame(f, Cdr(form));
    return Apply(f, EvalArgs(Cdr(form)));
  }

  FunctionKind kind = AtomFunctionKind(f);
  if (kind == FunctionKind::SpecialForm) return BuiltinHandlerOf(f)(Cdr(form));
  if (kind == FunctionKind::Builtin) {
    // The arguments may redefine f; the builtin read now is the one called.
    uint32_t index = BuiltinIndexOf(f);
    if (g_builtin_vectors[index] != nullptr) return CallBuiltinOnFrame(f, index, Cdr(form));
    return CallBuiltin(f, g_builtin_handlers[index], EvalArgs(Cdr(form)));
  }
  if (kind == FunctionKind::None && !AtomHasFlag(f, kCxrNameBit) && !AtomIsBound(f)) {
    Autoload(f);
    kind = AtomFunctionKind(f);
  }

  switch (kind) {
    case FunctionKind::Lambda:
      return CallDefinition(f, form);
    case FunctionKind::Macro: {
      // Displacing allocates nothing, and Eval guards the expansion itself.
      LispRef expansion = Apply(Atom(f).function, form);
      DisplaceMacro(form, expansion);
      return Eval(expansion);
    }
    default:
      if (AtomHasFlag(f, kCxrNameBit)) return CallCxrOnFrame(f, Cdr(form));
      return Apply(f, EvalArgs(Cdr(form)));
  }
}

LispRef Apply(LispRef fn, LispRef args) {
  StackCheck();
  if (IsSymbol(fn)) {
    FunctionKind kind = AtomFunctionKind(fn);
    if (kind == FunctionKind::Builtin || kind == FunctionKind::SpecialForm) {
      return CallBuiltin(fn, BuiltinHandlerOf(fn), args);
    }
    Protect guard(fn, args);
    // Checked before any definition: a car/cdr name reached here is always a composition.
    if (AtomHasFlag(fn, kCxrNameBit)) return CxrByName(args, AtomName(fn));
    LispRef g = Eval(fn);
    if (AtomHasFlag(fn, kTracedBit)) return TracedApply(fn, g, args);
    return Apply(g, args);
  }
  Protect guard(fn, args);
  if (IsList(fn)) return ApplyExpression(fn, args);
  if (IsArray(fn)) return ApplyArray(fn, args);
  BuiltinArgError("apply");
}

LispRef EvalArgs(LispRef list) {
  if (!IsList(list)) return kNil;
  LispRef head = kNil;
  Protect guard(list, head);
  // Each cell exists before its element is evaluated; the list under construction is
  // reachable from head, so tail needs no guard of its own. The rest of the forms is read
  // before each one is evaluated, and list holds it.
  head = NewCell(TypeTag::List);
  LispRef tail = head;
  for (;;) {
    LispRef form = Car(list);
    list = Cdr(list);
    LispRef value = EvalInLine(form);
    // The list's cells are new and only this loop has held them.
    InitCar(tail, value);
    if (!IsList(list)) return head;
    LispRef cell = NewCell(TypeTag::List);
    InitCdr(tail, cell);
    tail = cell;
  }
}

LispRef EvalBody(LispRef body) {
  Protect guard(body);
  LispRef result = kNil;
  while (IsList(body)) {
    LispRef form = Car(body);
    body = Cdr(body);
    result = EvalInLine(form);
  }
  return result;
}

namespace {

template <typename Args>
LispRef CxrOf(Args args, const char* name) {
  RequireArgCount(args, 1, kCxrName);
  LispRef x = FirstArg(args);
  // From the letter before the final r back to the one after the leading c.
  for (int i = static_cast<int>(std::strlen(name)) - 2; i >= 1; --i) {
    if (x == kNil) return kNil;
    if (!IsList(x)) {
      if (OptionOn(Option::ChainAtom)) return kNil;
      BuiltinArgError(kCxrName);
    }
    x = name[i] == 'd' ? Cdr(x) : Car(x);
  }
  return x;
}

}  // namespace

LispRef CxrByName(LispRef args, const char* name) { return CxrOf(args, name); }
LispRef CxrByName(ArgVector args, const char* name) { return CxrOf(args, name); }

void Autoload(LispRef atom) {
  Protect guard(atom);
  LispRef file = GetProperty(atom, g_atoms.autoload);
  const char* text = file != kNil ? TextOf(file) : nullptr;
  if (text != nullptr) {
    // The name lives in the heap, which loading may compact: copy it first.
    char name[kMaxNameLength + 1];
    std::strncpy(name, text, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    LoadFile(name);
    FunctionKind kind = AtomFunctionKind(atom);
    if (kind == FunctionKind::Lambda || kind == FunctionKind::Macro) return;
  }
  UnboundAtomError(AtomName(atom));
}

void DisplaceMacro(LispRef form, LispRef expansion) {
  if (!IsList(form) || !IsConsSpace(expansion)) return;
  TypeTag type = TypeOf(expansion);
  // Strings and hunks own a heap object, which must keep exactly one owner cell.
  if (type != TypeTag::List && type != TypeTag::Flonum && type != TypeTag::Port &&
      type != TypeTag::Fixnum) {
    return;
  }
  if (!FlagValue("displace-macros", false)) return;
  NoteCellRewrite(form);
  Cell(form) = Cell(expansion);
}

// (eval form ...)
static LispRef BiEval(LispRef args) {
  if (!IsList(args)) BuiltinArgError("eval");
  return Eval(Car(args));
}

// (apply fn args)
static LispRef BiApply(LispRef args) {
  RequireArgCount(args, 2, "apply");
  RequireListArg(SecondArgOf(args), "apply");
  return Apply(Car(args), SecondArgOf(args));
}

// (funcall fn arg...)
static LispRef BiFuncall(LispRef args) {
  if (!IsList(args)) BuiltinArgError("funcall");
  // The whole argument list is an evaluation-stack frame, as a form would be.
  CallFrame frame(&args, kNil);
  return Apply(Car(args), Cdr(args));
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"eval", BuiltinKind::Evaluated, BiEval},
    {"apply", BuiltinKind::Evaluated, BiApply},
    {"funcall", BuiltinKind::Evaluated, BiFuncall},
};

}  // namespace

const BuiltinRows kEvalBuiltins = kRows;

}  // namespace tarnwick
