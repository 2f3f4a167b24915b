// The trace lines around traced calls and the trace and untrace special forms, which set
// and clear the traced flag of atoms.
#include "eval/trace.h"

#include <cstdio>

#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "eval/stack_display.h"
#include "printer/printer.h"
#include "store/roots.h"
#include "store/spaces.h"
#include "symbols/oblist.h"

namespace tarnwick {

namespace {

void PrintIndent(int depth) {
  for (int i = 0; i < depth; ++i) std::fputc(' ', stdout);
}

// Prints "<label><name> <object>\n" at the given depth.
void PrintTraceLine(int depth, const char* label, LispRef fn, LispRef object) {
  Protect guard(fn, object);
  PrintIndent(depth);
  std::fputs(label, stdout);
  PrintObject(stdout, fn, PrintMode::Print);
  std::fputc(' ', stdout);
  PrintObject(stdout, object, PrintMode::Print);
  std::fputc('\n', stdout);
}

// Every traced atom of the oblist, the last one visited first; clears their flags when
// `untrace` is set.
LispRef CollectTracedAtoms(bool untrace) {
  LispRef result = kNil;
  LispRef chain = kNil;
  Protect guard(result, chain);
  for (int bucket = 0; bucket < kOblistBuckets; ++bucket) {
    for (chain = g_oblist[bucket]; chain != kNil; chain = Cdr(chain)) {
      LispRef atom = Car(chain);
      if (!IsSymbol(atom) || !AtomHasFlag(atom, kTracedBit)) continue;
      if (untrace) SetAtomFlag(atom, kTracedBit, false);
      ReviveIfQuarantined(atom);
      result = Cons(atom, result);
    }
  }
  return result;
}

// Sets or clears the traced flag of every name; each must be a non-nil symbol.
LispRef SetTraced(LispRef names, bool traced, const char* builtin) {
  for (LispRef p = names; p != kNil; p = Cdr(p)) {
    PollInterrupt();
    if (!IsList(p) || !IsSymbol(Car(p))) BuiltinArgError(builtin);
    SetAtomFlag(Car(p), kTracedBit, traced);
  }
  return names;
}

}  // namespace

void TraceEnter(LispRef fn, LispRef args) {
  PrintTraceLine(TraceDepth, kTraceEnterLabel, fn, args);
  ++TraceDepth;
}

void TraceExit(LispRef fn, LispRef value) {
  --TraceDepth;
  PrintTraceLine(TraceDepth, kTraceExitLabel, fn, value);
}

// (trace name...)
static LispRef BiTrace(LispRef args) {
  if (args == kNil) return CollectTracedAtoms(false);
  return SetTraced(args, true, "trace");
}

// (untrace name...)
static LispRef BiUntrace(LispRef args) {
  if (args == kNil) return CollectTracedAtoms(true);
  return SetTraced(args, false, "untrace");
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"trace", BuiltinKind::Special, BiTrace},
    {"untrace", BuiltinKind::Special, BiUntrace},
};

}  // namespace

const BuiltinRows kTraceBuiltins = kRows;

}  // namespace tarnwick
