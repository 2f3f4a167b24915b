// The program entry: answers --help and --version, makes sure descriptors 0-2 are open,
// and runs the interpreter on a thread with a large machine stack, setting the stack
// guard's limit near that stack's end.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "store/spaces.h"
#include "system/platform/line_editor.h"
#include "toplevel/repl.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// How deep the interpreter's own recursion may go before the guard trips. The deepest
// recursions that end before it (every function call limited by the root array, data
// nested as deep as the cons space allows, load inside load until the port table is full)
// take at most 18 MiB, so 64 MiB keeps every overflow depth where the root array and the
// data put it, while a runaway printer or pretty printer reaches the guard in moments.
// AddressSanitizer cleans up after an exception only within 64 MiB of the stack's top, so
// its builds stay below.
#if defined(TARNWICK_ASAN)
constexpr std::size_t kStackBudget = 56 * kMiB;
#else
constexpr std::size_t kStackBudget = 64 * kMiB;
#endif
// Under a memory limit too tight for that stack, smaller budgets are tried down to this
// one, a quarter each time: the interpreter runs, and deep recursion overflows sooner.
constexpr std::size_t kSmallestStackBudget = 4 * kMiB;
// The address space a stack must leave for the rest of the interpreter: the storage
// spaces take about 4 MiB, buffers and the line editor a little more.
constexpr std::size_t kRoomBesideTheStack = 8 * kMiB;

// The stack reserved for a budget: below the guard's limit there must still be room for
// the code that runs between two checks and for the unwinding after an overflow.
// Reserved, not committed: pages the interpreter never touches cost nothing.
std::size_t StackReservation(std::size_t budget) {
  const std::size_t headroom = budget / 8 > kMiB ? budget / 8 : kMiB;
  return budget + headroom;
}

struct ThreadStart {
  int argc;
  char** argv;
  std::size_t stack_budget;
  // Held by the main thread until the thread may start: see StartInterpreterThread.
  pthread_mutex_t gate = PTHREAD_MUTEX_INITIALIZER;
};

void* InterpreterThread(void* data) {
  ThreadStart* start = static_cast<ThreadStart*>(data);
  pthread_mutex_lock(&start->gate);
  pthread_mutex_unlock(&start->gate);
  if (!tarnwick::SetThreadStackBudget(start->stack_budget)) {
    tarnwick::FatalAbort(tarnwick::kNotEnoughMemoryToRun);
  }
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  // At a terminal, console lines come through the line editor (before the ports are made).
  tarnwick::InitLineEditor();
  tarnwick::RunInterpreter(start->argc, start->argv);
}

// Starts the interpreter thread with the largest stack that can be reserved while the
// room the rest of the interpreter needs stays free; false when not even the smallest can.
// That room is held while the stack is reserved and given back before the thread, waiting
// at the gate until then, starts.
bool StartInterpreterThread(ThreadStart& start, pthread_t& thread) {
  pthread_mutex_lock(&start.gate);
  bool started = false;
  for (std::size_t budget = kStackBudget; budget >= kSmallestStackBudget && !started;
       budget /= 4) {
    void* room = mmap(nullptr, kRoomBesideTheStack, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) break;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, StackReservation(budget));
    start.stack_budget = budget;
    started = pthread_create(&thread, &attributes, InterpreterThread, &start) == 0;
    pthread_attr_destroy(&attributes);
    munmap(room, kRoomBesideTheStack);
  }
  pthread_mutex_unlock(&start.gate);
  return started;
}

// Opens /dev/null on each of the descriptors 0-2 that is not open, so that none of the
// files the program opens later becomes its standard input, output or error. The lower
// descriptors are open by then, so open returns the one that is missing.
void OpenMissingStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  }
}

// True when the name would be loaded as a file, under its own name or with ".l".
bool NamesFile(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0 || stat((name + ".l").c_str(), &status) == 0;
}

// Prints the usage text or the version line for "--help" or "--version"; false for any
// other argument, or when a file of that name exists (it is then loaded as usual).
bool AnswerInformationOption(const char* argument) {
  const std::string option = argument;
  if (option != "--help" && option != "--version") return false;
  if (NamesFile(option)) return false;
  std::fputs(option == "--help" ? tarnwick::kUsage : tarnwick::kBanner, stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  OpenMissingStandardDescriptors();
  // "--help" or "--version" alone, naming no file, is answered without starting.
  if (argc == 2 && AnswerInformationOption(argv[1])) return 0;
  tarnwick::ConfigureBlockLimit();
  ThreadStart start{argc, argv, 0};
  // Ctrl-C goes to the interpreter thread, whose handler counts it: the main thread
  // blocks it, and the interpreter thread, which inherits the mask, unblocks it.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  pthread_t interpreter;
  if (!StartInterpreterThread(start, interpreter)) {
    tarnwick::FatalAbort(tarnwick::kNotEnoughMemoryToRun);
  }
  // The interpreter ends the process itself (ExitInterpreter).
  pthread_join(interpreter, nullptr);
  return 0;
}
