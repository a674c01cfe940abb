// Channel<T>: a bounded first-in first-out queue between threads, with close.
// Send and Receive block, and give up when their context ends or their own deadline
// passes; TrySend and TryReceive never block. A capacity of 0 makes a rendezvous:
// a send completes only by handing its value to a receiver that is waiting.
// Thread-safe: any number of senders and receivers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "internal/concurrency/context.h"
#include "internal/concurrency/wait.h"
#include "internal/status/status.h"

namespace dravo {

// The error of a receive from a closed channel with nothing left in it, and of a
// send to a closed channel: "channel closed".
const Status& ChannelClosed();

template <typename T>
class Channel {
 public:
  explicit Channel(size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues `value`, waiting for room. Fails with ChannelClosed() when the channel is
  // or becomes closed, ctx.Err() when the context has ended (before or while
  // waiting), ContextDeadlineExceeded() when `deadline` passes; the value is then
  // dropped.
  Status Send(const Context& ctx, T value, std::optional<SteadyTime> deadline = std::nullopt) {
    std::unique_lock<std::mutex> lock(mu_);
    if (closed_) return ChannelClosed();
    if (Status err = ctx.Err(); !err.ok()) return err;
    ++waiting_senders_;
    Status s = concurrency_internal::WaitOn(not_full_, lock, ctx, deadline,
                                            [this] { return closed_ || HasRoom(); });
    --waiting_senders_;
    if (!s.ok()) return s;
    if (closed_) return ChannelClosed();
    queue_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return Status();
  }

  // Queues `value` if there is room now. Returns true iff it was queued; `value` is
  // left untouched otherwise (channel full or closed).
  bool TrySend(T&& value) {
    std::unique_lock<std::mutex> lock(mu_);
    if (closed_ || !HasRoom()) return false;
    queue_.push_back(std::move(value));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }
  bool TrySend(const T& value) {
    T copy = value;
    return TrySend(std::move(copy));
  }

  // The oldest queued value, waiting for one. A closed channel still gives what it
  // holds, then ChannelClosed(). Fails with ctx.Err() when the context has ended
  // (before or while waiting) and ContextDeadlineExceeded() when `deadline` passes.
  Result<T> Receive(const Context& ctx, std::optional<SteadyTime> deadline = std::nullopt) {
    std::unique_lock<std::mutex> lock(mu_);
    if (Status err = ctx.Err(); !err.ok()) return err;
    ++waiting_receivers_;
    if (capacity_ == 0) not_full_.notify_one();  // a rendezvous sender may hand over now
    Status s = concurrency_internal::WaitOn(not_empty_, lock, ctx, deadline,
                                            [this] { return !queue_.empty() || closed_; });
    --waiting_receivers_;
    if (!s.ok()) return s;
    if (queue_.empty()) return ChannelClosed();
    T value = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return value;
  }

  // The oldest queued value if there is one now. With `closed` given, *closed tells
  // whether the channel was closed at that moment.
  std::optional<T> TryReceive(bool* closed = nullptr) {
    std::unique_lock<std::mutex> lock(mu_);
    if (closed != nullptr) *closed = closed_;
    if (queue_.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue_.front()));
    queue_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return value;
  }

  // Closes the channel: later sends fail, receivers drain what is queued and then
  // get ChannelClosed(). Blocked senders and receivers wake. Closing again does
  // nothing.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  bool closed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  // Values queued now.
  size_t size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return queue_.size();
  }
  size_t capacity() const { return capacity_; }
  // Receivers and senders blocked now (for tests and diagnostics).
  size_t waiting_receivers() const {
    std::lock_guard<std::mutex> lock(mu_);
    return waiting_receivers_;
  }
  size_t waiting_senders() const {
    std::lock_guard<std::mutex> lock(mu_);
    return waiting_senders_;
  }

 private:
  // REQUIRES: mu_ held. A rendezvous channel has room for one value per waiting
  // receiver that has not been handed one yet.
  bool HasRoom() const {
    return capacity_ > 0 ? queue_.size() < capacity_ : waiting_receivers_ > queue_.size();
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any not_empty_;
  std::condition_variable_any not_full_;
  std::deque<T> queue_;
  size_t waiting_receivers_ = 0;
  size_t waiting_senders_ = 0;
  bool closed_ = false;
};

}  // namespace dravo
