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

// The next token of the stream (or of the string source while it is on) with its text in
// buffer, which must hold kTokenBufferSize bytes; one of the codes of Token. Applies the
// meta-bracket rules. Raises the syntax errors "atom printname too big" and "meta []
// nesting too deep", and "Interrupted" while a stream other than the console is scanned.
int ScanToken(std::FILE* stream, char* buffer);
// The table-driven scanner behind ScanToken: one raw token code (see syntax_table.h).
int ScanRawToken(std::FILE* stream, char* buffer);
// Clears the list depth, the pending close-parenthesis count and the meta-bracket state,
// and turns the string source off; returns how many characters of the string source were
// left unread.
int ScanReset();
// Makes the scanner read its characters from text[0..length-1] until the next ScanReset;
// the text must stay in place until then.
void ScanSetString(char* text, int length);
// Converts the delimited token buffer[0..length-1] in place to the text between its
// delimiters, resolving escapes; 6 (symbol) when it was opened by a bar, else 10 (string).
int ScanUnescape(char* buffer, int length);
// Copies src to dest with the printer's backslash escapes; dest needs 2 * strlen(src) + 1.
// Returns the number of characters written (the NUL not counted).
int ScanEscape(char* dest, const char* src);
// True when the name reads back as the same symbol without bars.
bool ScanPlainName(const char* name);

}  // namespace tarnwick
