// The table of builtins: the one place where Lisp names, kinds and handlers meet.
#pragma once

#include "store/objects.h"
#include "toplevel/verify.h"

namespace tarnwick {

enum class BuiltinKind : uint8_t { Evaluated = 3, Special = 4 };

// A builtin's code: takes the argument list, returns one object.
using BuiltinHandler = LispRef (*)(LispRef args);

struct BuiltinEntry {
  const char* name;
  BuiltinKind kind;
  BuiltinHandler handler;
};

// Registers every builtin in table order: interns each name, marks it permanent and sets
// its function kind and cell. Traced flags and values are untouched.
void RegisterBuiltins();

// Stores a function kind with its definition (kinds 1, 2) or builtin index (kinds 3, 4)
// in an atom, leaving the traced flag alone. With atom nil, interns the name and makes the
// atom permanent. Returns the atom.
LispRef RegisterFunction(FunctionKind kind, uint32_t definition, const char* name, LispRef atom);

// The rows of the builtin table, indexed by the function cell of a kind 3 or 4 atom, and
// their number.
extern const BuiltinEntry* const g_builtin_rows;
extern const uint32_t g_builtin_row_count;

// The handler stored in an atom of kind 3 or 4. The index is checked before the table is
// read: a function cell that is not a row would send the call to any address.
inline BuiltinHandler BuiltinHandlerOf(LispRef atom) {
  uint32_t index = Atom(atom).function;
  VERIFY(index < g_builtin_row_count, "BuiltinHandlerOf");
  return g_builtin_rows[index].handler;
}

// Number of registered builtins (the table's rows that have a handler).
int RegisteredBuiltinCount();

}  // namespace tarnwick
