// Taking print names apart: the explode and exploden builtins, which turn the princ text
// of an atom into a list of one-character symbols or of character codes.
#include <cstring>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "printer/printer.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"

namespace tarnwick {

namespace {

// Copies the princ text of the only argument into text (which must hold a print name);
// returns its length. Anything without a print name is an argument error.
int ArgumentText(LispRef args, const char* builtin_name, char* text) {
  if (!IsList(args) || Cdr(args) != kNil) BuiltinArgError(builtin_name);
  const char* name = PrintNameOf(Car(args));
  if (name == nullptr) BuiltinArgError(builtin_name);
  size_t length = std::strlen(name);
  if (length > static_cast<size_t>(kMaxHeapPayload)) length = kMaxHeapPayload;
  std::memcpy(text, name, length);
  return static_cast<int>(length);
}

}  // namespace

// (explode x)
static LispRef BiExplode(LispRef args) {
  char text[kMaxHeapPayload + 1];
  int length = ArgumentText(args, "explode", text);
  LispRef result = kNil;
  LispRef letter = kNil;
  Protect guard(result, letter);
  for (int i = length - 1; i >= 0; --i) {
    letter = InternAtom(std::string_view(&text[i], 1));
    result = Cons(letter, result);
  }
  return result;
}

// (exploden x)
static LispRef BiExploden(LispRef args) {
  char text[kMaxHeapPayload + 1];
  int length = ArgumentText(args, "exploden", text);
  LispRef result = kNil;
  LispRef code = kNil;
  Protect guard(result, code);
  for (int i = length - 1; i >= 0; --i) {
    code = MakeFixnum(static_cast<signed char>(text[i]));
    result = Cons(code, result);
  }
  return result;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"explode", BuiltinKind::Evaluated, BiExplode},
    {"exploden", BuiltinKind::Evaluated, BiExploden},
};

}  // namespace

const BuiltinRows kPrintNameBuiltins = kRows;

}  // namespace tarnwick
