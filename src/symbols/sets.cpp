// The structural hash st_hash, set insertion and membership by equal, and the builtins
// set-create, set-list, set-or, set-and, set-diff and set-member.
#include "symbols/sets.h"

#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "lists/equality.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/hunks.h"
#include "symbols/oblist.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {

// The buckets a hunk offers as a set: at most 123, fewer for a smaller hunk.
int BucketCount(LispRef set) { return HunkCount(set) < kSetBuckets ? HunkCount(set) : kSetBuckets; }

// The member list of bucket b, or nil when the hunk has no such bucket.
LispRef BucketList(LispRef set, int b) {
  uint32_t* bucket = CheckedHunkElement(set, b);
  return bucket != nullptr ? *bucket : kNil;
}

// Calls fn(b, member) for every member of every bucket, bucket 0 first, each list from
// its front. fn may allocate: the set keeps the walked cells alive.
template <typename Fn>
void ForEachMember(LispRef set, Fn fn) {
  Protect guard(set);
  for (int b = 0; b < BucketCount(set); ++b) {
    for (LispRef m = BucketList(set, b); IsList(m); m = Cdr(m)) {
      PollInterrupt();
      fn(b, Car(m));
    }
  }
}

// True when the list has an element equal to x; a dotted list is the argument error.
bool ListHasEqual(LispRef list, LispRef x, const char* name) {
  for (; list != kNil; list = Cdr(list)) {
    PollInterrupt();
    if (!IsList(list)) BuiltinArgError(name);
    if (ObjEqual(Car(list), x)) return true;
  }
  return false;
}

// Every argument must be a list or a hunk; true when one of them is nil.
bool CheckSetArguments(LispRef args, const char* name) {
  if (!IsList(args)) BuiltinArgError(name);
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    LispRef a = Car(args);
    if (a == kNil) return true;
    if (!IsList(a) && !IsHunk(a)) BuiltinArgError(name);
  }
  return false;
}

// The union of the sets and lists in args (nil elements skipped), or nil when it has no
// members.
LispRef UnionOf(LispRef args, const char* name) {
  LispRef result = kNil;
  Protect guard(args, result);
  result = MakeHunk(kSetBuckets);
  int count = 0;
  for (; IsList(args); args = Cdr(args)) {
    PollInterrupt();
    LispRef a = Car(args);
    if (a == kNil) continue;
    if (IsList(a)) {
      for (; a != kNil; a = Cdr(a)) {
        PollInterrupt();
        if (!IsList(a)) BuiltinArgError(name);
        count += SetAdd(result, Car(a));
      }
    } else if (IsHunk(a)) {
      ForEachMember(a, [&](int b, LispRef m) { count += SetInsert(result, b, m); });
    } else {
      BuiltinArgError(name);
    }
  }
  return count > 0 ? result : kNil;
}

// The first argument of set-and and set-diff as a set (nil when a list has no members).
LispRef FirstAsSet(LispRef first) { return IsList(first) ? SetFromList(first) : first; }

uint16_t HashBytes(const void* bytes, int length) {
  return static_cast<uint16_t>(HashBucket(bytes, length));
}

}  // namespace

int16_t st_hash(LispRef x) {
  StackCheck();
  if (x == kNil) return 1;
  // Sums are taken modulo 2^16, which is the 16-bit wrap-around of every addition.
  uint16_t h = 0;
  switch (TypeOf(x)) {
    case TypeTag::Symbol: {
      const char* name = AtomName(x);
      h = HashBytes(name, static_cast<int>(std::strlen(name))) + 3;
      break;
    }
    case TypeTag::List:
      h = 19;
      for (; IsList(x); x = Cdr(x)) {
        PollInterrupt();
        h += static_cast<uint16_t>(st_hash(Car(x)));
      }
      break;
    case TypeTag::Flonum: {
      uint64_t bits;
      double d = FlonumValue(x);
      std::memcpy(&bits, &d, sizeof bits);
      uint8_t bytes[8];
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
      h = HashBytes(bytes, 8) + 7;
      break;
    }
    case TypeTag::Port:
      h = static_cast<uint16_t>(st_hash(PortName(x))) + 14;
      break;
    case TypeTag::Fixnum: {
      uint32_t v = static_cast<uint32_t>(FixnumValue(x));
      uint8_t bytes[4];
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
      h = HashBytes(bytes, 4) + 11;
      break;
    }
    case TypeTag::String: {
      const char* text = StringText(x);
      h = HashBytes(text, static_cast<int>(std::strlen(text))) + 14;
      break;
    }
    case TypeTag::Hunk:
      h = 22;
      for (int k = 0; k < HunkCount(x); ++k) h += static_cast<uint16_t>(st_hash(*HunkElement(x, k)));
      break;
    case TypeTag::Array:
      h = static_cast<uint16_t>(st_hash(ArrayInfo(x))) + static_cast<uint16_t>(st_hash(ArrayData(x))) + 20;
      break;
    default:
      InternalError("bucompress()/st_hash");
  }
  return static_cast<int16_t>(h);
}

int SetBucketOf(LispRef x) {
  int b = st_hash(x) % kSetBuckets;
  return b < 0 ? b + kSetBuckets : b;
}

int SetInsert(LispRef set, int b, LispRef x) {
  if (x == kNil || CheckedHunkElement(set, b) == nullptr) return 0;
  for (LispRef m = BucketList(set, b); IsList(m); m = Cdr(m)) {
    PollInterrupt();
    if (ObjEqual(Car(m), x)) return 0;
  }
  Protect guard(set);
  LispRef cell = Cons(x, BucketList(set, b));
  StoreField(HunkElement(set, b), cell);
  return 1;
}

int SetBucketMember(LispRef set, int b, LispRef x) {
  if (x == kNil) return 1;
  for (LispRef m = BucketList(set, b); IsList(m); m = Cdr(m)) {
    PollInterrupt();
    if (ObjEqual(Car(m), x)) return 1;
  }
  return 0;
}

int SetAdd(LispRef set, LispRef x) { return SetInsert(set, SetBucketOf(x), x); }

int SetMember(LispRef set, LispRef x) { return SetBucketMember(set, SetBucketOf(x), x); }

LispRef SetFromList(LispRef list) {
  if (list == kNil) return kNil;
  // A circular list never ends: the poll lets Ctrl-C stop the walk.
  for (LispRef l = list; l != kNil; l = Cdr(l)) {
    PollInterrupt();
    if (!IsList(l)) BuiltinArgError("set-create");
  }
  LispRef set = kNil;
  Protect guard(list, set);
  set = MakeHunk(kSetBuckets);
  int count = 0;
  for (; IsList(list); list = Cdr(list)) count += SetAdd(set, Car(list));
  return count > 0 ? set : kNil;
}

// (set-create list)
static LispRef BiSetCreate(LispRef args) {
  RequireArgCount(args, 1, "set-create");
  RequireListArg(Car(args), "set-create");
  return SetFromList(Car(args));
}

// (set-list set-or-list)
static LispRef BiSetList(LispRef args) {
  RequireArgCount(args, 1, "set-list");
  LispRef set = Car(args);
  if (set != kNil && !IsList(set) && !IsHunk(set)) BuiltinArgError("set-list");
  LispRef result = kNil;
  Protect guard(set, result);
  if (IsList(set)) set = SetFromList(set);
  if (set == kNil) return kNil;
  ForEachMember(set, [&](int, LispRef m) { result = Cons(m, result); });
  return result;
}

// (set-or x...)
static LispRef BiSetOr(LispRef args) { return UnionOf(args, "set-or"); }

// (set-and x1 x2...)
static LispRef BiSetAnd(LispRef args) {
  if (CheckSetArguments(args, "set-and")) return kNil;
  LispRef first = kNil;
  LispRef result = kNil;
  Protect guard(args, first, result);
  first = FirstAsSet(Car(args));
  if (first == kNil || Cdr(args) == kNil) return first;
  result = MakeHunk(kSetBuckets);
  int count = 0;
  ForEachMember(first, [&](int b, LispRef m) {
    for (LispRef others = Cdr(args); IsList(others); others = Cdr(others)) {
      PollInterrupt();
      LispRef other = Car(others);
      bool present = IsHunk(other) ? SetBucketMember(other, b, m) != 0 : ListHasEqual(other, m, "set-and");
      if (!present) return;
    }
    count += SetInsert(result, b, m);
  });
  return count > 0 ? result : kNil;
}

// (set-diff x1 x2...)
static LispRef BiSetDiff(LispRef args) {
  if (CheckSetArguments(args, "set-diff")) return kNil;
  LispRef first = kNil;
  LispRef others = kNil;
  LispRef result = kNil;
  Protect guard(args, first, others, result);
  first = FirstAsSet(Car(args));
  if (first == kNil || Cdr(args) == kNil) return first;
  others = UnionOf(Cdr(args), "set-diff");
  if (others == kNil) return first;
  result = MakeHunk(kSetBuckets);
  int count = 0;
  ForEachMember(first, [&](int b, LispRef m) {
    if (SetBucketMember(others, b, m) == 0) count += SetInsert(result, b, m);
  });
  return count > 0 ? result : kNil;
}

// (set-member set-or-list x)
static LispRef BiSetMember(LispRef args) {
  RequireArgCount(args, 2, "set-member");
  LispRef set = Car(args);
  LispRef x = SecondArgOf(args);
  if (x == kNil) return g_atoms.t;
  if (set == kNil) return kNil;
  bool present = false;
  if (IsHunk(set)) {
    present = SetMember(set, x) != 0;
  } else if (IsList(set)) {
    present = ListHasEqual(set, x, "set-member");
  } else {
    BuiltinArgError("set-member");
  }
  return present ? g_atoms.t : kNil;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"set-create", BuiltinKind::Evaluated, BiSetCreate},
    {"set-list", BuiltinKind::Evaluated, BiSetList},
    {"set-or", BuiltinKind::Evaluated, BiSetOr},
    {"set-and", BuiltinKind::Evaluated, BiSetAnd},
    {"set-diff", BuiltinKind::Evaluated, BiSetDiff},
    {"set-member", BuiltinKind::Evaluated, BiSetMember},
};

}  // namespace

const BuiltinRows kSetBuiltins = kRows;

}  // namespace tarnwick
