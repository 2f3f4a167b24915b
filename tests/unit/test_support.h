// Brings up the interpreter state once per test process: storage, oblist, system atoms and
// builtins, as start-up does before any Lisp code runs.
#pragma once

#include <string>

#include "printer/printer.h"
#include "store/spaces.h"

namespace tarnwick {

// Safe to call from every test; the work is done on the first call.
void InitInterpreterForTests();

// Calls the builtin registered under name with an argument list, as apply would.
LispRef CallBuiltin(const char* name, LispRef args);

// What the printer writes for x.
std::string Printed(LispRef x, PrintMode mode = PrintMode::Print, LispRef marker = kNil);

// Switches the collect-at-every-allocation mode on or off for one scope (tests that build
// large data, where a collection per allocation would make them quadratic).
class StressMode {
 public:
  explicit StressMode(bool on) : saved_(g_gc_stress) { g_gc_stress = on; }
  ~StressMode() { g_gc_stress = saved_; }
  StressMode(const StressMode&) = delete;
  StressMode& operator=(const StressMode&) = delete;

 private:
  bool saved_;
};

}  // namespace tarnwick
