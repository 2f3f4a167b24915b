// Recovery points for catch, errset and the top level: the table of those in force and the
// clean-up registry.
#include "eval/recovery.h"

#include "core/errors.h"
#include "store/collector.h"

namespace tarnwick {

uint32_t g_last_recovery_id = 0;
int g_cleanup_count = 0;
LivePoint g_live_points[kMaxLivePoints];
int g_live_point_count = 0;
bool g_live_point_roots_registered = false;

namespace {

struct Cleanup {
  CleanupFunction fn;
  uintptr_t a;
  uintptr_t b;
};
// Nested loads and reads: a few levels in practice, bounded by the machine stack.
constexpr int kMaxCleanups = 4096;
Cleanup g_cleanups[kMaxCleanups];

void MarkLivePoints() {
  for (int i = 0; i < g_live_point_count; ++i) {
    MarkObject(g_live_points[i].catch_chain);
    MarkObject(g_live_points[i].errset_chain);
  }
}

}  // namespace

int FindOlderLivePoint(uint32_t id, RecoveryKind kind) {
  for (int i = g_live_point_count - 1; i-- > 0;) {
    if (g_live_points[i].id == id) return g_live_points[i].kind == kind ? i : -1;
  }
  return -1;
}

void RegisterLivePointRoots() {
  g_live_point_roots_registered = true;
  AddRootMarker(MarkLivePoints);
}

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
