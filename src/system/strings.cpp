// The string builtins: character access and search, substrings, padding and trimming,
// case conversion. Texts are copied to local buffers before anything allocates.
#include "system/strings.h"

#include <cstring>
#include <string_view>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "lists/numbers.h"
#include "printer/ports.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {
namespace {

// The widest padded text: the longest string the heap can hold.
constexpr int kMaxPadWidth = kMaxNameLength;

// The interned symbol whose name is the one character c; code 0 gives the empty name.
LispRef CharacterSymbol(unsigned char c) {
  const char name = static_cast<char>(c);
  return InternAtom(std::string_view(&name, c == 0 ? 0 : 1));
}

// A fixed ASCII list, so the result does not depend on the locale and bytes above 127 are never
// blanks.
bool IsTrimmedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text of a one-text builtin's only argument.
int OnlyTextArg(LispRef args, char (&buffer)[kTextBufferSize], const char* name) {
  LispRef arg[1];
  ExactArgs(args, 1, name, arg);
  return CopyTextArg(arg[0], buffer, name);
}

}  // namespace

// The array reference ties the buffer's size to the copy limit. Text longer than kTextBufferSize -
// 1 is cut there, and the result is always terminated; the returned length leaves out the NUL. The
// code relies on BuiltinArgError not returning, since text would be null below.
int CopyTextArg(LispRef x, char (&buffer)[kTextBufferSize], const char* builtin_name) {
  const char* text = TextOf(x);
  if (text == nullptr) BuiltinArgError(builtin_name);
  const std::size_t length = strnlen(text, kTextBufferSize - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

// (ascii code)
static LispRef BiAscii(LispRef args) {
  LispRef arg[1];
  ExactArgs(args, 1, "ascii", arg);
  const int32_t code = IntegerArg(arg[0], "ascii");
  // Checked before the narrowing cast, which would otherwise turn 256 into 0 and answer with the
  // empty name.
  if (code < 0 || code > 255) BuiltinArgError("ascii");
  return CharacterSymbol(static_cast<unsigned char>(code));
}

// (character-index text char)
static LispRef BiCharacterIndex(LispRef args) {
  LispRef arg[2];
  ExactArgs(args, 2, "character-index", arg);
  char text[kTextBufferSize];
  const int length = CopyTextArg(arg[0], text, "character-index");
  unsigned char wanted;
  if (IsNumber(arg[1])) {
    // A number is taken modulo 256, with no range check as in ascii: 321 searches for code 65,
    // "A".
    wanted = static_cast<unsigned char>(IntegerArg(arg[1], "character-index"));
  } else {
    const char* key = TextOf(arg[1]);
    if (key == nullptr) BuiltinArgError("character-index");
    wanted = static_cast<unsigned char>(key[0]);
  }
  // Reached by an empty key or a multiple of 256. The copied text stops before its first NUL, so
  // code 0 could not be found in it.
  if (wanted == 0) return kNil;
  for (int i = 0; i < length; ++i) {
    // Positions count from 1: "l" in "hello" gives 3. Both sides are compared as unsigned char
    // because a signed char would make codes above 127 negative and never match.
    if (static_cast<unsigned char>(text[i]) == wanted) return MakeFixnum(i + 1);
  }
  return kNil;
}

// (nthchar text n)
static LispRef BiNthchar(LispRef args) {
  LispRef arg[2];
  ExactArgs(args, 2, "nthchar", arg);
  char text[kTextBufferSize];
  const int length = CopyTextArg(arg[0], text, "nthchar");
  const int32_t n = IntegerArg(arg[1], "nthchar");
  // Zero and negative positions answer nil; they do not count from the end as they do in
  // substring.
  if (n < 1 || n > length) return kNil;
  return CharacterSymbol(static_cast<unsigned char>(text[n - 1]));
}

// (stringp object)
static LispRef BiStringp(LispRef args) {
  LispRef arg[1];
  ExactArgs(args, 1, "stringp", arg);
  return IsString(arg[0]) ? g_atoms.t : kNil;
}

// (substring text start [count])
static LispRef BiSubstring(LispRef args) {
  LispRef arg[3] = {kNil, kNil, kNil};
  // The && order tests a list before its Cdr is taken. The outcome decides whether ExactArgs is
  // asked for three arguments or two.
  const bool has_count = IsList(args) && IsList(Cdr(args)) && IsList(Cdr(Cdr(args)));
  ExactArgs(args, has_count ? 3 : 2, "substring", arg);
  char text[kTextBufferSize];
  const int length = CopyTextArg(arg[0], text, "substring");
  // Only the low 16 bits count, read as signed, so 65535 acts as -1.
  int32_t start = static_cast<int16_t>(IntegerArg(arg[1], "substring"));
  // Negative starts count back from the end: in a text of five characters, -1 becomes 5 and -5
  // becomes 1, while -6 becomes 0 and is turned away below.
  if (start < 0) start = length + start + 1;
  // A start outside the text answers nil before the count is looked at.
  if (start < 1 || start > length) return kNil;
  // Without a count the piece runs to the end: start 2 in "hello" gives 4 characters.
  int32_t count = length - start + 1;
  if (has_count) {
    count = IntegerArg(arg[2], "substring");
    if (count < 0) BuiltinArgError("substring");
  }
  // The sum is 64-bit because a large count would overflow 32 bits. A piece running past the end
  // answers nil instead of being shortened: in "hello", start 4 with count 2 ends at 5 and passes,
  // with count 3 it fails. Count 0 passes and gives an empty string.
  if (static_cast<int64_t>(start) + count - 1 > length) return kNil;
  return MakeString(std::string_view(text + start - 1, static_cast<std::size_t>(count)));
}

// (strlen text)
static LispRef BiStrlen(LispRef args) {
  char text[kTextBufferSize];
  return MakeFixnum(OnlyTextArg(args, text, "strlen"));
}

// (strpad text width)
static LispRef BiStrpad(LispRef args) {
  LispRef arg[2];
  ExactArgs(args, 2, "strpad", arg);
  char text[kTextBufferSize];
  const int length = CopyTextArg(arg[0], text, "strpad");
  const int32_t width = IntegerArg(arg[1], "strpad");
  // This limit is also what bounds the writes into text below, so kTextBufferSize must not be
  // smaller than kMaxPadWidth.
  if (width < 0 || width > kMaxPadWidth) BuiltinArgError("strpad");
  // Padding overwrites the terminating NUL, so the explicit width marks the end from here on. A
  // width below the length skips the loop and cuts the text: "hello" to 3 gives "hel".
  for (int i = length; i < width; ++i) text[i] = ' ';
  return MakeString(std::string_view(text, static_cast<std::size_t>(width)));
}

// (strtrim text)
static LispRef BiStrtrim(LispRef args) {
  char text[kTextBufferSize];
  // Only the tail is trimmed, by shortening the length; leading blanks stay. A text of nothing but
  // blanks ends at length 0.
  int length = OnlyTextArg(args, text, "strtrim");
  while (length > 0 && IsTrimmedSpace(text[length - 1])) --length;
  return MakeString(std::string_view(text, static_cast<std::size_t>(length)));
}

// (strcomp text)
static LispRef BiStrcomp(LispRef args) {
  char text[kTextBufferSize];
  const int length = OnlyTextArg(args, text, "strcomp");
  int kept = 0;
  for (int i = 0; i < length; ++i) {
    // Compacts in place: kept never exceeds i, so a write cannot overtake the characters still to
    // be read. " a b" becomes "ab".
    if (!IsTrimmedSpace(text[i])) text[kept++] = text[i];
  }
  return MakeString(std::string_view(text, static_cast<std::size_t>(kept)));
}

// (toupper text)
static LispRef BiToupper(LispRef args) {
  char text[kTextBufferSize];
  const int length = OnlyTextArg(args, text, "toupper");
  for (int i = 0; i < length; ++i) {
    // Only the ASCII letters change; other bytes, accented letters included, pass through whatever
    // the locale.
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
  }
  return MakeString(std::string_view(text, static_cast<std::size_t>(length)));
}

// (tolower text)
static LispRef BiTolower(LispRef args) {
  char text[kTextBufferSize];
  const int length = OnlyTextArg(args, text, "tolower");
  for (int i = 0; i < length; ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
  }
  return MakeString(std::string_view(text, static_cast<std::size_t>(length)));
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"ascii", BuiltinKind::Evaluated, BiAscii},
    {"character-index", BuiltinKind::Evaluated, BiCharacterIndex},
    {"nthchar", BuiltinKind::Evaluated, BiNthchar},
    {"stringp", BuiltinKind::Evaluated, BiStringp},
    {"substring", BuiltinKind::Evaluated, BiSubstring},
    {"strlen", BuiltinKind::Evaluated, BiStrlen},
    {"strpad", BuiltinKind::Evaluated, BiStrpad},
    {"strtrim", BuiltinKind::Evaluated, BiStrtrim},
    {"strcomp", BuiltinKind::Evaluated, BiStrcomp},
    {"toupper", BuiltinKind::Evaluated, BiToupper},
    {"tolower", BuiltinKind::Evaluated, BiTolower},
};

}  // namespace

// A new string builtin joins through a row in kRows, whose name should match the one its function
// passes on for argument errors.
const BuiltinRows kStringBuiltins = kRows;

}  // namespace tarnwick
