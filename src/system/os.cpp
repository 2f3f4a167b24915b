// The operating-system builtins: running a command line, reading the environment, and
// reading and formatting the clock.
#include "system/os.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "lists/numbers.h"
#include "printer/ports.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "system/strings.h"

namespace tarnwick {
namespace {

// The date and time text of ctime: 24 characters and a newline.
constexpr int kTimeStringLength = 25;
constexpr int kSignalStatusBase = 128;

}  // namespace

int32_t RunCommandLine(const char* line) {
  std::fflush(nullptr);
  const int status = std::system(line);
  errno = 0;
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return kSignalStatusBase + WTERMSIG(status);
  return status;
}

// (exec word ...)
static LispRef BiExec(LispRef args) {
#ifdef TARNWICK_FUZZ
  // A fuzzing build never reaches outside the process.
  (void)args;
  BuiltinArgError("exec");
#else
  char line[kMaxCommandLine + 1];
  int length = 0;
  for (LispRef rest = args; IsList(rest); rest = Cdr(rest)) {
    const char* word = TextOf(Car(rest));
    if (word == nullptr) BuiltinArgError("exec");
    const std::size_t word_length = std::strlen(word);
    if (length + word_length + 1 > static_cast<std::size_t>(kMaxCommandLine)) {
      BuiltinArgError("exec");
    }
    std::memcpy(line + length, word, word_length);
    length += static_cast<int>(word_length);
    line[length++] = ' ';
  }
  line[length] = '\0';
  return MakeFixnum(RunCommandLine(line));
#endif
}

// (getenv name)
static LispRef BiGetenv(LispRef args) {
  RequireArgCount(args, 1, "getenv");
  char name[kTextBufferSize];
  CopyTextArg(Car(args), name, "getenv");
  const char* value = std::getenv(name);
  errno = 0;
  if (value == nullptr) return kNil;
  return InternAtom(value);
}

// (sys:time)
static LispRef BiSysTime(LispRef args) {
  RequireArgCount(args, 0, "sys:time");
  const std::time_t now = std::time(nullptr);
  errno = 0;
  return MakeFixnum(static_cast<int32_t>(now));
}

// (time-string [seconds])
static LispRef BiTimeString(LispRef args) {
  std::time_t when;
  if (args == kNil) {
    when = std::time(nullptr);
  } else {
    int32_t seconds;
    if (!IsList(args) || Cdr(args) != kNil || !NumToLong(Car(args), seconds)) {
      BuiltinArgError("time-string");
    }
    when = seconds;
  }
  char text[kTimeStringLength + 1];
  const char* formatted = std::ctime(&when);
  errno = 0;
  if (formatted == nullptr) BuiltinArgError("time-string");
  std::memcpy(text, formatted, kTimeStringLength);
  text[kTimeStringLength] = '\0';
  return MakeString(std::string_view(text, kTimeStringLength));
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"exec", BuiltinKind::Special, BiExec},
    {"getenv", BuiltinKind::Evaluated, BiGetenv},
    {"sys:time", BuiltinKind::Evaluated, BiSysTime},
    {"time-string", BuiltinKind::Evaluated, BiTimeString},
};

}  // namespace

const BuiltinRows kOsBuiltins = kRows;

}  // namespace tarnwick
