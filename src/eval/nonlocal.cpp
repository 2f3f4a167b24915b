// The catch, throw, errset and err builtins: their frames on the two frame stacks and the
// transfers between them, built on RecoveryPoint.
#include "eval/nonlocal.h"

#include "eval/binding.h"
#include "eval/eval.h"
#include "eval/recovery.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/system_atoms.h"
#include "toplevel/builtin_handlers.h"
#include "toplevel/errors.h"

#if defined(TARNWICK_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tarnwick {

namespace {

// True for an argument list of one cell, or of two when two are allowed.
bool HasOneOrTwoArgs(LispRef args) {
  if (!IsList(args)) return false;
  LispRef rest = Cdr(args);
  return rest == kNil || (IsList(rest) && Cdr(rest) == kNil);
}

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

uint32_t FrameTarget(LispRef frame) { return static_cast<uint32_t>(FixnumValue(Car(frame))); }

// True when a catch frame's tag list accepts the thrown tag: an accepted nil takes every
// throw, any other accepted tag only the identical atom.
bool CatchFrameAccepts(LispRef frame, LispRef tag) {
  for (LispRef tags = Cdr(Cdr(frame)); IsList(tags); tags = Cdr(tags)) {
    PollInterrupt();
    LispRef accepted = Car(tags);
    if (accepted == kNil || accepted == tag) return true;
  }
  return false;
}

}  // namespace

LispRef PopFrame(LispRef stack_atom) {
  LispRef chain = Atom(stack_atom).value;
  if (chain == kNil) return kNil;
  // The binding-log entry of the cell stays behind; landing cuts the log below it.
  Atom(stack_atom).value = Cdr(chain);
  return Car(chain);
}

namespace {

// A catch's landing for the compiler's own non-local jump: frame address, resume address
// and stack pointer. It saves and restores no signal mask and calls nothing, unlike the C
// library's jump; the function that sets it treats every register as lost on arrival.
using Landing = void* [5];

// The catches in progress, innermost last, with the landing a throw jumps to.
struct ActiveCatch {
  uint32_t id;
  Landing* landing;
};
constexpr int kMaxActiveCatches = 1 << 16;
ActiveCatch g_active_catches[kMaxActiveCatches];
int g_active_catch_count = 0;

// Registers a catch's landing for the catch's activation; leaving it in any way (return,
// exception, or landing after a jump) cuts the table back, dropping the entries of inner
// catches a jump abandoned.
class ActiveCatchScope {
 public:
  ActiveCatchScope(uint32_t id, Landing* landing) : saved_count_(g_active_catch_count) {
    if (g_active_catch_count == kMaxActiveCatches) StackOverflow();
    g_active_catches[g_active_catch_count++] = {id, landing};
  }
  ~ActiveCatchScope() { g_active_catch_count = saved_count_; }
  ActiveCatchScope(const ActiveCatchScope&) = delete;
  ActiveCatchScope& operator=(const ActiveCatchScope&) = delete;

 private:
  int saved_count_;
};

// Jumps to a landing. Under AddressSanitizer the stack of the abandoned frames is first
// cleared of its guard zones, as the sanitizer does for the C library's jump.
[[noreturn]] void JumpTo(Landing* landing) {
#if defined(TARNWICK_ASAN)
  __asan_handle_no_return();
#endif
  __builtin_longjmp(*landing, 1);
}

// Transfers to the catch whose recovery point has this id: a jump to its landing, or an
// exception if it is not in the table (which cannot happen while frames and table agree).
// Kept out of BiCatch: the jump may not be made from the function that sets the landing.
[[noreturn, gnu::noinline]] void TransferToCatch(uint32_t id) {
  for (int i = g_active_catch_count; i-- > 0;) {
    if (g_active_catches[i].id == id) JumpTo(g_active_catches[i].landing);
  }
  throw NonLocalExit{id};
}

}  // namespace

// (catch form [tag])
LispRef BiCatch(LispRef args) {
  LispRef tags = kNil;
  Protect guard(args, tags);
  if (!HasOneOrTwoArgs(args)) BuiltinArgError("catch");
  if (Cdr(args) != kNil) tags = Eval(Car(Cdr(args)));
  // A non-nil list is the list of accepted tags; any other value is the only one.
  if (!IsList(tags)) tags = Cons(tags, kNil);
  RecoveryPoint point;
  PushFrame(g_atoms.catchstack, point, tags);
  Landing landing;
  ActiveCatchScope active(point.id(), &landing);
  if (__builtin_setjmp(landing) != 0) {
    // Arrived by a throw: everything since the recovery point is abandoned.
    point.Land();
    return ThrownValue;
  }
  try {
    LispRef value = Eval(Car(args));
    PopBinding(g_atoms.catchstack);
    return value;
  } catch (const NonLocalExit& exit) {
    if (exit.target != point.id()) throw;
    point.Land();
    return ThrownValue;
  }
}

// (throw value [tag])
LispRef BiThrow(LispRef args) {
  if (!HasOneOrTwoArgs(args)) BuiltinArgError("throw");
  ThrownValue = Car(args);
  LispRef tag = Cdr(args) == kNil ? kNil : Car(Cdr(args));
  if (tag != kNil && !IsSymbol(tag)) BuiltinArgError("throw");
  // Frames that do not accept the tag are discarded on the way out.
  for (;;) {
    PollInterrupt();
    LispRef frame = PopFrame(g_atoms.catchstack);
    if (frame == kNil) NoCatchError(tag == kNil ? "nil" : AtomName(tag));
    if (CatchFrameAccepts(frame, tag)) TransferToCatch(FrameTarget(frame));
  }
}

// (errset form [flag])
LispRef BiErrset(LispRef args) {
  LispRef flag = g_atoms.t;
  Protect guard(args, flag);
  if (!HasOneOrTwoArgs(args)) BuiltinArgError("errset");
  if (Cdr(args) != kNil) flag = Eval(Car(Cdr(args)));
  RecoveryPoint point;
  PushFrame(g_atoms.errsetstack, point, flag);
  try {
    LispRef value = Eval(Car(args));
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
LispRef BiErr(LispRef args) {
  if (!IsList(args) || Cdr(args) != kNil) BuiltinArgError("err");
  ThrownValue = Car(args);
  LispRef frame = PopFrame(g_atoms.errsetstack);
  if (frame == kNil) LispError("user err");
  throw NonLocalExit{FrameTarget(frame)};
}

}  // namespace tarnwick
