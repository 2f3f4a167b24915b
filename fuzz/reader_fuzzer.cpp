// Fuzz target: arbitrary bytes read as S-expressions, object after object until the end
// of the stream, every error landing as it would at the top level.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/errors.h"
#include "fuzz_support.h"
#include "printer/ports.h"
#include "reader/reader.h"
#include "reader/scanner.h"
#include "store/collector.h"
#include "store/roots.h"
#include "symbols/oblist.h"
#include "toplevel/repl.h"

namespace tarnwick {
namespace {

// The port of the input being read; a collector root, since the landing after an error
// empties the root array.
LispRef g_input_port = kNil;

void MarkInputPort() { MarkObject(g_input_port); }

void ReadAll(const uint8_t* data, std::size_t size) {
  std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (stream == nullptr) return;
  g_input_port = MakePort(stream, InternAtom("fuzz-input"));
  if (g_input_port == kNil) {
    std::fclose(stream);
    return;
  }
  ScanReset();
  // Every read consumes at least one byte, so this many rounds is more than enough.
  for (std::size_t round = 0; round <= size + 1; ++round) {
    try {
      CurrentInput = stream;
      if (ScanNextToken() == 0) break;
      ReadObject(g_input_port);
    } catch (const StackOverflowExit&) {
      LandAtTopLevel();
      StackOverflowRecovery();
      ScanReset();
    } catch (const TopLevelExit&) {
      LandAtTopLevel();
      ScanReset();
    } catch (const NonLocalExit&) {
      LandAtTopLevel();
      ScanReset();
    }
  }
  ClosePortStream(g_input_port);
  g_input_port = kNil;
}

}  // namespace
}  // namespace tarnwick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tarnwick::InitInterpreterForFuzzing();
  static bool marker_added = false;
  if (!marker_added) {
    marker_added = true;
    tarnwick::AddRootMarker(tarnwick::MarkInputPort);
  }
  tarnwick::RunOnInterpreterStack([&] { tarnwick::ReadAll(data, size); });
  return 0;
}
