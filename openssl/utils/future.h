// Future: a result that one task sets once and any number of tasks wait for.
// ErrorGroup: several errors collected into one.
//
// Thread-safety: Future may be shared by any number of tasks; ErrorGroup is used by
// one task at a time.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "internal/status/status.h"

namespace dravo::openssl::utils {

template <typename T>
class Future {
 public:
  // Blocks until the result is set, then returns it.
  std::pair<T, Status> Get() const {
    std::unique_lock lock(mu_);
    cond_.wait(lock, [&] { return received_; });
    return {val_, err_};
  }
  // Returns true iff the result has been set.
  bool Fired() const {
    std::lock_guard lock(mu_);
    return received_;
  }
  // Sets the result and wakes every waiter; only the first call counts.
  void Set(T value, Status err) {
    {
      std::lock_guard lock(mu_);
      if (received_) return;
      val_ = std::move(value);
      err_ = std::move(err);
      received_ = true;
    }
    cond_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cond_;
  bool received_ = false;
  T val_{};
  Status err_;
};

class ErrorGroup {
 public:
  // Keeps err unless it is OK.
  void Add(const Status& err) {
    if (!err.ok()) errors_.push_back(err);
  }
  // OK for no error, the very error for one, else one error whose text is every
  // error's text in order, a line feed between them.
  Status Finalize() const;

  std::vector<Status> Errors() const { return errors_; }

 private:
  std::vector<Status> errors_;
};

}  // namespace dravo::openssl::utils
