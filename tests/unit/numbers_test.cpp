// Unit tests of the number conversions, the numeric comparison and the floating-point
// and math-library checks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/errors.h"
#include "lists/float_checks.h"
#include "lists/numbers.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// Exercises number conversion, mixed comparison and floating-point error reporting against literal
// expected values. Conversions are judged by both their bool result and the out parameter they
// fill. Cases that must raise a Lisp error run inside ErrorLineOf, which catches the TopLevelExit
// and hands back the printed line for comparison. Floating-point flags and errno outlive a single
// call, so the tests that depend on them clear them first.
class NumbersTest : public ::testing::Test {
 protected:
  void SetUp() override { InitInterpreterForTests(); }

  // Runs body, which must raise a Lisp error at the top level, and returns the error
  // line it printed.
  static std::string ErrorLineOf(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    bool raised = false;
    try {
      body();
    } catch (const TopLevelExit&) {
      raised = true;
    }
    std::string printed = testing::internal::GetCapturedStdout();
    // EXPECT, not ASSERT: a fatal assertion needs a void function, and this one returns the text.
    EXPECT_TRUE(raised) << "no error raised";
    return printed;
  }
};

TEST_F(NumbersTest, NumToLongTruncatesTowardZeroAndRejectsNonNumbers) {
  struct Case {
    double flonum;
    int32_t expected;
  };
  // The range applies to the truncated value: 2147483647.9 exceeds the largest long, yet drops its
  // fraction and fits. The lowest long is written as a subtraction because 2147483648 does not fit
  // an int literal.
  const Case cases[] = {{2.7, 2},          {-2.7, -2},        {-0.5, 0},
                        {2147483647.9, 2147483647}, {-2147483648.0, -2147483647 - 1}};
  for (const Case& c : cases) {
    LispRef x = MakeFlonum(c.flonum);
    int32_t out = 0;
    ASSERT_TRUE(NumToLong(x, out)) << c.flonum;
    EXPECT_EQ(out, c.expected) << c.flonum;
  }
  int32_t out = 99;
  LispRef fix = MakeFixnum(-2147483647 - 1);
  ASSERT_TRUE(NumToLong(fix, out));
  EXPECT_EQ(out, -2147483647 - 1);

  LispRef symbol = kNil;
  LispRef string = kNil;
  // Registered while still nil, so the symbol stays reachable if making the string collects.
  Protect guard(symbol, string);
  symbol = InternAtom("numbers-test-symbol");
  string = MakeString("12");
  for (LispRef bad : {kNil, symbol, string}) {
    // 99 is reset for each value, so a rejected conversion that wrote to out would show. The
    // string "12" is refused although its text reads as a number.
    out = 99;
    EXPECT_FALSE(NumToLong(bad, out));
    EXPECT_EQ(out, 99);
  }
}

TEST_F(NumbersTest, NumToLongOfFlonumOutsideTheLongRangeIsAFloatingPointException) {
  // The first two are the nearest whole numbers past each end. NaN compares false with both
  // bounds, so a pair of out-of-range comparisons alone would let it through.
  for (double d : {2147483648.0, -2147483649.0, 3e10, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    LispRef x = MakeFlonum(d);
    int32_t out = 0;
    EXPECT_EQ(ErrorLineOf([&] { NumToLong(x, out); }), "--- floating point exception ---\n")
        << d;
  }
}

TEST_F(NumbersTest, NumToDoubleIsExactForFixnumsAndFailsForNonNumbers) {
  double out = 0;
  LispRef big = MakeFixnum(2147483647);
  ASSERT_TRUE(NumToDouble(big, out));
  // Exact equality is sound here: a double's 53-bit significand holds every 32-bit integer, and
  // -0.25 is a power of two.
  EXPECT_EQ(out, 2147483647.0);
  LispRef flo = MakeFlonum(-0.25);
  ASSERT_TRUE(NumToDouble(flo, out));
  EXPECT_EQ(out, -0.25);
  LispRef string = MakeString("1.5");
  EXPECT_FALSE(NumToDouble(kNil, out));
  EXPECT_FALSE(NumToDouble(string, out));
}

TEST_F(NumbersTest, NumCompareOrdersMixedNumbersByValue) {
  LispRef one = kNil, one_flo = kNil, two = kNil, half = kNil, low = kNil, high = kNil;
  LispRef symbol = kNil;
  Protect guard(one, one_flo, two, half, low, high, symbol);
  one = MakeFixnum(1);
  one_flo = MakeFlonum(1.0);
  two = MakeFixnum(2);
  half = MakeFlonum(0.5);
  low = MakeFixnum(-2147483647 - 1);
  high = MakeFixnum(2147483647);
  symbol = InternAtom("numbers-test-symbol");
  struct Case {
    LispRef a, b;
    int expected;
  };
  // The low and high pairs rule out comparing by 32-bit subtraction: low minus high wraps to 1 and
  // would look greater.
  const Case cases[] = {
      {one, one_flo, kNumEqual},   {one_flo, one, kNumEqual}, {two, one, kNumGreater},
      {half, one, kNumLess},       {two, half, kNumGreater},  {low, high, kNumLess},
      {high, low, kNumGreater},    {one, kNil, kNumNotComparable},
      {kNil, one, kNumNotComparable}, {symbol, one, kNumNotComparable},
  };
  for (const Case& c : cases) EXPECT_EQ(NumCompare(c.a, c.b), c.expected);
}

TEST_F(NumbersTest, FloatFlagsReportOnlyTrappingConditions) {
  // volatile keeps the compiler from folding the arithmetic, so it runs and sets the flags.
  volatile double huge = 1e308;
  volatile double tiny = 1e-308;
  volatile double zero = 0.0;

  ClearFloatFlags();
  double underflow = Settled(tiny * tiny);  // underflow and precision are masked
  CheckFloatFlags();
  EXPECT_EQ(underflow, 0.0);

  // Overflow, division by zero and invalid operation, in that order.
  for (auto compute : std::initializer_list<std::function<double()>>{
           [&] { return huge * 10.0; }, [&] { return 1.0 / zero; },
           [&] { return zero / zero; }}) {
    ClearFloatFlags();
    EXPECT_EQ(ErrorLineOf([&] {
                Settled(compute());
                CheckFloatFlags();
              }),
              "--- floating point exception ---\n");
    // The check clears what it reported.
    CheckFloatFlags();
  }

  // A condition left by earlier work is forgotten by ClearFloatFlags.
  Settled(huge * 10.0);
  // Without this, the overflow just left behind would make the next check raise.
  ClearFloatFlags();
  CheckFloatFlags();
}

TEST_F(NumbersTest, CheckedMathCallRaisesTheClassMessagesAndKeepsErrno) {
  struct Case {
    MathRoutine routine;
    double argument;
    const char* line;
  };
  // Lambdas select the double overload of each function. log separates two classes: -1 lies
  // outside its domain, while 0 is a pole.
  const Case cases[] = {
      {[](double v) { return std::sqrt(v); }, -1.0, "--- argument domain ---\n"},
      {[](double v) { return std::asin(v); }, 2.0, "--- argument domain ---\n"},
      {[](double v) { return std::log(v); }, -1.0, "--- argument domain ---\n"},
      {[](double v) { return std::log(v); }, 0.0, "--- argument singularity ---\n"},
      {[](double v) { return std::log10(v); }, 0.0, "--- argument singularity ---\n"},
      {[](double v) { return std::exp(v); }, 1000.0, "--- overflow range ---\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorLineOf([&] { CheckedMathCall(c.routine, c.argument); }), c.line)
        << c.argument;
  }
  // An underflowing result is returned, and the library's ERANGE does not leak out.
  errno = 0;
  // e to the -1000 is far below the smallest subnormal double, so it rounds to 0.
  EXPECT_EQ(CheckedMathCall([](double v) { return std::exp(v); }, -1000.0), 0.0);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(CheckedMathCall([](double v) { return std::sqrt(v); }, 4.0), 2.0);
}

TEST_F(NumbersTest, MathErrorHookMessages) {
  // Indexed by error class; 0 and 7 fall outside the named classes 1 to 6 and share the unknown
  // text. The loop bound must match this array's length.
  const char* lines[] = {"--- unknown math exception occured ---\n",
                         "--- argument domain ---\n",
                         "--- argument singularity ---\n",
                         "--- overflow range ---\n",
                         "--- underflow range ---\n",
                         "--- total loss of significance ---\n",
                         "--- partial loss of significance ---\n",
                         "--- unknown math exception occured ---\n"};
  for (int error_class = 0; error_class <= 7; ++error_class) {
    EXPECT_EQ(ErrorLineOf([&] { MathErrorHook(error_class); }), lines[error_class]);
  }
}

}  // namespace
}  // namespace tarnwick
