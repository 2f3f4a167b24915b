// The pretty printer and the builtins that measure printed forms: pp-form, flatc and
// flatsize.
#include "printer/pretty_printer.h"

#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "printer/ports.h"
#include "printer/printer.h"
#include "store/spaces.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

// Heads measured beyond this are laid out as if very long.
constexpr int32_t kHeadMeasureLimit = 256;
constexpr int32_t kDefaultFlatLimit = 32767;

void WriteBlanks(std::FILE* out, int count) {
  for (int i = 0; i < count; ++i) std::fputc(' ', out);
}

bool IsProgSymbol(LispRef x) { return IsSymbol(x) && std::strcmp(AtomName(x), "prog") == 0; }

// Counts x's printed form in the given mode, stopping once limit is reached.
int32_t CountPrinted(LispRef x, int32_t limit, PrintMode mode) {
  int32_t counter = -limit;
  PrintObject(nullptr, x, mode, kNil, &counter);
  return counter + limit;
}

}  // namespace

int32_t FlatSize(LispRef x, int32_t limit) { return CountPrinted(x, limit, PrintMode::Print); }

void PrettyPrint(std::FILE* out, LispRef x, int column, int current) {
  StackCheck();
  if (current < column) {
    WriteBlanks(out, column - current);
    current = column;
  }
  if (!IsList(x) || FlatSize(x, kPrettyLineWidth) < kPrettyLineWidth - column) {
    PrintObject(out, x, PrintMode::Print);
    return;
  }
  std::fputc('(', out);
  LispRef head = Car(x);
  PrettyPrint(out, head, column + 1, current + 1);
  LispRef rest = Cdr(x);
  if (IsList(rest)) {
    int32_t hs = FlatSize(head, kHeadMeasureLimit);
    bool head_is_list = IsList(head);
    if (head_is_list || hs / 3 > kPrettyLineWidth) {
      std::fputc('\n', out);
      PrettyPrint(out, Car(rest), column + 1, 0);
    } else {
      PrettyPrint(out, Car(rest), column + hs + 2, current + hs + 1);
    }
    int align = head_is_list ? column + 1 : column + hs + 2;
    bool labels_outdented = IsProgSymbol(head);
    for (rest = Cdr(rest); IsList(rest); rest = Cdr(rest)) {
      PollInterrupt();
      LispRef element = Car(rest);
      std::fputc('\n', out);
      PrettyPrint(out, element, labels_outdented && !IsList(element) ? column + 2 : align, 0);
    }
  }
  // A dotted tail follows the last element as in the flat form.
  if (rest != kNil) {
    std::fputs(" . ", out);
    PrintObject(out, rest, PrintMode::Print);
  }
  std::fputc(')', out);
}

void PrettyPrint(std::FILE* out, LispRef x) { PrettyPrint(out, x, 0, 0); }

// (pp-form form [port [column]])
static LispRef BiPpForm(LispRef args) {
  KeepErrorNumber keep_errno;
  RequireArgCountBetween(args, 1, 3, "pp-form");
  LispRef form = Car(args);
  LispRef rest = Cdr(args);
  std::FILE* out = stdout;
  int column = 0;
  if (rest != kNil) {
    if (!IsPort(Car(rest))) BuiltinArgError("pp-form");
    LispRef port = Car(rest);
    rest = Cdr(rest);
    if (rest != kNil) {
      if (!IsFixnum(Car(rest))) BuiltinArgError("pp-form");
      column = static_cast<int16_t>(FixnumValue(Car(rest)) & 0xFFFF);
    }
    out = OpenPortStream(port);
  }
  PrettyPrint(out, form, column, 0);
  std::fputc('\n', out);
  if (out != stdout) CheckStreamError(out);
  return g_atoms.t;
}

namespace {

// Shared by flatc and flatsize: (x [limit]).
LispRef FlatCount(LispRef args, PrintMode mode, const char* builtin_name) {
  RequireArgCountBetween(args, 1, 2, builtin_name);
  int32_t limit = kDefaultFlatLimit;
  if (Cdr(args) != kNil) {
    LispRef given = SecondArgOf(args);
    if (!IsFixnum(given)) BuiltinArgError(builtin_name);
    limit = FixnumValue(given);
    if (limit < 0 || limit > kDefaultFlatLimit) BuiltinArgError(builtin_name);
  }
  return MakeFixnum(CountPrinted(Car(args), limit, mode));
}

}  // namespace

// (flatc x [limit])
static LispRef BiFlatc(LispRef args) { return FlatCount(args, PrintMode::Princ, "flatc"); }

// (flatsize x [limit])
static LispRef BiFlatsize(LispRef args) { return FlatCount(args, PrintMode::Print, "flatsize"); }

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"pp-form", BuiltinKind::Evaluated, BiPpForm},
    {"flatc", BuiltinKind::Evaluated, BiFlatc},
    {"flatsize", BuiltinKind::Evaluated, BiFlatsize},
};

}  // namespace

const BuiltinRows kPrettyPrinterBuiltins = kRows;

}  // namespace tarnwick
