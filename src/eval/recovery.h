// Recovery points: where a throw, an err or an error lands. catch and errset establish
// one each; the top level has its own. A recovery point saves the root-array counts, the
// binding-log height and the depths of the catch and errset frame stacks; landing
// restores them all, so frames and bindings of the abandoned computation are gone.
#pragma once

#include "store/objects.h"

namespace tarnwick {

class RecoveryPoint {
 public:
  RecoveryPoint();
  // The fixnum value identifying this point in its catch or errset frame.
  uint32_t id() const { return id_; }
  // Restores the saved counts, undoes the bindings made since, cuts both frame stacks back.
  void Land() const;

 private:
  uint32_t id_;
  int mark_count_;
  int eval_top_;
  int binding_height_;
  LispRef catch_chain_;
  LispRef errset_chain_;
};

}  // namespace tarnwick
