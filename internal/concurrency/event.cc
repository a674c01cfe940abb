/*
 * Implements a one-way flag: set_ changes under mu_, and the waits test it under the same mutex
 * while counting themselves in waiters_.
 */
#include "internal/concurrency/event.h"

#include "internal/concurrency/context.h"
#include "internal/concurrency/wait.h"

namespace dravo {

void Event::Set() {
  {
    // Storing under mu_ keeps the change out of the gap between a waiter's test of the flag and
    // its going to sleep, where the notification would be lost.
    std::lock_guard<std::mutex> lock(mu_);
    if (set_.load(std::memory_order_relaxed)) return;
    set_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

void Event::Wait() const {
  std::unique_lock<std::mutex> lock(mu_);
  ++waiters_;
  cv_.wait(lock, [this] { return IsSet(); });
  --waiters_;
}

bool Event::WaitUntil(SteadyTime deadline) const {
  std::unique_lock<std::mutex> lock(mu_);
  ++waiters_;
  const bool set = cv_.wait_until(lock, deadline, [this] { return IsSet(); });
  --waiters_;
  return set;
}

Status Event::Wait(const Context& ctx, std::optional<SteadyTime> deadline) const {
  std::unique_lock<std::mutex> lock(mu_);
  ++waiters_;
  Status s = concurrency_internal::WaitOn(cv_, lock, ctx, deadline, [this] { return IsSet(); });
  --waiters_;
  return s;
}

size_t Event::waiters() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiters_;
}

}  // namespace dravo
