// The program entry: runs the interpreter on a thread with a large machine stack and sets
// the stack guard's limit near that stack's end.
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstddef>

#include "toplevel/errors.h"
#include "toplevel/repl.h"

namespace {

// Reserved, not committed: pages the interpreter never touches cost nothing.
constexpr std::size_t kInterpreterStackBytes = std::size_t{1} << 30;
// Room left below the guard's limit for the frames that run after a check passes and for
// the unwinding of a stack overflow itself.
constexpr std::size_t kStackSafetyMargin = std::size_t{32} << 20;

#if defined(TARNWICK_ASAN)
constexpr std::ptrdiff_t kSanitizerStackBudget = std::ptrdiff_t{56} << 20;
#endif

struct CommandLine {
  int argc;
  char** argv;
};

void* InterpreterThread(void* data) {
  const CommandLine* line = static_cast<const CommandLine*>(data);
  pthread_attr_t attributes;
  void* stack_low = nullptr;
  std::size_t stack_size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &stack_low, &stack_size);
    pthread_attr_destroy(&attributes);
  }
  if (stack_low == nullptr || stack_size <= kStackSafetyMargin) {
    tarnwick::FatalAbort("not enough memory to run");
  }
  tarnwick::g_stack_limit = static_cast<char*>(stack_low) + kStackSafetyMargin;
#if defined(TARNWICK_ASAN)
  // AddressSanitizer cleans up after an exception only within 64 MiB of the stack's top;
  // deeper unwinds leave stale poison behind. Keep the whole recursion within that.
  char* top = static_cast<char*>(stack_low) + stack_size;
  tarnwick::g_stack_limit = std::max(tarnwick::g_stack_limit, top - kSanitizerStackBudget);
#endif
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  tarnwick::RunInterpreter(line->argc, line->argv);
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line{argc, argv};
  // Ctrl-C goes to the interpreter thread, whose handler counts it: the main thread
  // blocks it, and the interpreter thread, which inherits the mask, unblocks it.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kInterpreterStackBytes);
  pthread_t interpreter;
  if (pthread_create(&interpreter, &attributes, InterpreterThread, &line) != 0) {
    tarnwick::FatalAbort("not enough memory to run");
  }
  pthread_attr_destroy(&attributes);
  // The interpreter ends the process itself (ExitInterpreter), always with status 0.
  pthread_join(interpreter, nullptr);
  return 0;
}
