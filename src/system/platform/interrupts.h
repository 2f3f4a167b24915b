// The console interrupt: a SIGINT handler that only counts presses into InterruptCount,
// installed at start-up and removed again at exit.
#pragma once

namespace tarnwick {

// Clears InterruptCount and makes SIGINT increment it, saving the handler in force.
void InstallInterruptHandlers();
// Puts back the handler saved by InstallInterruptHandlers (nothing if none was saved).
void RestoreInterruptHandlers();

}  // namespace tarnwick
