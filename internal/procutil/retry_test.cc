/*
 * Drives the retry and repeat loops on the calling thread, with call counters in place of clock
 * measurements. Waits that must not happen get a delay of a day, so a mistake shows up as a hang,
 * while loops meant to go round use a delay of zero. Cancellation comes either before the loop or
 * from inside the callback, which makes the number of calls exact without a second thread.
 */
#include "internal/procutil/retry.h"

#include <gtest/gtest.h>

#include <chrono>

namespace dravo::procutil {
namespace {

using namespace std::chrono_literals;

// A delay no test may ever sit through: reaching its end means a wait that should
// have been cut short by cancellation or skipped was not.
constexpr auto kForever = std::chrono::hours(24);

TEST(RetryWithDelayTest, ImmediateSuccessStartsNoTimer) {
  int calls = 0;
  RetryWithDelay(*Context::Background(), kForever, true, [&] {
    ++calls;
    return true;
  });
  EXPECT_EQ(calls, 1);
}

// The callback would return true if called, so the count of zero shows that the cancelled context
// is noticed before the first delayed call.
TEST(RetryWithDelayTest, CancelledBeforehandCallsNothing) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  int calls = 0;
  RetryWithDelay(*ctx, 1s, false, [&] {
    ++calls;
    return true;
  });
  EXPECT_EQ(calls, 0);
  // `immediate` still makes its one call.
  RetryWithDelay(*ctx, kForever, true, [&] {
    ++calls;
    return false;
  });
  EXPECT_EQ(calls, 1);
}

TEST(RetryWithDelayTest, CallsUntilDone) {
  int calls = 0;
  // The callback returns false for counts 1 to 3 and true at 4. A wait of zero that runs out leads
  // to the next call and does not count as cancellation.
  RetryWithDelay(*Context::Background(), 0ns, false, [&] { return ++calls == 4; });
  EXPECT_EQ(calls, 4);
}

TEST(RetryWithDelayTest, CancelDuringWaitEndsWithoutAnotherCall) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int calls = 0;
  // The init-capture gives the lambda its own copy of the cancel function, which is a structured
  // binding outside.
  RetryWithDelay(*ctx, kForever, true, [&, cancel = cancel] {
    ++calls;
    cancel();  // the wait that follows must end at once
    return false;
  });
  EXPECT_EQ(calls, 1);
}

TEST(RepeatWithDelayTest, RunsUntilCancelled) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int calls = 0;
  // With the immediate call, the first round has no wait before it; cancelling in call 3 ends the
  // following wait, so there is no call 4. The second loop checks the same without the immediate
  // call.
  RepeatWithDelay(*ctx, 0ns, true, [&, cancel = cancel] {
    if (++calls == 3) cancel();
  });
  EXPECT_EQ(calls, 3);
  calls = 0;
  auto [ctx2, cancel2] = WithCancel(Context::Background());
  RepeatWithDelay(*ctx2, 0ns, false, [&, cancel = cancel2] {
    if (++calls == 2) cancel();
  });
  EXPECT_EQ(calls, 2);
}

TEST(CheckForContextCancellationAndErrorTest, PrefersTheContextsError) {
  Status other = NewError("read failed");
  EXPECT_TRUE(CheckForContextCancellationAndError(*Context::Background(), Status()).ok());
  EXPECT_TRUE(CheckForContextCancellationAndError(*Context::Background(), other) == other);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(CheckForContextCancellationAndError(*ctx, other).Is(ContextCanceled()));
  EXPECT_TRUE(CheckForContextCancellationAndError(*ctx, Status()).Is(ContextCanceled()));
  // A negative timeout yields a context that has already expired, so the deadline error can be
  // checked without waiting.
  auto [expired, unused] = WithTimeout(Context::Background(), -1s);
  EXPECT_TRUE(
      CheckForContextCancellationAndError(*expired, Status()).Is(ContextDeadlineExceeded()));
}

}  // namespace
}  // namespace dravo::procutil
