// The table of builtins: the one place where Lisp names, kinds and handlers meet. Each file of
// builtins ends with its own rows; the table gathers them in the order the names are registered.
#pragma once

#include <span>

#include "core/verify.h"
#include "store/objects.h"

namespace tarnwick {

enum class BuiltinKind : uint8_t { Evaluated = 3, Special = 4 };

// A builtin's code: takes the argument list, returns one object.
using BuiltinHandler = LispRef (*)(LispRef args);

// The evaluated arguments of a call as the evaluator holds them when it makes no list of
// them (eval/arg_frames.h): count values, in order.
struct ArgVector {
  int count;
  const LispRef* values;
};

// A builtin's code for arguments held as a vector: the same checks, errors and result as its
// list handler given the proper list of the same values. Only a builtin that neither keeps,
// returns nor hands on its argument list, and runs no Lisp code, has one.
using BuiltinVectorHandler = LispRef (*)(ArgVector args);

// One row: a Lisp name, whether its arguments are evaluated, its handler, and its vector
// handler when it has one. Names that share code have a row each with the same handlers.
struct BuiltinEntry {
  const char* name;
  BuiltinKind kind;
  BuiltinHandler handler;
  BuiltinVectorHandler vector = nullptr;
};

using BuiltinRows = std::span<const BuiltinEntry>;

// The number of builtins registered at start-up.
inline constexpr uint32_t kBuiltinCount = 213;

// The rows of each file of builtins, defined at the end of that file.
extern const BuiltinRows kControlFormBuiltins;
extern const BuiltinRows kDefinitionBuiltins;
extern const BuiltinRows kEvalBuiltins;
extern const BuiltinRows kNonlocalBuiltins;
extern const BuiltinRows kStackDisplayBuiltins;
extern const BuiltinRows kTraceBuiltins;
extern const BuiltinRows kArithmeticBuiltins;
extern const BuiltinRows kListBuiltins;
extern const BuiltinRows kMapBuiltins;
extern const BuiltinRows kMathBuiltins;
extern const BuiltinRows kPredicateBuiltins;
extern const BuiltinRows kSearchBuiltins;
extern const BuiltinRows kSortBuiltins;
extern const BuiltinRows kPortBuiltins;
extern const BuiltinRows kPrettyPrinterBuiltins;
extern const BuiltinRows kPrintNameBuiltins;
extern const BuiltinRows kPrinterBuiltins;
extern const BuiltinRows kInputBuiltins;
extern const BuiltinRows kSyntaxTableBuiltins;
extern const BuiltinRows kMemoryBuiltins;
extern const BuiltinRows kArrayBuiltins;
extern const BuiltinRows kHunkBuiltins;
extern const BuiltinRows kOblistBuiltins;
extern const BuiltinRows kSetBuiltins;
extern const BuiltinRows kSymbolBuiltins;
extern const BuiltinRows kOsBuiltins;
extern const BuiltinRows kScreenBuiltins;
extern const BuiltinRows kStringBuiltins;
extern const BuiltinRows kLoaderBuiltins;
extern const BuiltinRows kOptionBuiltins;
extern const BuiltinRows kReplBuiltins;

// Finds for each of the distinct names of order its one row among groups and stores it in
// table (order.size() entries). Returns nullptr when every name has exactly one row and no row
// is left over; otherwise the name that has none or two, or "" when rows are left over.
const char* GatherBuiltinRows(std::span<const char* const> order,
                              std::span<const BuiltinRows> groups, BuiltinEntry* table);

// Gathers the table in registration order, ending the program with a message if the rows and
// the order disagree, then registers every builtin: interns each name, marks it permanent and
// sets its function kind and cell. Traced flags and values are untouched.
void RegisterBuiltins();

// Stores a function kind with its definition (kinds 1, 2) or builtin index (kinds 3, 4)
// in an atom, leaving the traced flag alone. With atom nil, interns the name and makes the
// atom permanent. Returns the atom.
LispRef RegisterFunction(FunctionKind kind, uint32_t definition, const char* name, LispRef atom);

// The handlers of the builtin table, indexed by the function cell of a kind 3 or 4 atom,
// and the vector handlers (nullptr for a builtin without one).
extern BuiltinHandler g_builtin_handlers[kBuiltinCount];
extern BuiltinVectorHandler g_builtin_vectors[kBuiltinCount];

// The table index stored in an atom of kind 3 or 4. It is checked before a table is read: a
// function cell that is not a row would send the call to any address.
inline uint32_t BuiltinIndexOf(LispRef atom) {
  uint32_t index = Atom(atom).function;
  VERIFY(index < kBuiltinCount, "BuiltinHandlerOf");
  return index;
}

// The handler stored in an atom of kind 3 or 4.
inline BuiltinHandler BuiltinHandlerOf(LispRef atom) {
  return g_builtin_handlers[BuiltinIndexOf(atom)];
}

// Number of registered builtins.
inline int RegisteredBuiltinCount() { return static_cast<int>(kBuiltinCount); }

}  // namespace tarnwick
