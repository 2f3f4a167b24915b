// The held frames (a snapshot of the innermost evaluation-stack forms), their display,
// the trace depth, and the baktrace and showstack builtins.
#include "eval/stack_display.h"

#include <cstdio>

#include "core/builtin_arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/messages.h"
#include "printer/printer.h"
#include "store/collector.h"
#include "store/roots.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

int16_t TraceDepth = 0;

namespace {

// The innermost form first. Collector roots through HoldStackOperation(HoldStackAction::Mark).
LispRef g_held_frames[kHeldFrameLimit];
int g_held_count = 0;

void SnapshotFrames() {
  g_held_count = 0;
  for (int slot = g_eval_top + 1; slot < kRootSlots && g_held_count < kHeldFrameLimit; ++slot) {
    g_held_frames[g_held_count++] = EvalStackForm(slot);
  }
}

// Each form on its own line after "[] ", with the next inner form shown as " <**>".
void PrintFrames() {
  std::fputc('\n', stdout);
  for (int i = 0; i < g_held_count; ++i) {
    std::fputs(kHeldFrameLead, stdout);
    PrintObject(stdout, g_held_frames[i], PrintMode::Print, i > 0 ? g_held_frames[i - 1] : kNil);
    std::fputc('\n', stdout);
  }
  std::fputc('\n', stdout);
}

void MarkFrames() {
  for (int i = 0; i < g_held_count; ++i) MarkObject(g_held_frames[i]);
}

}  // namespace

void HoldStackOperation(HoldStackAction action) {
  switch (action) {
    case HoldStackAction::Print:
      PrintFrames();
      return;
    case HoldStackAction::Snapshot:
      SnapshotFrames();
      return;
    case HoldStackAction::Mark:
      MarkFrames();
      return;
    default:
      BuiltinArgError("Internal - HoldStackOperation");
  }
}

// (baktrace)
static LispRef BiBaktrace(LispRef args) {
  RequireArgCount(args, 0, "baktrace");
  HoldStackOperation(HoldStackAction::Snapshot);
  HoldStackOperation(HoldStackAction::Print);
  return g_atoms.t;
}

// (showstack)
static LispRef BiShowstack(LispRef args) {
  RequireArgCount(args, 0, "showstack");
  HoldStackOperation(HoldStackAction::Print);
  return g_atoms.t;
}

namespace {

// The rows of this file's builtins, gathered into the builtin table at start-up.
constexpr BuiltinEntry kRows[] = {
    {"baktrace", BuiltinKind::Evaluated, BiBaktrace},
    {"showstack", BuiltinKind::Evaluated, BiShowstack},
};

}  // namespace

const BuiltinRows kStackDisplayBuiltins = kRows;

}  // namespace tarnwick
