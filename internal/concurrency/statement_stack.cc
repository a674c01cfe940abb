#include "internal/concurrency/statement_stack.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace dravo {

namespace {

// Beyond glibc's single page, so that no frame of the sanitizer builds can jump
// over the guard into other memory.
constexpr size_t kGuardBytes = size_t{64} << 10;

thread_local bool on_statement_stack = false;

struct Job {
  const std::function<void()>* f;
  std::exception_ptr thrown;
};

void* RunJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  on_statement_stack = true;
  try {
    (*job->f)();
  } catch (...) {
    job->thrown = std::current_exception();
  }
  return nullptr;
}

void* RunDetachedJob(void* arg) {
  std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(arg));
  on_statement_stack = true;
  try {
    (*f)();
  } catch (...) {
    std::terminate();  // the contract says nothing escapes; the terminate handler reports it
  }
  return nullptr;
}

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

bool OnStatementStack() { return on_statement_stack; }

Status StartOnStatementStack(std::function<void()> f) {
  pthread_attr_t attr;
  DRAVO_RETURN_IF_ERROR(StackAttributes(&attr, true));
  auto job = std::make_unique<std::function<void()>>(std::move(f));
  pthread_t thread;
  int err = pthread_create(&thread, &attr, &RunDetachedJob, job.get());
  pthread_attr_destroy(&attr);
  if (err != 0) return ThreadError("thread", err);
  job.release();  // the thread owns it now
  return Status::OK();
}

Status RunOnStatementStack(const std::function<void()>& f) {
  if (on_statement_stack) {
    f();
    return Status::OK();
  }
  pthread_attr_t attr;
  DRAVO_RETURN_IF_ERROR(StackAttributes(&attr, false));
  Job job{&f, nullptr};
  pthread_t thread;
  int err = pthread_create(&thread, &attr, &RunJob, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) return ThreadError("thread", err);
  pthread_join(thread, nullptr);
  if (job.thrown) std::rethrow_exception(job.thrown);
  return Status::OK();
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
