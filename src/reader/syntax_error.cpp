// The reader's error routine: the kSyntaxErrorFormat message, delivered to an errset or shown
// at the top level together with the list being read when there is one.
#include <cstdio>

#include "core/errors.h"
#include "core/messages.h"
#include "printer/pretty_printer.h"
#include "store/roots.h"

namespace tarnwick {

namespace {
constexpr int kSyntaxMessageBuffer = 256;
}  // namespace

void SyntaxError(LispRef expression, const char* message) {
  Protect guard(expression);
  char text[kSyntaxMessageBuffer];
  std::snprintf(text, sizeof text, kSyntaxErrorFormat, message != nullptr ? message : "");
  ErrorToErrset(text);
  if (expression != kNil) {
    std::fputs(kCloseExpressionHeading, stdout);
    PrettyPrint(stdout, expression);
    std::fputs("\n", stdout);
  }
  ErrorToTopLevel();
}

}  // namespace tarnwick
