#include "internal/concurrency/statement_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace dravo {

namespace {

// Beyond glibc's single page, so that no frame of the sanitizer builds can jump
// over the guard into other memory.
constexpr size_t kGuardBytes = size_t{64} << 10;

// The idle workers kept for the next caller. Starting a thread with a reserved stack
// of this size costs far more than a statement of the ordinary kind (a fuzz input, a
// short-lived connection), so callers take a waiting worker; past this many idle
// ones a worker that ends its work ends its thread.
constexpr size_t kMaxIdleWorkers = 16;

// What an idle worker keeps of its stack below its own frame: its loop's frames
// and those of the next shallow job. Deeper pages were touched by a deep statement
// and are given back when the job ends.
constexpr uintptr_t kKeptStackBytes = uintptr_t{128} << 10;

thread_local bool on_statement_stack = false;

Status ThreadError(const char* what, int err) {
  return NewError(std::string("cannot start a statement thread: ") + what + ": " +
                  std::strerror(err));
}

// Thread attributes with the statement stack; REQUIRES: destroyed by the caller on OK.
Status StackAttributes(pthread_attr_t* attr, bool detached) {
  if (int err = pthread_attr_init(attr); err != 0) return ThreadError("attributes", err);
  int err = pthread_attr_setstacksize(attr, kStatementStackBytes);
  if (err == 0) err = pthread_attr_setguardsize(attr, kGuardBytes);
  if (err == 0 && detached) err = pthread_attr_setdetachstate(attr, PTHREAD_CREATE_DETACHED);
  if (err != 0) {
    pthread_attr_destroy(attr);
    return ThreadError("stack size", err);
  }
  return Status::OK();
}

}  // namespace

namespace concurrency_internal {

// A thread with a statement stack that runs one job at a time, handed to it by
// RunOnStatementStack or GoOnStatementStack. Between jobs it waits in the pool.
class StackWorker {
 public:
  // Starts the thread; on failure the worker is deleted and the error returned.
  static Result<StackWorker*> Start();

  // Hands `f` to the worker's thread. REQUIRES: the worker is not running another
  // job; `f` lives until Wait has returned.
  void Begin(const std::function<void()>& f);
  // Hands `f` to the worker's thread, which owns it, and frees it and goes back to
  // the idle workers by itself when the job ends: nobody waits for it. REQUIRES: the
  // worker is not running another job.
  void BeginDetached(std::unique_ptr<std::function<void()>> f);
  // Waits for the job Begin handed over to end; returns what it threw.
  std::exception_ptr Wait();

  // Ends the thread once it is waiting; the worker deletes itself.
  void Quit();

 private:
  StackWorker() = default;
  static void* Main(void* arg);
  void Loop();
  void ReleaseDeepStack();

  std::mutex mu_;
  std::condition_variable cv_;
  const std::function<void()>* job_ = nullptr;    // guarded by mu_
  std::unique_ptr<std::function<void()>> owned_;  // a detached job; guarded by mu_
  bool done_ = false;                             // guarded by mu_
  bool quit_ = false;                             // guarded by mu_
  std::exception_ptr thrown_;                     // guarded by mu_
  uintptr_t stack_low_ = 0;                       // set by the worker's thread
};

}  // namespace concurrency_internal

namespace {

using Worker = concurrency_internal::StackWorker;

// The idle workers. Never destroyed: idle threads wait on their own condition
// variables while static destructors run at exit.
struct Pool {
  std::mutex mu;
  std::vector<Worker*> idle;  // guarded by mu
};

Pool& ThePool() {
  static Pool* pool = new Pool();
  return *pool;
}

// An idle worker, or a new one when none waits.
Result<Worker*> TakeWorker() {
  Pool& pool = ThePool();
  {
    std::lock_guard l(pool.mu);
    if (!pool.idle.empty()) {
      Worker* w = pool.idle.back();
      pool.idle.pop_back();
      return w;
    }
  }
  return Worker::Start();
}

// Keeps a worker whose job has ended for the next caller, or ends its thread when
// enough wait already.
void ReturnWorker(Worker* w) {
  Pool& pool = ThePool();
  {
    std::lock_guard l(pool.mu);
    if (pool.idle.size() < kMaxIdleWorkers) {
      pool.idle.push_back(w);
      return;
    }
  }
  w->Quit();
}

}  // namespace

namespace concurrency_internal {

Result<StackWorker*> StackWorker::Start() {
  pthread_attr_t attr;
  DRAVO_RETURN_IF_ERROR(StackAttributes(&attr, true));
  auto* w = new StackWorker();
  pthread_t thread;
  int err = pthread_create(&thread, &attr, &StackWorker::Main, w);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    delete w;
    return ThreadError("thread", err);
  }
  return w;
}

void* StackWorker::Main(void* arg) {
  static_cast<StackWorker*>(arg)->Loop();
  delete static_cast<StackWorker*>(arg);
  return nullptr;
}

void StackWorker::Loop() {
  on_statement_stack = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      stack_low_ = reinterpret_cast<uintptr_t>(addr);
    }
    pthread_attr_destroy(&attr);
  }
  std::unique_lock l(mu_);
  for (;;) {
    cv_.wait(l, [this] { return job_ != nullptr || quit_; });
    if (job_ == nullptr) return;
    const std::function<void()>* f = job_;
    std::unique_ptr<std::function<void()>> owned = std::move(owned_);
    l.unlock();
    std::exception_ptr thrown;
    try {
      (*f)();
    } catch (...) {
      // A detached job's contract says nothing escapes; the terminate handler reports it.
      if (owned != nullptr) std::terminate();
      thrown = std::current_exception();
    }
    const bool detached = owned != nullptr;
    owned.reset();
    ReleaseDeepStack();
    l.lock();
    job_ = nullptr;
    thrown_ = std::move(thrown);
    done_ = true;
    cv_.notify_all();
    if (detached) {
      // Back with the idle workers, where the next caller (the next client) may hand
      // it a job at once: the wait above sees that job, or the Quit of a full pool.
      l.unlock();
      ReturnWorker(this);
      l.lock();
    }
  }
}

// The pages of the stack below the worker's loop frame hold nothing once a job has
// ended; a deep statement may have touched many of them, and an idle worker keeps
// none. Releasing an untouched range costs the kernel only a walk of empty tables.
void StackWorker::ReleaseDeepStack() {
  if (stack_low_ == 0) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  char here = 0;
  const uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
  if (sp < stack_low_ + kKeptStackBytes + page) return;
  const uintptr_t high = (sp - kKeptStackBytes) & ~(page - 1);
  const uintptr_t low = (stack_low_ + page - 1) & ~(page - 1);
  if (high > low) madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
}

void StackWorker::Begin(const std::function<void()>& f) {
  std::lock_guard l(mu_);
  job_ = &f;
  done_ = false;
  cv_.notify_all();
}

void StackWorker::BeginDetached(std::unique_ptr<std::function<void()>> f) {
  std::lock_guard l(mu_);
  job_ = f.get();
  owned_ = std::move(f);
  done_ = false;
  cv_.notify_all();
}

std::exception_ptr StackWorker::Wait() {
  std::unique_lock l(mu_);
  cv_.wait(l, [this] { return done_; });
  return std::move(thrown_);
}

void StackWorker::Quit() {
  std::lock_guard l(mu_);
  quit_ = true;
  cv_.notify_all();
}

}  // namespace concurrency_internal

bool OnStatementStack() { return on_statement_stack; }

Status StartOnStatementStack(std::function<void()> f) {
  DRAVO_ASSIGN_OR_RETURN(Worker * w, TakeWorker());
  w->BeginDetached(std::make_unique<std::function<void()>>(std::move(f)));
  return Status::OK();
}

size_t IdleStatementThreads() {
  Pool& pool = ThePool();
  std::lock_guard l(pool.mu);
  return pool.idle.size();
}

Status RunOnStatementStack(const std::function<void()>& f) {
  if (on_statement_stack) {
    f();
    return Status::OK();
  }
  DRAVO_ASSIGN_OR_RETURN(Worker * w, TakeWorker());
  w->Begin(f);
  std::exception_ptr thrown = w->Wait();
  ReturnWorker(w);
  if (thrown) std::rethrow_exception(thrown);
  return Status::OK();
}

Result<StatementTask> GoOnStatementStack(std::function<void()> f) {
  StatementTask task;
  DRAVO_ASSIGN_OR_RETURN(task.worker_, TakeWorker());
  task.job_ = std::make_unique<std::function<void()>>(std::move(f));
  task.worker_->Begin(*task.job_);
  return task;
}

std::exception_ptr StatementTask::Join() {
  std::exception_ptr thrown = worker_->Wait();
  ReturnWorker(std::exchange(worker_, nullptr));
  job_.reset();
  return thrown;
}

StatementTask& StatementTask::operator=(StatementTask&& other) noexcept {
  if (this != &other) {
    if (joinable()) (void)Join();
    job_ = std::move(other.job_);
    worker_ = std::exchange(other.worker_, nullptr);
  }
  return *this;
}

StatementTask::~StatementTask() {
  if (joinable()) (void)Join();
}

namespace concurrency_internal {

void RequireStatementStack(int depth) {
  if (on_statement_stack) return;
  throw InternalFault("a tree pass entered level " + std::to_string(depth) +
                      " on a thread without a statement stack (more than " +
                      std::to_string(kPlainStackTreeDepth) + " levels need RunOnStatementStack)");
}

}  // namespace concurrency_internal

}  // namespace dravo
