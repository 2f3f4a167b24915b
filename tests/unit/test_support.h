// Brings up the interpreter state once per test process: storage, oblist, system atoms and
// builtins, as start-up does before any Lisp code runs.
#pragma once

namespace tarnwick {

// Safe to call from every test; the work is done on the first call.
void InitInterpreterForTests();

}  // namespace tarnwick
