// What the fuzz targets share: one-time interpreter start-up, a large machine stack for
// each input.
#pragma once

#include <functional>

namespace tarnwick {

// Thrown in place of ending the process when the interpreter exits during an input.
struct FuzzExit {};

// Brings up storage, oblist, atoms, standard ports and builtins once per process, with
// standard output sent to /dev/null.
void InitInterpreterForFuzzing();

// Runs the work on a thread with a large stack and the stack guard's limit set for it;
// returns when the work has ended. A FuzzExit escaping the work ends it quietly.
void RunOnInterpreterStack(const std::function<void()>& work);

}  // namespace tarnwick
