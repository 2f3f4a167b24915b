// Tests of the S-expression reader: lists, dotted tails, quote, brackets, numbers, the
// syntax errors with their close S-expression, deep nesting and collection safety.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/errors.h"
#include "printer/ports.h"
#include "printer/printer.h"
#include "reader/reader.h"
#include "reader/scanner.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// A port reading from an in-memory text, closed when the test scope ends.
class TextPort {
 public:
  // The text is copied into the object because fmemopen reads straight from the buffer it is
  // given, so that buffer must stay in place until the stream is closed.
  explicit TextPort(const std::string& text) : text_(text) {
    port_ = MakePort(fmemopen(text_.data(), text_.size(), "r"), kNil);
  }
  ~TextPort() { ClosePortStream(port_); }
  // Returned by reference so that a Protect can register the member itself and not a temporary.
  LispRef& port() { return port_; }

 private:
  std::string text_;
  LispRef port_ = kNil;
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    // Bracket state lives in the scanner, not in the port, so each test starts and ends with a
    // reset.
    ScanReset();
  }
  void TearDown() override {
    ScanReset();
    // TearDown also runs after a failed assertion, so a failing stress test cannot leave stress
    // mode on for the tests after it.
    g_gc_stress = saved_stress_;
  }

  // Every object of the input in print form, separated by blanks.
  static std::string ReadAll(const std::string& input) {
    TextPort text(input);
    LispRef eof = kNil;
    LispRef value = kNil;
    // Registered last, and nil: a syntax error at the outermost level then shows nothing.
    LispRef outermost = kNil;
    // All the variables are registered while still nil and assigned afterwards, so that no object
    // made here goes unprotected when a later allocation collects.
    Protect guard(text.port(), eof, value, outermost);
    // A fresh uninterned atom is identical to nothing the reader can return, not even a symbol
    // spelled the same, so the comparison below stops only at the real end of input.
    eof = MakeUninternedAtom("end-of-test-input");
    std::string all;
    for (;;) {
      value = ReadFromPort(text.port(), eof);
      if (value == eof) return all;
      if (!all.empty()) all += ' ';
      all += Printed(value);
    }
  }

  // What a read that ends in a syntax error prints.
  static std::string ErrorOutput(const std::string& input) {
    testing::internal::CaptureStdout();
    // The exception unwinds through ReadAll, so its TextPort still closes the stream and its
    // Protect is released.
    EXPECT_THROW(ReadAll(input), TopLevelExit) << input;
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // Taken when the fixture is constructed, before SetUp and the test body can change the flag.
  bool saved_stress_ = g_gc_stress;
};

TEST_F(ReaderTest, ReadsListsDottedTailsAndBrackets) {
  struct Case {
    const char* input;
    const char* printed;
  };
  // A close bracket ends every list back to its open bracket, or all of them if none is open: "(a
  // (b (c]" gets three closes, while in "([a (b] c)" the outer list stays open for c. A quoted
  // object after a dot becomes the tail itself, so (a . (quote b)) prints as (a quote b).
  const Case cases[] = {
      {"()", "nil"},
      {"( )", "nil"},
      {"(a . b)", "(a . b)"},
      {"(a . (b c))", "(a b c)"},
      {"(a b . c)", "(a b . c)"},
      {"((a) . (b . c))", "((a) b . c)"},
      {"(a . 'b)", "(a quote b)"},
      {"[a [b c] d]", "(a (b c) d)"},
      {"(a (b (c]", "(a (b (c)))"},
      {"([a (b] c)", "((a (b)) c)"},
      {"|nil| nil (nil |nil|)", "nil nil (nil nil)"},
      {"|a b| \"s t\" x", "|a b| \"s t\" x"},
      {"a,b;c\n d", "a b d"},
      {"(1 2.5 \"x\" . y)", "(1 2.5 \"x\" . y)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.input), c.printed) << c.input;
    ScanReset();
  }
}

TEST_F(ReaderTest, QuoteReadsTheNextObject) {
  TextPort text("''x '(a b)");
  LispRef form = kNil;
  Protect guard(text.port(), form);
  // Two quote characters nest: the result is (quote (quote x)), checked from the outside in.
  form = ReadFromPort(text.port(), kNil);
  ASSERT_TRUE(IsList(form));
  EXPECT_EQ(Car(form), g_atoms.quote);
  LispRef inner = Car(Cdr(form));
  ASSERT_TRUE(IsList(inner));
  EXPECT_EQ(Car(inner), g_atoms.quote);
  EXPECT_EQ(Car(Cdr(inner)), InternAtom("x"));
  EXPECT_EQ(Cdr(Cdr(inner)), kNil);
  // The second read goes on where the first one stopped in the same stream.
  form = ReadFromPort(text.port(), kNil);
  EXPECT_EQ(Printed(Car(Cdr(form))), "(a b)");
}

TEST_F(ReaderTest, NumbersAreFixnumsOnlyWithinTheSymmetricRange) {
  struct Case {
    const char* text;
    bool fixnum;
    double value;
  };
  // The largest fixnum is 2147483647 and the smallest its negation; -2147483648 would fit an
  // int32_t but reads as a flonum. A point or an exponent makes a flonum even of a whole value
  // such as 12.0, and leading zeros do not count towards the size.
  const Case cases[] = {
      {"12", true, 12},
      {"007", true, 7},
      {"+5", true, 5},
      {"-0", true, 0},
      {"999999999", true, 999999999.0},
      {"-999999999", true, -999999999.0},
      {"1234567890", true, 1234567890.0},
      {"0000000012", true, 12},
      {"2147483647", true, 2147483647.0},
      {"-2147483647", true, -2147483647.0},
      {"2147483648", false, 2147483648.0},
      {"-2147483648", false, -2147483648.0},
      {"99999999999", false, 99999999999.0},
      {"12.0", false, 12},
      {"5.", false, 5},
      {"1e3", false, 1000},
      {".5", false, 0.5},
      {"-1.5e-1", false, -0.15},
  };
  for (const Case& c : cases) {
    LispRef n = ParseNumber(c.text);
    // An ASSERT, so that FixnumValue is never applied to an object of the other type.
    ASSERT_EQ(IsFixnum(n), c.fixnum) << c.text;
    if (c.fixnum) {
      EXPECT_EQ(FixnumValue(n), static_cast<int32_t>(c.value)) << c.text;
    } else {
      ASSERT_TRUE(IsFlonum(n)) << c.text;
      EXPECT_DOUBLE_EQ(FlonumValue(n), c.value) << c.text;
    }
  }
  // A conversion out of range still reads, and leaves no error number behind.
  errno = 0;
  LispRef huge = ParseNumber("1e999");
  EXPECT_TRUE(IsFlonum(huge) && std::isinf(FlonumValue(huge)));
  EXPECT_EQ(errno, 0);
}

TEST_F(ReaderTest, FixnumValuedIsWholeAndWithinRange) {
  EXPECT_TRUE(IsFixnumValued(0));
  EXPECT_TRUE(IsFixnumValued(-2147483647.0));
  EXPECT_TRUE(IsFixnumValued(2147483647.0));
  EXPECT_FALSE(IsFixnumValued(2147483648.0));
  EXPECT_FALSE(IsFixnumValued(-2147483648.0));
  EXPECT_FALSE(IsFixnumValued(1.5));
  // NaN and infinity must be refused like any value out of range, since converting them to an
  // integer is undefined in C++.
  EXPECT_FALSE(IsFixnumValued(NAN));
  EXPECT_FALSE(IsFixnumValued(INFINITY));
}

TEST_F(ReaderTest, SyntaxErrorsShowTheListBeingRead) {
  const std::string bad = "--- syntax error: bad S-expression ---\n";
  const std::string close = "--- a close S-expression is ---\n";
  struct Case {
    const char* input;
    std::string printed;
  };
  // The list shown is the innermost one being read: "(a (b" shows (b), not (a (b)). Where no
  // element has been read yet, as in "(. a)" or a lone ")", the message stands alone. The scanner
  // passes "1.5-2" on as one number token, so it fails only at conversion.
  const Case cases[] = {
      {"1.5-2", "--- syntax error: illegal fixnum|flonum ---\n"},
      {"(a 1e5e5)", "--- syntax error: illegal fixnum|flonum ---\n"},
      {"(a (b", bad + close + "(b)\n"},
      {"(a . )", bad + close + "(a)\n"},
      {"(. a)", bad},
      {")", bad},
      {"(x ')", bad + close + "(x)\n"},
      {"(a . b c)", "--- syntax error: missing ) after dotted pair ---\n" + close + "(a . b)\n"},
      {"(a . b . c)", "--- syntax error: missing ) after dotted pair ---\n" + close + "(a . b)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOutput(c.input), c.printed) << c.input;
    // An error can leave lists and brackets open in the scanner, which would change how the next
    // case reads.
    ScanReset();
  }
}

TEST_F(ReaderTest, DeepNestingEndsInTheStackOverflowRecovery) {
  // Each parenthesis opens a list inside the previous one and none is closed, so the nesting must
  // end in StackOverflowExit and not in the syntax error for an unfinished list.
  EXPECT_THROW(ReadAll(std::string(100000, '(')), StackOverflowExit);
  ScanReset();
  // The reader is usable again afterwards.
  EXPECT_EQ(ReadAll("(a)"), "(a)");
}

TEST_F(ReaderTest, ObjectsSurviveACollectionAtEveryAllocation) {
  g_gc_stress = true;
  // One input mixes strings, flonums, fixnums, barred symbols, brackets, a dotted tail and a
  // quote, so that each kind of object is built while earlier parts are still held only by the
  // reader.
  const std::string input = "(a (\"str\" 1.5 -7 |b c|) [x (y] . \"tail\") 'q";
  EXPECT_EQ(ReadAll(input), "(a (\"str\" 1.5 -7 |b c|) (x (y)) . \"tail\") 'q");
}

TEST_F(ReaderTest, ReadingAClosedPortIsAnError) {
  LispRef port = kNil;
  Protect guard(port);
  // The cast is needed because fmemopen takes a non-const buffer; mode "r" does not write to it.
  port = MakePort(fmemopen(const_cast<char*>("a"), 1, "r"), kNil);
  ClosePortStream(port);
  testing::internal::CaptureStdout();
  EXPECT_THROW(ReadFromPort(port, kNil), TopLevelExit);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "--- I-O after close ---\n");
}

}  // namespace
}  // namespace tarnwick
