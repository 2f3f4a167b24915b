// The printer: print and princ forms of every object type, counting mode, the marker,
// print names of atoms, and the print, princ and patom builtins.
#include "printer/printer.h"

#include <cstring>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "printer/ports.h"
#include "reader/reader.h"
#include "reader/scanner.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

// Escaped names and strings: every character may double, plus two delimiters and NUL.
constexpr int kEscapedBufferBytes = 2 * kMaxHeapPayload + 4;
constexpr int kNumberBufferBytes = 64;

char g_print_name_buffer[kNumberBufferBytes];

bool Counting(const int32_t* counter) { return counter != nullptr; }
bool LimitReached(const int32_t* counter) { return counter != nullptr && *counter >= 0; }

// Writes a piece, or only counts it in counting mode. The interpreter is the only thread
// that touches its streams, so the stream lock each locked call takes is pure cost.
void Emit(std::FILE* stream, int32_t* counter, const char* text, size_t length) {
  // Most pieces are a few characters, which go into the stream's buffer quicker one by one
  // than through the general write.
  constexpr size_t kShortPiece = 16;
  if (Counting(counter)) {
    *counter += static_cast<int32_t>(length);
  } else if (length <= kShortPiece) {
    for (size_t i = 0; i < length; ++i) putc_unlocked(text[i], stream);
  } else {
    fwrite_unlocked(text, 1, length, stream);
  }
}

void Emit(std::FILE* stream, int32_t* counter, const char* text) {
  Emit(stream, counter, text, std::strlen(text));
}

// Writes one character: parentheses and separators.
void EmitChar(std::FILE* stream, int32_t* counter, char c) {
  if (Counting(counter)) {
    *counter += 1;
  } else {
    putc_unlocked(c, stream);
  }
}

// The decimal text of a fixnum, as "%ld" writes it; returns its length.
int FormatFixnum(int32_t value, char* buffer) {
  char digits[16];
  int count = 0;
  // Work on the magnitude in 64 bits so that the most negative fixnum has one too.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  if (value < 0) buffer[length++] = '-';
  while (count > 0) buffer[length++] = digits[--count];
  buffer[length] = '\0';
  return length;
}

// The text of a fixnum or flonum in buffer; returns its length.
int FormatNumber(LispRef x, char* buffer, int size) {
  if (IsFixnum(x)) return FormatFixnum(FixnumValue(x), buffer);
  double d = FlonumValue(x);
  return std::snprintf(buffer, size, IsFixnumValued(d) ? "%.1lf" : "%lg", d);
}

// Writes text between two delimiters with the printer's escapes.
void EmitEscaped(std::FILE* stream, int32_t* counter, char delimiter, const char* text) {
  char buffer[kEscapedBufferBytes];
  buffer[0] = delimiter;
  size_t length = 1 + static_cast<size_t>(ScanEscape(buffer + 1, text));
  buffer[length++] = delimiter;
  Emit(stream, counter, buffer, length);
}

void PrintPort(std::FILE* stream, LispRef port, int32_t* counter) {
  LispRef name = PortName(port);
  if (name == kNil) return;
  std::FILE* s = PortStream(port);
  int descriptor = s == nullptr ? -1 : fileno(s);
  char buffer[kMaxHeapPayload + kNumberBufferBytes];
  int length = std::snprintf(buffer, sizeof buffer, "%%%s@%02d%%", TextOf(name), descriptor);
  Emit(stream, counter, buffer, static_cast<size_t>(length));
}

// Any atom named quote, interned or not. The heap length (name and NUL) rules out nearly
// every other name before the text is read.
bool IsQuoteSymbol(LispRef x) {
  constexpr char kQuote[] = "quote";
  if (!IsSymbol(x)) return false;
  HeapRef name = Atom(x).pname;
  return HeapPayloadLength(name) == sizeof kQuote &&
         std::memcmp(HeapPayload(name), kQuote, sizeof kQuote) == 0;
}

}  // namespace

void PrintAtom(std::FILE* stream, LispRef x, PrintMode mode, int32_t* counter) {
  if (LimitReached(counter) || x == kNil) return;
  char number[kNumberBufferBytes];
  switch (TypeOf(x)) {
    case TypeTag::Symbol: {
      const char* name = AtomName(x);
      if (mode == PrintMode::Princ || ScanPlainName(name)) {
        // The heap object holds the name and its NUL, nothing more.
        Emit(stream, counter, name, static_cast<size_t>(HeapPayloadLength(Atom(x).pname) - 1));
      } else {
        EmitEscaped(stream, counter, '|', name);
      }
      return;
    }
    case TypeTag::List:
      InternalError("PrintAtom");
    case TypeTag::Fixnum:
    case TypeTag::Flonum: {
      int length = FormatNumber(x, number, sizeof number);
      Emit(stream, counter, number, static_cast<size_t>(length));
      return;
    }
    case TypeTag::String:
      if (mode == PrintMode::Princ) {
        // The heap object holds the text and its NUL, nothing more.
        Emit(stream, counter, StringText(x),
             static_cast<size_t>(HeapPayloadLength(StringHeapRef(x)) - 1));
      } else {
        EmitEscaped(stream, counter, '"', StringText(x));
      }
      return;
    case TypeTag::Port:
      PrintPort(stream, x, counter);
      return;
    case TypeTag::Hunk:
      PrintHunk(stream, x, mode, counter);
      return;
    case TypeTag::Array: {
      Emit(stream, counter, "array[");
      LispRef info = ArrayInfo(x);
      if (IsList(info)) PrintAtom(stream, Car(info), mode, counter);
      Emit(stream, counter, "]");
      return;
    }
  }
}

void PrintHunk(std::FILE* stream, LispRef hunk, PrintMode mode, int32_t* counter) {
  StackCheck();
  Emit(stream, counter, "{");
  int n = HunkCount(hunk);
  for (int k = 0; k < n; k += 2) {
    if (LimitReached(counter)) return;
    // The slot table may move only when something allocates, and printing never does;
    // still, fetch it afresh for every slot.
    LispRef slot_cell = kNil;
    std::memcpy(&slot_cell, HeapPayload(HunkSlotTable(hunk)) + 2 * k, sizeof slot_cell);
    for (int e = k; e < n && e < k + 2; ++e) {
      if (e > 0) Emit(stream, counter, " ");
      LispRef element = kNil;
      if (IsList(slot_cell)) element = e == k ? Car(slot_cell) : Cdr(slot_cell);
      PrintObject(stream, element, mode, kNil, counter);
    }
  }
  Emit(stream, counter, "}");
}

void PrintObject(std::FILE* stream, LispRef x, PrintMode mode, LispRef marker,
                 int32_t* counter) {
  StackCheck();
  PollInterrupt();
  if (LimitReached(counter)) return;
  if (marker != kNil && x == marker) {
    Emit(stream, counter, kInnerFormMarker);
    return;
  }
  if (x == kNil) {
    Emit(stream, counter, "nil", 3);
    return;
  }
  if (!IsList(x)) {
    PrintAtom(stream, x, mode, counter);
    return;
  }
  if (IsQuoteSymbol(Car(x)) && IsList(Cdr(x))) {
    EmitChar(stream, counter, '\'');
    PrintObject(stream, Car(Cdr(x)), mode, marker, counter);
    return;
  }
  EmitChar(stream, counter, '(');
  // A blank goes before every element but the first, also when a circular cdr chain
  // comes back to the first cell.
  bool first = true;
  for (LispRef cell = x;; first = false) {
    PollInterrupt();
    if (LimitReached(counter)) return;
    if (!first) EmitChar(stream, counter, ' ');
    LispRef element = Car(cell);
    if (IsList(element)) {
      PrintObject(stream, element, mode, marker, counter);
    } else if (element == kNil) {
      Emit(stream, counter, "nil", 3);
    } else {
      PrintAtom(stream, element, mode, counter);
    }
    LispRef next = Cdr(cell);
    if (next == kNil) {
      EmitChar(stream, counter, ')');
      return;
    }
    if (!IsList(next)) {
      Emit(stream, counter, " . ", 3);
      PrintAtom(stream, next, mode, counter);
      EmitChar(stream, counter, ')');
      return;
    }
    cell = next;
  }
}

const char* PrintNameOf(LispRef x) {
  if (x == kNil) return "nil";
  switch (TypeOf(x)) {
    case TypeTag::Symbol:
      return AtomName(x);
    case TypeTag::String:
      return StringText(x);
    case TypeTag::Fixnum:
    case TypeTag::Flonum:
      FormatNumber(x, g_print_name_buffer, sizeof g_print_name_buffer);
      return g_print_name_buffer;
    default:
      return nullptr;
  }
}

namespace {

// Prints the first argument to the standard output, or to the port given as the second
// and last argument.
void WriteArgument(LispRef args, PrintMode mode, const char* builtin_name) {
  KeepErrorNumber keep_errno;
  if (!IsList(args)) BuiltinArgError(builtin_name);
  LispRef rest = Cdr(args);
  if (rest == kNil) {
    PrintObject(stdout, Car(args), mode);
    return;
  }
  if (!IsList(rest) || Cdr(rest) != kNil || !IsPort(Car(rest))) BuiltinArgError(builtin_name);
  std::FILE* stream = OpenPortStream(Car(rest));
  PrintObject(stream, Car(args), mode);
  CheckStreamError(stream);
}

}  // namespace

// (print x [port])
static LispRef BiPrint(LispRef args) {
  WriteArgument(args, PrintMode::Print, "print");
  return Car(args);
}

// (princ x [port])
static LispRef BiPrinc(LispRef args) {
  WriteArgument(args, PrintMode::Princ, "princ");
  return g_atoms.t;
}

// (patom x [port])
static LispRef BiPatom(LispRef args) {
  WriteArgument(args, PrintMode::Princ, "patom");
  return Car(args);
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"print", BuiltinKind::Evaluated, BiPrint},
    {"princ", BuiltinKind::Evaluated, BiPrinc},
    {"patom", BuiltinKind::Evaluated, BiPatom},
};

}  // namespace

const BuiltinRows kPrinterBuiltins = kRows;

}  // namespace tarnwick
