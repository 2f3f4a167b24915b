// The file builtins: fileopen, close, drain, filepos, filestat, truename, portp, resetio
// and sys:unlink.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "printer/ports.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

constexpr int kTextBufferBytes = kMaxHeapPayload + 1;
constexpr int kFileStatusFields = 8;

// Copies the TextOf text of x into buffer, or reports the builtin's argument error.
void CopyTextArgument(LispRef x, const char* builtin_name, char* buffer) {
  const char* text = TextOf(x);
  if (text == nullptr) BuiltinArgError(builtin_name);
  std::strncpy(buffer, text, kTextBufferBytes - 1);
  buffer[kTextBufferBytes - 1] = '\0';
}

// The port that is the first element of args, or the builtin's argument error.
LispRef PortArgument(LispRef args, const char* builtin_name) {
  if (!IsList(args) || !IsPort(Car(args))) BuiltinArgError(builtin_name);
  return Car(args);
}

// Flushes an output stream; input streams are left alone, since flushing one would
// discard input that was read ahead (a script piped into the interpreter).
void FlushStream(std::FILE* stream) {
  if (FlushPortStream(stream) != 0) IoError(stream);
}

}  // namespace

// (fileopen name mode)
static LispRef BiFileopen(LispRef args) {
  KeepErrorNumber keep_errno;
  RequireArgCount(args, 2, "fileopen");
  char file_name[kTextBufferBytes];
  char mode[kTextBufferBytes];
  CopyTextArgument(Car(args), "fileopen", file_name);
  CopyTextArgument(Car(Cdr(args)), "fileopen", mode);
  LispRef name = kNil;
  Protect guard(name);
#ifdef TARNWICK_FUZZ
  // A fuzzing build only reads, and only regular files: nothing is created or changed,
  // and no read can wait on a device.
  struct stat status;
  if (std::strpbrk(mode, "wa+") != nullptr || stat(file_name, &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    errno = 0;
    BuiltinArgError("fileopen");
  }
#endif
  name = InternAtom(file_name);
  if (!PortTableHasRoom()) return kNil;
  std::FILE* stream = std::fopen(file_name, mode);
  if (stream == nullptr) return kNil;  // a missing file is an answer, not an error
  try {
    return MakeFilePort(stream, name);
  } catch (...) {
    std::fclose(stream);  // no port holds it
    throw;
  }
}

// (close port)
static LispRef BiClose(LispRef args) {
  KeepErrorNumber keep_errno;
  LispRef port = PortArgument(args, "close");
  std::FILE* stream = OpenPortStream(port);
  // A failed flush leaves the port open with its stream intact.
  FlushStream(stream);
  // A stream closed by fclose can no longer be asked for its state, so the failure is
  // reported from the descriptor and error number taken around the close.
  int descriptor = fileno(stream);
  if (ClosePortStream(port) != 0) IoErrorOnDescriptor(descriptor, errno);
  return g_atoms.t;
}

// (drain [port])
static LispRef BiDrain(LispRef args) {
  KeepErrorNumber keep_errno;
  if (args == kNil) {
    FlushStream(stdout);
    return g_atoms.t;
  }
  RequireArgCount(args, 1, "drain");
  LispRef port = PortArgument(args, "drain");
  FlushStream(OpenPortStream(port));
  return g_atoms.t;
}

// (filepos port [position])
static LispRef BiFilepos(LispRef args) {
  KeepErrorNumber keep_errno;
  RequireArgCountBetween(args, 1, 2, "filepos");
  LispRef port = PortArgument(args, "filepos");
  LispRef rest = Cdr(args);
  if (rest != kNil && !IsFixnum(Car(rest))) BuiltinArgError("filepos");
  std::FILE* stream = OpenPortStream(port);
  if (rest == kNil) {
    long offset = std::ftell(stream);
    // The answer for an unpositionable stream is -1, not an error.
    if (offset < 0) offset = -1;
    return MakeFixnum(static_cast<int32_t>(offset));
  }
  int32_t position = FixnumValue(Car(rest));
  if (std::fseek(stream, position, SEEK_SET) != 0) IoError(stream);
  return MakeFixnum(position);
}

// (filestat name)
static LispRef BiFilestat(LispRef args) {
  RequireArgCount(args, 1, "filestat");
  char file_name[kTextBufferBytes];
  CopyTextArgument(Car(args), "filestat", file_name);
  struct stat status;
  if (stat(file_name, &status) != 0) {
    errno = 0;
    return kNil;
  }
  const int32_t fields[kFileStatusFields] = {
      static_cast<int32_t>(static_cast<uint16_t>(status.st_mode)),
      static_cast<int16_t>(status.st_nlink),
      static_cast<int16_t>(status.st_uid),
      static_cast<int16_t>(status.st_gid),
      static_cast<int32_t>(status.st_size),
      static_cast<int32_t>(status.st_atime),
      static_cast<int32_t>(status.st_mtime),
      static_cast<int32_t>(status.st_ctime)};
  LispRef result = kNil;
  LispRef field = kNil;
  Protect guard(result, field);
  for (int i = kFileStatusFields - 1; i >= 0; --i) {
    field = MakeFixnum(fields[i]);
    result = Cons(field, result);
  }
  return result;
}

// (truename port)
static LispRef BiTruename(LispRef args) {
  if (!HasArgCount(args, 1) || !IsPort(Car(args))) BuiltinArgError("truename");
  return PortName(Car(args));
}

// (portp x)
static LispRef BiPortp(LispRef args) {
  RequireArgCount(args, 1, "portp");
  return IsPort(Car(args)) ? g_atoms.t : kNil;
}

// (resetio)
static LispRef BiResetio(LispRef args) {
  RequireArgCount(args, 0, "resetio");
  // Every stream is closed; then the first close that failed is reported.
  int failed_descriptor = -1;
  int failed_number = 0;
  CloseFileStreams([&](int descriptor, int error_number) {
    if (failed_descriptor >= 0) return;
    failed_descriptor = descriptor;
    failed_number = error_number;
  });
  if (failed_descriptor >= 0) IoErrorOnDescriptor(failed_descriptor, failed_number);
  return g_atoms.t;
}

// (sys:unlink name)
static LispRef BiSysUnlink(LispRef args) {
  RequireArgCount(args, 1, "sys:unlink");
  char file_name[kTextBufferBytes];
  CopyTextArgument(Car(args), "sys:unlink", file_name);
#ifdef TARNWICK_FUZZ
  // A fuzzing build never removes a file.
  BuiltinArgError("sys:unlink");
#endif
  int result = unlink(file_name) == 0 ? 0 : -1;
  errno = 0;
  return MakeFixnum(result);
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"fileopen", BuiltinKind::Evaluated, BiFileopen},
    {"close", BuiltinKind::Evaluated, BiClose},
    {"drain", BuiltinKind::Evaluated, BiDrain},
    {"filepos", BuiltinKind::Evaluated, BiFilepos},
    {"filestat", BuiltinKind::Evaluated, BiFilestat},
    {"truename", BuiltinKind::Evaluated, BiTruename},
    {"portp", BuiltinKind::Evaluated, BiPortp},
    {"resetio", BuiltinKind::Evaluated, BiResetio},
    {"sys:unlink", BuiltinKind::Evaluated, BiSysUnlink},
};

}  // namespace

const BuiltinRows kPortBuiltins = kRows;

}  // namespace tarnwick
