// The memory statistics builtins: gc, memstat, memusage (the storage attributed to an
// object) and sizeof (the size of one object of a named type).
#include <cstdint>
#include <cstring>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "printer/ports.h"
#include "store/collector.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

namespace {


// Bytes attributed to x, counting shared parts once per path. The sum is kept in 64 bits
// and stops growing at the largest it can hold, so a structure of more bytes than a fixnum
// holds (possible once the spaces are allowed to grow past 2^31 bytes, or for shared
// structure counted once per path) is not reported as a wrapped number.
uint64_t AddBytes(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t MemoryUsage(LispRef x) {
  PollInterrupt();
  StackCheck();
  if (x == kNil) return 0;
  switch (TypeOf(x)) {
    case TypeTag::Symbol:
      return std::strlen(AtomName(x)) + 19;
    case TypeTag::List: {
      // The spine is walked in a loop and the cars recursively, so long lists do not
      // consume the machine stack. A spine longer than the whole cons space is circular,
      // and ends as the recursion it stands for would: in the stack guard.
      uint64_t total = 0;
      int32_t cells = 0;
      for (; IsList(x); x = Cdr(x)) {
        PollInterrupt();
        if (++cells > g_spaces.total_cons_cells) StackOverflow();
        total = AddBytes(total, kConsCellBytes + MemoryUsage(Car(x)));
      }
      return AddBytes(total, MemoryUsage(x));
    }
    case TypeTag::Flonum:
      return 10;
    case TypeTag::Port:
      return AddBytes(10, MemoryUsage(PortName(x)));
    case TypeTag::Fixnum:
      return 6;
    case TypeTag::String:
      return std::strlen(StringText(x)) + 7;
    case TypeTag::Hunk: {
      uint64_t n = static_cast<uint64_t>(HunkCount(x));
      return 10 * (n / 2) + 4 * n + 6;
    }
    case TypeTag::Array:
      return 4 * static_cast<uint64_t>(static_cast<uint32_t>(FixnumValue(Car(ArrayInfo(x))))) + 10;
  }
  InternalError("memusage");
}

struct TypeSize {
  const char* name;
  int32_t bytes;
};

constexpr TypeSize kTypeSizes[] = {
    {"list", 10},  {"port", 10}, {"flonum", 10}, {"fixnum", 6},
    {"string", 6}, {"symbol", 18}, {"hunk", 6},   {"array", 10},
};

}  // namespace

// (gc)
static LispRef BiGc(LispRef args) {
  RequireArgCount(args, 0, "gc");
  CollectGarbage();
  return g_atoms.t;
}

// (memstat)
static LispRef BiMemstat(LispRef args) {
  RequireArgCount(args, 0, "memstat");
  LispRef result = kNil;
  LispRef figure = kNil;
  Protect guard(result, figure);
  for (int which = kMemoryFigures - 1; which >= 0; --which) {
    figure = MakeFixnum(memorystatus(static_cast<MemoryFigure>(which)));
    result = Cons(figure, result);
  }
  return result;
}

// (memusage x)
static LispRef BiMemusage(LispRef args) {
  RequireArgCount(args, 1, "memusage");
  uint64_t bytes = MemoryUsage(Car(args));
  // A count past the largest fixnum is given as a flonum rather than wrapped.
  if (bytes > static_cast<uint64_t>(INT32_MAX)) return MakeFlonum(static_cast<double>(bytes));
  return MakeFixnum(static_cast<int32_t>(bytes));
}

// (sizeof type-name)
static LispRef BiSizeof(LispRef args) {
  RequireArgCount(args, 1, "sizeof");
  const char* text = TextOf(Car(args));
  if (text == nullptr) BuiltinArgError("sizeof");
  for (const TypeSize& entry : kTypeSizes) {
    if (std::strcmp(text, entry.name) == 0) return MakeFixnum(entry.bytes);
  }
  BuiltinArgError("sizeof");
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"gc", BuiltinKind::Evaluated, BiGc},
    {"memstat", BuiltinKind::Evaluated, BiMemstat},
    {"memusage", BuiltinKind::Evaluated, BiMemusage},
    {"sizeof", BuiltinKind::Evaluated, BiSizeof},
};

}  // namespace

const BuiltinRows kMemoryBuiltins = kRows;

}  // namespace tarnwick
