// The error routines: message formatting, delivery to the innermost errset, and the
// transfer to the top level.
#include "core/errors.h"

#include <pthread.h>
#include <stdio_ext.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "eval/nonlocal.h"
#include "eval/stack_display.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/system_atoms.h"
#include "system/platform/line_editor.h"
#include "toplevel/repl.h"

namespace tarnwick {

LispRef ThrownValue = kNil;
volatile int InterruptCount = 0;
volatile sig_atomic_t g_console_closed = 0;
char* g_stack_limit = nullptr;
int* g_system_error_number = &errno;
#ifdef TARNWICK_FUZZ
int64_t g_fuzz_steps_left = INT64_MAX;
#endif

namespace {

// Discards console input typed ahead of an error. Only a terminal has typed-ahead input:
// from a pipe or a file every byte is part of the script and is kept.
void DiscardTypeahead() {
  int saved_errno = errno;  // the terminal test must not leave ENOTTY behind
  if (isatty(STDIN_FILENO)) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    __fpurge(stdin);
    // The rest of the line the line editor handed over is typed-ahead input too.
    LineEditorDiscardInput();
  }
  errno = saved_errno;
}

// The system's text for an error number, or nullptr when the number has none.
const char* SystemMessage(int n) { return n >= 1 ? strerrordesc_np(n) : nullptr; }

// Fills a format of core/messages.h into a fixed buffer and raises the message.
[[noreturn, gnu::format(printf, 1, 2)]] void FormattedError(const char* format, ...) {
  char message[kMessageBufferBytes];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  LispError(message);
}

}  // namespace

void PrintErrorMessage(std::string_view message) {
  if (message == kInterrupted) std::fputs("\n", stdout);
  std::printf(kErrorFrameFormat, static_cast<int>(message.size()), message.data());
}

void ErrorToErrset(std::string_view message) {
  // The innermost frame (P I . flag), checked: a stack the user has rewritten may hold none.
  const FrameRead frame = PopFrame(g_atoms.errsetstack);
  if (!frame.found()) {
    PrintErrorMessage(message);
    return;
  }
  if (frame.rest != kNil) PrintErrorMessage(message);
  ThrownValue = kNil;
  throw NonLocalExit{frame.target};
}

void ErrorToTopLevel() {
  HoldStackOperation(HoldStackAction::Snapshot);
  ResetRootArray();
  TraceDepth = 0;
  DiscardTypeahead();
  throw TopLevelExit{};
}

void LispError(std::string_view message) {
  ErrorToErrset(message);
  ErrorToTopLevel();
}

void BuiltinArgError(const char* builtin_name) {
  FormattedError(kBuiltinArgErrorFormat, builtin_name);
}

void UnboundAtomError(const char* print_name) { FormattedError(kUnboundAtomFormat, print_name); }

void NoCatchError(const char* print_name) { FormattedError(kNoCatchFormat, print_name); }

void InternalError(const char* routine) {
  FormattedError(kInternalErrorFormat, routine);
}

void IoError(std::FILE* stream) {
  if (stream == nullptr) LispError(kIoAfterClose);
  clearerr(stream);
  IoErrorOnDescriptor(fileno(stream), errno);
}

void IoErrorOnDescriptor(int descriptor, int error_number) {
  char message[kMessageBufferBytes];
  FormatIoError(message, sizeof message, descriptor, error_number);
  LispError(message);
}

void FormatIoError(char* buffer, std::size_t size, int descriptor, int error_number) {
  const char* text = SystemMessage(error_number);
  std::snprintf(buffer, size, kIoErrorFormat, descriptor, text ? text : "");
}

void SystemCallError() {
  int n = errno;
  const char* text = SystemMessage(n);
  errno = 0;
  if (text != nullptr) FormattedError(kSystemCallErrorFormat, text);
  FormattedError(kUnknownSystemErrorFormat, n);
}

void InterruptedError() {
  if (g_console_closed) EndOnClosedConsole();
  InterruptCount = 0;
  LispError(kInterrupted);
}

void FatalAbort(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, kFatalAbortFormat, message);
  std::exit(kExitCannotStart);
}

void SetStackBudget(std::size_t budget) {
  g_system_error_number = &errno;
  char here;
  g_stack_limit = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(&here) - budget);
}

bool SetThreadStackBudget(std::size_t budget) {
  g_system_error_number = &errno;
  pthread_attr_t attributes;
  void* stack_low = nullptr;
  std::size_t stack_size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &stack_low, &stack_size);
    pthread_attr_destroy(&attributes);
  }
  if (stack_low == nullptr || stack_size <= budget) return false;
  g_stack_limit = static_cast<char*>(stack_low) + stack_size - budget;
  return true;
}

void StackOverflow() {
  // The evaluation stack's forms exist only until the unwind: snapshot them here.
  if (GcState == GcPhase::Idle || GcState == GcPhase::Collecting) HoldStackOperation(HoldStackAction::Snapshot);
  throw StackOverflowExit{};
}

}  // namespace tarnwick
