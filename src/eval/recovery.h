// Recovery points: where a throw, an err or an error lands. catch and errset establish
// one each; the top level has its own. A recovery point saves the root-array counts, the
// binding-log height, the depths of the catch and errset frame stacks and the clean-up
// height; landing restores them all, so frames and bindings of the abandoned computation
// are gone.
//
// Errors travel as C++ exceptions. A throw to a catch is a jump (the compiler's own
// non-local jump), which costs a fraction of an exception but runs no destructor of the
// frames it abandons: the interpreter's frames own nothing whose destructor matters (root
// guards only restore counts, which landing restores too), and the two that hold an
// outside resource across evaluation, a load's stream and the string source of readstr and
// readlist, register a clean-up here that landing runs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "eval/binding.h"
#include "store/objects.h"
#include "store/roots.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

// A clean-up for the frames a jump abandons: fn(a, b), with its data kept here by value
// (the abandoned frame's memory is reused by the time it runs).
using CleanupFunction = void (*)(uintptr_t a, uintptr_t b);
// Registers a clean-up; returns its height, which PopCleanup takes back. May not allocate.
int PushCleanup(CleanupFunction fn, uintptr_t a, uintptr_t b);
// Drops the clean-up at `height` and any above it without running them (the owner has done
// its own clean-up on its normal or exception path).
void PopCleanup(int height);

// The clean-ups registered and not yet dropped; and running those above a height, newest
// first, dropping them.
extern int g_cleanup_count;
void RunCleanupsAbove(int height);

// The id of the newest recovery point.
extern uint32_t g_last_recovery_id;

// Made and landed on every catch and errset, so both are in line.
class RecoveryPoint {
 public:
  RecoveryPoint()
      : id_(++g_last_recovery_id & 0x7FFFFFFFu),
        mark_count_(g_mark_count),
        eval_top_(g_eval_top),
        binding_height_(BindingLogHeight()),
        cleanup_height_(g_cleanup_count),
        catch_chain_(Atom(g_atoms.catchstack).value),
        errset_chain_(Atom(g_atoms.errsetstack).value) {}
  // The fixnum value identifying this point in its catch or errset frame.
  uint32_t id() const { return id_; }
  // Restores the saved counts, undoes the bindings made since, cuts both frame stacks back.
  void Land() const {
    if (g_cleanup_count > cleanup_height_) RunCleanupsAbove(cleanup_height_);
    g_mark_count = mark_count_;
    g_eval_top = eval_top_;
    UnwindBindingsTo(binding_height_);
    Atom(g_atoms.catchstack).value = catch_chain_;
    Atom(g_atoms.errsetstack).value = errset_chain_;
  }

 private:
  uint32_t id_;
  int mark_count_;
  int eval_top_;
  int binding_height_;
  int cleanup_height_;
  LispRef catch_chain_;
  LispRef errset_chain_;
};

}  // namespace tarnwick
