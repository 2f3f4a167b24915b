// The loader: the search for a source file along the current directory, LISP_LIB and the
// library directory, reading and evaluating its expressions, its messages under $ldprint,
// and the load builtin.
#include "toplevel/loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "eval/recovery.h"
#include "printer/ports.h"
#include "reader/reader.h"
#include "store/roots.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

// Ends a load: closes the file's stream and gives the reader back the input it had before,
// held by its stream-table handle: the standard input instead when that stream was closed
// meanwhile (or was none of the table's).
void EndLoad(LispRef port, uint32_t previous_input) {
  ClosePortStream(port);
  std::FILE* previous = StreamOfHandle(previous_input);
  CurrentInput = previous != nullptr ? previous : stdin;
}

// The clean-up of a load that a throw's jump abandoned.
void EndAbandonedLoad(uintptr_t port, uintptr_t previous_input) {
  EndLoad(static_cast<LispRef>(port), static_cast<uint32_t>(previous_input));
}

// The file of one load, held through its port from the first token to the end: on a
// return or an exception the destructor ends the load, and a throw that jumps past it
// leaves the same work to its registered clean-up. The stream is fetched afresh from the
// port for every token, since a read macro or a form of the file may have closed it: the
// load then ends with "I-O after close". The caller keeps the port protected.
class LoadStream {
 public:
  explicit LoadStream(LispRef port)
      : port_(port),
        previous_input_(StreamHandleOf(CurrentInput)),
        cleanup_(EndAbandonedLoad, port, previous_input_) {}
  ~LoadStream() { EndLoad(port_, previous_input_); }
  LoadStream(const LoadStream&) = delete;
  LoadStream& operator=(const LoadStream&) = delete;

  LispRef port() const { return port_; }
  // The file's stream; "I-O after close" once its port is closed.
  std::FILE* Stream() const { return OpenPortStream(port_); }
  // Scans the file's next token into CurrentToken.
  void ScanNext() const {
    CurrentInput = Stream();
    ScanNextToken();
  }

 private:
  LispRef port_;
  uint32_t previous_input_;
  CleanupRegistration cleanup_;
};

constexpr char kSourceSuffix[] = ".l";
constexpr int kSuffixLength = sizeof kSourceSuffix - 1;

// Opens path for reading; nullptr when it cannot be opened or names a directory.
std::FILE* OpenSource(const char* path) {
  std::FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) return nullptr;
  struct stat status;
  if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

// Tries prefix + name, then prefix + name + ".l", leaving the opened path in `path`.
std::FILE* OpenWithSuffix(char* path, const char* prefix, int prefix_length, const char* name) {
  int name_length = static_cast<int>(std::strlen(name));
  if (prefix_length + name_length + kSuffixLength >= kLoadPathBuffer) return nullptr;
  std::memcpy(path, prefix, static_cast<size_t>(prefix_length));
  std::memcpy(path + prefix_length, name, static_cast<size_t>(name_length) + 1);
  if (std::FILE* stream = OpenSource(path)) return stream;
  std::memcpy(path + prefix_length + name_length, kSourceSuffix, kSuffixLength + 1);
  return OpenSource(path);
}

// Reads one LISP_LIB entry starting at *cursor into entry (blanks skipped, the ":"
// consumed, a trailing directory separator dropped). Returns its length, 0 for an empty
// entry (which ends the search), or -1 for an entry too long to join with a name.
int NextLibraryEntry(const char*& cursor, char* entry) {
  int length = 0;
  bool too_long = false;
  for (; *cursor != '\0' && *cursor != ':'; ++cursor) {
    if (*cursor == ' ') continue;
    if (length < kLoadPathBuffer - 1) {
      entry[length++] = *cursor;
    } else {
      too_long = true;
    }
  }
  if (*cursor == ':') ++cursor;
  if (length == 0) return 0;
  if (too_long) return -1;
  if (entry[length - 1] == '/' || entry[length - 1] == '\\') --length;
  entry[length++] = '/';
  return length;
}

// Searches the current directory, then each LISP_LIB directory.
std::FILE* FindSource(char* path, const char* name) {
  if (std::FILE* stream = OpenWithSuffix(path, "", 0, name)) return stream;
  const char* library = std::getenv("LISP_LIB");
  if (library == nullptr) return nullptr;
  char entry[kLoadPathBuffer];
  const char* cursor = library;
  for (;;) {
    int length = NextLibraryEntry(cursor, entry);
    if (length == 0) return nullptr;
    if (length < 0) continue;
    if (std::FILE* stream = OpenWithSuffix(path, entry, length, name)) return stream;
  }
}

// Tries name and name.l in the installed library directory: TARNWICK_LIB when it is set
// (empty means there is none), else the lib folder the build recorded. Consulted only
// for names found nowhere on the load path, so the user's own files always come first.
std::FILE* OpenFromLibraryDirectory(char* path, const char* name) {
  const char* directory = std::getenv("TARNWICK_LIB");
  if (directory == nullptr) directory = TARNWICK_LIBRARY_DIR;
  int length = static_cast<int>(std::strlen(directory));
  if (length == 0 || length + 1 >= kLoadPathBuffer) return nullptr;
  char prefix[kLoadPathBuffer];
  std::memcpy(prefix, directory, static_cast<size_t>(length));
  if (prefix[length - 1] != '/') prefix[length++] = '/';
  return OpenWithSuffix(path, prefix, length, name);
}

// Reads and evaluates every expression of the file; values are dropped. May collect.
void EvaluateFile(const LoadStream& load) {
  LispRef port = load.port();
  LispRef form = kNil;
  Protect guard(port, form);
  while (CurrentToken != 0) {
    form = ReadObject(port);
    Eval(form);
    load.ScanNext();
  }
}

// Whether a first line starting with "#!" (a script's interpreter line) is skipped; only
// command-line files skip it.
enum class FirstLine : int { Keep = 0, SkipInterpreterLine = 1 };

// Passes over a first line that starts with "#!"; any other start is left unread.
void SkipInterpreterLine(std::FILE* stream) {
  int c = std::getc(stream);
  if (c != '#') {
    if (c != EOF) std::ungetc(c, stream);
    return;
  }
  int next = std::getc(stream);
  if (next != '!') {
    // Both characters are still in the stream's buffer, so both go back.
    if (next != EOF) std::ungetc(next, stream);
    std::ungetc('#', stream);
    return;
  }
  do {
    c = std::getc(stream);
  } while (c != '\n' && c != EOF);
}

int LoadSource(const char* name_text, FirstLine first_line, LibrarySearch library) {
  StackCheck();
  // The name may point into heap text, which any allocation can move.
  char name[kLoadPathBuffer];
  if (std::strlen(name_text) >= sizeof name) return 0;
  std::strcpy(name, name_text);
  char path[kLoadPathBuffer];
  std::FILE* stream = FindSource(path, name);
  if (stream == nullptr && library == LibrarySearch::Fallback) {
    stream = OpenFromLibraryDirectory(path, name);
  }
  errno = 0;
  if (stream == nullptr) return 0;

  LispRef port = kNil;
  Protect guard(port);
  // A path longer than a print name may be is named by its first characters; the
  // messages show it whole.
  std::string_view port_name(path);
  if (port_name.size() > static_cast<size_t>(kMaxNameLength)) {
    port_name = port_name.substr(0, kMaxNameLength);
  }
  try {
    port = InternAtom(port_name);
    port = MakePort(stream, port);
  } catch (...) {
    std::fclose(stream);
    throw;
  }
  if (port == kNil) {
    // No room left in the stream table: the file cannot be read.
    std::fclose(stream);
    errno = 0;
    return 0;
  }
  LoadStream load(port);
  if (first_line == FirstLine::SkipInterpreterLine) SkipInterpreterLine(stream);
  load.ScanNext();
  errno = 0;
  if (CurrentToken == 0) {
    if (FlagValue("$ldprint", true)) std::printf(kFileEmptyFormat, path);
    return 0;
  }
  EvaluateFile(load);
  if (FlagValue("$ldprint", true)) std::printf(kFileLoadedFormat, path);
  return 1;
}

}  // namespace

int LoadFile(const char* name) {
  return LoadSource(name, FirstLine::Keep, LibrarySearch::Fallback);
}

int LoadStartupFile(const char* name) {
  return LoadSource(name, FirstLine::Keep, LibrarySearch::Skip);
}

int LoadCommandLineFile(const char* name) {
  return LoadSource(name, FirstLine::SkipInterpreterLine, LibrarySearch::Fallback);
}

// (load name)
static LispRef BiLoad(LispRef args) {
  RequireArgCount(args, 1, "load");
  const char* text = TextOf(Car(args));
  if (text == nullptr) BuiltinArgError("load");
  // LoadFile copies the name before it allocates.
  return LoadFile(text) == 1 ? g_atoms.t : kNil;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"load", BuiltinKind::Evaluated, BiLoad},
};

}  // namespace

const BuiltinRows kLoaderBuiltins = kRows;

}  // namespace tarnwick
