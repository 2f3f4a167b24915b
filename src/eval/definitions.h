// Definitions and macros: def, defun, putd and getd store and read function cells;
// macroexpand runs macro expanders; arg, arg?, setarg and listify reach a lexpr's
// arguments.
//
// Lambda lists with &optional, &rest or &aux are rewritten once, when defined, into
//   (lexpr (_N_) ((lambda vars body...) accessor...))
// so that the evaluator only ever binds plain parameter lists.
#pragma once

#include "store/objects.h"

namespace tarnwick {

// The definition itself when its parameter list has no lambda-list keyword, else the
// rewritten lexpr. Raises "t|nil parameter" or the "defun|def" argument error. May
// collect.
LispRef CompileLambdaList(LispRef definition);
// One expansion step of every macro call in the form, never evaluating or displacing the
// result; quoted forms are left alone. May collect.
LispRef MacroExpandForm(LispRef form);

}  // namespace tarnwick
