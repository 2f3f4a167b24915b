// The stream table behind port handles, port cells, the three standard ports and the
// TextOf argument convention.
#include "printer/ports.h"

#include <cerrno>

#include "eval/binding.h"
#include "reader/reader.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "toplevel/errors.h"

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
};

StreamSlot g_slots[kPortTableSlots];
int g_next_free_hint = 0;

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
  slot.stream = nullptr;
  slot.opened_by_fileopen = false;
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

void CheckStreamError(std::FILE* stream) {
  if (std::ferror(stream)) IoError(stream);
}

int ClosePortStream(LispRef port) {
  StreamSlot* slot = LiveSlot(PortHandle(port));
  if (slot == nullptr) return 0;
  std::FILE* s = slot->stream;
  if (s == stdin) return 0;  // flushing would drop input read ahead
  if (IsStandardStream(s)) return std::fflush(s);
  KillSlot(*slot);
  return std::fclose(s);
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

namespace port_table {

bool HasRoom() { return FindFreeSlot() >= 0; }

LispRef MakeFilePort(std::FILE* stream, LispRef name) { return WrapStream(stream, name, true); }

void CloseFileStreams() {
  for (StreamSlot& slot : g_slots) {
    if (slot.stream == nullptr || !slot.opened_by_fileopen) continue;
    std::FILE* s = slot.stream;
    KillSlot(slot);
    std::fclose(s);
  }
  // A failed close of a stream nobody can reach any more is not the caller's error.
  errno = 0;
}

}  // namespace port_table

}  // namespace tarnwick
