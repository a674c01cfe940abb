#include "internal/concurrency/context.h"

#include <condition_variable>
#include <map>
#include <thread>

namespace dravo {

const Status& ContextCanceled() {
  static const Status* const kErr = new Status(NewError("context canceled"));
  return *kErr;
}

const Status& ContextDeadlineExceeded() {
  static const Status* const kErr = new Status(NewError("context deadline exceeded"));
  return *kErr;
}

namespace context_internal {

// The one thread that ends contexts at their deadlines. Entries hold weak
// references: a context that is destroyed first removes its entry.
class TimerQueue {
 public:
  static TimerQueue& Get() {
    // Never destroyed: contexts may outlive static destruction, and the thread
    // runs until the process ends.
    static TimerQueue* const kQueue = new TimerQueue();
    return *kQueue;
  }

  uint64_t NextSeq() { return next_seq_.fetch_add(1, std::memory_order_relaxed); }

  void Add(SteadyTime when, uint64_t seq, std::weak_ptr<Context> ctx) {
    std::lock_guard<std::mutex> lock(mu_);
    const auto it = entries_.emplace(Key{when, seq}, std::move(ctx)).first;
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    if (it == entries_.begin()) cv_.notify_one();  // an earlier wake-up is needed
  }

  void Remove(SteadyTime when, uint64_t seq) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.erase(Key{when, seq});
  }

 private:
  using Key = std::pair<SteadyTime, uint64_t>;

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (entries_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const auto first = entries_.begin();
      // A copy: the entry may be erased while this thread waits.
      const SteadyTime when = first->first.first;
      if (std::chrono::steady_clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      ContextPtr ctx = first->second.lock();
      entries_.erase(first);
      if (ctx == nullptr) continue;
      lock.unlock();
      ctx->Cancel(ContextDeadlineExceeded());
      ctx.reset();  // a last reference drops here, outside the queue's lock
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, std::weak_ptr<Context>> entries_;
  bool started_ = false;
  std::atomic<uint64_t> next_seq_{1};
};

}  // namespace context_internal

using context_internal::TimerQueue;

SteadyTime DeadlineAfter(std::chrono::nanoseconds d) {
  const SteadyTime now = std::chrono::steady_clock::now();
  if (d.count() <= 0) return now;
  if (d > SteadyTime::max() - now) return SteadyTime::max();
  return now + std::chrono::duration_cast<SteadyTime::duration>(d);
}

void CancelFunc::operator()() const {
  if (ctx_ != nullptr) ctx_->Cancel(ContextCanceled());
}

Context::Context(Key, ContextPtr parent, std::optional<SteadyTime> deadline)
    : parent_(std::move(parent)),
      deadline_(deadline),
      stop_(parent_ == nullptr ? std::stop_source(std::nostopstate) : std::stop_source()) {}

Context::~Context() {
  if (timer_seq_ != 0) TimerQueue::Get().Remove(*deadline_, timer_seq_);
}

const ContextPtr& Context::Background() {
  static const ContextPtr* const kBackground =
      new ContextPtr(std::make_shared<Context>(Key{}, nullptr, std::nullopt));
  return *kBackground;
}

std::pair<ContextPtr, CancelFunc> Context::WithCancel(const ContextPtr& parent) {
  return Make(parent, parent->deadline_, false);
}

std::pair<ContextPtr, CancelFunc> Context::WithDeadline(const ContextPtr& parent,
                                                        SteadyTime deadline) {
  if (parent->deadline_ && *parent->deadline_ <= deadline) {
    // The parent ends first; its timer serves the child too.
    return Make(parent, parent->deadline_, false);
  }
  return Make(parent, deadline, true);
}

std::pair<ContextPtr, CancelFunc> Context::Make(const ContextPtr& parent,
                                                std::optional<SteadyTime> deadline,
                                                bool own_timer) {
  if (parent == nullptr) throw InternalFault("context derived from a null parent");
  auto ctx = std::make_shared<Context>(Key{}, parent, deadline);
  if (own_timer) {
    if (std::chrono::steady_clock::now() >= *deadline) {
      ctx->Cancel(ContextDeadlineExceeded());
    } else {
      // The sequence number is stored before the entry exists, so that the timer
      // thread's Cancel reads it after this write.
      ctx->timer_seq_ = TimerQueue::Get().NextSeq();
      TimerQueue::Get().Add(*deadline, ctx->timer_seq_, ctx);
    }
  }
  // Runs at once when the parent has already ended.
  ctx->parent_hook_.emplace(parent->StopToken(), ParentHook{ctx.get()});
  return {ctx, CancelFunc(ctx)};
}

Status Context::Err() const {
  if (!done_flag_.load(std::memory_order_acquire)) return Status();
  return err_;
}

void Context::Cancel(const Status& err) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (done_flag_.load(std::memory_order_relaxed)) return;
    err_ = err;
    done_flag_.store(true, std::memory_order_release);
  }
  if (timer_seq_ != 0) TimerQueue::Get().Remove(*deadline_, timer_seq_);
  done_.Set();
  // Runs the hooks of child contexts and AfterFunc registrations, and wakes every
  // condition_variable_any wait on this context's token.
  stop_.request_stop();
}

AfterFuncHandle& AfterFuncHandle::operator=(AfterFuncHandle&& other) noexcept {
  if (this != &other) {
    Stop();
    state_ = std::move(other.state_);
    callback_ = std::move(other.callback_);
  }
  return *this;
}

bool AfterFuncHandle::Stop() {
  if (state_ == nullptr) return false;
  const bool stopped = !state_->claimed.exchange(true);
  callback_.reset();  // waits for a run in progress on another thread
  state_.reset();
  return stopped;
}

AfterFuncHandle AfterFunc(const Context& ctx, std::function<void()> f) {
  AfterFuncHandle h;
  h.state_ = std::make_unique<AfterFuncHandle::State>();
  h.state_->f = std::move(f);
  h.callback_ = std::make_unique<std::stop_callback<AfterFuncHandle::Invoker>>(
      ctx.StopToken(), AfterFuncHandle::Invoker{h.state_.get()});
  return h;
}

}  // namespace dravo
