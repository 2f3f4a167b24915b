// Start-up, the read-eval-print loop, the top-level recovery point with its error path
// and stack-overflow recovery, and the orderly end (including the exit builtin).
#include "toplevel/repl.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/options.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "eval/stack_display.h"
#include "printer/ports.h"
#include "printer/printer.h"
#include "reader/reader.h"
#include "reader/scanner.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "system/platform/interrupts.h"
#include "system/platform/line_editor.h"
#include "system/screen.h"
#include "toplevel/loader.h"

namespace tarnwick {

LispRef TopLevelForm = kNil;

namespace {

constexpr char kStartupFile[] = "tarnwick.l";

// Forms read from the console; tells an end of input that follows another at once.
long g_console_forms = 0;
// The count of console forms when an end of input last closed a break level away from a
// terminal (-1: never). While no form has been read since, the input has ended with an
// error left open, and the program ends with a failure status, so that whoever ran the
// script can tell. At a terminal the console is read again after that end of input.
long g_break_level_closed_at = -1;

// Forgets the Ctrl-C presses counted so far. A count raised because the console's output
// has gone is never forgotten: the program ends here instead.
void ForgetInterrupts() {
  if (g_console_closed) EndOnClosedConsole();
  InterruptCount = 0;
}

bool ConsoleIsTerminal() {
  static const bool terminal = isatty(STDIN_FILENO) != 0;
  return terminal;
}

void PrintPrompt(const char* prompt) {
  static const bool flush = ConsoleIsTerminal() || isatty(STDOUT_FILENO) != 0;
  std::fputs(prompt, stdout);
  if (flush) std::fflush(stdout);
  // The line editor, when on, reads the next line after this prompt without printing it again.
  LineEditorPrompted(prompt);
}

// Scans the first token of the next form from the stream into CurrentToken. The reading
// of a form from the console starts once that token is in: a Ctrl-C pressed before it (at
// an idle prompt) is forgotten here, so nothing the form runs ever acts on it.
void ScanFrom(std::FILE* stream) {
  CurrentInput = stream;
  ScanNextToken();
  if (stream == stdin) ForgetInterrupts();
}

// What every arrival at the top level restores: the root array empty, and no catch or
// errset frame left, since every catch and errset was abandoned on the way here. The
// bindings stay for the break level.
// The start-up file, then each command-line file in order.
void LoadStartupFiles(int argc, char** argv) {
  LoadStartupFile(kStartupFile);
  for (int i = 1; i < argc; ++i) {
    if (LoadCommandLineFile(argv[i]) == 0) {
      std::printf(kCannotFindFileFormat, argv[i]);
    } else {
      ScanReset();
    }
  }
}

// After an error: the break level over the console with every binding still in force
// (skipped under automatic-reset), then back to global values only.
void ErrorPath() {
  ScanReset();
  if (!OptionOn(Option::AutomaticReset)) {
    // Only an end of input leaves a break level.
    ReadEvalPrint(g_stdin_port, true, kBreakPrompt);
    if (!ConsoleIsTerminal()) g_break_level_closed_at = g_console_forms;
  }
  RemoveNonGlobalBindings();
}

// The status of the program ended by an end of input.
int EndOfInputStatus() {
  return g_break_level_closed_at == g_console_forms ? kExitBreakLevelOpen : kExitNormal;
}

// The "-->" level, restarted after each end of input while ignoreeof is set. From a pipe
// or a file an end of input is final, so there the loop restarts only when forms were read
// since the last restart.
[[noreturn]] void MainLoop() {
  for (;;) {
    std::clearerr(stdin);
    ScanReset();
    long before = g_console_forms;
    ReadEvalPrint(g_stdin_port, true, kTopPrompt);
    if (!OptionOn(Option::IgnoreEof)) ExitInterpreter(EndOfInputStatus());
    if (!ConsoleIsTerminal() && g_console_forms == before) ExitInterpreter(EndOfInputStatus());
  }
}

// Prints the prompt when interactive, scans the first token of the port's next form and
// reads the form into TopLevelForm; false at the end of the input. Before the loop's
// first form the error number is cleared. A form that Ctrl-C abandoned at the line editor
// is dropped, and the prompt is printed again.
bool ReadNextForm(LispRef port, std::FILE* stream, bool interactive, const char* prompt,
                  bool first) {
  for (;;) {
    try {
      if (interactive) PrintPrompt(prompt);
      ScanFrom(stream);
      if (first) errno = 0;
      if (CurrentToken == 0) return false;
      TopLevelForm = ReadObject(port);
      if (stream == stdin) {
        ForgetInterrupts();
        ++g_console_forms;
        LineEditorFormRead();
      }
      return true;
    } catch (const ConsoleFormAbandoned&) {
      ScanReset();
    }
  }
}

void RestartCollection() {
  ClearMarks();
  MarkFromRoots();
  SweepSpaces();
}

// Closes every stream that fileopen opened and flushes the standard output, reporting
// each failure; false when some output could not be written. Output for a console that is
// gone is dropped, so that nothing is left for the flush at exit.
bool CloseStreamsAtEnd() {
  char message[kMessageBufferBytes];
  const int failures = CloseFileStreams([&](int descriptor, int error_number) {
    FormatIoError(message, sizeof message, descriptor, error_number);
    PrintErrorMessage(message);
  });
  bool written = failures == 0;
  if (FlushPortStream(stdout) != 0) {
    if (!g_console_closed) {
      FormatIoError(message, sizeof message, fileno(stdout), errno);
      std::fprintf(stderr, kErrorFrameFormat, static_cast<int>(std::strlen(message)), message);
      written = false;
    }
    __fpurge(stdout);
  }
  return written;
}

}  // namespace

void ReadEvalPrint(LispRef port, bool interactive, const char* prompt) {
  std::FILE* stream = PortStream(port);
  if (stream == nullptr) return;
  for (bool first = true; ReadNextForm(port, stream, interactive, prompt, first); first = false) {
    if (interactive) {
      LispRef value = Eval(TopLevelForm);
      PrintObject(stdout, value, PrintMode::Print);
      std::fputs("\n", stdout);
    } else {
      TopLevelForm = Eval(TopLevelForm);
    }
    if (g_mark_count != 0 || g_eval_top != kEvalStackEmpty) {
      std::fputs(kMarkStackPop, stdout);
      ResetRootArray();
    }
  }
}

void StackOverflowRecovery() {
  std::fputs(kStackOverflowOpening, stdout);
  // The held frames of an overflow are taken where it is detected, while its frames still
  // exist; here the stack has already been unwound.
  switch (GcState) {
    case GcPhase::Idle:
      ResetRootArray();
      break;
    case GcPhase::Collecting:
      std::fputs(kOverflowInCollector, stdout);
      std::fputs(kOverflowInCollectorPlea, stdout);
      std::printf(kMarkStackUsageFormat, g_mark_count - g_eval_top + kRootSlots);
      HoldStackOperation(HoldStackAction::Print);
      ResetRootArray();
      GcState = GcPhase::Restarted;
      RestartCollection();
      GcState = GcPhase::Idle;
      break;
    case GcPhase::Restarted:
      std::fputs(kOverflowAgainRetrying, stdout);
      ResetRootArray();
      RemoveNonGlobalBindings();
      GcState = GcPhase::RestartedGlobalsOnly;
      RestartCollection();
      GcState = GcPhase::Idle;
      break;
    case GcPhase::RestartedGlobalsOnly:
      // GcState stays so: every overflow until a collection completes says this again.
      std::fputs(kOverflowAgainCorrupt, stdout);
      ResetRootArray();
      break;
    default:
      InternalError("stkovfl");
  }
  std::fputs(kStackOverflowClosing, stdout);
  TraceDepth = 0;
}

void RunInterpreter(int argc, char** argv) {
  std::fputs(kBanner, stdout);
  InitStorage();
  ClearOblist();
  InitConstantAtoms();
  InitStandardPorts();
  RegisterBuiltins();
  InstallInterruptHandlers();

  RunAtTopLevel([argc, argv] { LoadStartupFiles(argc, argv); }, MainLoop);
  ExitInterpreter(kExitNormal);
}

void LandAtTopLevel() {
  ResetRootArray();
  SetAtomValueChain(g_atoms.catchstack, kNil);
  SetAtomValueChain(g_atoms.errsetstack, kNil);
  TraceDepth = 0;
}

void RunAtTopLevel(const std::function<void()>& start, const std::function<void()>& loop) {
  enum class Arrival { Start, Error, StackOverflow };
  Arrival arrival = Arrival::Start;
  for (;;) {
    try {
      switch (arrival) {
        case Arrival::Start:
          start();
          break;
        case Arrival::StackOverflow:
          StackOverflowRecovery();
          ErrorPath();
          break;
        case Arrival::Error:
          ErrorPath();
          break;
      }
      loop();
      return;
    } catch (const TopLevelExit&) {
      LandAtTopLevel();
      arrival = Arrival::Error;
    } catch (const StackOverflowExit&) {
      LandAtTopLevel();
      arrival = Arrival::StackOverflow;
    } catch (const NonLocalExit&) {
      LandAtTopLevel();
      arrival = Arrival::Error;
    }
  }
}

void ExitInterpreter(int status) {
  RestoreTextMode();
  const bool written = CloseStreamsAtEnd();
  // The final flush may be what found the console gone.
  if (g_console_closed) EndOnClosedConsole();
  RestoreInterruptHandlers();
  std::exit(written ? status : kExitOutputLost);
}

void EndOnClosedConsole() {
  std::fputs(kConsoleOutputClosed, stderr);
  RestoreTextMode();
  CloseStreamsAtEnd();
  RestoreInterruptHandlers();
  std::exit(kExitConsoleClosed);
}

// (exit)
static LispRef BiExit(LispRef args) {
  RequireArgCount(args, 0, "exit");
  ExitInterpreter(kExitNormal);
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"exit", BuiltinKind::Evaluated, BiExit},
};

}  // namespace

const BuiltinRows kReplBuiltins = kRows;

}  // namespace tarnwick
