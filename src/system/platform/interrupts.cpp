// The SIGINT and SIGPIPE handlers and their installation. The SIGINT handler does nothing
// but count: the interpreter acts on the count at its polling points, so an interrupt never
// lands in the middle of a data-structure update. The SIGPIPE handler keeps a write to a
// closed pipe from killing the process and marks a console whose output has gone.
#include "system/platform/interrupts.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "core/errors.h"

namespace tarnwick {

namespace {

struct sigaction g_saved_interrupt_action;
struct sigaction g_saved_pipe_action;
bool g_installed = false;

// The counter is 16 bits wide; presses beyond that are not worth counting.
constexpr int kInterruptCountLimit = 0xFFFF;

void CountInterrupt(int) {
  if (InterruptCount < kInterruptCountLimit) InterruptCount = InterruptCount + 1;
}

// True when standard output or standard error can no longer be written to: polled for
// writing, a pipe or socket whose reading end is gone reports an error or a hang-up.
bool ConsoleOutputGone() {
  pollfd console[2] = {{STDOUT_FILENO, POLLOUT, 0}, {STDERR_FILENO, POLLOUT, 0}};
  if (poll(console, 2, 0) <= 0) return false;
  for (const pollfd& stream : console) {
    if ((stream.revents & (POLLERR | POLLHUP)) != 0) return true;
  }
  return false;
}

// A write to a pipe that nobody reads: the write itself fails and is reported as any
// failed write is (a port's "I-O error on [%d] %s"). When the pipe is the console's, the
// program ends in order at its next poll. Handlers, unlike an ignored signal, are not
// inherited by the commands exec runs, which keep the usual SIGPIPE.
void NoteBrokenPipe(int) {
  const int saved_errno = errno;
  if (ConsoleOutputGone()) {
    g_console_closed = 1;
    if (InterruptCount == 0) InterruptCount = 1;
  }
  errno = saved_errno;
}

}  // namespace

void InstallInterruptHandlers() {
  InterruptCount = 0;
  struct sigaction action = {};
  action.sa_handler = CountInterrupt;
  sigemptyset(&action.sa_mask);
  // A read from the console interrupted by Ctrl-C resumes: the press is only counted.
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGINT, &action, &g_saved_interrupt_action) != 0) return;
  action.sa_handler = NoteBrokenPipe;
  if (sigaction(SIGPIPE, &action, &g_saved_pipe_action) != 0) {
    sigaction(SIGINT, &g_saved_interrupt_action, nullptr);
    return;
  }
  g_installed = true;
}

void RestoreInterruptHandlers() {
  if (!g_installed) return;
  sigaction(SIGINT, &g_saved_interrupt_action, nullptr);
  sigaction(SIGPIPE, &g_saved_pipe_action, nullptr);
  g_installed = false;
}

}  // namespace tarnwick
