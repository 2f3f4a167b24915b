// The table-driven scanner: syntax classes, tokens, meta brackets and read macros.
// It allocates nothing: one fixed token buffer and one character of look-ahead.
#pragma once

#include <cstdio>

namespace tarnwick {

// Token codes that leave the scanner.
enum Token : int {
  kTokenEndOfFile = 0,
  kTokenOpenParen = 1,
  kTokenCloseParen = 2,
  kTokenDot = 5,
  kTokenSymbol = 6,
  kTokenNumber = 7,
  kTokenReadMacro = 8,
  kTokenString = 10,
  kTokenSplicingMacro = 11,
};

// At most 254 characters of a token plus the terminating NUL.
constexpr int kTokenCharacters = 254;
constexpr int kTokenBufferSize = kTokenCharacters + 1;
// Open brackets that may be nested.
constexpr int kMetaStackDepth = 16;

// The characters of the current token, NUL-terminated.
extern char TokenBuffer[kTokenBufferSize];

// The next token of the stream (for the standard input, of the string source while one is
// on) with its text in buffer, which must hold kTokenBufferSize bytes; one of the codes of
// Token. Applies the meta-bracket rules. Raises the syntax errors "atom printname too big"
// and "meta [] nesting too deep", and "Interrupted" while a stream other than the console
// is scanned.
int ScanToken(std::FILE* stream, char* buffer);
// The table-driven scanner behind ScanToken: one raw token code (see syntax_table.h).
int ScanRawToken(std::FILE* stream, char* buffer);
// Clears the list depth, the pending close-parenthesis count and the meta-bracket state,
// and turns every string source off; returns how many characters of the current string
// source were left unread. For the top level, which abandons every reader.
int ScanReset();
// Opens a string source: from now on the characters of the standard input come from
// text[0..length-1], scanned with a meta-bracket state of its own, while the state of the
// source it interrupts is kept. The text must stay in place until the source ends. Other
// streams are read as they are. Returns the source's depth, for ScanPopString.
int ScanPushString(char* text, int length);
// Ends the string source opened at `depth` and any opened after it: the source it
// interrupted is current again, as it was. Returns how many characters of the current
// source were left unread (0 when it had already ended).
int ScanPopString(int depth);
// Converts the delimited token buffer[0..length-1] in place to the text between its
// delimiters, resolving escapes; 6 (symbol) when it was opened by a bar, else 10 (string).
int ScanUnescape(char* buffer, int length);
// Copies src to dest with the printer's backslash escapes; dest needs 2 * strlen(src) + 1.
// Returns the number of characters written (the NUL not counted).
int ScanEscape(char* dest, const char* src);
// True when the name reads back as the same symbol without bars.
bool ScanPlainName(const char* name);

}  // namespace tarnwick
