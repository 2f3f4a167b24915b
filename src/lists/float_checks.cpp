// The floating-point condition checks and the math-library error classes with their
// messages.
#include "lists/float_checks.h"

#include <cerrno>
#include <cfenv>
#include <cmath>

#include "core/errors.h"
#include "core/messages.h"

namespace tarnwick {
namespace {

// The conditions that end a computation; underflow, denormal and precision are ignored.
constexpr int kTrappingConditions = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

}  // namespace

void ClearFloatFlags() {
  // Testing is much cheaper than clearing, and the flags are almost always clear.
  if (std::fetestexcept(kTrappingConditions) != 0) std::feclearexcept(kTrappingConditions);
}

void CheckFloatFlags() {
  if (std::fetestexcept(kTrappingConditions) == 0) return;
  std::feclearexcept(kTrappingConditions);
  LispError(kFloatingPointException);
}

void MathErrorHook(int error_class) {
  switch (static_cast<MathErrorClass>(error_class)) {
    case MathErrorClass::Domain:
      LispError(kArgumentDomain);
    case MathErrorClass::Singularity:
      LispError(kArgumentSingularity);
    case MathErrorClass::Overflow:
      LispError(kOverflowRange);
    case MathErrorClass::Underflow:
      LispError(kUnderflowRange);
    case MathErrorClass::TotalLoss:
      LispError(kTotalLossOfSignificance);
    case MathErrorClass::PartialLoss:
      LispError(kPartialLossOfSignificance);
  }
  LispError(kUnknownMathException);
}

double CheckedMathCall(MathRoutine routine, double x) {
  // The library reports through errno as well as the flags; errno must stay as it was,
  // or the evaluator would report a system error after the builtin returns.
  int saved_errno = errno;
  ClearFloatFlags();
  double result = Settled(routine(x));
  int raised = std::fetestexcept(kTrappingConditions);
  errno = saved_errno;
  if (raised != 0) std::feclearexcept(kTrappingConditions);
  if ((raised & FE_INVALID) != 0 || std::isnan(result)) {
    MathErrorHook(static_cast<int>(MathErrorClass::Domain));
  }
  if ((raised & FE_DIVBYZERO) != 0) MathErrorHook(static_cast<int>(MathErrorClass::Singularity));
  if ((raised & FE_OVERFLOW) != 0) MathErrorHook(static_cast<int>(MathErrorClass::Overflow));
  return result;
}

}  // namespace tarnwick
