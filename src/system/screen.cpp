// The seven screen builtins over the emulated display, and the text-mode restoration the
// exit path runs.
#include "system/screen.h"

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "lists/numbers.h"
#include "symbols/system_atoms.h"
#include "system/platform/video.h"

namespace tarnwick {
namespace {

constexpr int kTextMode = 2;

// The screen mode as the last #scrmde# gave it (its low 16 bits).
uint16_t g_screen_mode = kTextMode;

// Reads exactly n number arguments into values; anything else is the builtin's argument
// error.
void NumberArgs(LispRef args, int n, const char* name, int32_t* values) {
  RequireArgCount(args, n, name);
  for (int i = 0; i < n; ++i, args = Cdr(args)) values[i] = IntegerArg(Car(args), name);
}

uint8_t Low8(int32_t v) { return static_cast<uint8_t>(v); }
uint16_t Low16(int32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

int ScreenMode() { return g_screen_mode; }

void RestoreTextMode() {
  if (g_screen_mode == kTextMode) return;
  TheDisplay().SetMode(kTextMode);
  g_screen_mode = kTextMode;
}

// (#scrmde# mode)
static LispRef BiScrMde(LispRef args) {
  int32_t v[1];
  NumberArgs(args, 1, "#scrmde#", v);
  if (v[0] < 0) BuiltinArgError("#scrmde#");
  g_screen_mode = Low16(v[0]);
  TheDisplay().SetMode(Low8(v[0]));
  return g_atoms.t;
}

// (#scrsap# page)
static LispRef BiScrSap(LispRef args) {
  int32_t v[1];
  NumberArgs(args, 1, "#scrsap#", v);
  TheDisplay().SelectPage(Low8(v[0]));
  return g_atoms.t;
}

// (#scrspt# id value extra)
static LispRef BiScrSpt(LispRef args) {
  int32_t v[3];
  NumberArgs(args, 3, "#scrspt#", v);
  // The third value rides along in a register the palette service does not read.
  TheDisplay().SetPalette(Low8(v[0]), Low8(v[1]));
  return g_atoms.t;
}

// (#scrsct# start end)
static LispRef BiScrSct(LispRef args) {
  int32_t v[2];
  NumberArgs(args, 2, "#scrsct#", v);
  TheDisplay().SetCursorType(Low8(v[0]), Low8(v[1]));
  return g_atoms.t;
}

// (#scrscp# page row column)
static LispRef BiScrScp(LispRef args) {
  int32_t v[3];
  NumberArgs(args, 3, "#scrscp#", v);
  // The page is accepted, but the cursor of page 0 is the one moved.
  TheDisplay().SetCursorPosition(0, Low8(v[1]), Low8(v[2]));
  return g_atoms.t;
}

// (#scrwdot# x y colour)
static LispRef BiScrWdot(LispRef args) {
  int32_t v[3];
  NumberArgs(args, 3, "#scrwdot#", v);
  TheDisplay().WritePixel(Low16(v[0]), Low16(v[1]), Low8(v[2]));
  return g_atoms.t;
}

// (#scrline# x1 y1 x2 y2 colour)
static LispRef BiScrLine(LispRef args) {
  int32_t v[5];
  NumberArgs(args, 5, "#scrline#", v);
  EmulatedDisplay& display = TheDisplay();
  const uint8_t colour = Low8(v[4]);
  // The coordinates are 16-bit signed values; each pixel goes out as its low 16 bits.
  BresenhamLine(static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]),
                static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]),
                [&](int32_t x, int32_t y) { display.WritePixel(Low16(x), Low16(y), colour); });
  return g_atoms.t;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"#scrmde#", BuiltinKind::Evaluated, BiScrMde},
    {"#scrsap#", BuiltinKind::Evaluated, BiScrSap},
    {"#scrspt#", BuiltinKind::Evaluated, BiScrSpt},
    {"#scrsct#", BuiltinKind::Evaluated, BiScrSct},
    {"#scrscp#", BuiltinKind::Evaluated, BiScrScp},
    {"#scrwdot#", BuiltinKind::Evaluated, BiScrWdot},
    {"#scrline#", BuiltinKind::Evaluated, BiScrLine},
};

}  // namespace

const BuiltinRows kScreenBuiltins = kRows;

}  // namespace tarnwick
