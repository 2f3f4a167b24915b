// The S-expression reader: lists with dotted tails, quote, read macros, atoms and numbers
// built from the scanner's tokens.
#include "reader/reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/messages.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "printer/ports.h"
#include "reader/scanner.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

std::FILE* CurrentInput = stdin;
int CurrentToken = kTokenEndOfFile;

namespace {

// The value of the most recently registered mark-stack root: inside a list being read, the
// head of the innermost one.
LispRef MostRecentRoot() { return g_mark_count > 0 ? *g_root_array[g_mark_count - 1] : kNil; }

// The next token of the port's stream, with CurrentInput set to it first. The stream is
// fetched afresh each time: a read macro may have closed the port.
void ScanFromPort(LispRef port) {
  std::FILE* stream = OpenPortStream(port);
  CurrentInput = stream;
  CurrentToken = ScanToken(stream, TokenBuffer);
}

// Links a piece (one new cell, or the list a splicing macro returned) after the tail and
// moves the tail to the piece's last cell. A nil piece adds nothing.
void AppendPiece(LispRef& head, LispRef& tail, LispRef piece) {
  if (piece == kNil) return;
  if (head == kNil) head = piece;
  if (tail != kNil) SetCdr(tail, piece);
  tail = piece;
  // Only a spliced list has more than one cell; a circular one can be interrupted. Linking
  // an element polls nothing: at the console, a Ctrl-C that comes while a form is being
  // read must not cut the form short and leave its rest to run as forms of its own.
  while (IsList(Cdr(tail))) {
    tail = Cdr(tail);
    PollInterrupt();
  }
}

// A macro token inside a list: a splicing macro's list is linked in as it is (a non-list
// result counts as a one-element list), any other macro's value becomes one element.
LispRef MacroPiece(LispRef port) {
  bool splicing = CurrentToken == kTokenSplicingMacro;
  LispRef value = ReadMacro(port, TokenBuffer);
  if (splicing && (value == kNil || IsList(value))) return value;
  return Cons(value, kNil);
}

}  // namespace

int ScanNextToken() {
  CurrentToken = ScanToken(CurrentInput, TokenBuffer);
  return CurrentToken;
}

LispRef ReadFromPort(LispRef port, LispRef eof_value) {
  std::FILE* stream = PortStream(port);
  if (stream == nullptr) IoError(nullptr);
  CurrentInput = stream;
  CurrentToken = ScanToken(stream, TokenBuffer);
  if (std::ferror(stream)) IoError(stream);
  if (CurrentToken == kTokenEndOfFile) return eof_value;
  return ReadObject(port);
}

// Nothing is registered on the mark stack here, so a syntax error shows the innermost list
// being read (or, at the outermost level, whatever the caller registered last).
LispRef ReadObject(LispRef port) {
  StackCheck();
  switch (CurrentToken) {
    case kTokenSymbol:
    case kTokenNumber:
    case kTokenString:
      return TokenAtom();
    case kTokenOpenParen:
      return ReadList(port);
    case kTokenReadMacro:
    case kTokenSplicingMacro:
      return ReadMacro(port, TokenBuffer);
    default:
      SyntaxError(MostRecentRoot(), kBadSExpression);
  }
}

LispRef ReadList(LispRef port) {
  StackCheck();
  LispRef tail = kNil;
  LispRef piece = kNil;
  LispRef head = kNil;
  // head is registered last: it is the close S-expression of a syntax error inside.
  Protect guard(port, tail, piece, head);
  ScanFromPort(port);
  for (;;) {
    if (CurrentToken == kTokenCloseParen) return head;
    if (CurrentToken == kTokenReadMacro || CurrentToken == kTokenSplicingMacro) {
      piece = MacroPiece(port);
    } else {
      piece = ReadObject(port);
      piece = Cons(piece, kNil);
    }
    AppendPiece(head, tail, piece);
    ScanFromPort(port);
    if (CurrentToken != kTokenDot) continue;
    // A dot with no element before it (only empty splices) starts no dotted pair.
    if (tail == kNil) SyntaxError(head, kBadSExpression);
    ScanFromPort(port);
    if (CurrentToken == kTokenReadMacro || CurrentToken == kTokenSplicingMacro) {
      piece = ReadMacro(port, TokenBuffer);
    } else {
      piece = ReadObject(port);
    }
    SetCdr(tail, piece);
    ScanFromPort(port);
    if (CurrentToken == kTokenCloseParen) return head;
    SyntaxError(head, kMissingCloseAfterDottedPair);
  }
}

LispRef ReadMacro(LispRef port, const char* text) {
  StackCheck();
  // The token is one character; copy it before reading overwrites the token buffer.
  const char name[2] = {text[0], '\0'};
  if (name[0] == '\'') {
    ScanFromPort(port);
    LispRef object = ReadObject(port);
    object = Cons(object, kNil);
    return Cons(g_atoms.quote, object);
  }
  LispRef symbol = LookupAtom(name, true);
  if (symbol == kNil || !AtomIsBound(symbol)) LispError(kReadMacroNotFound);
  PushBinding(g_atoms.macroreadport, port);
  LispRef value = Eval(AtomValue(symbol));
  PopBinding(g_atoms.macroreadport);
  return value;
}

LispRef TokenAtom() {
  switch (CurrentToken) {
    case kTokenNumber:
      return ParseNumber(TokenBuffer);
    case kTokenSymbol:
      return InternAtom(TokenBuffer);
    case kTokenString:
      return MakeString(TokenBuffer);
    default:
      return kNil;
  }
}

namespace {

// The value of a token that is an optional sign and at most nine decimal digits, the form
// nearly every number in a program takes; false for any other token. Nine digits always
// fit a fixnum and convert exactly, so the result is the one the general conversion gives.
bool ParseShortInteger(const char* text, int32_t& value) {
  const char* p = text;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  constexpr int kMaxShortDigits = 9;
  int32_t magnitude = 0;
  int digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (++digits > kMaxShortDigits) return false;
    magnitude = magnitude * 10 + (*p - '0');
  }
  if (digits == 0 || *p != '\0') return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

LispRef ParseNumber(const char* text) {
  int32_t short_value = 0;
  if (ParseShortInteger(text, short_value)) return MakeFixnum(short_value);
  // The whole text must be the number: the conversion alone also takes a dangling
  // exponent such as the one of 5e or 1e+, leaving it unconverted.
  char* end = nullptr;
  // An out-of-range conversion must not leave errno set for the next builtin to report.
  const int saved_errno = errno;
  const double value = std::strtod(text, &end);
  errno = saved_errno;
  if (end == text || *end != '\0') SyntaxError(kNil, kIllegalNumber);
  if (std::strpbrk(text, ".eE") != nullptr) return MakeFlonum(value);
  if (IsFixnumValued(value)) return MakeFixnum(static_cast<int32_t>(value));
  return MakeFlonum(value);
}

bool IsFixnumValued(double value) {
  return value >= -2147483647.0 && value <= 2147483647.0 &&
         value == static_cast<double>(static_cast<int32_t>(value));
}

}  // namespace tarnwick
