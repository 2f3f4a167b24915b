// Tests of the scanner: token classes and texts, meta brackets, delimited text and escapes,
// the string source, and the printer's plain-name and escape tests.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/options.h"
#include "reader/scanner.h"
#include "reader/syntax_table.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// The defaulted comparison covers code and text, which lets whole token vectors be compared with
// EXPECT_EQ.
struct ScannedToken {
  int code;
  std::string text;
  bool operator==(const ScannedToken&) const = default;
};

// GoogleTest finds this operator when a comparison fails and prints readable tokens with it.
std::ostream& operator<<(std::ostream& out, const ScannedToken& t) {
  return out << "{" << t.code << ", \"" << t.text << "\"}";
}

class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ScanReset();
    // The syntax table is global and ScanSetSynClassMacro changes it, so a copy is put back in
    // TearDown; otherwise '!' would remain a read macro in later tests.
    saved_classes_ = SyntaxClass;
    SetOption(static_cast<int>(Option::SmartSlash), 1);
  }
  void TearDown() override {
    ScanReset();
    SyntaxClass = saved_classes_;
    SetOption(static_cast<int>(Option::SmartSlash), 1);
  }

  // Every token of the input up to and including the end of file.
  static std::vector<ScannedToken> Scan(const std::string& input) {
    // The unique_ptr closes the stream also when ScanToken throws, which the error tests rely on.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
        fmemopen(const_cast<char*>(input.data()), input.size(), "r"), std::fclose);
    std::vector<ScannedToken> tokens;
    char buffer[kTokenBufferSize];
    // The limit makes a scanner that never reports the end of file fail the comparison instead of
    // hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
      int code = ScanToken(stream.get(), buffer);
      // For parentheses the buffer is ignored and an empty text recorded, so the expectations say
      // nothing about what it holds then.
      tokens.push_back({code, code == kTokenCloseParen || code == kTokenOpenParen ? "" : buffer});
      if (code == kTokenEndOfFile) break;
    }
    return tokens;
  }

  // Scans the input expecting a syntax error; returns what was printed.
  static std::string ScanExpectingError(const std::string& input) {
    // Tokens scanned before the error are lost with the exception; only the printed message is
    // compared.
    testing::internal::CaptureStdout();
    EXPECT_THROW(Scan(input), TopLevelExit);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::array<uint8_t, kSyntaxClassEntries> saved_classes_{};
};

using Tokens = std::vector<ScannedToken>;
constexpr int kEof = kTokenEndOfFile, kOpen = kTokenOpenParen, kClose = kTokenCloseParen;
constexpr int kSym = kTokenSymbol, kNum = kTokenNumber, kStr = kTokenString;
constexpr int kDot = kTokenDot, kMacro = kTokenReadMacro;

TEST_F(ScannerTest, CutsInputIntoTokens) {
  struct Case {
    std::string input;
    Tokens expected;
  };
  // A second point ends a number, so "1.5.5" gives 1.5 and .5, but "1.5-2" stays one number token
  // that the scanner does not validate. A sign is part of a number only directly before a digit:
  // "+.5" gives the symbol + and then .5. A backslash makes the token a symbol, so "1\2" is the
  // symbol 12 and ".\a" is the symbol .a, where ".a" is a dot and then a.
  const Case cases[] = {
      {" ", {{kEof, ""}}},
      {"  ; only a comment\n\t ;another", {{kEof, ""}}},
      {"a,b", {{kSym, "a"}, {kSym, "b"}, {kEof, ""}}},
      {"(a b)", {{kOpen, ""}, {kSym, "a"}, {kSym, "b"}, {kClose, ""}, {kEof, ""}}},
      {"-abc", {{kSym, "-"}, {kSym, "abc"}, {kEof, ""}}},
      {"1+ 2a", {{kSym, "1+"}, {kSym, "2a"}, {kEof, ""}}},
      {"+5 -12 007", {{kNum, "+5"}, {kNum, "-12"}, {kNum, "007"}, {kEof, ""}}},
      {"1.5.5", {{kNum, "1.5"}, {kNum, ".5"}, {kEof, ""}}},
      {"+.5 -.5", {{kSym, "+"}, {kNum, ".5"}, {kSym, "-"}, {kNum, ".5"}, {kEof, ""}}},
      {"1.5-2 1e+5 5.", {{kNum, "1.5-2"}, {kNum, "1e+5"}, {kNum, "5."}, {kEof, ""}}},
      {"e5 E", {{kSym, "e5"}, {kSym, "E"}, {kEof, ""}}},
      {". .a .\\a", {{kDot, "."}, {kDot, "."}, {kSym, "a"}, {kSym, ".a"}, {kEof, ""}}},
      {"a.b", {{kSym, "a.b"}, {kEof, ""}}},
      {"x'y", {{kSym, "x"}, {kMacro, "'"}, {kSym, "y"}, {kEof, ""}}},
      {"\\( a\\ b 1\\2", {{kSym, "("}, {kSym, "a b"}, {kSym, "12"}, {kEof, ""}}},
      {"abc;comment\ndef", {{kSym, "abc"}, {kSym, "def"}, {kEof, ""}}},
      {"a\"s\"", {{kSym, "a"}, {kStr, "s"}, {kEof, ""}}},
      {"\"s t\"x |a|(12)", {{kStr, "s t"}, {kSym, "x"}, {kSym, "a"}, {kOpen, ""}, {kNum, "12"},
                          {kClose, ""}, {kEof, ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.input), c.expected) << "input: " << c.input;
}

TEST_F(ScannerTest, DelimitedTextIsClosedByEitherDelimiterOrEndOfFile) {
  // The opening delimiter alone decides the token class: this is a string although a bar closes
  // it, and the next case is a symbol although a double quote does.
  EXPECT_EQ(Scan("\"abc|"), (Tokens{{kStr, "abc"}, {kEof, ""}}));
  EXPECT_EQ(Scan("|abc\""), (Tokens{{kSym, "abc"}, {kEof, ""}}));
  EXPECT_EQ(Scan("\"abc"), (Tokens{{kStr, "abc"}, {kEof, ""}}));
  EXPECT_EQ(Scan("|a (b) ;c|"), (Tokens{{kSym, "a (b) ;c"}, {kEof, ""}}));
  // An escaped delimiter becomes part of the text and does not close it.
  EXPECT_EQ(Scan("\"a\\\"b\""), (Tokens{{kStr, "a\"b"}, {kEof, ""}}));
  EXPECT_EQ(Scan("\"\""), (Tokens{{kStr, ""}, {kEof, ""}}));
}

TEST_F(ScannerTest, SmartSlashTranslatesEscapesOnlyInsideDelimitedText) {
  // Inside delimiters \n and \t become newline and tab, while a letter without a translation, like
  // q, stands for itself.
  EXPECT_EQ(Scan("\"a\\nb\\t\\q\""), (Tokens{{kStr, "a\nb\tq"}, {kEof, ""}}));
  EXPECT_EQ(Scan("a\\nb"), (Tokens{{kSym, "anb"}, {kEof, ""}}));
  // With the option off, \n is just the letter n, even in a string.
  SetOption(static_cast<int>(Option::SmartSlash), 0);
  EXPECT_EQ(Scan("\"a\\nb\""), (Tokens{{kStr, "anb"}, {kEof, ""}}));
}

TEST_F(ScannerTest, BracketsCloseEveryListSinceTheMatchingOpenBracket) {
  // The single bracket is delivered as three close parentheses, one for each ScanToken call, for
  // the lists opened before c, before b and by the open bracket itself.
  EXPECT_EQ(Scan("[a (b (c ]"),
            (Tokens{{kOpen, ""}, {kSym, "a"}, {kOpen, ""}, {kSym, "b"}, {kOpen, ""}, {kSym, "c"},
                    {kClose, ""}, {kClose, ""}, {kClose, ""}, {kEof, ""}}));
  ScanReset();
  // The inner bracket closes only what it opened; the outer one then closes the rest.
  EXPECT_EQ(Scan("([a (b] (c]"),
            (Tokens{{kOpen, ""}, {kOpen, ""}, {kSym, "a"}, {kOpen, ""}, {kSym, "b"},
                    {kClose, ""}, {kClose, ""}, {kOpen, ""}, {kSym, "c"}, {kClose, ""},
                    {kClose, ""}, {kEof, ""}}));
  ScanReset();
  // At depth 0 a close bracket is one close paren and leaves nothing pending.
  EXPECT_EQ(Scan("] a"), (Tokens{{kClose, ""}, {kSym, "a"}, {kEof, ""}}));
}

TEST_F(ScannerTest, SeventeenthOpenBracketIsASyntaxError) {
  // Sixteen open tokens plus the end of file make 17.
  EXPECT_EQ(Scan(std::string(16, '[')).size(), 17u);
  // The sixteen brackets are still open in the scanner, since the end of the file does not drop
  // them.
  ScanReset();
  EXPECT_EQ(ScanExpectingError(std::string(17, '[')),
            "--- syntax error: meta [] nesting too deep ---\n");
}

TEST_F(ScannerTest, TokensAreLimitedTo254Characters) {
  const std::string longest(254, 'x');
  EXPECT_EQ(Scan(longest), (Tokens{{kSym, longest}, {kEof, ""}}));
  // The delimiters count towards the limit: 252 characters and two quotes make 254.
  EXPECT_EQ(Scan("\"" + std::string(252, 's') + "\""),
            (Tokens{{kStr, std::string(252, 's')}, {kEof, ""}}));
  // Comment text is skipped without being collected, so its length does not matter.
  EXPECT_EQ(Scan(";" + std::string(300, 'c') + "\nz"), (Tokens{{kSym, "z"}, {kEof, ""}}));
  EXPECT_EQ(ScanExpectingError(std::string(255, 'x')),
            "--- syntax error: atom printname too big ---\n");
  // Over a million characters with no closing bar must end in the same error and not run past the
  // token buffer.
  EXPECT_EQ(ScanExpectingError("|" + std::string(1 << 20, 'y')),
            "--- syntax error: atom printname too big ---\n");
}

TEST_F(ScannerTest, NulAndByte255EndTheInputAndHighBytesAreConstituents) {
  // The explicit length keeps the embedded NUL, at which the constructor would otherwise stop.
  EXPECT_EQ(Scan(std::string("a\0b", 3)), (Tokens{{kSym, "a"}, {kEof, ""}}));
  // The literal is split because a hex escape takes every hex digit that follows, and b is one.
  EXPECT_EQ(Scan("a\xff" "b"), (Tokens{{kSym, "a"}, {kEof, ""}}));
  // 0xA8 and 0xA2 are no paren and no delimiter, whatever their low seven bits.
  EXPECT_EQ(Scan("\xa8\xe1 \"\xa2\""), (Tokens{{kSym, "\xa8\xe1"}, {kStr, "\xa2"}, {kEof, ""}}));
  // An unterminated string ended by a NUL keeps all of its text.
  EXPECT_EQ(Scan(std::string("\"abc\0", 5)), (Tokens{{kStr, "abc"}, {kEof, ""}}));
}

TEST_F(ScannerTest, ReadMacroCharactersEndSymbols) {
  ScanSetSynClassMacro('!', false);
  // The flag selects the token class: true gives a splicing macro, false an ordinary one.
  ScanSetSynClassMacro('~', true);
  EXPECT_EQ(Scan("x!y~"), (Tokens{{kSym, "x"}, {kMacro, "!"}, {kSym, "y"},
                                  {kTokenSplicingMacro, "~"}, {kEof, ""}}));
  testing::internal::CaptureStdout();
  // 0 and 128 lie just outside the 7-bit codes from 1 to 127 and are refused.
  EXPECT_THROW(ScanSetSynClassMacro(0, false), TopLevelExit);
  EXPECT_THROW(ScanSetSynClassMacro(128, false), TopLevelExit);
  std::fflush(stdout);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("INTERNAL ERROR: in ScanSetSynClassMacro() (I suggest you quit)"),
            std::string::npos);
}

TEST_F(ScannerTest, StringSourceReportsUnreadCharacters) {
  char buffer[kTokenBufferSize];
  struct Case {
    std::string text;
    int tokens_to_read;
    int unread;
  };
  // In "a b" the blank that ends the symbol is not consumed, so the blank and b are both unread.
  const Case cases[] = {
      {"abc", 1, 0},   // ended by the end of the text
      {"(a)", 3, 0},   // ended by its close paren
      {"(a)x", 3, 1},  // one character after the object
      {"a b", 1, 2},
  };
  for (const Case& c : cases) {
    // A modifiable copy, because the case is const; it must live until ScanReset turns the source
    // off.
    std::string text = c.text;
    ScanPushString(text.data(), static_cast<int>(text.size()));
    // While a string is pushed, tokens come from it and stdin is not read.
    for (int i = 0; i < c.tokens_to_read; ++i) ScanToken(stdin, buffer);
    EXPECT_EQ(ScanReset(), c.unread) << c.text;
  }
  // After the reset the source is off again.
  EXPECT_EQ(ScanReset(), 0);
}

TEST_F(ScannerTest, ScanningAFilePollsInterruptsButConsoleInputDoesNot) {
  char buffer[kTokenBufferSize];
  char text[] = "abc";
  ScanPushString(text, 3);
  // This one pending interrupt serves both halves: scanning the string leaves it counted, and the
  // file scan then finds it, throws and clears the count.
  InterruptCount = 1;
  EXPECT_EQ(ScanToken(stdin, buffer), kSym);
  EXPECT_EQ(InterruptCount, 1);
  ScanReset();
  testing::internal::CaptureStdout();
  EXPECT_THROW(Scan("abc"), TopLevelExit);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n--- Interrupted ---\n");
  EXPECT_EQ(InterruptCount, 0);
}

TEST_F(ScannerTest, PlainNameTellsWhichNamesNeedBars) {
  // These are names that scan back as one symbol, among them "1+" and "e5", which only resemble
  // numbers. High bytes below 0xFF are ordinary constituents.
  for (const char* name : {"abc", "+", "1+", "a.b", "-", "e5", "$x$", "long-name-2.x+y", "a\x80",
                           "\xe1", "abcd\x80", "\xfe"}) {
    EXPECT_TRUE(ScanPlainName(name)) << name;
  }
  // Without bars these would read back differently: "123" as a number, "+a" as two symbols, the
  // empty name as nothing, and 0xFF as the end of the input.
  for (const char* name :
       {"123", "1e5", ".5", ".", "+a", "a b", "", "a\xff", "\xff", "(", "x'y", "a;b", "a\\b",
        "\\", "a|b", "\"", "[", "-1", "$[|x", "abcd\xff", "abcd e", "abcd)"}) {
    EXPECT_FALSE(ScanPlainName(name)) << name;
  }
  ScanSetSynClassMacro('!', false);
  // The answer follows the current syntax table, so a name containing a new macro character needs
  // bars from then on.
  EXPECT_FALSE(ScanPlainName("a!"));
}

TEST_F(ScannerTest, EscapeWritesWhatUnescapeReadsBack) {
  struct Case {
    const char* text;
    const char* smart;
    const char* plain;
  };
  // With smart-slash a newline is written as a backslash and n, without it as a backslash and the
  // raw newline. In the byte case 0x01 and 0xFF are escaped in both modes, but 0x80 is not.
  const Case cases[] = {
      {"a\nb", "a\\nb", "a\\\nb"},
      {"\t\b\f\r", "\\t\\b\\f\\r", "\\\t\\\b\\\f\\\r"},
      {"|\"", "\\|\\\"", "\\|\\\""},
      {"\x01\x80\xff", "\\\x01\x80\\\xff", "\\\x01\x80\\\xff"},
      {"a\\b", "a\\\\b", "a\\\\b"},
  };
  // Escaping puts at most one backslash before each character, so the longest result here has
  // eight characters and a terminator.
  char escaped[64];
  for (const Case& c : cases) {
    SetOption(static_cast<int>(Option::SmartSlash), 1);
    ScanEscape(escaped, c.text);
    EXPECT_STREQ(escaped, c.smart) << c.text;
    SetOption(static_cast<int>(Option::SmartSlash), 0);
    ScanEscape(escaped, c.text);
    EXPECT_STREQ(escaped, c.plain) << c.text;
  }
  // Without smart-slash every escaped character reads back as itself.
  SetOption(static_cast<int>(Option::SmartSlash), 0);
  char token[] = "\"a\\\nb\\|\"";
  // The length counts both delimiters: quote, a, backslash, newline, b, backslash, bar and quote
  // make 8. The text is rewritten in place without them, and the opening delimiter determines the
  // returned class.
  EXPECT_EQ(ScanUnescape(token, 8), kTokenString);
  EXPECT_STREQ(token, "a\nb|");
  SetOption(static_cast<int>(Option::SmartSlash), 1);
  char barred[] = "|x\\ty|";
  EXPECT_EQ(ScanUnescape(barred, 6), kTokenSymbol);
  EXPECT_STREQ(barred, "x\ty");
}

}  // namespace
}  // namespace tarnwick
