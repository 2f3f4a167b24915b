// The console interrupt and the broken pipe: a SIGINT handler that only counts presses
// into InterruptCount, and a SIGPIPE handler that sets g_console_closed when the console's
// output has gone, both installed at start-up and removed again at exit.
#pragma once

namespace tarnwick {

// Clears InterruptCount, makes SIGINT increment it and makes SIGPIPE harmless, saving the
// handlers in force.
void InstallInterruptHandlers();
// Puts back the handlers saved by InstallInterruptHandlers (nothing if none were saved).
// Output still buffered for a closed pipe must be gone first, or its flush at exit would
// meet the restored SIGPIPE.
void RestoreInterruptHandlers();

}  // namespace tarnwick
