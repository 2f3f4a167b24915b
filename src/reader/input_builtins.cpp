// The input builtins: read, readc and readln on ports, readstr and readlist on texts held
// in symbols and strings, and zapline.
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "eval/recovery.h"
#include "printer/ports.h"
#include "reader/reader.h"
#include "reader/scanner.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

// The string source of one readstr or readlist, open while it lives: the scanner reads
// the standard input's characters from the text, and the source it interrupted (another
// readstr's text, or the console) is current again when it ends. A return or an exception
// ends it in the destructor; a throw that jumps past it leaves that to the clean-up.
class StringSourceScope {
 public:
  StringSourceScope(char* text, int length)
      : depth_(ScanPushString(text, length)), cleanup_(EndAbandonedSource, depth_, 0) {}
  ~StringSourceScope() { ScanPopString(depth_); }
  StringSourceScope(const StringSourceScope&) = delete;
  StringSourceScope& operator=(const StringSourceScope&) = delete;

  // Ends the source; returns how many of its characters were left unread.
  int End() { return ScanPopString(depth_); }

 private:
  static void EndAbandonedSource(uintptr_t depth, uintptr_t) {
    ScanPopString(static_cast<int>(depth));
  }

  int depth_;
  CleanupRegistration cleanup_;
};

// readstr and readlist assemble their text here.
constexpr int kReadTextBytes = 1024;
// readln keeps at most this many characters before the newline.
constexpr int kLineCharacters = 253;

// The port bound to |$[macroreadport]$| while a read macro runs, else nil.
LispRef MacroPortValue() {
  LispRef atom = g_atoms.macroreadport;
  return AtomIsBound(atom) ? AtomValue(atom) : kNil;
}

// The optional end-of-file value after a port argument.
LispRef EofValueArgument(LispRef args) { return IsList(Cdr(args)) ? Car(Cdr(args)) : kNil; }

bool IsTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// At the console, input typed before the request is dropped so that the user is asked for
// a fresh line; from a pipe or a file every byte belongs to the script and is kept.
void DiscardConsoleTypeahead() {
  static const bool console = [] {
    // isatty reports "not a terminal" through errno, which no builtin may leave set.
    const int saved_errno = errno;
    const bool terminal = isatty(fileno(stdin)) != 0;
    errno = saved_errno;
    return terminal;
  }();
  if (console) __fpurge(stdin);
}

// Reads the one object written in the texts of the pieces, joined with a blank after each
// when `separate` is set. The text must hold that object and nothing after it.
LispRef ReadFromTexts(LispRef pieces, bool separate, const char* builtin_name) {
  char text[kReadTextBytes];
  int used = 0;
  for (; IsList(pieces); pieces = Cdr(pieces)) {
    PollInterrupt();
    const char* piece = TextOf(Car(pieces));
    if (piece == nullptr) BuiltinArgError(builtin_name);
    const size_t length = std::strlen(piece);
    if (used + length + 1 >= static_cast<size_t>(kReadTextBytes)) BuiltinArgError(builtin_name);
    std::memcpy(text + used, piece, length);
    used += static_cast<int>(length);
    if (separate) text[used++] = ' ';
  }
  if (pieces != kNil) BuiltinArgError(builtin_name);
  while (used > 0 && IsTrailingSpace(text[used - 1])) --used;
  if (used == 0) return kNil;
  text[used] = '\0';
  LispRef object = kNil;
  {
    StringSourceScope source(text, used);
    object = ReadFromPort(g_stdin_port, kNil);
    if (source.End() > 0) BuiltinArgError(builtin_name);
  }
  return object;
}

}  // namespace

// (read [port [eof-value]])
static LispRef BiRead(LispRef args) {
  if (args == kNil) {
    LispRef port = MacroPortValue();
    if (AtomIsBound(g_atoms.macroreadport) && !IsPort(port)) BuiltinArgError("read");
    return ReadFromPort(port != kNil ? port : g_stdin_port, kNil);
  }
  if (!IsPort(Car(args))) BuiltinArgError("read");
  return ReadFromPort(Car(args), EofValueArgument(args));
}

// (readc [port [eof-value]])
static LispRef BiReadc(LispRef args) {
  std::FILE* stream = stdin;
  LispRef eof_value = kNil;
  if (args == kNil) {
    // A macro port that is not a port is ignored here.
    LispRef macro_port = MacroPortValue();
    if (IsPort(macro_port)) stream = PortStream(macro_port);
  } else {
    if (!IsPort(Car(args))) BuiltinArgError("readc");
    stream = PortStream(Car(args));
    eof_value = EofValueArgument(args);
  }
  if (stream == nullptr) IoError(nullptr);
  if (stream == stdin) FlushBeforeConsoleRead();
  const int c = std::getc(stream);
  if (std::ferror(stream)) IoError(stream);
  CurrentInput = stream;
  if (c == EOF) return eof_value;
  const char name[1] = {static_cast<char>(c)};
  return InternAtom(std::string_view(name, c == 0 ? 0 : 1));
}

// (readln [port [eof-value]])
static LispRef BiReadln(LispRef args) {
  LispRef port = g_stdin_port;
  LispRef eof_value = kNil;
  if (args == kNil) {
    LispRef macro_port = MacroPortValue();
    if (IsPort(macro_port)) port = macro_port;
  } else {
    port = Car(args);
    if (!IsPort(port)) BuiltinArgError("readln");
    if (IsList(Cdr(args)) && Cdr(Cdr(args)) != kNil) BuiltinArgError("readln");
    eof_value = EofValueArgument(args);
  }
  std::FILE* stream = PortStream(port);
  if (stream == nullptr) IoError(nullptr);
  CurrentInput = stream;
  if (std::feof(stream)) return eof_value;
  if (std::ferror(stream)) IoError(stream);
  if (stream == stdin) {
    DiscardConsoleTypeahead();
    FlushBeforeConsoleRead();
  }
  char line[kLineCharacters + 1];
  int length = 0;
  for (;;) {
    const int c = std::getc(stream);
    if (c == EOF) {
      // A failed read is an I-O error, not the end of the file.
      if (std::ferror(stream)) IoError(stream);
      return eof_value;
    }
    if (c == '\n') break;
    if (length == kLineCharacters) BuiltinArgError("readln");
    line[length++] = static_cast<char>(c);
  }
  // A string ends at its first NUL everywhere else, so it ends there here too.
  return MakeString(std::string_view(line, strnlen(line, static_cast<size_t>(length))));
}

// (readstr text ...)
static LispRef BiReadstr(LispRef args) { return ReadFromTexts(args, true, "readstr"); }

// (readlist [list])
static LispRef BiReadlist(LispRef args) {
  if (args == kNil || Car(args) == kNil) return kNil;
  if (Cdr(args) != kNil || !IsList(Car(args))) BuiltinArgError("readlist");
  return ReadFromTexts(Car(args), false, "readlist");
}

// (zapline)
static LispRef BiZapline(LispRef args) {
  RequireArgCount(args, 0, "zapline");
  std::FILE* stream = CurrentInput;
  // Console reading is never polled: an interrupt typed there waits for the evaluator.
  const bool polls = stream != stdin;
  if (!polls) FlushBeforeConsoleRead();
  for (;;) {
    const int c = std::getc(stream);
    if (polls) PollInterrupt();
    if (c == EOF || c == '\n') break;
  }
  if (std::ferror(stream)) IoError(stream);
  return kNil;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"read", BuiltinKind::Evaluated, BiRead},
    {"readc", BuiltinKind::Evaluated, BiReadc},
    {"readln", BuiltinKind::Evaluated, BiReadln},
    {"readstr", BuiltinKind::Evaluated, BiReadstr},
    {"readlist", BuiltinKind::Evaluated, BiReadlist},
    {"zapline", BuiltinKind::Evaluated, BiZapline},
};

}  // namespace

const BuiltinRows kInputBuiltins = kRows;

}  // namespace tarnwick
