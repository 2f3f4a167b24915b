// The SIGINT handler and its installation. The handler does nothing but count: the
// interpreter acts on the count at its polling points, so an interrupt never lands in the
// middle of a data-structure update.
#include "system/platform/interrupts.h"

#include <csignal>

#include "toplevel/errors.h"

namespace tarnwick {

namespace {

struct sigaction g_saved_action;
bool g_installed = false;

// The counter is 16 bits wide; presses beyond that are not worth counting.
constexpr int kInterruptCountLimit = 0xFFFF;

void CountInterrupt(int) {
  if (InterruptCount < kInterruptCountLimit) InterruptCount = InterruptCount + 1;
}

}  // namespace

void InstallInterruptHandlers() {
  InterruptCount = 0;
  struct sigaction action = {};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  // A read from the console interrupted by Ctrl-C resumes: the press is only counted.
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, &g_saved_action) == 0) g_installed = true;
}

void RestoreInterruptHandlers() {
  if (!g_installed) return;
  sigaction(SIGINT, &g_saved_action, nullptr);
  g_installed = false;
}

}  // namespace tarnwick
