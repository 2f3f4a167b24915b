// Recovery points: where a throw, an err or an error lands. catch and errset establish
// one each; the top level has its own. A recovery point saves the root-array counts, the
// binding-log height, the trace depth, the frame stacks and the clean-up height; landing
// restores them all, so frames, bindings and trace levels of the abandoned computation are
// gone.
//
// Errors travel as C++ exceptions. A throw to a catch is a jump (the compiler's own
// non-local jump), which costs a fraction of an exception but runs no destructor of the
// frames it abandons. So an interpreter frame owns nothing whose release rests on its
// destructor alone: counts (root guards, the trace depth) are restored by the landing
// itself, and a frame that holds an outside resource across evaluation (a load's stream,
// the string source of readstr and readlist) holds it in one object that registers a
// clean-up for it here (CleanupRegistration). Its destructor releases the resource on a
// return or an exception; a jump's landing runs the clean-up instead.
//
// Why two mechanisms stay. A throw sits on the hot path of programs that return results
// through catch (every leaf of ctak throws), where a C++ exception costs about a
// microsecond and the jump a few nanoseconds. Errors are rare, and they cross code that is
// not the interpreter's own (the line editor's callbacks, the standard library's streams,
// the collector's recovery from an overflow inside it), whose frames may own resources
// that register no clean-up: an exception releases those as it goes, a jump would not.
// CleanupRegistration makes the difference invisible to a frame that owns a resource: it
// is released on every exit, whichever mechanism leaves the frame.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/errors.h"
#include "eval/binding.h"
#include "eval/stack_display.h"
#include "store/objects.h"
#include "store/roots.h"
#include "symbols/system_atoms.h"

namespace tarnwick {

// A clean-up for the frames a jump abandons: fn(a, b), with its data kept here by value
// (the abandoned frame's memory is reused by the time it runs).
using CleanupFunction = void (*)(uintptr_t a, uintptr_t b);
// Registers a clean-up; returns its height, which PopCleanup takes back. May not allocate.
int PushCleanup(CleanupFunction fn, uintptr_t a, uintptr_t b);
// Drops the clean-up at `height` and any above it without running them (the owner has done
// its own clean-up on its normal or exception path).
void PopCleanup(int height);

// The clean-ups registered and not yet dropped; and running those above a height, newest
// first, dropping them.
extern int g_cleanup_count;
void RunCleanupsAbove(int height);

// A clean-up registered for as long as this object lives: a jump past its scope runs it
// when it lands; leaving the scope by a return or an exception drops it unrun. The owner
// of a resource keeps one as a member and releases the resource in its own destructor.
class CleanupRegistration {
 public:
  CleanupRegistration(CleanupFunction fn, uintptr_t a, uintptr_t b)
      : height_(PushCleanup(fn, a, b)) {}
  ~CleanupRegistration() { PopCleanup(height_); }
  CleanupRegistration(const CleanupRegistration&) = delete;
  CleanupRegistration& operator=(const CleanupRegistration&) = delete;

 private:
  int height_;
};

// Which frame stack a recovery point's frame lives on.
enum class RecoveryKind : uint32_t { Catch = 0, Errset = 1 };

// A recovery point in force: its id and kind, a catch's jump landing, and the frame stacks
// as they were when it began, which landing puts back. Those chains are collector roots
// here: the frame-stack atoms can be reached by name, and a chain cut under a recovery
// point (makunbound on a stack given a global value) must still be there to restore.
struct LivePoint {
  uint32_t id;
  RecoveryKind kind;
  void* landing;  // nullptr for an errset
  LispRef catch_chain;
  LispRef errset_chain;
};
// Deeper than the root array lets catch and errset nest, so never the limit that trips.
constexpr int kMaxLivePoints = 1 << 16;
// The recovery points in force, oldest first.
extern LivePoint g_live_points[kMaxLivePoints];
extern int g_live_point_count;
// FindLivePoint below the newest point.
int FindOlderLivePoint(uint32_t id, RecoveryKind kind);
// The index of the live point with this id when it is of this kind, or -1. A throw nearly
// always finds the newest point, so that one is tried in line.
inline int FindLivePoint(uint32_t id, RecoveryKind kind) {
  const int newest = g_live_point_count - 1;
  if (newest >= 0 && g_live_points[newest].id == id) {
    return g_live_points[newest].kind == kind ? newest : -1;
  }
  return FindOlderLivePoint(id, kind);
}
// Makes the saved chains of the live points collector roots (once).
void RegisterLivePointRoots();
extern bool g_live_point_roots_registered;

// The id of the newest recovery point.
extern uint32_t g_last_recovery_id;

// Made and landed on every catch and errset, so both are in line. A point is live from its
// making until it is destroyed or a landing on an outer point abandons it.
class RecoveryPoint {
 public:
  explicit RecoveryPoint(RecoveryKind kind, void* landing = nullptr)
      : id_(++g_last_recovery_id & 0x7FFFFFFFu),
        index_(g_live_point_count),
        mark_count_(g_mark_count),
        eval_top_(g_eval_top),
        binding_height_(BindingLogHeight()),
        cleanup_height_(g_cleanup_count),
        trace_depth_(TraceDepth) {
    if (!g_live_point_roots_registered) [[unlikely]] RegisterLivePointRoots();
    if (index_ == kMaxLivePoints) StackOverflow();
    g_live_points[index_] = {id_, kind, landing, Atom(g_atoms.catchstack).value,
                             Atom(g_atoms.errsetstack).value};
    g_live_point_count = index_ + 1;
  }
  ~RecoveryPoint() { g_live_point_count = index_; }
  RecoveryPoint(const RecoveryPoint&) = delete;
  RecoveryPoint& operator=(const RecoveryPoint&) = delete;

  // The fixnum value identifying this point in its catch or errset frame.
  uint32_t id() const { return id_; }
  // Restores the saved counts and trace depth, runs the clean-ups of the frames abandoned,
  // undoes the bindings made since and puts both frame stacks back.
  void Land() const {
    g_live_point_count = index_ + 1;
    if (g_cleanup_count > cleanup_height_) RunCleanupsAbove(cleanup_height_);
    g_mark_count = mark_count_;
    g_eval_top = eval_top_;
    TraceDepth = trace_depth_;
    UnwindBindingsTo(binding_height_);
    SetAtomValueChain(g_atoms.catchstack, g_live_points[index_].catch_chain);
    SetAtomValueChain(g_atoms.errsetstack, g_live_points[index_].errset_chain);
  }

 private:
  uint32_t id_;
  int index_;
  int mark_count_;
  int eval_top_;
  int binding_height_;
  int cleanup_height_;
  int16_t trace_depth_;
};

}  // namespace tarnwick
