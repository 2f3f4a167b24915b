// Hunk construction and access (MakeHunk, HunkElement, list conversions) and the hunk
// builtins hunk, makhunk, hunksize, hunk-to-list, hunkp, cxr and rplacx.
#include "symbols/hunks.h"

#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "lists/list_routines.h"
#include "lists/numbers.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

constexpr int kSlotBytes = 4;

int SlotCount(int n) { return (n + 1) / 2; }

// The hunk argument of a builtin, or its argument error.
LispRef RequireHunk(LispRef x, const char* name) {
  if (!IsHunk(x)) BuiltinArgError(name);
  return x;
}

// The element index of cxr and rplacx: a number within the hunk.
int RequireIndex(LispRef k, LispRef h, const char* name) {
  int32_t index = 0;
  if (!NumToLong(k, index) || index < 0 || index >= HunkCount(h)) BuiltinArgError(name);
  return index;
}

}  // namespace

LispRef MakeHunk(int n) {
  if (n < 1 || n > kMaxHunkElements) return kNil;
  int slots = SlotCount(n);
  LispRef h = kNil;
  LispRef cells = kNil;  // the slot cells made so far, linked through their cdrs
  Protect guard(h, cells);
  // Every cell is made before the slot table, so that between heapget and registration
  // only the registration itself can fail (RegisterHeapOwner then frees the table).
  for (int j = 0; j < slots; ++j) {
    LispRef cell = NewCell(TypeTag::List);
    SetCdr(cell, cells);
    cells = cell;
  }
  h = NewCell(TypeTag::List);  // becomes the hunk once its table exists
  HeapRef table = heapget(kSlotBytes * slots);
  for (int j = slots - 1; j >= 0; --j) {
    LispRef next = Cdr(cells);
    SetCdr(cells, kNil);
    std::memcpy(HeapPayload(table) + kSlotBytes * j, &cells, kSlotBytes);
    cells = next;
  }
  ConsCell& cell = Cell(h);
  cell.tag = (cell.tag & ~(kTypeMask | kHunkCountMask)) | static_cast<uint32_t>(TypeTag::Hunk) |
             (static_cast<uint32_t>(n) << kHunkCountShift);
  cell.a = table;
  NoteHeapOwner(h);
  RegisterHeapOwner(h, HashBucket(HeapPayload(table), kSlotBytes * slots));
  return h;
}

uint32_t* HunkElement(LispRef h, int k) {
  LispRef slot;
  std::memcpy(&slot, HeapPayload(HunkSlotTable(h)) + kSlotBytes * (k >> 1), kSlotBytes);
  return (k & 1) != 0 ? &Cell(slot).b : &Cell(slot).a;
}

uint32_t* CheckedHunkElement(LispRef h, int k) {
  if (!IsHunk(h) || k < 0 || k >= HunkCount(h)) return nullptr;
  return HunkElement(h, k);
}

LispRef HunkFromList(LispRef list) {
  LispRef h = kNil;
  Protect guard(list, h);
  h = MakeHunk(ListLength(list));
  if (h == kNil) return kNil;
  for (int k = 0; IsList(list); ++k, list = Cdr(list)) StoreField(HunkElement(h, k), Car(list));
  return h;
}

LispRef HunkToList(LispRef h) {
  LispRef result = kNil;
  Protect guard(h, result);
  for (int k = HunkCount(h) - 1; k >= 0; --k) result = Cons(*HunkElement(h, k), result);
  return result;
}

// (hunk x1 x2 ...)
static LispRef BiHunk(LispRef args) {
  if (!IsList(args)) BuiltinArgError("hunk");
  return HunkFromList(args);
}

// (makhunk n) or (makhunk list)
static LispRef BiMakhunk(LispRef args) {
  RequireArgCount(args, 1, "makhunk");
  LispRef x = Car(args);
  if (IsList(x)) return HunkFromList(x);
  int32_t n = 0;
  if (!NumToLong(x, n)) BuiltinArgError("makhunk");
  return n >= 1 && n <= kMaxHunkElements ? MakeHunk(n) : kNil;
}

// (hunksize hunk)
static LispRef BiHunksize(LispRef args) {
  RequireArgCount(args, 1, "hunksize");
  return MakeFixnum(HunkCount(RequireHunk(Car(args), "hunksize")));
}

// (hunk-to-list hunk)
static LispRef BiHunkToList(LispRef args) {
  RequireArgCount(args, 1, "hunk-to-list");
  return HunkToList(RequireHunk(Car(args), "hunk-to-list"));
}

// (hunkp x)
static LispRef BiHunkp(LispRef args) {
  RequireArgCount(args, 1, "hunkp");
  return IsHunk(Car(args)) ? g_atoms.t : kNil;
}

// (cxr k hunk)
static LispRef BiCxr(LispRef args) {
  RequireArgCount(args, 2, "cxr");
  LispRef h = RequireHunk(SecondArgOf(args), "cxr");
  return *HunkElement(h, RequireIndex(Car(args), h, "cxr"));
}

// (rplacx k hunk value)
static LispRef BiRplacx(LispRef args) {
  RequireArgCount(args, 3, "rplacx");
  LispRef h = RequireHunk(SecondArgOf(args), "rplacx");
  StoreField(HunkElement(h, RequireIndex(Car(args), h, "rplacx")), ThirdArgOf(args));
  return h;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"hunk", BuiltinKind::Evaluated, BiHunk},
    {"makhunk", BuiltinKind::Evaluated, BiMakhunk},
    {"hunksize", BuiltinKind::Evaluated, BiHunksize},
    {"hunk-to-list", BuiltinKind::Evaluated, BiHunkToList},
    {"hunkp", BuiltinKind::Evaluated, BiHunkp},
    {"cxr", BuiltinKind::Evaluated, BiCxr},
    {"rplacx", BuiltinKind::Evaluated, BiRplacx},
};

}  // namespace

const BuiltinRows kHunkBuiltins = kRows;

}  // namespace tarnwick
