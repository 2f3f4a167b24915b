// Fuzz target: arbitrary bytes as a whole console dialogue on standard input, with the
// top level's error path and break level, and an evaluation-step budget per input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "fuzz_support.h"
#include "printer/ports.h"
#include "reader/scanner.h"
#include "toplevel/repl.h"

namespace tarnwick {
namespace {

// Evaluation steps one input may take before it is interrupted at every step.
constexpr int64_t kStepBudget = 100000;

void RunDialogue() {
  g_fuzz_steps_left = kStepBudget;
  InterruptCount = 0;
  RunAtTopLevel([] {}, [] {
    std::clearerr(stdin);
    ScanReset();
    ReadEvalPrint(g_stdin_port, true, kTopPrompt);
  });
  RemoveNonGlobalBindings();
  InterruptCount = 0;
  g_fuzz_steps_left = INT64_MAX;
}

// The file that standard input is reopened on for each input.
const std::string& InputPath() {
  static const std::string path = "/tmp/tarnwick-fuzz-" + std::to_string(getpid()) + ".in";
  return path;
}

}  // namespace
}  // namespace tarnwick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  tarnwick::InitInterpreterForFuzzing();
  const std::string& path = tarnwick::InputPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  if (std::freopen(path.c_str(), "r", stdin) == nullptr) std::abort();
  tarnwick::RunOnInterpreterStack(tarnwick::RunDialogue);
  return 0;
}
