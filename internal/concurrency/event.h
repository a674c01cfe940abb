// Event: a flag that is set once and never cleared, and that threads can wait for.
// Thread-safe: every method may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

#include "internal/status/status.h"

namespace dravo {

class Context;

// A point in time on the monotonic clock, as deadlines are given.
using SteadyTime = std::chrono::steady_clock::time_point;

// now + d, saturated to the latest representable time instead of overflowing.
SteadyTime DeadlineAfter(std::chrono::nanoseconds d);

class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Sets the event and wakes every waiter. Later calls do nothing.
  void Set();
  // Returns true iff Set() has been called.
  bool IsSet() const { return set_.load(std::memory_order_acquire); }

  // Blocks until the event is set.
  void Wait() const;
  // Blocks until the event is set or `deadline` passes; returns IsSet().
  bool WaitUntil(SteadyTime deadline) const;
  bool WaitFor(std::chrono::nanoseconds timeout) const { return WaitUntil(DeadlineAfter(timeout)); }
  // Blocks until the event is set (OK), `ctx` ends (its Err()) or `deadline` passes
  // (ContextDeadlineExceeded()). An event already set gives OK even when ctx has ended.
  Status Wait(const Context& ctx, std::optional<SteadyTime> deadline = std::nullopt) const;

  // Threads blocked in a Wait now (for tests and diagnostics).
  size_t waiters() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  mutable size_t waiters_ = 0;
  std::atomic<bool> set_{false};
};

}  // namespace dravo
