// The statement stack and the one depth limit of every recursive pass over the
// trees of a statement (syntax trees, expression trees, plans, pipelines).
//
// Passes over these trees recurse, one level of recursion per level of the tree.
// A statement comes from the network and generated SQL nests deeply (ORMs send
// OR chains of thousands of terms), so a thread that runs statements reserves a
// large stack (RunOnStatementStack), and every recursive pass counts its levels
// with a TreeLevel, which stops at kMaxTreeDepth: far above what generated SQL
// reaches, and within what the reserved stack holds at kTreeLevelStackBytes a
// level. Levels are counted per thread across passes, so a pass started inside
// another (printing a subtree while walking it) continues the count.
//
// Thread-safety: RunOnStatementStack may be called from any thread; a TreeLevel
// belongs to the thread that made it.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

#include "internal/status/status.h"

namespace dravo {

// The stack reserved for a thread that runs statements. It is address space
// only: pages are taken as deep statements touch them.
inline constexpr size_t kStatementStackBytes = size_t{256} << 20;

// The most stack one level of a recursive pass may use in the dev (sanitizer)
// build, the frames of every function the pass runs for that level included.
// Release builds use about half.
inline constexpr size_t kTreeLevelStackBytes = 2048;

// The deepest tree level (the root being 1, lists counting as levels) that a
// recursive pass enters; deeper trees fail with the pass's depth error
// (parser::TreeTooDeepError for statements).
inline constexpr int kMaxTreeDepth = 100'000;

// The levels a pass may enter on a thread without a statement stack (a plain
// thread's 8 MB holds them with room to spare). Deeper is a programming fault:
// the caller should have run the pass through RunOnStatementStack.
inline constexpr int kPlainStackTreeDepth = 1'000;

static_assert(size_t{kMaxTreeDepth} * kTreeLevelStackBytes + (size_t{32} << 20) <=
                  kStatementStackBytes,
              "the statement stack holds kMaxTreeDepth levels and 32 MB for the rest");

// Runs `f` on a thread with a stack of kStatementStackBytes and returns when it
// has ended; on a thread that already has such a stack, runs `f` directly.
// What `f` throws is thrown again here. `f` sees none of the caller's
// thread-local state. The threads are kept between calls (a few idle ones wait
// for the next caller), so a call costs two thread hand-overs, not a thread
// start; `f` may find what earlier calls left in thread-local caches, and the
// stack pages a deep `f` touched are given back when it ends. Concurrent callers
// each get a thread of their own. Fails only when no thread can be started.
Status RunOnStatementStack(const std::function<void()>& f);

// Starts `f` on a thread with a stack of kStatementStackBytes and returns at once: for
// a task that runs statements for as long as it lives (a client connection), so that it
// needs no second thread waiting for it. The thread is one of the kept ones that
// RunOnStatementStack uses, and goes back to them when `f` ends, so that a client that
// comes after another costs no thread start and no stack mapped and unmapped. `f` sees
// none of the caller's thread-local state and must not throw (what escapes it ends the
// process). Fails only when no thread can be started; `f` is then not run.
Status StartOnStatementStack(std::function<void()> f);

// The kept statement-stack threads waiting for a job now, for tests and diagnostics.
size_t IdleStatementThreads();

namespace concurrency_internal {
class StackWorker;
}  // namespace concurrency_internal

// A job running on a kept statement-stack thread beside the thread that started it
// (GoOnStatementStack). Join waits for the job's end and hands its thread back to the
// kept ones; destroying a task that was not joined joins it, so the job must be told
// to end first (as with a thread). Not thread-safe: the starter owns it.
class StatementTask {
 public:
  StatementTask() = default;
  StatementTask(StatementTask&& other) noexcept
      : job_(std::move(other.job_)), worker_(std::exchange(other.worker_, nullptr)) {}
  StatementTask& operator=(StatementTask&& other) noexcept;
  StatementTask(const StatementTask&) = delete;
  StatementTask& operator=(const StatementTask&) = delete;
  ~StatementTask();

  // True until Join.
  bool joinable() const { return worker_ != nullptr; }
  // Waits for the job to end and returns what it threw (null when it ended
  // normally). REQUIRES: joinable().
  std::exception_ptr Join();

 private:
  friend Result<StatementTask> GoOnStatementStack(std::function<void()> f);
  std::unique_ptr<std::function<void()>> job_;
  concurrency_internal::StackWorker* worker_ = nullptr;
};

// Starts `f` on a thread with a stack of kStatementStackBytes, taken from the same
// kept threads as RunOnStatementStack's, and returns at once, also when the caller is
// itself on a statement stack: for a job that runs beside its starter (a result's
// producer beside the writer) and would otherwise cost a thread start each time.
// Fails only when no thread can be started; `f` is then not run.
Result<StatementTask> GoOnStatementStack(std::function<void()> f);

// True iff the calling thread was started by RunOnStatementStack,
// StartOnStatementStack or GoOnStatementStack.
bool OnStatementStack();

// The levels a pass enters between two looks at the stop of a PlanningStop.
inline constexpr unsigned kLevelsPerStopPoll = 1024;

namespace concurrency_internal {
// The levels the calling thread's passes have entered.
inline thread_local int tree_depth = 0;
// The stop of the calling thread's PlanningStop, if any; `planning_stopped` once it
// was seen requested, and the levels entered since the last look.
inline thread_local const std::stop_token* planning_stop = nullptr;
inline thread_local bool planning_stopped = false;
inline thread_local unsigned levels_since_poll = 0;
// Looks at planning_stop; true once it has been requested.
inline bool PollPlanningStop() {
  levels_since_poll = 0;
  planning_stopped = planning_stopped || planning_stop->stop_requested();
  return planning_stopped;
}
// Faults unless the calling thread has a statement stack.
void RequireStatementStack(int depth);
}  // namespace concurrency_internal

// One level of a recursive pass: made on entering a tree level, destroyed on
// leaving it. The first level a thread enters is 1.
class TreeLevel {
 public:
  TreeLevel() : depth_(concurrency_internal::tree_depth + 1) {
    if (depth_ > kPlainStackTreeDepth) [[unlikely]] {
      concurrency_internal::RequireStatementStack(depth_);
    }
    concurrency_internal::tree_depth = depth_;
    // Rows are evaluated outside any PlanningStop: one look at the pointer is all that
    // each level of a row's evaluation pays.
    if (concurrency_internal::planning_stop != nullptr) [[unlikely]] {
      if (++concurrency_internal::levels_since_poll >= kLevelsPerStopPoll) {
        concurrency_internal::PollPlanningStop();
      }
      if (concurrency_internal::planning_stopped) depth_ = kMaxTreeDepth + 1;
    }
  }
  ~TreeLevel() { --concurrency_internal::tree_depth; }
  TreeLevel(const TreeLevel&) = delete;
  TreeLevel& operator=(const TreeLevel&) = delete;

  // False when this level is deeper than kMaxTreeDepth, or once the thread's
  // PlanningStop was requested: the pass must not descend from here and returns its
  // depth error instead (the planner then reports the stop's reason in its place).
  bool ok() const { return depth_ <= kMaxTreeDepth; }
  int depth() const { return depth_; }

 private:
  int depth_;
};

// While one lives, the tree levels the calling thread enters look at `stop` every
// kLevelsPerStopPoll levels, and every level after the stop was requested fails as
// one past the depth limit: a pass over a large statement (planning an OR list of
// thousands of terms) ends part-way when the statement is killed or its deadline
// passes, not only between passes. The caller reports the stop's own error for
// whatever the pass then returned. An inner one replaces the outer one for its life.
// Belongs to the thread that made it.
class PlanningStop {
 public:
  explicit PlanningStop(std::stop_token stop)
      : stop_(std::move(stop)),
        outer_(concurrency_internal::planning_stop),
        outer_stopped_(concurrency_internal::planning_stopped) {
    concurrency_internal::planning_stop = &stop_;
    concurrency_internal::planning_stopped = false;
    concurrency_internal::levels_since_poll = 0;
  }
  ~PlanningStop() {
    concurrency_internal::planning_stop = outer_;
    concurrency_internal::planning_stopped = outer_stopped_;
  }
  PlanningStop(const PlanningStop&) = delete;
  PlanningStop& operator=(const PlanningStop&) = delete;

 private:
  const std::stop_token stop_;
  const std::stop_token* const outer_;
  const bool outer_stopped_;
};

}  // namespace dravo
