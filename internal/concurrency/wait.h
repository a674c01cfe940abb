// The one blocking wait that channels, events and semaphores share: on a condition
// variable, until a condition holds, the context ends or a deadline passes.
// Wake-ups come from the notifier, from the context's stop token (cancellation and
// the timer thread) and from the wait's own time-out: nothing polls.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "internal/concurrency/context.h"

namespace dravo::concurrency_internal {

// REQUIRES: `lock` holds the mutex that guards what `ready` reads; it is held again
// on return. Returns OK as soon as ready() holds (checked before anything else, so a
// woken waiter never drops what it was woken for), else ctx.Err() once the context
// has ended, else ContextDeadlineExceeded() once `deadline` or the context's own
// deadline has passed.
template <typename Ready>
Status WaitOn(std::condition_variable_any& cv, std::unique_lock<std::mutex>& lock,
              const Context& ctx, std::optional<SteadyTime> deadline, Ready ready) {
  std::optional<SteadyTime> limit = ctx.Deadline();
  if (deadline && (!limit || *deadline < *limit)) limit = deadline;
  const std::stop_token token = ctx.StopToken();
  for (;;) {
    if (ready()) return Status();
    if (Status err = ctx.Err(); !err.ok()) return err;
    if (limit && std::chrono::steady_clock::now() >= *limit) return ContextDeadlineExceeded();
    if (limit) {
      cv.wait_until(lock, token, *limit, ready);
    } else {
      cv.wait(lock, token, ready);
    }
  }
}

}  // namespace dravo::concurrency_internal
