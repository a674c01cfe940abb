// Context: a cancellation signal with an optional deadline, passed to every blocking
// or long-running operation. Contexts form a tree: cancelling one (by its CancelFunc,
// or when its deadline passes) cancels all contexts derived from it. Err() then tells
// why, with one of two sentinel errors compared by identity.
//
// Thread-safe: a Context is shared (std::shared_ptr) and all its methods may be
// called from any thread. Deadlines are watched by one process-wide timer thread,
// not a thread per context; blocking waits also wake by themselves at the deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "internal/concurrency/event.h"
#include "internal/status/status.h"

namespace dravo {

// The error of a context cancelled by its CancelFunc (or a parent's): "context canceled".
const Status& ContextCanceled();
// The error of a context whose deadline passed, and of any wait whose own deadline
// passed: "context deadline exceeded".
const Status& ContextDeadlineExceeded();

namespace context_internal {
class TimerQueue;
}

class Context;
using ContextPtr = std::shared_ptr<Context>;

// Cancels the context it was made with (ContextCanceled()). Calling it again, or after
// the context ended otherwise, does nothing. Copyable; safe to call from any thread.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;

 private:
  friend class Context;
  explicit CancelFunc(ContextPtr ctx) : ctx_(std::move(ctx)) {}
  ContextPtr ctx_;
};

class Context {
  struct Key {
    explicit Key() = default;
  };

 public:
  // The root of every context tree: never ends, has no deadline.
  static const ContextPtr& Background();

  // A child of `parent` that ends when cancel() is called or when the parent ends.
  static std::pair<ContextPtr, CancelFunc> WithCancel(const ContextPtr& parent);
  // A child that also ends at `deadline` with ContextDeadlineExceeded(); the child's
  // deadline is the earlier of `deadline` and the parent's. A deadline already past
  // gives a context that has ended.
  static std::pair<ContextPtr, CancelFunc> WithDeadline(const ContextPtr& parent,
                                                        SteadyTime deadline);

  // OK while the context has not ended; afterwards ContextCanceled() or
  // ContextDeadlineExceeded() (the parent's error when the parent ended first),
  // never changing again.
  Status Err() const;
  // Set when the context ends, after Err() has become non-OK.
  const Event& Done() const { return done_; }
  // The time at which the context ends by itself, if any.
  std::optional<SteadyTime> Deadline() const { return deadline_; }
  // Stopped when the context ends: for std::condition_variable_any waits and
  // std::stop_callback. Background()'s token can never be stopped.
  std::stop_token StopToken() const { return stop_.get_token(); }

  Context(Key, ContextPtr parent, std::optional<SteadyTime> deadline);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 private:
  friend class CancelFunc;
  friend class context_internal::TimerQueue;

  struct ParentHook {
    Context* child;
    void operator()() const noexcept { child->Cancel(child->parent_->Err()); }
  };

  static std::pair<ContextPtr, CancelFunc> Make(const ContextPtr& parent,
                                                std::optional<SteadyTime> deadline, bool own_timer);
  // Ends the context with `err` unless it has already ended.
  void Cancel(const Status& err);

  const ContextPtr parent_;
  const std::optional<SteadyTime> deadline_;
  uint64_t timer_seq_ = 0;  // the timer entry of an own deadline; 0 when none

  std::mutex mu_;  // orders concurrent Cancel calls: the first one wins
  Status err_;     // written once, before done_flag_ is set
  std::atomic<bool> done_flag_{false};
  Event done_;
  std::stop_source stop_;
  // Declared last so that it is destroyed first: a parent cancelling concurrently
  // with this context's destruction finds every other member still alive.
  std::optional<std::stop_callback<ParentHook>> parent_hook_;
};

// Context::WithCancel, WithDeadline and a deadline `timeout` from now.
inline std::pair<ContextPtr, CancelFunc> WithCancel(const ContextPtr& parent) {
  return Context::WithCancel(parent);
}
inline std::pair<ContextPtr, CancelFunc> WithDeadline(const ContextPtr& parent,
                                                      SteadyTime deadline) {
  return Context::WithDeadline(parent, deadline);
}
inline std::pair<ContextPtr, CancelFunc> WithTimeout(const ContextPtr& parent,
                                                     std::chrono::nanoseconds timeout) {
  return Context::WithDeadline(parent, DeadlineAfter(timeout));
}

// A registration of a function to run once when a context ends. Destroying the
// handle, or Stop(), unregisters it.
class AfterFuncHandle {
 public:
  AfterFuncHandle() = default;
  AfterFuncHandle(AfterFuncHandle&&) noexcept = default;
  AfterFuncHandle& operator=(AfterFuncHandle&& other) noexcept;
  ~AfterFuncHandle() { Stop(); }

  // Unregisters the function. Returns true iff this call kept it from running (it
  // had not started). When it returns, the function is not running on another
  // thread.
  bool Stop();

 private:
  friend AfterFuncHandle AfterFunc(const Context& ctx, std::function<void()> f);
  struct State {
    std::atomic<bool> claimed{false};
    std::function<void()> f;
  };
  struct Invoker {
    State* state;
    void operator()() const {
      if (!state->claimed.exchange(true)) state->f();
    }
  };
  std::unique_ptr<State> state_;
  std::unique_ptr<std::stop_callback<Invoker>> callback_;
};

// Arranges for f to run once when ctx ends: on the thread that ends it (the canceller,
// or the timer thread at a deadline), or at once on this thread if ctx has already
// ended. f must be short, must not throw and must not block; it may cancel contexts
// and wake waiters.
[[nodiscard]] AfterFuncHandle AfterFunc(const Context& ctx, std::function<void()> f);

}  // namespace dravo
