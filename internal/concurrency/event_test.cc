/*
 * Takes an Event through the ways a wait can end: Set(), the end of a context, or a deadline.
 * Tests that wake a waiter run it on its own thread and hold back until waiters() counts it.
 */
#include "internal/concurrency/event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "internal/concurrency/context.h"
#include "internal/concurrency/test_util.h"

namespace dravo {
namespace {

using concurrency_testing::AwaitTrue;
using namespace std::chrono_literals;

TEST(EventTest, SetWakesABlockedWaiter) {
  Event e;
  Status got = NewError("not yet");
  std::thread waiter([&] { got = e.Wait(*Context::Background()); });
  // The waiter holds mu_ from raising the count until its wait releases the mutex, and waiters()
  // locks mu_ too, so reading 1 means the wait has really begun.
  AwaitTrue([&] { return e.waiters() == 1; });
  e.Set();
  waiter.join();
  EXPECT_TRUE(got.ok());
  EXPECT_TRUE(e.IsSet());
}

TEST(EventTest, SetWakesEveryPlainWaiter) {
  Event e;
  std::thread a([&] { e.Wait(); });
  std::thread b([&] { EXPECT_TRUE(e.WaitFor(1h)); });
  AwaitTrue([&] { return e.waiters() == 2; });
  e.Set();
  e.Set();
  a.join();
  b.join();
}

TEST(EventTest, CancelWakesABlockedWaiter) {
  Event e;
  auto [ctx, cancel] = WithCancel(Context::Background());
  Status got;
  std::thread waiter([&, c = ctx] { got = e.Wait(*c); });
  AwaitTrue([&] { return e.waiters() == 1; });
  cancel();
  waiter.join();
  EXPECT_TRUE(got.Is(ContextCanceled()));
  EXPECT_FALSE(e.IsSet());
}

TEST(EventTest, DeadlinesEndTheWait) {
  Event e;
  EXPECT_TRUE(e.Wait(*Context::Background(), DeadlineAfter(5ms)).Is(ContextDeadlineExceeded()));
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5ms);
  EXPECT_TRUE(e.Wait(*ctx).Is(ContextDeadlineExceeded()));
  EXPECT_FALSE(e.WaitFor(1ms));
  EXPECT_FALSE(e.WaitUntil(std::chrono::steady_clock::now()));
}

TEST(EventTest, SetEventWinsOverAnEndedContext) {
  Event e;
  e.Set();
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(e.Wait(*ctx).ok());
  // A zero timeout gives a deadline already reached, but wait_until tests the flag first, so a set
  // event still yields true.
  EXPECT_TRUE(e.WaitFor(0ns));
}

}  // namespace
}  // namespace dravo
