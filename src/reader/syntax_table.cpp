// The default character classes, the scanner's transition table, and the setsyntax builtin
// that turns a character into a read macro.
#include "reader/syntax_table.h"

#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "eval/binding.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

constexpr std::array<uint8_t, kSyntaxClassEntries> DefaultSyntaxClasses() {
  std::array<uint8_t, kSyntaxClassEntries> table{};
  auto set = [&table](int c, CharClass k) { table[c + 1] = static_cast<uint8_t>(k); };
  table[0] = static_cast<uint8_t>(CharClass::EndOfFile);
  for (int c = 0; c < 128; ++c) set(c, CharClass::Whitespace);
  for (int c = 33; c < 127; ++c) set(c, CharClass::Constituent);
  for (int c = 128; c < 255; ++c) set(c, CharClass::Constituent);
  set(0, CharClass::EndOfFile);
  set(255, CharClass::EndOfFile);
  set('\n', CharClass::EndOfLine);
  set('\r', CharClass::EndOfLine);
  set('(', CharClass::OpenParen);
  set(')', CharClass::CloseParen);
  set('"', CharClass::TextDelimiter);
  set('|', CharClass::TextDelimiter);
  set(']', CharClass::CloseBracket);
  set('[', CharClass::OpenBracket);
  set('.', CharClass::Dot);
  set(',', CharClass::Whitespace);
  for (int c = '0'; c <= '9'; ++c) set(c, CharClass::Digit);
  set('+', CharClass::Sign);
  set('-', CharClass::Sign);
  set(';', CharClass::CommentStart);
  set('\'', CharClass::ReadMacro);
  set('\\', CharClass::Escape);
  set('E', CharClass::ExponentLetter);
  set('e', CharClass::ExponentLetter);
  return table;
}

// Entry makers: go to a state (consuming or not), finish a token (consuming or not).
constexpr uint16_t S(int state) { return static_cast<uint16_t>((state << 1) | kTransitionGoes); }
constexpr uint16_t Sk(int state) { return static_cast<uint16_t>(S(state) | kTransitionKeeps); }
constexpr uint16_t T(int token) { return static_cast<uint16_t>(token << 1); }
constexpr uint16_t Tk(int token) { return static_cast<uint16_t>(T(token) | kTransitionKeeps); }

constexpr char kSetsyntax[] = "setsyntax";

}  // namespace

// The classes start as the defaults; only setsyntax changes them afterwards.
std::array<uint8_t, kSyntaxClassEntries> SyntaxClass = DefaultSyntaxClasses();

// Rows are classes, columns states 0..9.
const uint16_t ScanTransition[kCharClassCount][kScanStateCount] = {
    /* open paren     */ {T(1), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), S(7), S(7), S(5)},
    /* close paren    */ {T(2), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), S(7), S(7), S(5)},
    /* text delimiter */ {S(7), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), T(3), S(7), S(5)},
    /* close bracket  */ {T(4), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), S(7), S(7), S(5)},
    /* dot            */ {S(1), Tk(5), Tk(7), S(2), Tk(6), S(5), S(6), S(7), S(7), S(5)},
    /* whitespace     */ {S(0), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), S(7), S(7), S(5)},
    /* digit          */ {S(3), S(2), S(2), S(3), S(3), S(5), S(6), S(7), S(7), S(5)},
    /* sign           */ {S(4), Tk(5), S(2), S(5), Tk(6), S(5), S(6), S(7), S(7), S(5)},
    /* constituent    */ {S(5), Tk(5), Tk(7), S(5), Tk(6), S(5), S(6), S(7), S(7), S(5)},
    /* comment start  */ {S(6), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), S(7), S(7), S(5)},
    /* end of line    */ {S(0), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(0), S(7), S(7), S(5)},
    /* end of file    */ {Tk(0), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), Sk(0), T(3), S(7), S(5)},
    /* read macro     */ {T(8), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), S(7), S(7), S(5)},
    /* open bracket   */ {T(13), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), S(7), S(7), S(5)},
    /* splicing macro */ {T(11), Tk(5), Tk(7), Tk(7), Tk(6), Tk(6), S(6), S(7), S(7), S(5)},
    /* escape         */ {S(9), S(9), S(9), S(9), S(9), S(9), S(6), S(8), S(7), S(5)},
    /* exponent       */ {S(5), Tk(5), S(2), S(2), Tk(6), S(5), S(6), S(7), S(7), S(5)},
};

void ScanSetSynClassMacro(int c, bool splicing) {
  if (c < 1 || c > 127) InternalError("ScanSetSynClassMacro");
  SyntaxClass[c + 1] =
      static_cast<uint8_t>(splicing ? CharClass::SplicingMacro : CharClass::ReadMacro);
}

// (setsyntax char kind form)
static LispRef BiSetsyntax(LispRef args) {
  RequireArgCount(args, 3, kSetsyntax);
  LispRef character = Car(args);
  LispRef kind = Car(Cdr(args));
  LispRef form = Car(Cdr(Cdr(args)));
  if (character == kNil || !IsSymbol(character)) BuiltinArgError(kSetsyntax);
  if (kind == kNil || !IsSymbol(kind)) BuiltinArgError(kSetsyntax);
  bool splicing;
  if (std::strcmp(AtomName(kind), "vmacro") == 0) {
    splicing = false;
  } else if (std::strcmp(AtomName(kind), "vsplicing-macro") == 0) {
    splicing = true;
  } else {
    BuiltinArgError(kSetsyntax);
  }
  if (!IsList(form) || !IsList(Cdr(form)) || !IsList(Cdr(Cdr(form)))) BuiltinArgError(kSetsyntax);
  LispRef body = Car(Cdr(Cdr(form)));
  ScanSetSynClassMacro(static_cast<unsigned char>(AtomName(character)[0]), splicing);
  // The form becomes the symbol's global value: neither the unwinding of a catch or errset
  // nor the removal of temporary bindings after an error takes a read macro away.
  SetGlobalValue(character, body);
  SetAtomFlag(character, kGlobalValueBit, true);
  SetAtomFlag(character, kPermanentBit, true);
  return g_atoms.t;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"setsyntax", BuiltinKind::Evaluated, BiSetsyntax},
};

}  // namespace

const BuiltinRows kSyntaxTableBuiltins = kRows;

}  // namespace tarnwick
