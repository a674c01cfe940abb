#include "internal/procutil/retry.h"

#include "internal/concurrency/event.h"

namespace dravo::procutil {

Status CheckForContextCancellationAndError(const Context& ctx, Status possible_err) {
  if (Status err = ctx.Err(); !err.ok()) return err;
  return possible_err;
}

void RetryWithDelay(const Context& cancel, std::chrono::nanoseconds delay, bool immediate,
                    const std::function<bool()>& f) {
  if (immediate && f()) return;
  for (;;) {
    // A fresh wait each round: the delay counts from the end of the previous call.
    if (cancel.Done().WaitFor(delay)) return;
    if (f()) return;
  }
}

void RepeatWithDelay(const Context& cancel, std::chrono::nanoseconds every, bool immediate,
                     const std::function<void()>& f) {
  RetryWithDelay(cancel, every, immediate, [&f] {
    f();
    return false;
  });
}

}  // namespace dravo::procutil
