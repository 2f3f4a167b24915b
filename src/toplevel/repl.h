// The top level: start-up, the read-eval-print loop with its "-->" and "er>" levels, the
// top-level recovery point with the error path and the stack-overflow recovery, and the
// orderly end of the program.
#pragma once

#include <functional>

#include "store/objects.h"

namespace tarnwick {

// The form just read by the loop while it is evaluated. Not a collector root: Eval's
// evaluation-stack slot protects it.
extern LispRef TopLevelForm;

// Starts the interpreter (banner, storage, atoms, builtins, handlers), loads the start-up
// file and the command-line files, and runs the loop until the program ends. The
// arguments are the file names to load. Never returns.
[[noreturn]] void RunInterpreter(int argc, char** argv);

// Runs `start` and then `loop` under the top-level recovery point. Every error that no
// errset takes, every stack overflow and any transfer whose target no longer exists lands
// here: the stacks are emptied (LandAtTopLevel), an overflow is reported, the error path runs
// (the "er>" break level unless automatic-reset, then global values only) and `loop` runs
// again. Returns when `loop` returns.
void RunAtTopLevel(const std::function<void()>& start, const std::function<void()>& loop);

// What every arrival at the top level restores: an empty root array, no catch or errset
// frame left, trace depth zero.
void LandAtTopLevel();

// Reads, evaluates and prints every form of the port until its end of input, printing
// the prompt before each form when interactive. May collect.
void ReadEvalPrint(LispRef port, bool interactive, const char* prompt);

// The orderly end: restores the text screen, closes every stream fileopen opened and
// flushes the standard output, reporting each failure with its I-O error message, restores
// the signal handlers and ends the process with the status given (kExitNormal for exit and
// a clean end of input, kExitBreakLevelOpen when the input ended in a break level), or
// kExitOutputLost when some output could not be written. Never returns.
[[noreturn]] void ExitInterpreter(int status);
// The end when the console's output pipe was closed by its reader: says so on the
// standard error, closes every stream as ExitInterpreter does and ends the process with
// status kExitConsoleClosed. Never returns.
[[noreturn]] void EndOnClosedConsole();

// Reports a machine-stack or root-array overflow and restores a usable state by GcState,
// restarting an interrupted collection. Runs at the top level, on the unwound stack.
// May collect.
void StackOverflowRecovery();

}  // namespace tarnwick
