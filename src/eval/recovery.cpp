// Recovery points for catch, errset and the top level.
#include "eval/recovery.h"

#include "toplevel/errors.h"

namespace tarnwick {

uint32_t g_last_recovery_id = 0;
int g_cleanup_count = 0;

namespace {

struct Cleanup {
  CleanupFunction fn;
  uintptr_t a;
  uintptr_t b;
};
// Nested loads and reads: a few levels in practice, bounded by the machine stack.
constexpr int kMaxCleanups = 4096;
Cleanup g_cleanups[kMaxCleanups];

}  // namespace

void RunCleanupsAbove(int height) {
  while (g_cleanup_count > height) {
    const Cleanup c = g_cleanups[--g_cleanup_count];
    c.fn(c.a, c.b);
  }
}

int PushCleanup(CleanupFunction fn, uintptr_t a, uintptr_t b) {
  if (g_cleanup_count == kMaxCleanups) StackOverflow();
  g_cleanups[g_cleanup_count] = {fn, a, b};
  return g_cleanup_count++;
}

void PopCleanup(int height) {
  if (g_cleanup_count > height) g_cleanup_count = height;
}

}  // namespace tarnwick
