// The root array shared by the mark stack and the evaluation stack.
#include "store/roots.h"

#include "core/errors.h"

namespace tarnwick {

LispRef* g_root_array[kRootSlots];
int g_mark_count = 0;
int g_eval_top = kEvalStackEmpty;

bool InitRootArray() {
  ResetRootArray();
  return true;
}

void RootArrayOverflow() { StackOverflow(); }

}  // namespace tarnwick
