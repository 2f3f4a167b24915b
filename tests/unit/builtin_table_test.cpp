// The builtin table: every name registered once, with its kind, on a permanent atom.
#include <gtest/gtest.h>

#include "core/builtin_table.h"
#include "store/collector.h"
#include "symbols/oblist.h"
#include "test_support.h"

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

LispRef First(LispRef args) { return args; }
LispRef Second(LispRef args) { return args; }

// The gathering refuses a name without a row, a name with two, and a row without a name; the
// table it fills follows the order, not the rows.
TEST(BuiltinTableTest, GatheringChecksEveryNameHasOneRow) {
  const BuiltinEntry one[] = {{"b", BuiltinKind::Evaluated, First}};
  const BuiltinEntry two[] = {{"a", BuiltinKind::Special, Second}};
  const BuiltinEntry again[] = {{"a", BuiltinKind::Evaluated, First}};
  const BuiltinRows both[] = {one, two};
  const BuiltinRows twice[] = {one, two, again};
  BuiltinEntry table[3];
  const char* const order[] = {"a", "b"};
  EXPECT_EQ(GatherBuiltinRows(order, both, table), nullptr);
  EXPECT_STREQ(table[0].name, "a");
  EXPECT_EQ(table[0].kind, BuiltinKind::Special);
  EXPECT_EQ(table[1].handler, First);
  EXPECT_STREQ(GatherBuiltinRows(order, twice, table), "a");
  const char* const missing[] = {"a", "b", "c"};
  EXPECT_STREQ(GatherBuiltinRows(missing, both, table), "c");
  const char* const short_order[] = {"a"};
  EXPECT_STREQ(GatherBuiltinRows(short_order, both, table), "");
}

}  // namespace
}  // namespace tarnwick
