// The stream table behind port handles, port cells, the three standard ports and the
// TextOf argument convention.
#include "printer/ports.h"

#include <stdio_ext.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "core/errors.h"
#include "eval/binding.h"
#include "reader/reader.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

LispRef g_stdin_port = kNil;
LispRef g_stdout_port = kNil;
LispRef g_stderr_port = kNil;

namespace {

constexpr int kIndexBits = 12;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kGenerationLimit = 1u << (32 - kIndexBits);
static_assert(kPortTableSlots == (1 << kIndexBits), "slot index must fit the handle");

struct StreamSlot {
  std::FILE* stream = nullptr;  // nullptr: the slot is free
  uint32_t generation = 1;      // advanced each time the slot's stream is closed
  bool opened_by_fileopen = false;
  bool reaches_reader = false;  // written to a terminal, pipe or socket
  // The error number of a write that failed when the stream was flushed before a console
  // read, where nobody could be told; its next flush or close reports it (0: none).
  int unreported_write_error = 0;
};

StreamSlot g_slots[kPortTableSlots];
int g_next_free_hint = 0;
// Live slots whose reaches_reader is set.
int g_slots_reaching_readers = 0;

// True for a stream written to a terminal, a pipe or a socket, where someone may be
// waiting at the other end for what its buffer holds.
bool ReachesReader(std::FILE* stream) {
  if (__fwritable(stream) == 0) return false;
  KeepErrorNumber keep_errno;
  struct stat status;
  if (fstat(fileno(stream), &status) != 0) return false;
  return S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

bool IsStandardStream(std::FILE* s) { return s == stdin || s == stdout || s == stderr; }

// The slot a live handle names, or nullptr for a dead or malformed handle.
StreamSlot* LiveSlot(uint32_t handle) {
  StreamSlot& slot = g_slots[handle & kIndexMask];
  if (slot.stream == nullptr || slot.generation != (handle >> kIndexBits)) return nullptr;
  return &slot;
}

int FindFreeSlot() {
  for (int i = 0; i < kPortTableSlots; ++i) {
    int k = (g_next_free_hint + i) % kPortTableSlots;
    if (g_slots[k].stream == nullptr) return k;
  }
  return -1;
}

// Frees the slot; the reader's current stream falls back on the standard input when it
// was this one, so nothing reads through a closed stream.
void KillSlot(StreamSlot& slot) {
  if (CurrentInput == slot.stream) CurrentInput = stdin;
  if (slot.reaches_reader) --g_slots_reaching_readers;
  slot.stream = nullptr;
  slot.opened_by_fileopen = false;
  slot.reaches_reader = false;
  slot.unreported_write_error = 0;
  slot.generation = slot.generation + 1 == kGenerationLimit ? 1 : slot.generation + 1;
}

// The port cell is made before the slot is claimed, so that nothing can fail between
// them: a slot claimed for a port that was never made would hold its stream for good.
// When the cell cannot be made, the stream stays the caller's to close.
LispRef WrapStream(std::FILE* stream, LispRef name, bool by_fileopen) {
  int k = FindFreeSlot();
  if (k < 0) return kNil;
  LispRef port = kNil;
  Protect guard(name, port);
  port = NewCell(TypeTag::Port);  // a collection never claims or frees a slot: k stays free
  Cell(port).b = name;
  g_slots[k].stream = stream;
  g_slots[k].opened_by_fileopen = by_fileopen;
  g_slots[k].reaches_reader = !IsStandardStream(stream) && ReachesReader(stream);
  if (g_slots[k].reaches_reader) ++g_slots_reaching_readers;
  g_next_free_hint = (k + 1) % kPortTableSlots;
  Cell(port).a = (g_slots[k].generation << kIndexBits) | static_cast<uint32_t>(k);
  return port;
}

void MarkStandardPorts() {
  if (g_stdin_port != kNil) MarkObject(g_stdin_port);
  if (g_stdout_port != kNil) MarkObject(g_stdout_port);
  if (g_stderr_port != kNil) MarkObject(g_stderr_port);
}

}  // namespace

LispRef MakePort(std::FILE* stream, LispRef name) { return WrapStream(stream, name, false); }

std::FILE* PortStream(LispRef port) {
  StreamSlot* slot = LiveSlot(PortHandle(port));
  return slot == nullptr ? nullptr : slot->stream;
}

std::FILE* OpenPortStream(LispRef port) {
  std::FILE* s = PortStream(port);
  if (s == nullptr) IoError(nullptr);
  return s;
}

uint32_t StreamHandleOf(std::FILE* stream) {
  for (uint32_t k = 0; k < static_cast<uint32_t>(kPortTableSlots); ++k) {
    if (stream != nullptr && g_slots[k].stream == stream) {
      return (g_slots[k].generation << kIndexBits) | k;
    }
  }
  return 0;
}

std::FILE* StreamOfHandle(uint32_t handle) {
  if (handle == 0) return nullptr;
  StreamSlot* slot = LiveSlot(handle);
  return slot == nullptr ? nullptr : slot->stream;
}

void CheckStreamError(std::FILE* stream) {
  if (std::ferror(stream)) IoError(stream);
}

// The result of a flush or close that has just returned `result`, with the unreported
// error of an earlier flush before a console read counted as a failure of this one.
int WithUnreportedError(int result, int unreported) {
  if (result == 0 && unreported != 0) {
    errno = unreported;
    return EOF;
  }
  return result;
}

int ClosePortStream(LispRef port) {
  StreamSlot* slot = LiveSlot(PortHandle(port));
  if (slot == nullptr) return 0;
  std::FILE* s = slot->stream;
  if (s == stdin) return 0;  // flushing would drop input read ahead
  const int unreported = std::exchange(slot->unreported_write_error, 0);
  if (IsStandardStream(s)) return WithUnreportedError(std::fflush(s), unreported);
  KillSlot(*slot);
  return WithUnreportedError(std::fclose(s), unreported);
}

int FlushPortStream(std::FILE* stream) {
  if (stream == stdin) return 0;
  const int result = std::fflush(stream);
  for (StreamSlot& slot : g_slots) {
    if (slot.stream == stream) {
      return WithUnreportedError(result, std::exchange(slot.unreported_write_error, 0));
    }
  }
  return result;
}

namespace {

// Flushes the slot's stream; a failure is kept for the stream's next flush or close. The
// stream's error indication is cleared, so that the next write to the port, which has not
// failed, is not taken for a failure with no error number to tell.
void FlushKeepingFailure(StreamSlot& slot) {
  if (std::fflush(slot.stream) == 0) return;
  if (slot.unreported_write_error == 0) slot.unreported_write_error = errno != 0 ? errno : EIO;
  clearerr(slot.stream);
}

}  // namespace

void FlushBeforeConsoleRead() {
  KeepErrorNumber keep_errno;
  if (g_stdout_port != kNil) {
    if (StreamSlot* out = LiveSlot(PortHandle(g_stdout_port))) FlushKeepingFailure(*out);
  }
  if (g_slots_reaching_readers == 0) return;
  for (StreamSlot& slot : g_slots) {
    if (slot.stream != nullptr && slot.reaches_reader) FlushKeepingFailure(slot);
  }
}

const char* TextOf(LispRef x) {
  if (x == kNil) return "nil";
  if (IsSymbol(x)) return AtomName(x);
  if (IsString(x)) return StringText(x);
  return nullptr;
}

void InitStandardPorts() {
  static bool marker_added = false;
  if (!marker_added) {
    AddRootMarker(MarkStandardPorts);
    marker_added = true;
  }
  LispRef name = kNil;
  Protect guard(name);
  name = InternAtom("stdin");
  g_stdin_port = MakePort(stdin, name);
  name = InternAtom("stdout");
  g_stdout_port = MakePort(stdout, name);
  name = InternAtom("stderr");
  g_stderr_port = MakePort(stderr, name);
  struct {
    LispRef atom;
    LispRef port;
  } const values[] = {{g_atoms.piport, g_stdin_port},
                      {g_atoms.poport, g_stdout_port},
                      {g_atoms.errport, g_stderr_port}};
  for (const auto& v : values) {
    SetGlobalValue(v.atom, v.port);
    SetAtomFlag(v.atom, kGlobalValueBit, true);
  }
}


bool PortTableHasRoom() { return FindFreeSlot() >= 0; }

LispRef MakeFilePort(std::FILE* stream, LispRef name) { return WrapStream(stream, name, true); }

int CloseFileStreams(const std::function<void(int descriptor, int error_number)>& failed) {
  int failures = 0;
  for (StreamSlot& slot : g_slots) {
    if (slot.stream == nullptr || !slot.opened_by_fileopen) continue;
    std::FILE* s = slot.stream;
    const int descriptor = fileno(s);
    const int unreported = slot.unreported_write_error;
    KillSlot(slot);
    errno = 0;
    if (WithUnreportedError(std::fclose(s), unreported) != 0) {
      ++failures;
      failed(descriptor, errno);
    }
  }
  // The failures were handed over; apply must not report the error number again.
  errno = 0;
  return failures;
}


}  // namespace tarnwick
