// The shared harness of the fuzz targets: start-up, the per-input interpreter thread and
// the exit interception that keeps the fuzzing process alive.
#include "fuzz_support.h"

#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "printer/ports.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace {

// Reserved, not committed. The guard keeps the recursion within the part of it that the
// sanitizer can clean up after an exception (64 MiB from the top).
constexpr std::size_t kInputStackBytes = std::size_t{128} << 20;
constexpr std::size_t kUsableStackBytes = std::size_t{56} << 20;

// True while an input runs: only then does exit become a FuzzExit.
bool g_inside_input = false;

struct Work {
  const std::function<void()>* work;
};

void* InputThread(void* data) {
  const Work* job = static_cast<const Work*>(data);
  if (!tarnwick::SetThreadStackBudget(kUsableStackBytes)) std::abort();
  g_inside_input = true;
  try {
    (*job->work)();
  } catch (const tarnwick::FuzzExit&) {
  }
  g_inside_input = false;
  return nullptr;
}

}  // namespace

// Linked with --wrap=exit: the interpreter's exit paths land here.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status) {
  if (g_inside_input) throw tarnwick::FuzzExit{};
  __real_exit(status);
}

namespace tarnwick {

void InitInterpreterForFuzzing() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  RunOnInterpreterStack([] {
    InitStorage();
    ClearOblist();
    InitConstantAtoms();
    InitStandardPorts();
    RegisterBuiltins();
  });
}

void RunOnInterpreterStack(const std::function<void()>& work) {
  Work job{&work};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kInputStackBytes);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, InputThread, &job) != 0) std::abort();
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

}  // namespace tarnwick
