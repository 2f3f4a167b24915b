// The catch, throw, errset and err builtins: their frames on the two frame stacks and the
// transfers between them, built on RecoveryPoint.
#include "eval/nonlocal.h"

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "eval/recovery.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/system_atoms.h"

#if defined(TARNWICK_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tarnwick {

namespace {

// The frame (P I . rest) of a catch or errset, pushed on its stack. May collect.
void PushFrame(LispRef stack_atom, const RecoveryPoint& point, LispRef rest) {
  LispRef frame = kNil;
  LispRef number = kNil;
  Protect guard(rest, frame, number);
  number = MakeFixnum(g_eval_top);
  frame = Cons(number, rest);
  number = MakeFixnum(static_cast<int32_t>(point.id()));
  frame = Cons(number, frame);
  PushBinding(stack_atom, frame);
}

// True when a catch frame's tag list accepts the thrown tag: an accepted nil takes every
// throw, any other accepted tag only the identical atom. The list can be the user's own,
// even a circular one, so the walk can be interrupted.
bool CatchFrameAccepts(LispRef tags, LispRef tag) {
  for (; IsList(tags); tags = Cdr(tags)) {
    LispRef accepted = Car(tags);
    if (accepted == kNil || accepted == tag) return true;
    PollInterrupt();
  }
  return false;
}

// The live recovery point an entry of a frame stack names, or -1 when the entry is not a
// frame (P I . rest) whose P is the id of a live point of the stack's kind.
int LivePointOfFrame(LispRef entry, RecoveryKind kind) {
  if (!IsList(entry) || !IsFixnum(Car(entry))) return -1;
  LispRef rest = Cdr(entry);
  if (!IsList(rest) || !IsFixnum(Car(rest))) return -1;
  return FindLivePoint(static_cast<uint32_t>(FixnumValue(Car(entry))), kind);
}

}  // namespace

FrameRead PopFrame(LispRef stack_atom) {
  LispRef chain = Atom(stack_atom).value;
  if (chain == kNil) return {};
  const RecoveryKind kind =
      stack_atom == g_atoms.catchstack ? RecoveryKind::Catch : RecoveryKind::Errset;
  LispRef entry = Car(chain);
  const int point = LivePointOfFrame(entry, kind);
  if (point < 0) {
    // Not a frame: the stack ends here. A landing puts back what lay below.
    SetAtomValueChain(stack_atom, kNil);
    return {};
  }
  // The binding-log entry of the cell stays behind; landing cuts the log below it.
  SetAtomValueChain(stack_atom, Cdr(chain));
  return {point, g_live_points[point].id, Cdr(Cdr(entry))};
}

namespace {

// A catch's landing for the compiler's own non-local jump: frame address, resume address
// and stack pointer. It saves and restores no signal mask and calls nothing, unlike the C
// library's jump; the function that sets it treats every register as lost on arrival.
using Landing = void* [5];

// Jumps to the landing of the live catch point at this index of the table. Under
// AddressSanitizer the stack of the abandoned frames is first cleared of its guard zones,
// as the sanitizer does for the C library's jump. Kept out of BiCatch: the jump may not be
// made from the function that sets the landing.
[[noreturn, gnu::noinline]] void TransferToCatch(int point) {
#if defined(TARNWICK_ASAN)
  __asan_handle_no_return();
#endif
  __builtin_longjmp(*static_cast<Landing*>(g_live_points[point].landing), 1);
}

}  // namespace

// (catch form [tag])
static LispRef BiCatch(LispRef args) {
  LispRef tags = kNil;
  Protect guard(args, tags);
  RequireArgCountBetween(args, 1, 2, "catch");
  if (Cdr(args) != kNil) tags = EvalInLine(Car(Cdr(args)));
  // A non-nil list is the list of accepted tags; any other value is the only one.
  if (!IsList(tags)) tags = Cons(tags, kNil);
  Landing landing;
  RecoveryPoint point(RecoveryKind::Catch, &landing);
  PushFrame(g_atoms.catchstack, point, tags);
  if (__builtin_setjmp(landing) != 0) {
    // Arrived by a throw: everything since the recovery point is abandoned.
    point.Land();
    return ThrownValue;
  }
  LispRef value = EvalInLine(Car(args));
  PopBinding(g_atoms.catchstack);
  return value;
}

// (throw value [tag])
template <typename Args>
static LispRef BiThrow(Args args) {
  RequireArgCountBetween(args, 1, 2, "throw");
  ThrownValue = FirstArg(args);
  LispRef tag = HasMoreArgs(RestArgs(args)) ? FirstArg(RestArgs(args)) : kNil;
  if (tag != kNil && !IsSymbol(tag)) BuiltinArgError("throw");
  // Frames that do not accept the tag are discarded on the way out.
  for (;;) {
    PollInterrupt();
    const FrameRead frame = PopFrame(g_atoms.catchstack);
    if (!frame.found()) NoCatchError(tag == kNil ? "nil" : AtomName(tag));
    if (CatchFrameAccepts(frame.rest, tag)) TransferToCatch(frame.point);
  }
}

// (errset form [flag])
static LispRef BiErrset(LispRef args) {
  LispRef flag = g_atoms.t;
  Protect guard(args, flag);
  RequireArgCountBetween(args, 1, 2, "errset");
  if (Cdr(args) != kNil) flag = EvalInLine(Car(Cdr(args)));
  RecoveryPoint point(RecoveryKind::Errset);
  PushFrame(g_atoms.errsetstack, point, flag);
  try {
    LispRef value = EvalInLine(Car(args));
    LispRef result = Cons(value, kNil);
    PopBinding(g_atoms.errsetstack);
    return result;
  } catch (const NonLocalExit& exit) {
    if (exit.target != point.id()) throw;
    point.Land();
    return ThrownValue;
  }
}

// (err value)
static LispRef BiErr(LispRef args) {
  RequireArgCount(args, 1, "err");
  ThrownValue = Car(args);
  const FrameRead frame = PopFrame(g_atoms.errsetstack);
  if (!frame.found()) LispError(kUserErr);
  throw NonLocalExit{frame.target};
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"catch", BuiltinKind::Special, BiCatch},
    {"throw", BuiltinKind::Evaluated, BiThrow<LispRef>, BiThrow<ArgVector>},
    {"errset", BuiltinKind::Special, BiErrset},
    {"err", BuiltinKind::Evaluated, BiErr},
};

}  // namespace

const BuiltinRows kNonlocalBuiltins = kRows;

}  // namespace tarnwick
