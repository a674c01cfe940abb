#include "internal/concurrency/semaphore.h"

#include "internal/concurrency/wait.h"

namespace dravo {

Semaphore::Semaphore(int64_t permits) : available_(permits) {
  if (permits < 0) throw InternalFault("semaphore with a negative number of permits");
}

Status Semaphore::Acquire(const Context& ctx) {
  std::unique_lock<std::mutex> lock(mu_);
  if (Status err = ctx.Err(); !err.ok()) return err;
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    ++held_;
    return Status();
  }
  Waiter self;
  const auto it = waiters_.insert(waiters_.end(), &self);
  Status s = concurrency_internal::WaitOn(self.cv, lock, ctx, std::nullopt,
                                          [&self] { return self.granted; });
  // Release() took a granted waiter off the list and counted its permit as held.
  if (!s.ok()) waiters_.erase(it);
  return s;
}

bool Semaphore::TryAcquire() {
  std::lock_guard<std::mutex> lock(mu_);
  if (available_ == 0 || !waiters_.empty()) return false;
  --available_;
  ++held_;
  return true;
}

void Semaphore::Release() {
  std::lock_guard<std::mutex> lock(mu_);
  if (held_ == 0) throw InternalFault("semaphore: released more than held");
  if (waiters_.empty()) {
    --held_;
    ++available_;
    return;
  }
  // Hand the permit over directly so that no later arrival can take it first. The
  // waiter's node lives on its stack until it reacquires mu_, so it is notified
  // while mu_ is held.
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->granted = true;
  next->cv.notify_one();
}

int64_t Semaphore::available() const {
  std::lock_guard<std::mutex> lock(mu_);
  return available_;
}

size_t Semaphore::waiters() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiters_.size();
}

}  // namespace dravo
