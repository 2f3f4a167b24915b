// The operating-system builtins (exec, getenv, sys:time, time-string) and the command
// runner behind exec.
#pragma once

#include <cstdint>

namespace tarnwick {

// The longest command line exec hands to the command interpreter.
constexpr int kMaxCommandLine = 255;

// Runs the line through the system's command interpreter after flushing every output
// stream, so the command's output follows what the interpreter printed before it. Returns
// the interpreter's exit status; 128 plus the signal number when a signal ended it; -1
// when no interpreter could be started. Leaves errno at 0.
int32_t RunCommandLine(const char* line);

}  // namespace tarnwick
