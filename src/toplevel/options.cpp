// The four process-wide switches (smart-slash, automatic-reset, chainatom, ignoreeof) and
// the sstatus special form that sets them.
#include "core/options.h"

#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "printer/ports.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

constexpr int kOptionCount = 4;

// Indexed by Option; smart-slash starts on, the others off.
int g_options[kOptionCount] = {1, 0, 0, 0};

// sstatus names, in the order they are compared.
struct OptionName {
  const char* name;
  Option option;
};
constexpr OptionName kOptionNames[] = {
    {"smart-slash", Option::SmartSlash},
    {"ignoreeof", Option::IgnoreEof},
    {"automatic-reset", Option::AutomaticReset},
    {"chainatom", Option::ChainAtom},
};

}  // namespace

int GetOption(int number) {
  if (number < 0 || number >= kOptionCount) InternalError("GetOption");
  return g_options[number];
}

void SetOption(int number, int value) {
  if (number < 0 || number >= kOptionCount) InternalError("SetOption");
  g_options[number] = value != 0 ? 1 : 0;
}

// (sstatus name value) — neither argument is evaluated.
static LispRef BiSstatus(LispRef args) {
  RequireArgCount(args, 2, "sstatus");
  const char* name = TextOf(Car(args));
  if (name == nullptr) BuiltinArgError("sstatus");
  for (const OptionName& entry : kOptionNames) {
    if (std::strcmp(name, entry.name) == 0) {
      SetOption(static_cast<int>(entry.option), Car(Cdr(args)) != kNil ? 1 : 0);
      return g_atoms.t;
    }
  }
  BuiltinArgError("sstatus");
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"sstatus", BuiltinKind::Special, BiSstatus},
};

}  // namespace

const BuiltinRows kOptionBuiltins = kRows;

}  // namespace tarnwick
