// The builtin table in registration order, gathered from the rows of the builtins files, and
// the registration of function cells.
#include "core/builtin_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "store/roots.h"
#include "symbols/oblist.h"

namespace tarnwick {
namespace {

// Every builtin's name, in the order the names are registered: a builtin's function cell is
// its place in this list. The names of the evaluated builtins come first, the special forms
// after them, then the screen builtins.
constexpr const char* kRegistrationOrder[] = {
    "abs", "acos", "add1", "alphalessp", "append", "arg", "arg?", "arraydims", "arrayp", "ascii",
    "asin", "assoc", "atan", "atom", "attach", "baktrace", "boundp", "car", "cdr",
    "character-index", "concat", "cons", "copy", "copysymbol", "cos", "cxr", "delq", "delete",
    "diff", "difference", "/", "drain", "dsubst", "err", "eq", "equal", "=", "evenp", "exit", "exp",
    "explode", "expt", "fact", "close", "filepos", "filestat", "fillarray", "fix", "fixp", "flatc",
    "flatsize", "float", "floatp", "fileopen", "funcall", "gc", "gensym", "get", "getd", "getdata",
    "getenv", "getlength", "go", "get_pname", "greaterp", ">", "hashtabstat", "hunksize",
    "hunk-to-list", "hunk", "hunkp", "implode", "intern", "last", "ldiff", "length", "lessp",
    "list", "listarray", "listify", "listp", "load", "log", "log10", "lsh", "<", "macroexpand",
    "makhunk", "maknam", "makunbound", "map", "mapc", "mapcar", "maplist", "max", "member", "memq",
    "memstat", "memusage", "min", "-", "minusp", "mod", "nconc", "exploden", "not", "nth", "nthcdr",
    "nthchar", "null", "numberp", "numbp", "oblist", "oddp", "1-", "1+", "pairlis", "patom",
    "plist", "+", "plusp", "portp", "pp-form", "princ", "print", "product", "times", "putprop",
    "putd", "quotient", "random", "read", "readc", "readln", "readlist", "readstr", "remob",
    "remove", "remq", "remprop", "resetio", "return", "reverse", "nreverse", "rplaca", "rplacd",
    "rplacx", "set", "setarg", "setplist", "setsyntax", "showstack", "sin", "sizeof", "sort",
    "sortcar", "sqrt", "stringp", "strlen", "strpad", "strtrim", "strcomp", "subst", "sub1",
    "substring", "add", "plus", "sum", "sys:time", "sys:unlink", "throw", "*", "tolower", "toupper",
    "time-string", "truename", "type", "apply", "uconcat", "eval", "zapline", "zerop", "set-create",
    "set-list", "set-or", "set-and", "set-diff", "set-member", "and", "array", "caseq", "catch",
    "cond", "def", "defun", "errset", "exec", "foreach", "or", "PAR-setq", "prog", "quote", "setq",
    "sstatus", "trace", "untrace", "#scrmde#", "#scrscp#", "#scrspt#", "#scrsct#", "#scrsap#",
    "#scrwdot#", "#scrline#",
};
static_assert(std::size(kRegistrationOrder) == kBuiltinCount);

constexpr bool SameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// Checked when the table is compiled: a name that appears twice would give two atoms' cells
// one row.
constexpr bool NamesAreDistinct() {
  for (size_t i = 0; i < kBuiltinCount; ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (SameName(kRegistrationOrder[i], kRegistrationOrder[j])) return false;
    }
  }
  return true;
}
static_assert(NamesAreDistinct());

}  // namespace

BuiltinHandler g_builtin_handlers[kBuiltinCount];
BuiltinVectorHandler g_builtin_vectors[kBuiltinCount];

const char* GatherBuiltinRows(std::span<const char* const> order,
                              std::span<const BuiltinRows> groups, BuiltinEntry* table) {
  // Sorted by name, the rows are found by halving: a few thousand comparisons at start-up
  // where a search of every row for every name would take tens of thousands.
  std::vector<const BuiltinEntry*> rows;
  for (BuiltinRows group : groups) {
    for (const BuiltinEntry& row : group) rows.push_back(&row);
  }
  auto before = [](const BuiltinEntry* row, const char* name) {
    return std::strcmp(row->name, name) < 0;
  };
  std::sort(rows.begin(), rows.end(),
            [&](const BuiltinEntry* a, const BuiltinEntry* b) { return before(a, b->name); });
  for (size_t i = 1; i < rows.size(); ++i) {
    if (std::strcmp(rows[i - 1]->name, rows[i]->name) == 0) return rows[i]->name;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    auto found = std::lower_bound(rows.begin(), rows.end(), order[i], before);
    if (found == rows.end() || std::strcmp((*found)->name, order[i]) != 0) return order[i];
    table[i] = **found;
  }
  // Each distinct name has its own row; none is left over when the numbers agree.
  return rows.size() == order.size() ? nullptr : "";
}

LispRef RegisterFunction(FunctionKind kind, uint32_t definition, const char* name, LispRef atom) {
  if (atom == kNil) {
    atom = InternAtom(name);
    SetAtomFlag(atom, kPermanentBit, true);
  }
  SetAtomFunctionKind(atom, kind);
  SetAtomFunction(atom, definition);
  return atom;
}

void RegisterBuiltins() {
  // Read here, not at load time: the rows are defined in other files.
  const BuiltinRows groups[] = {
      kControlFormBuiltins,
      kDefinitionBuiltins,
      kEvalBuiltins,
      kNonlocalBuiltins,
      kStackDisplayBuiltins,
      kTraceBuiltins,
      kArithmeticBuiltins,
      kListBuiltins,
      kMapBuiltins,
      kMathBuiltins,
      kPredicateBuiltins,
      kSearchBuiltins,
      kSortBuiltins,
      kPortBuiltins,
      kPrettyPrinterBuiltins,
      kPrintNameBuiltins,
      kPrinterBuiltins,
      kInputBuiltins,
      kSyntaxTableBuiltins,
      kMemoryBuiltins,
      kArrayBuiltins,
      kHunkBuiltins,
      kOblistBuiltins,
      kSetBuiltins,
      kSymbolBuiltins,
      kOsBuiltins,
      kScreenBuiltins,
      kStringBuiltins,
      kLoaderBuiltins,
      kOptionBuiltins,
      kReplBuiltins,
  };
  BuiltinEntry table[kBuiltinCount];
  const char* fault = GatherBuiltinRows(kRegistrationOrder, groups, table);
  if (fault != nullptr) {
    // A fault of the build, not of the session: nothing can run without its builtins.
    if (*fault == '\0') {
      std::fputs("builtin table: rows without a registered name\n", stderr);
    } else {
      std::fprintf(stderr, "builtin table: no single row for %s\n", fault);
    }
    std::abort();
  }
  for (uint32_t i = 0; i < kBuiltinCount; ++i) {
    g_builtin_handlers[i] = table[i].handler;
    // Only an evaluated builtin is ever handed a vector.
    g_builtin_vectors[i] = table[i].kind == BuiltinKind::Evaluated ? table[i].vector : nullptr;
    FunctionKind kind = table[i].kind == BuiltinKind::Special ? FunctionKind::SpecialForm
                                                               : FunctionKind::Builtin;
    RegisterFunction(kind, i, table[i].name, kNil);
  }
}

}  // namespace tarnwick
