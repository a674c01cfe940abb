#include "internal/concurrency/statement_stack.h"

#include <alloca.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace dravo {
namespace {

// Recursion with one TreeLevel and about kTreeLevelStackBytes of frame per level,
// as a pass at its budget would use; returns the deepest level that was allowed.
[[gnu::noinline]] int Descend(int levels) {
  TreeLevel level;
  if (!level.ok()) return level.depth() - 1;
  volatile char frame[kTreeLevelStackBytes - 256];
  frame[0] = static_cast<char>(levels);
  if (levels == 1) return level.depth();
  const int deepest = Descend(levels - 1);
  return deepest + frame[0] - static_cast<char>(levels);
}

TEST(StatementStackTest, HoldsEveryLevelUpToTheLimit) {
  int deepest = 0;
  bool inside = false;
  ASSERT_TRUE(RunOnStatementStack([&] {
                inside = OnStatementStack();
                deepest = Descend(kMaxTreeDepth + 10);
              }).ok());
  EXPECT_TRUE(inside);
  EXPECT_EQ(deepest, kMaxTreeDepth);
  EXPECT_FALSE(OnStatementStack());
}

TEST(StatementStackTest, StartedTaskHoldsEveryLevelAndNeedsNoWaiter) {
  auto deepest = std::make_shared<std::promise<int>>();
  auto result = deepest->get_future();
  ASSERT_TRUE(StartOnStatementStack([deepest] {
                deepest->set_value(OnStatementStack() ? Descend(kMaxTreeDepth + 10) : -1);
              }).ok());
  // The caller went on at once; the task finishes on its own.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(result.get(), kMaxTreeDepth);
}

TEST(StatementStackTest, StartedTasksOneAfterAnotherShareAKeptThread) {
  // A client connection is such a task: the client after one that left is served by
  // the thread that served it, not by a thread started (and its stack mapped) anew.
  ASSERT_TRUE(RunOnStatementStack([] {}).ok());  // at least one thread waits now
  const size_t idle = IdleStatementThreads();
  ASSERT_GE(idle, 1u);
  auto start = [&]() {
    auto tid = std::make_shared<std::promise<pid_t>>();
    std::future<pid_t> got = tid->get_future();
    EXPECT_TRUE(StartOnStatementStack([tid] { tid->set_value(gettid()); }).ok());
    const pid_t id = got.get();
    // The thread goes back to the kept ones once the task has returned.
    while (IdleStatementThreads() < idle) std::this_thread::yield();
    return id;
  };
  const pid_t first = start();
  const pid_t second = start();
  EXPECT_NE(first, gettid());
  EXPECT_EQ(first, second);
  EXPECT_EQ(IdleStatementThreads(), idle);
}

TEST(StatementStackTest, ThrowsAgainWhatTheFunctionThrew) {
  EXPECT_THROW(
      (void)RunOnStatementStack([] { throw std::runtime_error("from the statement thread"); }),
      std::runtime_error);
}

TEST(StatementStackTest, RunsInPlaceWhenAlreadyOnAStatementStack) {
  std::thread::id outer;
  std::thread::id inner;
  ASSERT_TRUE(RunOnStatementStack([&] {
                outer = std::this_thread::get_id();
                ASSERT_TRUE(RunOnStatementStack([&] { inner = std::this_thread::get_id(); }).ok());
              }).ok());
  EXPECT_EQ(outer, inner);
  EXPECT_NE(outer, std::this_thread::get_id());
}

TEST(StatementStackTest, SuccessiveCallsReuseOneThread) {
  // A thread start with the reserved stack costs more than a short job: callers
  // that come one after another (fuzz inputs, connections) share a waiting thread.
  // Kernel thread ids: the library reuses the id of a thread that has ended.
  pid_t first = 0;
  pid_t second = 0;
  ASSERT_TRUE(RunOnStatementStack([&] { first = gettid(); }).ok());
  ASSERT_TRUE(RunOnStatementStack([&] { second = gettid(); }).ok());
  EXPECT_EQ(first, second);
  // A job that threw leaves the thread usable.
  EXPECT_THROW((void)RunOnStatementStack([] { throw std::runtime_error("x"); }),
               std::runtime_error);
  bool inside = false;
  ASSERT_TRUE(RunOnStatementStack([&] { inside = OnStatementStack(); }).ok());
  EXPECT_TRUE(inside);
}

TEST(StatementStackTest, ConcurrentCallersRunAtTheSameTime) {
  // Each job waits for the other: a caller made to wait for another's thread
  // would never get past the barrier.
  std::barrier both(2);
  std::thread::id ids[2];
  auto call = [&](int i) {
    ASSERT_TRUE(RunOnStatementStack([&] {
                  ids[i] = std::this_thread::get_id();
                  both.arrive_and_wait();
                }).ok());
  };
  std::thread a(call, 0);
  std::thread b(call, 1);
  a.join();
  b.join();
  EXPECT_NE(ids[0], ids[1]);
}

TEST(StatementStackTest, TaskRunsBesideItsStarterOnAKeptThread) {
  // A result's producer runs beside the writer that started it, also when the writer
  // is itself on a statement stack, and does not cost a thread start per result.
  pid_t starter = 0;
  pid_t first = 0;
  pid_t second = 0;
  ASSERT_TRUE(RunOnStatementStack([&] {
                starter = gettid();
                std::promise<void> started;
                std::promise<void> go_on;
                Result<StatementTask> a = GoOnStatementStack([&] {
                  first = gettid();
                  started.set_value();
                  go_on.get_future().wait();  // the starter runs on meanwhile
                });
                ASSERT_TRUE(a.ok());
                started.get_future().wait();
                go_on.set_value();
                EXPECT_EQ(a->Join(), nullptr);
                EXPECT_FALSE(a->joinable());
                Result<StatementTask> b = GoOnStatementStack([&] { second = gettid(); });
                ASSERT_TRUE(b.ok());
                EXPECT_EQ(b->Join(), nullptr);
              }).ok());
  EXPECT_NE(first, starter);
  EXPECT_EQ(first, second);
}

TEST(StatementStackTest, TaskHoldsEveryLevelAndHandsOverWhatItThrew) {
  int deepest = 0;
  Result<StatementTask> deep =
      GoOnStatementStack([&] { deepest = OnStatementStack() ? Descend(kMaxTreeDepth + 10) : -1; });
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep->Join(), nullptr);
  EXPECT_EQ(deepest, kMaxTreeDepth);

  Result<StatementTask> failing =
      GoOnStatementStack([] { throw std::runtime_error("from the producer"); });
  ASSERT_TRUE(failing.ok());
  std::exception_ptr thrown = failing->Join();
  ASSERT_NE(thrown, nullptr);
  EXPECT_THROW(std::rethrow_exception(thrown), std::runtime_error);

  // A task dropped without Join is joined; a moved-from one joins nothing.
  bool ran = false;
  {
    Result<StatementTask> dropped = GoOnStatementStack([&] { ran = true; });
    ASSERT_TRUE(dropped.ok());
    StatementTask moved = std::move(*dropped);
    EXPECT_FALSE(dropped->joinable());
    EXPECT_TRUE(moved.joinable());
  }
  EXPECT_TRUE(ran);
}

// Touches `bytes` of stack below the caller and returns the lowest address touched.
// The bytes come from alloca: they are on the thread's own stack even where the
// sanitizer moves arrays of ordinary frames elsewhere.
[[gnu::noinline]] uintptr_t TouchStack(size_t bytes) {
  auto* p = static_cast<volatile char*>(alloca(bytes));
  for (size_t i = 0; i < bytes; i += 4096) p[i] = 1;
  return reinterpret_cast<uintptr_t>(p);
}

bool Resident(uintptr_t addr) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char vec = 0;
  if (mincore(reinterpret_cast<void*>(addr & ~(page - 1)), 1, &vec) != 0) return false;
  return (vec & 1) != 0;
}

TEST(StatementStackTest, KeptThreadGivesBackTheStackADeepJobTouched) {
  // An idle thread must not hold the pages of the deepest statement it ran.
  uintptr_t deep = 0;
  bool resident_while_running = false;
  ASSERT_TRUE(RunOnStatementStack([&] {
                deep = TouchStack(size_t{16} << 20);
                resident_while_running = Resident(deep);
              }).ok());
  EXPECT_TRUE(resident_while_running);
  EXPECT_FALSE(Resident(deep));
}

TEST(StatementStackTest, LevelsContinueAcrossNestedPassesAndUnwind) {
  TreeLevel a;
  {
    TreeLevel b;
    EXPECT_EQ(b.depth(), 2);
  }
  TreeLevel c;
  EXPECT_EQ(c.depth(), 2);
  EXPECT_TRUE(c.ok());
}

TEST(StatementStackTest, DeepPassOnAPlainThreadIsAFault) {
  // A plain thread holds kPlainStackTreeDepth levels; one more is the caller's
  // fault, reported before the stack could run out, and leaves the count intact.
  EXPECT_EQ(Descend(kPlainStackTreeDepth), kPlainStackTreeDepth);
  EXPECT_THROW(Descend(kPlainStackTreeDepth + 1), InternalFault);
  TreeLevel first;
  EXPECT_EQ(first.depth(), 1);
}

// A pass that visits many nodes one level deep (an OR list of thousands of terms)
// stops within kLevelsPerStopPoll levels of the stop being requested, and keeps failing
// until the PlanningStop ends; passes outside one never look at the stop.
TEST(StatementStackTest, PlanningStopEndsAPassPartWay) {
  std::stop_source source;
  unsigned entered_after_stop = 0;
  {
    const PlanningStop stop(source.get_token());
    for (unsigned i = 0; i < 5 * kLevelsPerStopPoll; ++i) {
      const TreeLevel level;
      ASSERT_TRUE(level.ok()) << "level " << i << " failed before any stop";
    }
    source.request_stop();
    for (;;) {
      const TreeLevel level;
      if (!level.ok()) break;
      ASSERT_LT(++entered_after_stop, kLevelsPerStopPoll) << "the stop was never seen";
    }
    const TreeLevel after;
    EXPECT_FALSE(after.ok()) << "a level after the stop was seen must fail too";
    {
      std::stop_source fresh;
      const PlanningStop inner(fresh.get_token());
      const TreeLevel level;
      EXPECT_TRUE(level.ok()) << "an inner planning stop starts unstopped";
    }
    const TreeLevel restored;
    EXPECT_FALSE(restored.ok()) << "the outer stop comes back after the inner one";
  }
  for (unsigned i = 0; i < 2 * kLevelsPerStopPoll; ++i) {
    const TreeLevel level;
    ASSERT_TRUE(level.ok()) << "a level after the PlanningStop ended failed";
  }
}

}  // namespace
}  // namespace dravo
