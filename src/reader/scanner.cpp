// The scanner: cuts the characters of a stream or of an in-memory text into tokens, keeps
// the meta-bracket state, and serves the printer's escape and plain-name tests.
#include "reader/scanner.h"

#include <cstdint>
#include <cstring>

#include "core/errors.h"
#include "core/messages.h"
#include "core/options.h"
#include "printer/ports.h"
#include "reader/syntax_table.h"
#include "store/objects.h"
#include "system/platform/line_editor.h"

namespace tarnwick {

char TokenBuffer[kTokenBufferSize];

namespace {

// The state of one source of characters: the meta-bracket counts (open parens not yet
// closed, close parens still to be delivered, the depths saved by the open brackets) and,
// for a string source, its text. Characters of the standard input come from the string
// while one is on; every other stream is read as it is.
struct StringSource {
  char* text = nullptr;
  int position = 0;    // next character to read
  int last_index = 0;  // length - 1
  bool on = false;
};
struct SourceState {
  int16_t list_depth = 0;
  int16_t pending_close_parens = 0;
  int16_t meta_stack[kMetaStackDepth] = {};
  int meta_count = 0;
  StringSource string;
};

// The current source, and the sources that string sources opened since have interrupted,
// oldest first: each string source is read by the reader that opened it, and the reader
// below finds its own state again when it ends.
SourceState g_source;
constexpr int kMaxStringSources = 4096;
SourceState g_interrupted_sources[kMaxStringSources];
int g_string_source_count = 0;

// Characters of the most recent raw token (it may hold a NUL read as end of file).
int g_token_length = 0;

// True when the characters of this stream come from the string source.
inline bool ReadsString(std::FILE* stream) { return g_source.string.on && stream == stdin; }

// A character the stream's buffer does not hold yet. Reading the console then waits for
// whoever is at the other end, who must first see everything written so far; at the line
// editor the wait may end in Ctrl-C abandoning the form being typed.
[[gnu::noinline]] int ReadUnbufferedChar(std::FILE* stream) {
  if (stream != stdin) return getc_unlocked(stream);
  FlushBeforeConsoleRead();
  const int ch = getc_unlocked(stream);
  if (LineEditorTakeAbandonedForm()) throw ConsoleFormAbandoned{};
  return ch;
}

int ReadChar(std::FILE* stream) {
  if (ReadsString(stream)) {
    StringSource& s = g_source.string;
    if (s.position > s.last_index) return kEndOfInput;
    return static_cast<unsigned char>(s.text[s.position++]);
  }
#if defined(__GLIBC__)
  // A buffered character, taken as getc_unlocked takes it.
  if (stream->_IO_read_ptr < stream->_IO_read_end) {
    return static_cast<unsigned char>(*stream->_IO_read_ptr++);
  }
#endif
  return ReadUnbufferedChar(stream);
}

// Puts back the character just read from a stream. With glibc, while that character is
// still in the stream's buffer, this is exactly what ungetc does, without taking the
// stream lock that ungetc takes on every call (the interpreter is the stream's only user).
void UnreadStreamChar(int ch, std::FILE* stream) {
#if defined(__GLIBC__)
  if (stream->_IO_read_ptr > stream->_IO_read_base &&
      static_cast<unsigned char>(stream->_IO_read_ptr[-1]) == ch) {
    --stream->_IO_read_ptr;
    stream->_flags &= ~_IO_EOF_SEEN;
    return;
  }
#endif
  ungetc(ch, stream);
}

// Returns the look-ahead character. End of file is never stored back: it is not a
// character of the text, and the position must keep counting what was really read.
void PushBack(int ch, std::FILE* stream) {
  if (ReadsString(stream)) {
    StringSource& s = g_source.string;
    if (ch != kEndOfInput && s.position > 0) s.text[--s.position] = static_cast<char>(ch);
    return;
  }
  if (ch != kEndOfInput) UnreadStreamChar(ch, stream);
}

// For each state, the character classes whose transition stays in that state and consumes
// the character: the letters of a name, the digits of a number, the inside of a string.
// The scanner takes such runs without going through the transition table each time. The
// states between tokens and inside a comment are left out: they restart the token.
class StayClasses {
 public:
  StayClasses() {
    for (int state = 0; state < kScanStateCount; ++state) {
      masks_[state] = 0;
      if (state == kBetweenTokens || state == kComment || state == kEscapeOutsideText) continue;
      const uint16_t stay = static_cast<uint16_t>((state << 1) | kTransitionGoes);
      for (int k = 0; k < kCharClassCount; ++k) {
        if (ScanTransition[k][state] == stay) masks_[state] |= 1u << k;
      }
    }
  }
  bool Stays(int state, CharClass k) const {
    return ((masks_[state] >> static_cast<int>(k)) & 1u) != 0;
  }

 private:
  uint32_t masks_[kScanStateCount];
};
static_assert(kCharClassCount <= 32, "a class mask must fit 32 bits");

const StayClasses g_stay_classes;

// Appends a character to the token. Past the limit the character is dropped and the token
// marked too long: the scanner reads on to the token's end and only then reports it, so
// that the rest of an over-long token is never taken for new input.
inline void StoreTokenCharacter(char* buffer, int& length, bool& too_long, int ch) {
  if (length == kTokenCharacters) {
    too_long = true;
    return;
  }
  // End of file consumed inside delimited text stands for the closing delimiter.
  buffer[length++] = static_cast<char>(ch);
}

char SmartSlashCharacter(unsigned char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'b': return '\b';
    case 'r': return '\r';
    case 'f': return '\f';
    default: return static_cast<char>(c);
  }
}

// The letter of a character's escape under smart-slash; any other character stands for
// itself after the backslash.
char SmartSlashLetter(unsigned char c) {
  switch (c) {
    case '\n': return 'n';
    case '\b': return 'b';
    case '\t': return 't';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return static_cast<char>(c);
  }
}

// Characters the print form escapes: the control characters, byte 255 (which would read
// as end of file), the two text delimiters and the escape character itself.
bool NeedsEscape(unsigned char c) {
  return c < 32 || c == 255 || c == '|' || c == '"' || c == '\\';
}

}  // namespace

int ScanRawToken(std::FILE* stream, char* buffer) {
  // A keyboard interrupt stops the scanning of a file; console reading is never polled.
  const bool polls = stream != stdin;
  int ch = ReadChar(stream);
  while (ClassOf(ch) == CharClass::Whitespace) ch = ReadChar(stream);
  int state = kBetweenTokens;
  int length = 0;
  bool too_long = false;
  int token = -1;
  while (token < 0) {
    if (state == kBetweenTokens || state == kComment) length = 0;
    uint16_t entry = ScanTransition[static_cast<int>(ClassOf(ch))][state];
    if (TransitionGoesToState(entry)) {
      state = TransitionTarget(entry);
    } else {
      token = TransitionTarget(entry);
    }
    if (!TransitionConsumes(entry)) continue;
    if (state != kEscapeOutsideText) StoreTokenCharacter(buffer, length, too_long, ch);
    if (polls && InterruptCount != 0) InterruptedError();
    ch = ReadChar(stream);
    if (token >= 0) break;
    // The same steps as a full turn of the loop for a character that stays in the state.
    while (g_stay_classes.Stays(state, ClassOf(ch))) {
      StoreTokenCharacter(buffer, length, too_long, ch);
      if (polls && InterruptCount != 0) InterruptedError();
      ch = ReadChar(stream);
    }
  }
  buffer[length] = '\0';
  g_token_length = length;
  if (token == kRawEndOfFile && stream == stdin) {
    // The console may be typed at again after an end of file.
    clearerr(stdin);
  } else {
    PushBack(ch, stream);
  }
  // The whole token has been read (a delimited one to its closing delimiter).
  if (too_long) SyntaxError(kNil, kAtomPrintnameTooBig);
  return token;
}

int ScanToken(std::FILE* stream, char* buffer) {
  SourceState& source = g_source;
  if (source.pending_close_parens > 0) {
    --source.pending_close_parens;
    return kTokenCloseParen;
  }
  int raw = ScanRawToken(stream, buffer);
  switch (raw) {
    case kRawOpenParen:
      ++source.list_depth;
      return kTokenOpenParen;
    case kRawCloseParen:
      --source.list_depth;
      return kTokenCloseParen;
    case kRawDelimitedText:
      return ScanUnescape(buffer, g_token_length);
    case kRawOpenBracket:
      if (source.meta_count == kMetaStackDepth) SyntaxError(kNil, kMetaNestingTooDeep);
      source.meta_stack[source.meta_count++] = source.list_depth;
      source.list_depth = 1;
      return kTokenOpenParen;
    case kRawCloseBracket:
      source.pending_close_parens = static_cast<int16_t>(source.list_depth - 1);
      source.list_depth = source.meta_count > 0 ? source.meta_stack[--source.meta_count] : 0;
      return kTokenCloseParen;
    default:
      return raw;
  }
}

namespace {

// Characters of the current string source not read yet; 0 when no string source is on.
int UnreadStringCharacters() {
  const StringSource& s = g_source.string;
  return s.on ? s.last_index + 1 - s.position : 0;
}

}  // namespace

int ScanReset() {
  const int unread = UnreadStringCharacters();
  g_source = SourceState{};
  g_string_source_count = 0;
  return unread;
}

int ScanPushString(char* text, int length) {
  if (g_string_source_count == kMaxStringSources) StackOverflow();
  const int depth = g_string_source_count;
  g_interrupted_sources[g_string_source_count++] = g_source;
  g_source = SourceState{};
  g_source.string = StringSource{text, 0, length - 1, true};
  return depth;
}

int ScanPopString(int depth) {
  if (depth >= g_string_source_count) return 0;
  const int unread = UnreadStringCharacters();
  g_source = g_interrupted_sources[depth];
  g_string_source_count = depth;
  return unread;
}

int ScanUnescape(char* buffer, int length) {
  const bool opened_by_bar = buffer[0] == '|';
  const bool smart_slash = OptionOn(Option::SmartSlash);
  // The last character is the closing delimiter (or the end of file that stood for it).
  const int closing = length > 1 ? length - 1 : 1;
  int out = 0;
  for (int i = 1; i < closing; ++i) {
    unsigned char c = static_cast<unsigned char>(buffer[i]);
    if (ClassOf(c) == CharClass::Escape && i + 1 < closing) {
      c = static_cast<unsigned char>(buffer[++i]);
      if (smart_slash) c = static_cast<unsigned char>(SmartSlashCharacter(c));
    }
    buffer[out++] = static_cast<char>(c);
  }
  buffer[out] = '\0';
  return opened_by_bar ? kTokenSymbol : kTokenString;
}

int ScanEscape(char* dest, const char* src) {
  char* const start = dest;
  const bool smart_slash = OptionOn(Option::SmartSlash);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p != 0; ++p) {
    unsigned char c = *p;
    if (NeedsEscape(c)) {
      *dest++ = '\\';
      *dest++ = smart_slash ? SmartSlashLetter(c) : static_cast<char>(c);
    } else {
      *dest++ = static_cast<char>(c);
    }
  }
  *dest = '\0';
  return static_cast<int>(dest - start);
}

bool ScanPlainName(const char* name) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  const size_t length = std::strlen(name);
  size_t counted = 0;
  int state = kBetweenTokens;
  for (;;) {
    int ch = *p;
    if (state == kBetweenTokens || state == kComment) counted = 0;
    // The terminating NUL reads as end of file.
    uint16_t entry = ScanTransition[static_cast<int>(ClassOf(ch == 0 ? kEndOfInput : ch))][state];
    int token = -1;
    if (TransitionGoesToState(entry)) {
      state = TransitionTarget(entry);
    } else {
      token = TransitionTarget(entry);
    }
    if (TransitionConsumes(entry) && ch != 0) {
      // The NUL itself is no character of the name: a trailing escape that swallows it
      // leaves the name one short, so such a name needs bars.
      if (state != kEscapeOutsideText) ++counted;
      ++p;
      // Characters that stay in the state, as a full turn of the loop would take them.
      while (token < 0 && *p != 0 && g_stay_classes.Stays(state, ClassOf(*p))) {
        ++counted;
        ++p;
      }
    }
    if (token >= 0) return token == kRawSymbol && counted == length;
  }
}

}  // namespace tarnwick
