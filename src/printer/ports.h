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
#include <functional>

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
// The handle of the stream-table slot holding this stream, 0 when no slot holds it. With
// StreamOfHandle, a way to hold on to a stream across evaluation that a close cannot leave
// dangling, even when a later stream reuses the closed one's memory.
uint32_t StreamHandleOf(std::FILE* stream);
// The stream of a handle from StreamHandleOf, or nullptr once that stream was closed.
std::FILE* StreamOfHandle(uint32_t handle);
// Raises "I-O error on [%d] %s" for the stream when its error indication is set.
void CheckStreamError(std::FILE* stream);
// Closes the port's stream and kills its handle; the standard streams are only flushed.
// Returns 0, or EOF when the close (or flush) failed; nothing is done for a closed port
// (returns 0). Use this, never fclose, on the stream of a port.
int ClosePortStream(LispRef port);
// Writes out what standard output and every port on a terminal, a pipe or a socket hold,
// so that a person or a program waiting there sees it before the console is read (the
// prompt, the value just printed, a question the program asked).
// A failure there is kept with the stream and reported by its next FlushPortStream or
// ClosePortStream, so a write lost on the way is never reported as success.
void FlushBeforeConsoleRead();
// Flushes a stream of a port (nothing for the standard input); returns what fflush does,
// or EOF with errno set for a failure kept from a flush before a console read.
int FlushPortStream(std::FILE* stream);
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
// True when a new stream can be wrapped.
bool PortTableHasRoom();
// A port on a stream opened by fileopen (closed again by resetio); nil when full. An
// error while the port is made leaves the stream unclaimed, for the caller to close.
// May collect.
LispRef MakeFilePort(std::FILE* stream, LispRef name);
// Closes every stream opened by fileopen; their ports become closed ports. Each close that
// fails (its buffered output was not written) is passed to `failed` with the stream's
// descriptor and the error number; returns how many failed. Leaves errno at 0.
int CloseFileStreams(const std::function<void(int descriptor, int error_number)>& failed);

}  // namespace tarnwick
