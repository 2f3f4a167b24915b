// The program entry: answers --help and --version, and runs the interpreter on a thread with
// a large machine stack, setting the stack guard's limit near that stack's end.
#include <pthread.h>
#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string>

#include "system/platform/line_editor.h"
#include "toplevel/errors.h"
#include "toplevel/repl.h"

namespace {

// Reserved, not committed: pages the interpreter never touches cost nothing.
constexpr std::size_t kInterpreterStackBytes = std::size_t{512} << 20;
// How deep the interpreter's own recursion may go before the guard trips. Deep enough for
// 10,000 nested calls and 100,000 nested parens many times over, and small enough that a
// runaway printer or pretty printer reaches the guard in moments. AddressSanitizer cleans
// up after an exception only within 64 MiB of the stack's top, so its builds stay below.
#if defined(TARNWICK_ASAN)
constexpr std::size_t kStackBudget = std::size_t{56} << 20;
#else
constexpr std::size_t kStackBudget = std::size_t{256} << 20;
#endif

struct CommandLine {
  int argc;
  char** argv;
};

void* InterpreterThread(void* data) {
  const CommandLine* line = static_cast<const CommandLine*>(data);
  if (!tarnwick::SetThreadStackBudget(kStackBudget)) tarnwick::FatalAbort("not enough memory to run");
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  // At a terminal, console lines come through the line editor (before the ports are made).
  tarnwick::InitLineEditor();
  tarnwick::RunInterpreter(line->argc, line->argv);
}

constexpr char kUsage[] =
    "usage: tarnwick [FILE]...\n"
    "Starts the TARNWICK Lisp interpreter: loads tarnwick.l (current directory, then\n"
    "LISP_LIB), then each FILE in order (FILE or FILE.l; a first line starting with #!\n"
    "is skipped), then reads forms from standard input at the prompt -->.\n"
    "(load 'common) loads the library of forms written in TARNWICK itself.\n"
    "\n"
    "  --help      print this text and exit\n"
    "  --version   print the version line and exit\n"
    "\n"
    "Environment: LISP_LIB (directories searched by load), TARNWICK_LIB (the library\n"
    "directory load tries last; empty turns it off; default " TARNWICK_LIBRARY_DIR "),\n"
    "TARNWICK_HISTORY (history file of the line editor; empty turns history off;\n"
    "default ~/.tarnwick_history).\n";
constexpr char kVersionLine[] = "TARNWICK V3.00\n";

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
  std::fputs(option == "--help" ? kUsage : kVersionLine, stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // "--help" or "--version" alone, naming no file, is answered without starting.
  if (argc == 2 && AnswerInformationOption(argv[1])) return 0;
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
