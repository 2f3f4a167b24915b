// Every error routine of the interpreter. None of them returns: each ends in LispError,
// which delivers the error to the innermost errset or prints it and transfers control to
// the top-level recovery point. Messages are built in fixed buffers; no cells are made.
// Every subsystem raises errors, so this interface sits at the ground floor; the routines
// are implemented with the top level (toplevel/errors.cpp), which owns the recovery.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "store/objects.h"

namespace tarnwick {

// Control transfers. They are C++ exceptions caught only at recovery points: catch and
// errset (NonLocalExit with their own id), the top level (TopLevelExit, StackOverflowExit).
struct NonLocalExit {
  uint32_t target;  // id of the catch or errset recovery point
};
struct TopLevelExit {};
struct StackOverflowExit {};
// Ctrl-C at the line editor while the loop's form was being typed: thrown by the console
// reader, caught by the read-eval-print loop, which drops the form and prompts afresh.
struct ConsoleFormAbandoned {};

// The value a throw, err or error hands to its catch or errset. A collector root.
extern LispRef ThrownValue;

// Ctrl-C presses not yet acted on; incremented by the SIGINT handler (and raised by the
// SIGPIPE handler when it sets g_console_closed).
extern volatile int InterruptCount;
// Set by the SIGPIPE handler when standard output or standard error is a pipe or socket
// that nobody reads any more. It also raises InterruptCount, so that the next poll ends
// the program in order (InterruptedError) instead of raising "Interrupted".
extern volatile sig_atomic_t g_console_closed;

// The exit statuses of the process.
enum ExitStatus : int {
  kExitNormal = 0,
  // The input ended while a break level was open: an error was left unhandled.
  kExitBreakLevelOpen = 1,
  // Buffered output could not be written when the program ended (a close or the final
  // flush of the standard output failed); each failure was reported.
  kExitOutputLost = 2,
  // The console's output was a pipe or socket that its reader closed.
  kExitConsoleClosed = 3,
  // Not enough memory to start.
  kExitCannotStart = 4,
  // A setting in the environment has a value it cannot take (the program does not start).
  kExitBadSetting = 2,
};

// Room for every message the error routines build: print names are at most 251
// characters, so 300 always suffices.
constexpr int kMessageBufferBytes = 300;

// The message texts are the named ones of core/messages.h; each routine below says which.
[[noreturn]] void LispError(std::string_view message);
// kBuiltinArgErrorFormat with the builtin's name.
[[noreturn]] void BuiltinArgError(const char* builtin_name);
// kUnboundAtomFormat with the print name.
[[noreturn]] void UnboundAtomError(const char* print_name);
// kNoCatchFormat with the tag's print name.
[[noreturn]] void NoCatchError(const char* print_name);
// kInternalErrorFormat with the routine's name.
[[noreturn]] void InternalError(const char* routine);
// kIoAfterClose for a null stream; else kIoErrorFormat.
[[noreturn]] void IoError(std::FILE* stream);
// kIoErrorFormat for a stream that is already closed, from its descriptor and the
// error number of the failure.
[[noreturn]] void IoErrorOnDescriptor(int descriptor, int error_number);
// Writes kIoErrorFormat into buffer: the system's text for the error number, or
// the empty text when the number has none.
void FormatIoError(char* buffer, std::size_t size, int descriptor, int error_number);
// Raised by the reader: kSyntaxErrorFormat and the close S-expression display. Defined
// with the reader.
[[noreturn]] void SyntaxError(LispRef expression, const char* message);
// kSystemCallErrorFormat with errno's text, or kUnknownSystemErrorFormat; resets errno first.
[[noreturn]] void SystemCallError();
// Clears InterruptCount and raises kInterrupted; when the count was raised because the
// console's output was closed, ends the program instead (EndOnClosedConsole).
[[noreturn]] void InterruptedError();
// Prints kFatalAbortFormat on the standard error and ends the process with status
// kExitCannotStart. Used only before the interpreter runs.
[[noreturn]] void FatalAbort(const char* message);
// Raises the stack-overflow recovery at the top level.
[[noreturn]] void StackOverflow();

// kErrorFrameFormat on standard output (a newline first for kInterrupted).
void PrintErrorMessage(std::string_view message);

#ifdef TARNWICK_FUZZ
// Polls the current fuzz input may still pass; once spent, every further poll raises
// "Interrupted", so that every input ends. Fuzzing builds only.
extern int64_t g_fuzz_steps_left;
#endif

// Polled by the evaluator, the printer, the scanner and long-running builtins.
inline void PollInterrupt() {
#ifdef TARNWICK_FUZZ
  if (--g_fuzz_steps_left < 0) InterruptCount = 1;
#endif
  if (InterruptCount != 0) InterruptedError();
}

// The interpreter thread's errno, through a pointer taken once on that thread: reading
// errno itself is a library call, and Apply reads it after every builtin. The setters of
// the stack guard below point it at the calling thread's errno, since they run first on the
// thread that will run the interpreter.
extern int* g_system_error_number;
inline int SystemErrorNumber() { return *g_system_error_number; }

// Machine-stack guard: called on entry to every interpreter function that can recurse.
extern char* g_stack_limit;
// Sets the guard's limit `budget` bytes below the caller's frame (tests and tools that
// run on a thread whose stack size they know).
void SetStackBudget(std::size_t budget);
// Sets the guard's limit `budget` bytes below the top of the calling thread's stack; false
// when the stack is unknown or smaller than the budget.
bool SetThreadStackBudget(std::size_t budget);
inline void StackCheck() {
  char here;
  if (&here < g_stack_limit) StackOverflow();
}

// Delivers a message to the innermost errset, when there is one (pops its frame, prints
// the message if the frame's flag is set, ThrownValue := nil, transfers to it). When the
// errset stack is empty it prints the message with PrintErrorMessage and returns.
void ErrorToErrset(std::string_view message);
// The top-level half of LispError: snapshot the held frames, reset the root array and
// the trace depth, discard typed-ahead console input, transfer to the top level.
[[noreturn]] void ErrorToTopLevel();

}  // namespace tarnwick
