// One-time start-up of the interpreter state for the unit tests.
#include "test_support.h"

#include <cstdio>
#include <cstdlib>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "printer/ports.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

void InitInterpreterForTests() {
  static bool done = false;
  if (done) return;
  done = true;
  // The test thread has the default 8 MiB stack; leave a generous margin below the
  // current frame before the guard trips.
  SetStackBudget(6 * 1024 * 1024);
  InitStorage();
  ClearOblist();
  InitConstantAtoms();
  InitStandardPorts();
  RegisterBuiltins();
}

LispRef CallBuiltin(const char* name, LispRef args) {
  return BuiltinHandlerOf(LookupAtom(name, true))(args);
}

std::string Printed(LispRef x, PrintMode mode, LispRef marker) {
  char* buffer = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&buffer, &length);
  PrintObject(out, x, mode, marker);
  std::fclose(out);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

}  // namespace tarnwick
