// Semaphore: a counting semaphore whose waiters are served strictly in arrival order
// and give up when their context ends. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "internal/concurrency/context.h"
#include "internal/status/status.h"

namespace dravo {

class Semaphore {
 public:
  // REQUIRES: permits >= 0.
  explicit Semaphore(int64_t permits);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Takes one permit, waiting behind earlier waiters. Fails with ctx.Err() when the
  // context has ended before the call or before a permit was handed over; a permit
  // handed over is kept even if the context ends at the same moment.
  Status Acquire(const Context& ctx);
  // Takes a permit if one is free and nobody waits. Returns true iff it did.
  bool TryAcquire();
  // Gives a permit back; the longest waiter gets it. REQUIRES: a permit is held (a
  // programming fault otherwise).
  void Release();

  // Permits free now, and waiters queued now (for tests and diagnostics).
  int64_t available() const;
  size_t waiters() const;

 private:
  struct Waiter {
    std::condition_variable_any cv;
    bool granted = false;
  };

  mutable std::mutex mu_;
  int64_t available_;
  int64_t held_ = 0;
  // Free permits go to waiters at once, so available_ > 0 only when this is empty.
  std::list<Waiter*> waiters_;
};

}  // namespace dravo
