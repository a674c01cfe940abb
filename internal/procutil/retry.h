// Retry and repeat loops with a delay, and the cancellation check used between the
// steps of long work. They block the calling task; start them through PanicSafeGo to
// run them in the background. Thread-safe.
#pragma once

#include <chrono>
#include <functional>

#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo::procutil {

// `ctx`'s error when it has already ended, else `possible_err` unchanged. Never
// waits.
Status CheckForContextCancellationAndError(const Context& ctx, Status possible_err);

// Calls f (at once when `immediate`, then each time `delay` has passed since the
// previous call returned) until f returns true or `cancel` ends. Once `cancel` has
// ended, f is not called again (a call at once for `immediate` still happens).
// There is no limit on the number of calls.
void RetryWithDelay(const Context& cancel, std::chrono::nanoseconds delay, bool immediate,
                    const std::function<bool()>& f);

// Calls f (at once when `immediate`, then every `every`) until `cancel` ends.
void RepeatWithDelay(const Context& cancel, std::chrono::nanoseconds every, bool immediate,
                     const std::function<void()>& f);

}  // namespace dravo::procutil
