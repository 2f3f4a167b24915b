// Recovery points for catch, errset and the top level.
#include "eval/recovery.h"

#include "eval/binding.h"
#include "store/roots.h"
#include "symbols/system_atoms.h"
#include "toplevel/errors.h"

namespace tarnwick {

namespace {

uint32_t g_next_recovery_id = 0;

struct Cleanup {
  CleanupFunction fn;
  uintptr_t a;
  uintptr_t b;
};
// Nested loads and reads: a few levels in practice, bounded by the machine stack.
constexpr int kMaxCleanups = 4096;
Cleanup g_cleanups[kMaxCleanups];
int g_cleanup_count = 0;

// Runs the clean-ups above `height`, newest first, and drops them.
void RunCleanupsAbove(int height) {
  while (g_cleanup_count > height) {
    const Cleanup c = g_cleanups[--g_cleanup_count];
    c.fn(c.a, c.b);
  }
}

}  // namespace

int PushCleanup(CleanupFunction fn, uintptr_t a, uintptr_t b) {
  if (g_cleanup_count == kMaxCleanups) StackOverflow();
  g_cleanups[g_cleanup_count] = {fn, a, b};
  return g_cleanup_count++;
}

void PopCleanup(int height) {
  if (g_cleanup_count > height) g_cleanup_count = height;
}

RecoveryPoint::RecoveryPoint()
    : id_(++g_next_recovery_id & 0x7FFFFFFFu),
      mark_count_(g_mark_count),
      eval_top_(g_eval_top),
      binding_height_(BindingLogHeight()),
      cleanup_height_(g_cleanup_count),
      catch_chain_(Atom(g_atoms.catchstack).value),
      errset_chain_(Atom(g_atoms.errsetstack).value) {}

void RecoveryPoint::Land() const {
  RunCleanupsAbove(cleanup_height_);
  g_mark_count = mark_count_;
  g_eval_top = eval_top_;
  UnwindBindingsTo(binding_height_);
  Atom(g_atoms.catchstack).value = catch_chain_;
  Atom(g_atoms.errsetstack).value = errset_chain_;
}

}  // namespace tarnwick
