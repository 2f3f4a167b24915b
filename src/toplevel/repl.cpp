// Start-up, the read-eval-print loop, the top-level recovery point with its error path
// and stack-overflow recovery, and the orderly end (including the exit builtin).
#include "toplevel/repl.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
#include "toplevel/builtin_handlers.h"
#include "toplevel/builtin_table.h"
#include "toplevel/errors.h"
#include "toplevel/loader.h"
#include "toplevel/options.h"

namespace tarnwick {

LispRef TopLevelForm = kNil;

namespace {

constexpr char kBanner[] = "TARNWICK V3.00\n";
constexpr char kTopPrompt[] = "-->";
constexpr char kBreakPrompt[] = "er>";
constexpr char kStartupFile[] = "tarnwick.l";

// How control last reached the top-level recovery point.
// Forms read from the console; tells an end of input that follows another at once.
long g_console_forms = 0;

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

// Scans the first token of the next form from the stream into CurrentToken.
void ScanFrom(std::FILE* stream) {
  CurrentInput = stream;
  ScanNextToken();
}

// What every arrival at the top level restores: the root array empty, and no catch or
// errset frame left, since every catch and errset was abandoned on the way here. The
// bindings stay for the break level.
// The start-up file, then each command-line file in order.
void LoadStartupFiles(int argc, char** argv) {
  LoadStartupFile(kStartupFile);
  for (int i = 1; i < argc; ++i) {
    if (LoadCommandLineFile(argv[i]) == 0) {
      std::printf("--- can't find %s ---\n", argv[i]);
    } else {
      ScanReset();
    }
  }
}

// After an error: the break level over the console with every binding still in force
// (skipped under automatic-reset), then back to global values only.
void ErrorPath() {
  ScanReset();
  if (!OptionOn(Option::AutomaticReset)) ReadEvalPrint(g_stdin_port, true, kBreakPrompt);
  RemoveNonGlobalBindings();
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
    if (!OptionOn(Option::IgnoreEof)) ExitInterpreter();
    if (!ConsoleIsTerminal() && g_console_forms == before) ExitInterpreter();
  }
}

void RestartCollection() {
  ClearMarks();
  MarkFromRoots();
  SweepSpaces();
}

}  // namespace

void ReadEvalPrint(LispRef port, bool interactive, const char* prompt) {
  std::FILE* stream = PortStream(port);
  if (stream == nullptr) return;
  if (interactive) PrintPrompt(prompt);
  ScanFrom(stream);
  errno = 0;
  while (CurrentToken != 0) {
    TopLevelForm = ReadObject(port);
    if (stream == stdin) {
      InterruptCount = 0;
      ++g_console_forms;
    }
    if (interactive) {
      LispRef value = Eval(TopLevelForm);
      PrintObject(stdout, value, PrintMode::Print);
      std::fputs("\n", stdout);
    } else {
      TopLevelForm = Eval(TopLevelForm);
    }
    if (g_mark_count != 0 || g_eval_top != kEvalStackEmpty) {
      std::fputs("--- Internal: Mark Stack Pop ---\n", stdout);
      ResetRootArray();
    }
    if (interactive) PrintPrompt(prompt);
    ScanFrom(stream);
  }
}

void StackOverflowRecovery() {
  std::fputs("\n--- Stack OverFlow", stdout);
  // The held frames of an overflow are taken where it is detected, while its frames still
  // exist; here the stack has already been unwound.
  switch (GcState) {
    case 0:
      ResetRootArray();
      break;
    case 1:
      std::fputs(" in gc, will restart the gc! (showstack not current)", stdout);
      std::fputs("\nTHIS SHOULD NOT HAPPEN please forward following trace to developement!\n",
                 stdout);
      std::printf("--- mark stack usage = %d ---\n", g_mark_count - g_eval_top + kRootSlots);
      HoldStackOperation(0);
      ResetRootArray();
      GcState = 2;
      RestartCollection();
      GcState = 0;
      break;
    case 2:
      std::fputs(" again! Removing non global bindings and retrying!", stdout);
      ResetRootArray();
      RemoveNonGlobalBindings();
      GcState = 3;
      RestartCollection();
      GcState = 0;
      break;
    case 3:
      // GcState stays 3: every overflow until a collection completes says this again.
      std::fputs(" again! MEMORY CORRUPT! YOU MUST QUIT RIGHT NOW!\n", stdout);
      ResetRootArray();
      break;
    default:
      InternalError("stkovfl");
  }
  std::fputs(" ---\n", stdout);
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
  ExitInterpreter();
}

void LandAtTopLevel() {
  ResetRootArray();
  Atom(g_atoms.catchstack).value = kNil;
  Atom(g_atoms.errsetstack).value = kNil;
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

void ExitInterpreter() {
  RestoreTextMode();
  RestoreInterruptHandlers();
  std::fflush(nullptr);
  std::exit(0);
}

// (exit)
LispRef BiExit(LispRef args) {
  if (args != kNil) BuiltinArgError("exit");
  ExitInterpreter();
}

}  // namespace tarnwick
