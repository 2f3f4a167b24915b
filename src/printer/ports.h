// Ports: Lisp objects wrapping buffered streams, through a table of stream handles. A
// handle closed by close or resetio stays dead, so a stale port never reaches a reused
// stream.
//
// Handles. A port cell's stream field holds a handle: a slot index of the stream table
// in the low bits and the slot's generation in the high bits. Closing a stream frees its
// slot and advances the slot's generation, so every handle issued for that stream is dead
// from then on even when the slot later serves another stream. The table is bounded:
// when it is full no further stream can be wrapped (fileopen then answers nil).
#pragma once

#include <cerrno>
#include <cstdio>

#include "store/objects.h"

namespace tarnwick {

// Number of slots in the stream table (the three standard streams included).
constexpr int kPortTableSlots = 4096;

// A new port cell on the stream, named by the symbol `name`; nil when the stream table is
// full. The stream is not closed by resetio (its creator owns it), nor when an error
// stops the port from being made. May collect.
LispRef MakePort(std::FILE* stream, LispRef name);
// The port's stream, or nullptr once it is closed.
std::FILE* PortStream(LispRef port);
// The port's stream; raises "I-O after close" when it is closed. Never returns nullptr.
std::FILE* OpenPortStream(LispRef port);
// Raises "I-O error on [%d] %s" for the stream when its error indication is set.
void CheckStreamError(std::FILE* stream);
// Closes the port's stream and kills its handle; the standard streams are only flushed.
// Returns 0, or EOF when the close (or flush) failed; nothing is done for a closed port
// (returns 0). Use this, never fclose, on the stream of a port.
int ClosePortStream(LispRef port);
// nil gives "nil", a symbol its print name, a string its text; anything else nullptr.
// The pointer is valid only until the next allocation.
const char* TextOf(LispRef x);
// Makes the standard input, output and error ports and gives piport, poport and errport
// their global values (start-up, right after InitConstantAtoms). May collect.
void InitStandardPorts();
// The standard ports kept by the system itself (collector roots).
extern LispRef g_stdin_port;
extern LispRef g_stdout_port;
extern LispRef g_stderr_port;

// Standard-library calls may set the error number even when they succeed (a stream's
// first buffer allocation asks whether it is a terminal), and apply reports a builtin
// that leaves it set. A builtin working on streams holds one of these so that the number
// it found is put back when it returns.
class KeepErrorNumber {
 public:
  KeepErrorNumber() : saved_(errno) {}
  ~KeepErrorNumber() { errno = saved_; }
  KeepErrorNumber(const KeepErrorNumber&) = delete;
  KeepErrorNumber& operator=(const KeepErrorNumber&) = delete;

 private:
  int saved_;
};

// The stream-table operations behind the file builtins.
namespace port_table {
// True when a new stream can be wrapped.
bool HasRoom();
// A port on a stream opened by fileopen (closed again by resetio); nil when full. An
// error while the port is made leaves the stream unclaimed, for the caller to close.
// May collect.
LispRef MakeFilePort(std::FILE* stream, LispRef name);
// Closes every stream opened by fileopen; their ports become closed ports.
void CloseFileStreams();
}  // namespace port_table

}  // namespace tarnwick
