/*
 * Checks how an ending spreads through a tree of contexts and through AfterFunc registrations, and
 * which error each context then reports. A cancel() that ends a context runs child hooks and
 * registered functions on the calling thread before it returns, so tests driven by cancel() can
 * assert at once. Endings at a future deadline happen on the timer thread instead, and those tests
 * first block on an event.
 */
#include "internal/concurrency/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace dravo {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, BackgroundNeverEnds) {
  const ContextPtr& bg = Context::Background();
  EXPECT_TRUE(bg->Err().ok());
  EXPECT_FALSE(bg->Deadline().has_value());
  EXPECT_FALSE(bg->Done().IsSet());
  // The root is built with std::nostopstate, so its token has no state to stop and hooks
  // registered on it never get called.
  EXPECT_FALSE(bg->StopToken().stop_possible());
}

TEST(ContextTest, CancelEndsTheContextAndItsDescendantsOnly) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  auto [sibling, cancel_sibling] = WithCancel(parent);

  cancel_child();
  EXPECT_TRUE(child->Err().Is(ContextCanceled()));
  EXPECT_TRUE(grandchild->Err().Is(ContextCanceled()));
  EXPECT_TRUE(child->Done().IsSet());
  EXPECT_TRUE(grandchild->Done().IsSet());
  EXPECT_TRUE(parent->Err().ok());
  EXPECT_TRUE(sibling->Err().ok());

  cancel_parent();
  EXPECT_TRUE(sibling->Err().Is(ContextCanceled()));
  EXPECT_EQ(parent->Err().ToString(), "context canceled");
  cancel_parent();  // again: no effect
  EXPECT_TRUE(parent->Err().Is(ContextCanceled()));
}

TEST(ContextTest, SentinelsAreComparedByIdentity) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(ctx->Err().Is(ContextCanceled()));
  EXPECT_FALSE(ctx->Err().Is(NewError("context canceled")));
  EXPECT_FALSE(ctx->Err().Is(ContextDeadlineExceeded()));
  EXPECT_TRUE(Wrap(ctx->Err(), "reading").Is(ContextCanceled()));
}

TEST(ContextTest, ChildOfAnEndedParentIsBornEnded) {
  auto [parent, cancel] = WithCancel(Context::Background());
  cancel();
  // Make() builds the child's stop_callback on a token already stopped, which runs the hook inside
  // the constructor; the child has therefore ended before WithCancel() returns.
  auto [child, cancel_child] = WithCancel(parent);
  EXPECT_TRUE(child->Err().Is(ContextCanceled()));
  EXPECT_TRUE(child->Done().IsSet());
}

TEST(ContextTest, DeadlineEndsTheContextByItself) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 10ms);
  auto [child, cancel_child] = WithCancel(ctx);
  ASSERT_TRUE(ctx->Deadline().has_value());
  EXPECT_EQ(child->Deadline(), ctx->Deadline());
  ctx->Done().Wait();  // nobody cancels: only the timer can end it
  EXPECT_TRUE(ctx->Err().Is(ContextDeadlineExceeded()));
  EXPECT_EQ(ctx->Err().ToString(), "context deadline exceeded");
  // The parent's Done() is set before request_stop() reaches its children, so this thread may wake
  // while the child is still live and has to wait for it separately.
  child->Done().Wait();
  EXPECT_TRUE(child->Err().Is(ContextDeadlineExceeded()));
}

TEST(ContextTest, EarlierDeadlineOfTheParentWins) {
  auto [parent, cancel_parent] = WithTimeout(Context::Background(), 10ms);
  // 10 ms is earlier than 1 h, so the child takes the parent's deadline without a timer entry, and
  // the parent's hook ends it. In the reversed case below, the 10 ms child has its own entry.
  auto [child, cancel_child] = WithTimeout(parent, 1h);
  EXPECT_EQ(child->Deadline(), parent->Deadline());
  child->Done().Wait();
  EXPECT_TRUE(child->Err().Is(ContextDeadlineExceeded()));

  auto [late, cancel_late] = WithTimeout(Context::Background(), 1h);
  auto [early, cancel_early] = WithTimeout(late, 10ms);
  EXPECT_LT(*early->Deadline(), *late->Deadline());
  early->Done().Wait();
  EXPECT_TRUE(early->Err().Is(ContextDeadlineExceeded()));
  EXPECT_TRUE(late->Err().ok());
}

TEST(ContextTest, PastDeadlineGivesAnEndedContext) {
  auto [ctx, cancel] = WithDeadline(Context::Background(), std::chrono::steady_clock::now() - 1s);
  EXPECT_TRUE(ctx->Err().Is(ContextDeadlineExceeded()));
  // DeadlineAfter(0ns) returns the current time, and Make() reads the clock again later, so its >=
  // test ends the context without queueing a timer entry.
  auto [zero, cancel_zero] = WithTimeout(Context::Background(), 0ns);
  EXPECT_TRUE(zero->Err().Is(ContextDeadlineExceeded()));
}

TEST(ContextTest, CancelBeforeTheDeadlineKeepsCanceled) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5ms);
  cancel();
  auto [clock, cancel_clock] = WithTimeout(Context::Background(), 20ms);
  clock->Done().Wait();  // the first deadline has passed by now
  EXPECT_TRUE(ctx->Err().Is(ContextCanceled()));
}

TEST(ContextTest, HugeTimeoutDoesNotOverflow) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::nanoseconds::max());
  EXPECT_TRUE(ctx->Err().ok());
  EXPECT_EQ(ctx->Deadline(), SteadyTime::max());
  cancel();
  EXPECT_TRUE(ctx->Err().Is(ContextCanceled()));
}

TEST(ContextTest, DroppedContextsWithPendingDeadlinesAreForgotten) {
  for (int i = 0; i < 1000; ++i) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), 1h);
    // Timeouts cycle through 0 to 6 ms: i = 7 gives 0, a child that is born ended and has no timer
    // entry, while i = 8 normally gives an entry 1 ms ahead, which the child's destructor removes
    // if it has not fired.
    auto [child, cancel_child] = WithTimeout(ctx, std::chrono::milliseconds(i % 7));
  }
  // Entries that fire for destroyed contexts, and ones still pending, must be
  // harmless; a fresh deadline still fires.
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5ms);
  ctx->Done().Wait();
  EXPECT_TRUE(ctx->Err().Is(ContextDeadlineExceeded()));
}

TEST(AfterFuncTest, RunsOnceWhenTheContextEnds) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> runs{0};
  Status seen;
  AfterFuncHandle h = AfterFunc(*ctx, [&, c = ctx.get()] {
    seen = c->Err();
    ++runs;
  });
  EXPECT_EQ(runs, 0);
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(seen.Is(ContextCanceled()));  // Err() is set before the functions run
  EXPECT_FALSE(h.Stop());
}

TEST(AfterFuncTest, RunsAtOnceOnAnEndedContext) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  int runs = 0;
  AfterFuncHandle h = AfterFunc(*ctx, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(AfterFuncTest, StopAndDestructionUnregister) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int runs = 0;
  AfterFuncHandle stopped = AfterFunc(*ctx, [&] { ++runs; });
  EXPECT_TRUE(stopped.Stop());
  EXPECT_FALSE(stopped.Stop());
  {
    AfterFuncHandle dropped = AfterFunc(*ctx, [&] { ++runs; });
  }
  // The callback points to a heap-allocated State whose address stays the same when handles move,
  // so the registration survives and the emptied handle's destructor does nothing.
  AfterFuncHandle moved_from = AfterFunc(*ctx, [&] { ++runs; });
  AfterFuncHandle moved_to = std::move(moved_from);
  cancel();
  EXPECT_EQ(runs, 1);  // only the moved registration
}

TEST(AfterFuncTest, RunsAtTheDeadlineWithoutAnyWaiter) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 5ms);
  Event ran;
  // h is destroyed before ran, and its destructor waits for a callback still running on the timer
  // thread, so ran outlives the Set() call.
  AfterFuncHandle h = AfterFunc(*ctx, [&] { ran.Set(); });
  ran.Wait();
  EXPECT_TRUE(ctx->Err().Is(ContextDeadlineExceeded()));
}

TEST(AfterFuncTest, NeverRunsOnBackground) {
  int runs = 0;
  AfterFuncHandle h = AfterFunc(*Context::Background(), [&] { ++runs; });
  EXPECT_TRUE(h.Stop());
  EXPECT_EQ(runs, 0);
}

TEST(ContextTest, ConcurrentCancelsAndRegistrationsRunEachFunctionOnce) {
  for (int round = 0; round < 20; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    constexpr int kThreads = 6;
    std::atomic<int> runs{0};
    std::vector<AfterFuncHandle> handles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t, cx = ctx, c = cancel] {
        // Another thread may have cancelled already: the function then runs here during
        // registration, otherwise on the thread whose cancel ends the context. All these threads
        // are joined below, so the count is final by then.
        handles[static_cast<size_t>(t)] = AfterFunc(*cx, [&] { ++runs; });
        auto [child, cancel_child] = WithCancel(cx);
        c();
        child->Done().Wait();
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(runs, kThreads);
    EXPECT_TRUE(ctx->Err().Is(ContextCanceled()));
  }
}

}  // namespace
}  // namespace dravo
