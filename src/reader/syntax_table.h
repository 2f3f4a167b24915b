// The scanner's two tables: the character class of every input byte and the state
// transitions that cut characters into tokens, plus the read-macro classes setsyntax gives.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick {

// Character classes (the row of a transition).
enum class CharClass : uint8_t {
  OpenParen = 0,
  CloseParen = 1,
  TextDelimiter = 2,
  CloseBracket = 3,
  Dot = 4,
  Whitespace = 5,
  Digit = 6,
  Sign = 7,
  Constituent = 8,
  CommentStart = 9,
  EndOfLine = 10,
  EndOfFile = 11,
  ReadMacro = 12,
  OpenBracket = 13,
  SplicingMacro = 14,
  Escape = 15,
  ExponentLetter = 16,
};

constexpr int kCharClassCount = 17;
constexpr int kScanStateCount = 10;

// Scanner states (the column of a transition).
enum ScanState : int {
  kBetweenTokens = 0,
  kAfterLeadingDot = 1,
  kNumberFraction = 2,
  kIntegerDigits = 3,
  kAfterLeadingSign = 4,
  kSymbolText = 5,
  kComment = 6,
  kDelimitedText = 7,
  kEscapeInText = 8,
  kEscapeOutsideText = 9,
};

// Raw token codes the transition table finishes with.
enum RawToken : int {
  kRawEndOfFile = 0,
  kRawOpenParen = 1,
  kRawCloseParen = 2,
  kRawDelimitedText = 3,
  kRawCloseBracket = 4,
  kRawDot = 5,
  kRawSymbol = 6,
  kRawNumber = 7,
  kRawReadMacro = 8,
  kRawSplicingMacro = 11,
  kRawOpenBracket = 13,
};

// The character read when the input has ended (the standard library's end-of-file value).
constexpr int kEndOfInput = -1;

// Entry 0 is end of file; entry c + 1 is the class of the byte c (0..255). Bytes 128..254
// are constituents, so text in any 8-bit encoding (UTF-8 among them) reads whole; byte
// 255 has the class of end of file, as the standard library cannot tell it from the end.
constexpr int kSyntaxClassEntries = 257;
extern std::array<uint8_t, kSyntaxClassEntries> SyntaxClass;

// One 16-bit word per (class, state): bit 0 set means go to a state, clear means finish a
// token; bits 1-6 hold the state or token number; bit 7 set means the character is not
// consumed.
extern const uint16_t ScanTransition[kCharClassCount][kScanStateCount];

constexpr uint16_t kTransitionGoes = 1u << 0;
constexpr uint16_t kTransitionKeeps = 1u << 7;
inline bool TransitionGoesToState(uint16_t entry) { return (entry & kTransitionGoes) != 0; }
inline bool TransitionConsumes(uint16_t entry) { return (entry & kTransitionKeeps) == 0; }
inline int TransitionTarget(uint16_t entry) { return (entry >> 1) & 0x3F; }

// The class of a character as read from a stream: a byte, or -1 at end of file.
inline CharClass ClassOf(int ch) { return static_cast<CharClass>(SyntaxClass[ch + 1]); }

// Gives character c the splicing read-macro class when splicing is true, else the read-macro
// class; a character outside 1..127 is the internal error "ScanSetSynClassMacro".
void ScanSetSynClassMacro(int c, bool splicing);

}  // namespace tarnwick
