// The builtin table: every name registered once, with its kind, on a permanent atom.
#include <gtest/gtest.h>

#include "store/collector.h"
#include "symbols/oblist.h"
#include "test_support.h"
#include "toplevel/builtin_table.h"

namespace tarnwick {
namespace {

TEST(BuiltinTableTest, AllNamesAreRegisteredWithTheirKinds) {
  InitInterpreterForTests();
  int evaluated = 0;
  int special = 0;
  ForEachRegisteredAtom([&](LispRef a) {
    FunctionKind kind = AtomFunctionKind(a);
    if (kind == FunctionKind::Builtin) ++evaluated;
    if (kind == FunctionKind::SpecialForm) ++special;
    if (kind == FunctionKind::Builtin || kind == FunctionKind::SpecialForm) {
      EXPECT_TRUE(AtomHasFlag(a, kPermanentBit)) << AtomName(a);
      EXPECT_NE(BuiltinHandlerOf(a), nullptr) << AtomName(a);
    }
  });
  EXPECT_EQ(evaluated, 195);
  EXPECT_EQ(special, 18);
  EXPECT_EQ(RegisteredBuiltinCount(), 213);
  // Names sharing a handler, and a special form among names of the other kind.
  EXPECT_EQ(BuiltinHandlerOf(LookupAtom("plus", true)), BuiltinHandlerOf(LookupAtom("sum", true)));
  EXPECT_EQ(AtomFunctionKind(LookupAtom("setq", true)), FunctionKind::SpecialForm);
  EXPECT_EQ(AtomFunctionKind(LookupAtom("set", true)), FunctionKind::Builtin);
  // Registered atoms survive collections with nothing referring to them.
  CollectGarbage();
  CollectGarbage();
  EXPECT_NE(LookupAtom("#scrline#", true), kNil);
}

}  // namespace
}  // namespace tarnwick
