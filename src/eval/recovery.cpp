// Recovery points for catch, errset and the top level.
#include "eval/recovery.h"

#include "eval/binding.h"
#include "store/roots.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {
uint32_t g_next_recovery_id = 0;
}

RecoveryPoint::RecoveryPoint()
    : id_(++g_next_recovery_id & 0x7FFFFFFFu),
      mark_count_(g_mark_count),
      eval_top_(g_eval_top),
      binding_height_(BindingLogHeight()),
      catch_chain_(Atom(g_atoms.catchstack).value),
      errset_chain_(Atom(g_atoms.errsetstack).value) {}

void RecoveryPoint::Land() const {
  g_mark_count = mark_count_;
  g_eval_top = eval_top_;
  UnwindBindingsTo(binding_height_);
  Atom(g_atoms.catchstack).value = catch_chain_;
  Atom(g_atoms.errsetstack).value = errset_chain_;
}

}  // namespace tarnwick
