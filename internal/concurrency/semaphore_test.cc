/*
 * Exercises the counting semaphore through permit accounting, queue order, cancellation, deadlines
 * and contention. Tests that need a blocked thread start it, then poll waiters() with AwaitTrue
 * until it is queued, so the next step never races with its arrival. Results written by a thread
 * are read after its join or under a mutex.
 */
#include "internal/concurrency/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/concurrency/test_util.h"

namespace dravo {
namespace {

using concurrency_testing::AwaitTrue;
using namespace std::chrono_literals;

TEST(SemaphoreTest, CountsPermits) {
  Semaphore sem(2);
  EXPECT_TRUE(sem.Acquire(*Context::Background()).ok());
  EXPECT_TRUE(sem.TryAcquire());
  EXPECT_FALSE(sem.TryAcquire());
  EXPECT_EQ(sem.available(), 0);
  sem.Release();
  sem.Release();
  EXPECT_EQ(sem.available(), 2);
  // Both permits are back, so one more Release would lift the count above the initial 2.
  EXPECT_THROW(sem.Release(), InternalFault);
  EXPECT_THROW(Semaphore(-1), InternalFault);
}

TEST(SemaphoreTest, WaitersAreServedInArrivalOrder) {
  constexpr int kWaiters = 4;
  Semaphore sem(kWaiters);
  for (int i = 0; i < kWaiters; ++i) ASSERT_TRUE(sem.TryAcquire());  // the test holds all
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      ASSERT_TRUE(sem.Acquire(*Context::Background()).ok());
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(i);
    });
    // The next waiter arrives only once this one is queued.
    AwaitTrue([&] { return sem.waiters() == static_cast<size_t>(i + 1); });
  }
  // A free permit goes to the longest waiter, never to a newcomer.
  for (int i = 0; i < kWaiters; ++i) {
    sem.Release();
    AwaitTrue([&] {
      std::lock_guard<std::mutex> lock(mu);
      return order.size() == static_cast<size_t>(i + 1);
    });
    // The permit just released already belongs to waiter i, which never gives it back, so none is
    // free.
    EXPECT_FALSE(sem.TryAcquire());
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(SemaphoreTest, CanceledWaiterLeavesTheQueueAndLosesNoPermit) {
  Semaphore sem(1);
  ASSERT_TRUE(sem.TryAcquire());
  auto [ctx, cancel] = WithCancel(Context::Background());
  Status first;
  std::thread canceled([&, c = ctx] { first = sem.Acquire(*c); });
  AwaitTrue([&] { return sem.waiters() == 1; });
  // Starts as an error, so the ok() check below passes only if Acquire stored its result.
  Status second = NewError("not yet");
  std::thread patient([&] { second = sem.Acquire(*Context::Background()); });
  AwaitTrue([&] { return sem.waiters() == 2; });
  cancel();
  canceled.join();
  EXPECT_TRUE(first.Is(ContextCanceled()));
  EXPECT_EQ(sem.waiters(), 1u);
  // If this permit went to the canceled waiter, patient.join() would hang.
  sem.Release();
  patient.join();
  EXPECT_TRUE(second.ok());
  sem.Release();
  EXPECT_EQ(sem.available(), 1);
}

TEST(SemaphoreTest, DeadlineAndEndedContextFailAcquire) {
  // With no permits and no Release, only the deadline can end the wait.
  Semaphore sem(0);
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5ms);
  EXPECT_TRUE(sem.Acquire(*ctx).Is(ContextDeadlineExceeded()));
  EXPECT_EQ(sem.waiters(), 0u);
  Semaphore free(1);
  auto [ended, cancel_ended] = WithCancel(Context::Background());
  cancel_ended();
  // An ended context fails Acquire even with a permit free, and must not consume it.
  EXPECT_TRUE(free.Acquire(*ended).Is(ContextCanceled()));
  EXPECT_EQ(free.available(), 1);
}

TEST(SemaphoreTest, NeverExceedsItsPermitsUnderContention) {
  Semaphore sem(3);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(sem.Acquire(*Context::Background()).ok());
        const int now = ++inside;
        int prev = most.load();
        // A failed exchange reloads prev, so the loop ends once now is stored or another thread
        // has recorded at least as much.
        while (now > prev && !most.compare_exchange_weak(prev, now)) {
        }
        // Must precede Release: otherwise a thread taking the freed permit could count 4 inside
        // with only 3 permits held.
        --inside;
        sem.Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Only an upper bound, since scheduling may never bring three threads inside together.
  EXPECT_LE(most, 3);
  EXPECT_EQ(sem.available(), 3);
}

}  // namespace
}  // namespace dravo
