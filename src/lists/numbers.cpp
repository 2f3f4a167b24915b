// The number conversions NumToLong and NumToDouble and the numeric comparison NumCompare.
// None of them allocates.
#include "lists/numbers.h"

#include "core/errors.h"
#include "core/messages.h"

namespace tarnwick {
namespace {

// The flonums that convert to a 32-bit integer lie in [-2^31, 2^31).
constexpr double kLongLowest = -2147483648.0;
constexpr double kLongBeyond = 2147483648.0;

}  // namespace

bool NumToLong(LispRef x, int32_t& out) {
  if (IsFixnum(x)) {
    out = FixnumValue(x);
    return true;
  }
  if (!IsFlonum(x)) return false;
  double d = FlonumValue(x);
  // The negated test also rejects a not-a-number.
  if (!(d >= kLongLowest && d < kLongBeyond)) LispError(kFloatingPointException);
  out = static_cast<int32_t>(d);
  return true;
}

bool NumToDouble(LispRef x, double& out) {
  if (IsFixnum(x)) {
    out = FixnumValue(x);
    return true;
  }
  if (!IsFlonum(x)) return false;
  out = FlonumValue(x);
  return true;
}

int NumCompareAsDoubles(LispRef a, LispRef b) {
  double x;
  double y;
  if (!NumToDouble(a, x) || !NumToDouble(b, y)) return kNumNotComparable;
  return x > y ? kNumGreater : x < y ? kNumLess : kNumEqual;
}

}  // namespace tarnwick
