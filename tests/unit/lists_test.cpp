// List routines and equality where Lisp cannot easily reach them: collections mid-copy,
// lists too long or deep for a transcript, hunks, uninterned symbols, nconc's interrupt poll.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "core/errors.h"
#include "lists/equality.h"
#include "lists/list_routines.h"
#include "lists/search.h"
#include "lists/sorting.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/hunks.h"
#include "symbols/oblist.h"
#include "test_support.h"

namespace tarnwick {
namespace {

// A small reader for test data: symbols, integers, "strings", lists and dotted pairs.
// Symbols are made permanent so that a collection never takes one from under a test.
class TestReader {
 public:
  explicit TestReader(const std::string& text) : text_(text) {}

  LispRef Read() {
    SkipBlanks();
    char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      return ReadTail();
    }
    if (c == '"') {
      size_t end = text_.find('"', pos_ + 1);
      std::string body = text_.substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return MakeString(body);
    }
    size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
           text_[pos_] != '(' && text_[pos_] != ')') {
      ++pos_;
    }
    std::string word = text_.substr(start, pos_ - start);
    if (std::isdigit(static_cast<unsigned char>(word[0])) || (word[0] == '-' && word.size() > 1)) {
      return MakeFixnum(std::stoi(word));
    }
    if (word == "nil") return kNil;
    LispRef atom = InternAtom(word);
    SetAtomFlag(atom, kPermanentBit, true);
    return atom;
  }

 private:
  // The rest of a list after its open paren, built by recursion so that each element read
  // is protected while the following ones are made.
  LispRef ReadTail() {
    SkipBlanks();
    if (text_[pos_] == ')') {
      ++pos_;
      return kNil;
    }
    if (text_[pos_] == '.' && std::isspace(static_cast<unsigned char>(text_[pos_ + 1]))) {
      ++pos_;
      LispRef tail = Read();
      SkipBlanks();
      ++pos_;  // ')'
      return tail;
    }
    LispRef head = Read();
    Protect guard(head);
    LispRef rest = ReadTail();
    return Cons(head, rest);
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  std::string text_;
  size_t pos_ = 0;
};

LispRef Read(const std::string& text) { return TestReader(text).Read(); }

// The printed form of test data, in the same notation the reader takes.
std::string Show(LispRef x) {
  if (x == kNil) return "nil";
  switch (TypeOf(x)) {
    case TypeTag::Symbol:
      return AtomName(x);
    case TypeTag::Fixnum:
      return std::to_string(FixnumValue(x));
    case TypeTag::String:
      return std::string("\"") + StringText(x) + "\"";
    case TypeTag::List: {
      std::string out = "(";
      for (;;) {
        out += Show(Car(x));
        x = Cdr(x);
        if (x == kNil) break;
        if (!IsList(x)) {
          out += " . " + Show(x);
          break;
        }
        out += " ";
      }
      return out + ")";
    }
    default:
      return "#<other>";
  }
}

// True when no cons cell of the top level (and, for trees, of any level) of a is in b.
bool SharesCell(LispRef a, LispRef b) {
  if (!IsList(a)) return false;
  for (LispRef x = a; IsList(x); x = Cdr(x)) {
    for (LispRef y = b; IsList(y); y = Cdr(y)) {
      if (x == y) return true;
    }
    if (SharesCell(Car(x), b)) return true;
  }
  return false;
}


class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitInterpreterForTests();
    ResetRootArray();
  }
};

// Every shared routine run with a collection at each allocation: the results are whole and
// made of new cells, and the inputs are untouched.
TEST_F(ListsTest, SharedRoutinesSurviveACollectionAtEveryAllocation) {
  LispRef source = kNil, other = kNil, result = kNil;
  Protect guard(source, other, result);
  source = Read("(a (b \"s\" (c 1)) 2 . d)");
  other = Read("(x y)");
  StressMode stress(true);

  result = TreeCopy(source);
  EXPECT_EQ(Show(result), "(a (b \"s\" (c 1)) 2 . d)");
  EXPECT_FALSE(SharesCell(result, source));
  EXPECT_EQ(Car(Cdr(Car(Cdr(result)))), Car(Cdr(Car(Cdr(source)))));  // the string is shared

  result = ListCopyTop(source);
  EXPECT_EQ(Show(result), "(a (b \"s\" (c 1)) 2 . d)");
  EXPECT_NE(result, source);
  EXPECT_EQ(Car(Cdr(result)), Car(Cdr(source)));  // elements are shared

  result = ListReverseCopy(other);
  EXPECT_EQ(Show(result), "(y x)");

  result = ListAppend2(other, source);
  EXPECT_EQ(Show(result), "(x y a (b \"s\" (c 1)) 2 . d)");
  EXPECT_EQ(Cdr(Cdr(result)), source);  // the second list is shared, not copied
  EXPECT_FALSE(SharesCell(result, other));

  EXPECT_EQ(Show(source), "(a (b \"s\" (c 1)) 2 . d)");
  EXPECT_EQ(Show(other), "(x y)");
}

TEST_F(ListsTest, ReverseInPlaceReturnsTheFormerLastCell) {
  LispRef list = Read("(1 2 3)");
  Protect guard(list);
  LispRef last = Cdr(Cdr(list));
  LispRef result = ListReverseInPlace(list);
  EXPECT_EQ(result, last);
  EXPECT_EQ(Show(result), "(3 2 1)");
  EXPECT_EQ(Show(list), "(1)");
  EXPECT_EQ(ListReverseInPlace(kNil), kNil);
  EXPECT_EQ(ListLength(Read("(a b . c)")), 2);
}

// A list of n copies of one atom, or a chain nested n levels deep in the car.
LispRef LongList(int n, LispRef atom) {
  LispRef list = kNil;
  Protect guard(list, atom);
  for (int i = 0; i < n; ++i) list = Cons(atom, list);
  return list;
}
LispRef DeepList(int n) {
  LispRef list = kNil;
  Protect guard(list);
  for (int i = 0; i < n; ++i) list = Cons(list, kNil);
  return list;
}

// Leaves only `bytes` of machine stack below the caller's frame for one scope, so that a
// routine recursing once per cell overflows on a list of a few ten thousand cells.
class StackBudget {
 public:
  explicit StackBudget(long bytes) : saved_(g_stack_limit) {
    g_stack_limit = static_cast<char*>(__builtin_frame_address(0)) - bytes;
  }
  ~StackBudget() { g_stack_limit = saved_; }

 private:
  char* saved_;
};

constexpr int kLongLength = 40000;
constexpr long kSmallStack = 256 * 1024;

TEST_F(ListsTest, LongListsAreComparedAndCopiedWithoutDepth) {
  StressMode stress(false);  // the test is about depth, not collections
  LispRef a = LongList(kLongLength, Read("x"));
  LispRef b = kNil;
  Protect guard(a, b);
  StackBudget budget(kSmallStack);
  b = TreeCopy(a);
  EXPECT_EQ(ListLength(b), kLongLength);
  EXPECT_TRUE(ObjEqual(a, b));
  SubstInPlace(Read("y"), Read("x"), b);
  EXPECT_EQ(Show(Car(b)), "y");
  EXPECT_FALSE(ObjEqual(a, b));
}

TEST_F(ListsTest, DeepNestingEndsInTheStackOverflowRecovery) {
  StressMode stress(false);
  LispRef deep = DeepList(kLongLength);
  LispRef other = kNil;
  Protect guard(deep, other);
  other = DeepList(kLongLength);
  StackBudget budget(kSmallStack);
  EXPECT_THROW(TreeCopy(deep), StackOverflowExit);
  EXPECT_THROW(ObjEqual(deep, other), StackOverflowExit);
  EXPECT_THROW(SubstInPlace(kNil, Read("z"), deep), StackOverflowExit);
}

// Ordered input is the quicksort's worst case (every partition one-sided); 2,000 elements
// in order and in reverse order still sort, relinking the input's own cells.
TEST_F(ListsTest, LongOrderedAndReversedListsSort) {
  StressMode stress(false);
  LispRef names = kNil;
  LispRef sorted = kNil;
  Protect guard(names, sorted);
  char name[16];
  for (int i = 1999; i >= 0; --i) {
    std::snprintf(name, sizeof name, "sort-%05d", i);
    names = Cons(Read(name), names);
  }
  sorted = SortList(names, kNil, SortKey::Element);
  EXPECT_EQ(sorted, names);  // the first cell was the pivot every time
  EXPECT_EQ(ListLength(sorted), 2000);
  sorted = SortList(ListReverseInPlace(sorted), kNil, SortKey::Element);
  EXPECT_EQ(ListLength(sorted), 2000);
  EXPECT_EQ(Show(Car(sorted)), "sort-00000");
  int out_of_order = 0;
  for (LispRef x = sorted; IsList(Cdr(x)); x = Cdr(x)) {
    if (std::strcmp(AtomName(Car(x)), AtomName(Car(Cdr(x)))) > 0) ++out_of_order;
  }
  EXPECT_EQ(out_of_order, 0);
}

TEST_F(ListsTest, ObjEqualByType) {
  LispRef a = kNil, b = kNil;
  Protect guard(a, b);
  struct Case {
    const char* left;
    const char* right;
    bool equal;
  };
  const Case cases[] = {
      {"(a (b 1) \"s\" . c)", "(a (b 1) \"s\" . c)", true},
      {"(a (b 1))", "(a (b 2))", false},
      {"(a b)", "(a b c)", false},
      {"(a . b)", "(a b)", false},
      {"\"abc\"", "\"abc\"", true},
      {"\"abc\"", "\"abd\"", false},
      {"7", "7", true},
      {"(nil)", "(nil)", true},
      {"(nil)", "nil", false},
  };
  for (const Case& c : cases) {
    a = Read(c.left);
    b = Read(c.right);
    EXPECT_EQ(ObjEqual(a, b), c.equal) << c.left << " vs " << c.right;
    EXPECT_EQ(ObjEqual(b, a), c.equal) << c.right << " vs " << c.left;
  }
  // Numbers: flonums by value (0.0 equals -0.0), never equal to a fixnum.
  a = MakeFlonum(0.0);
  b = MakeFlonum(-0.0);
  EXPECT_TRUE(ObjEqual(a, b));
  EXPECT_FALSE(ObjEq(a, b));
  b = MakeFixnum(0);
  EXPECT_FALSE(ObjEqual(a, b));
  // Symbols by name: an uninterned copy equals the interned atom but is not eq to it.
  a = Read("samename");
  b = MakeUninternedAtom("samename");
  EXPECT_TRUE(ObjEqual(a, b));
  EXPECT_FALSE(ObjEq(a, b));
}

TEST_F(ListsTest, HunksAreEqualElementByElement) {
  LispRef a = kNil, b = kNil, element = kNil;
  Protect guard(a, b, element);
  a = MakeHunk(3);
  b = MakeHunk(3);
  EXPECT_TRUE(ObjEqual(a, b));  // all nil
  element = Read("(x 1)");
  *HunkElement(a, 2) = element;
  EXPECT_FALSE(ObjEqual(a, b));
  element = Read("(x 1)");
  *HunkElement(b, 2) = element;
  EXPECT_TRUE(ObjEqual(a, b));  // ObjEqual elements, not the same ones
  b = MakeHunk(4);
  EXPECT_FALSE(HunkEqual(a, b));
  EXPECT_FALSE(HunkEqual(a, kNil));
  EXPECT_TRUE(HunkEqual(kNil, kNil));
}

// A second thread plays the interrupt handler: it bumps the count while nconc is walking
// the circle looking for its last cell.
TEST_F(ListsTest, NconcAroundACircularListCanBeInterrupted) {
  LispRef circle = Read("(a b)");
  LispRef args = kNil;
  Protect guard(circle, args);
  SetCdr(Cdr(circle), circle);
  args = Read("(nil more)");
  SetCar(args, circle);
  InterruptCount = 0;
  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    InterruptCount = InterruptCount + 1;
  });
  testing::internal::CaptureStdout();
  EXPECT_THROW(CallBuiltin("nconc", args), TopLevelExit);
  interrupter.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n--- Interrupted ---\n");
  EXPECT_EQ(InterruptCount, 0);
}

}  // namespace
}  // namespace tarnwick
