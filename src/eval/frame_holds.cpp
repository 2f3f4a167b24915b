// The holds of the evaluation-stack frames and their marking by the collector.
#include "eval/frame_holds.h"

#include "eval/arg_frames.h"
#include "store/collector.h"

namespace tarnwick {

FrameHold g_frame_holds[kRootSlots + 1];

namespace {

// The holds and argument frames of the frames on the stack (slots top+1 up), and the pair
// of no frame. The slots above the stack keep whatever their last frame held, which is
// never read again.
void MarkFrameHolds() {
  for (int slot = g_eval_top + 1; slot <= kRootSlots; ++slot) {
    const FrameHold& hold = g_frame_holds[slot];
    if (hold.first != kNil) MarkObject(hold.first);
    if (hold.second != kNil) MarkObject(hold.second);
    if (hold.args != nullptr) MarkArgFrame(*hold.args);
  }
}

// Registered before main runs, so that every evaluation, the unit tests' included, has
// its holds marked. The marker table is constant-initialized, so it is ready by then.
[[maybe_unused]] const bool g_marker_registered = (AddRootMarker(MarkFrameHolds), true);

}  // namespace

}  // namespace tarnwick
