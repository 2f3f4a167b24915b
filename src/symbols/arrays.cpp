// Array storage trees (ArrayStorage, ArraySlot), subscripting (ApplyArray) and the
// builtins array, arrayp, arraydims, getlength, getdata, fillarray and listarray.
#include "symbols/arrays.h"

#include <cstdint>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "eval/binding.h"
#include "eval/eval.h"
#include "lists/numbers.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/hunks.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

// The array a builtin works on, or its argument error.
LispRef RequireArray(LispRef x, const char* name) {
  LispRef array = FindArray(x);
  if (array == kNil) BuiltinArgError(name);
  return array;
}

}  // namespace

// The lookup goes one level deep: a symbol whose value is another symbol gives nil, even when that
// second symbol is bound to an array.
LispRef FindArray(LispRef x) {
  if (IsArray(x)) return x;
  if (IsSymbol(x) && AtomIsBound(x) && IsArray(AtomValue(x))) return AtomValue(x);
  return kNil;
}

// The count sits in the info cell's own car, apart from the dimension objects, so altering the
// shared dimension list leaves it unchanged.
int32_t ArrayLength(LispRef array) { return FixnumValue(Car(ArrayInfo(array))); }

// Recurses on q = n / 125, so the depth grows only with the logarithm of n. For n = 300, q = 2 and
// r = 50: the top hunk has 126 elements, 0 to 124 each hold a hunk of 2, and element 125 holds a
// hunk of 50.
LispRef ArrayStorage(int32_t n) {
  StackCheck();
  if (n <= kArrayLeafElements) return MakeHunk(n);
  int32_t q = n / kArrayLeafElements;
  int32_t r = n % kArrayLeafElements;
  LispRef top = kNil;
  LispRef part = kNil;
  // Each later MakeHunk may collect, and until this function returns only these locals hold the
  // partly built tree.
  Protect guard(top, part);
  top = MakeHunk(r > 0 ? kArrayLeafElements + 1 : kArrayLeafElements);
  // With q = 1 the first 125 elements of top are array elements themselves and stay nil.
  if (q > 1) {
    for (int k = 0; k < kArrayLeafElements; ++k) {
      // The subtree is made before HunkElement takes the address, since that address is valid only
      // until the next allocation.
      part = ArrayStorage(q);
      StoreField(HunkElement(top, k), part);
    }
  }
  if (r > 1) {
    part = MakeHunk(r);
    StoreField(HunkElement(top, kArrayLeafElements), part);
  }
  return top;
}

// Descends one tree level per pass. In storage of 300 elements, i = 7 gives part 3 and then index
// 1 in a hunk of 2, while i = 270 lies past 250 and becomes index 20 of the hunk in element 125.
// As n is divided by 125 each time, the loop ends even if altered storage refers back to itself.
uint32_t* ArraySlot(LispRef data, int32_t i, int32_t n) {
  for (;;) {
    if (n <= kArrayLeafElements) return CheckedHunkElement(data, i);
    int32_t q = n / kArrayLeafElements;
    int32_t r = n % kArrayLeafElements;
    if (i >= n - r) {
      uint32_t* last = CheckedHunkElement(data, kArrayLeafElements);
      if (last == nullptr || r == 1) return last;
      return CheckedHunkElement(*last, i - kArrayLeafElements * q);
    }
    if (q == 1) return CheckedHunkElement(data, i);
    int32_t part = i / q;
    uint32_t* sub = CheckedHunkElement(data, part);
    if (sub == nullptr) return nullptr;
    data = *sub;
    i -= part * q;
    n = q;
  }
}

LispRef ApplyArray(LispRef array, LispRef args) {
  int32_t n = ArrayLength(array);
  LispRef dims = Cdr(ArrayInfo(array));
  if (args == kNil || dims == kNil) LispError(kSubscriptsMissing);
  LispRef a = args;
  LispRef d = dims;
  // Walks both lists in step to compare their lengths. Unequal lengths are first taken as a store
  // with the value in front; a count that fits neither form is refused after the subscript loop.
  while (IsList(a) && IsList(d)) {
    PollInterrupt();
    a = Cdr(a);
    d = Cdr(d);
  }
  bool store = IsList(a) || IsList(d);
  LispRef value = store ? Car(args) : kNil;
  LispRef subscripts = store ? Cdr(args) : args;
  // The index is kept in 64 bits: the dimension list is shared with arraydims, so it can
  // have been altered since the array was made.
  int64_t index = 0;
  for (d = dims; IsList(subscripts) && IsList(d); subscripts = Cdr(subscripts), d = Cdr(d)) {
    PollInterrupt();
    int32_t subscript = 0;
    int32_t dimension = 0;
    if (!NumToLong(Car(subscripts), subscript)) LispError(kWrongSubscriptCount);
    if (!NumToLong(Car(d), dimension) || subscript < 0 || subscript >= dimension) {
      LispError(kSubscriptOutOfBounds);
    }
    // With dimensions (3 4) and subscripts (2 1) the index goes 2, then 2 * 4 + 1 = 9. Checking
    // against n at every step keeps the index within 32 bits, so the next product cannot overflow
    // 64.
    index = index * dimension + subscript;
    if (index >= n) LispError(kSubscriptOutOfBounds);
  }
  if (IsList(subscripts) || IsList(d)) LispError(kWrongSubscriptCount);
  uint32_t* slot = ArraySlot(ArrayData(array), static_cast<int32_t>(index), n);
  if (slot == nullptr) LispError(kSubscriptOutOfBounds);
  if (store) StoreField(slot, value);
  return *slot;
}

// (array name type dimension...)
static LispRef BiArray(LispRef args) {
  if (!IsList(args) || !IsSymbol(Car(args)) || !IsList(Cdr(args)) || !IsList(Cdr(Cdr(args)))) {
    BuiltinArgError("array");
  }
  LispRef name = Car(args);
  LispRef dims = kNil;
  LispRef info = kNil;
  LispRef array = kNil;
  LispRef data = kNil;
  Protect guard(args, name, dims, info, array, data);
  // The name is used as written; only the dimension forms are evaluated.
  dims = EvalArgs(Cdr(Cdr(args)));
  // A product beyond 32 bits is refused: a wrapped count would not match the dimensions.
  int64_t n = 1;
  for (LispRef d = dims; IsList(d); d = Cdr(d)) {
    int32_t dimension = 0;
    if (!NumToLong(Car(d), dimension)) BuiltinArgError("array");
    n *= dimension;
    // Tested after each factor, so the running product stays small enough for the next 64-bit
    // multiplication. Dimensions 70000 and 70000 give 4900000000 and are refused.
    if (n > INT32_MAX || n < INT32_MIN) BuiltinArgError("array");
  }
  if (n < 1) BuiltinArgError("array");
  info = Cons(MakeFixnum(static_cast<int32_t>(n)), dims);
  array = NewCell(TypeTag::Array);
  Cell(array).a = info;
  data = ArrayStorage(static_cast<int32_t>(n));
  Cell(array).b = data;
  // The name is bound last, so an error in an earlier step leaves its old value in place.
  AssignValue(name, array);
  return array;
}

// (arrayp x)
static LispRef BiArrayp(LispRef args) {
  RequireArgCount(args, 1, "arrayp");
  return FindArray(Car(args)) != kNil ? g_atoms.t : kNil;
}

// (arraydims array)
static LispRef BiArraydims(LispRef args) {
  RequireArgCount(args, 1, "arraydims");
  LispRef array = RequireArray(Car(args), "arraydims");
  // Only the leading cell is new; the rest is the array's own dimension list, which ApplyArray
  // reads for its bounds checks.
  return Cons(g_atoms.t, Cdr(ArrayInfo(array)));
}

// (getlength array)
static LispRef BiGetlength(LispRef args) {
  RequireArgCount(args, 1, "getlength");
  return Car(ArrayInfo(RequireArray(Car(args), "getlength")));
}

// (getdata array)
static LispRef BiGetdata(LispRef args) {
  RequireArgCount(args, 1, "getdata");
  // Hands out the live storage rather than a copy, so changes made through it show in the array.
  return ArrayData(RequireArray(Car(args), "getdata"));
}

// (fillarray array list)
static LispRef BiFillarray(LispRef args) {
  RequireArgCount(args, 2, "fillarray");
  LispRef array = RequireArray(Car(args), "fillarray");
  LispRef list = SecondArgOf(args);
  int32_t n = ArrayLength(array);
  LispRef value = kNil;
  for (int32_t i = 0; i < n; ++i) {
    // Once the list runs out, value keeps its last element: (1 2) fills four elements with 1 2 2
    // 2, and an empty list fills with nil. Surplus list elements are ignored.
    if (list != kNil) {
      if (!IsList(list)) BuiltinArgError("fillarray");
      value = Car(list);
      list = Cdr(list);
    }
    uint32_t* slot = ArraySlot(ArrayData(array), i, n);
    if (slot == nullptr) BuiltinArgError("fillarray");
    StoreField(slot, value);
  }
  return kNil;
}

// (listarray array [n])
static LispRef BiListarray(LispRef args) {
  RequireArgCountBetween(args, 1, 2, "listarray");
  LispRef array = RequireArray(Car(args), "listarray");
  int32_t n = ArrayLength(array);
  int32_t count = n;
  if (Cdr(args) != kNil && (!NumToLong(SecondArgOf(args), count) || count < 0 || count > n)) {
    BuiltinArgError("listarray");
  }
  LispRef result = kNil;
  Protect guard(array, result);
  // Going from the last element down lets each Cons add to the front and still give ascending
  // order. The slot is looked up anew each pass because Cons may collect. A count of 0 gives nil.
  for (int32_t i = count - 1; i >= 0; --i) {
    uint32_t* slot = ArraySlot(ArrayData(array), i, n);
    if (slot == nullptr) BuiltinArgError("listarray");
    result = Cons(*slot, result);
  }
  return result;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"array", BuiltinKind::Special, BiArray},
    {"arrayp", BuiltinKind::Evaluated, BiArrayp},
    {"arraydims", BuiltinKind::Evaluated, BiArraydims},
    {"getlength", BuiltinKind::Evaluated, BiGetlength},
    {"getdata", BuiltinKind::Evaluated, BiGetdata},
    {"fillarray", BuiltinKind::Evaluated, BiFillarray},
    {"listarray", BuiltinKind::Evaluated, BiListarray},
};

}  // namespace

const BuiltinRows kArrayBuiltins = kRows;

}  // namespace tarnwick
