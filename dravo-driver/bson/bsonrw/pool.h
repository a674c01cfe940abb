// A free list of reusable objects, safe for concurrent use. An object taken with
// Get belongs to its taker until it is given back with Put.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace dravo::bsonrw {

template <typename T>
class FreeList {
 public:
  // Idle objects kept beyond this are dropped, so a burst of use does not pin
  // memory for the life of the process.
  static constexpr size_t kMaxIdle = 64;

  // An idle object, or a new default-constructed one.
  std::unique_ptr<T> Get() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        std::unique_ptr<T> t = std::move(idle_.back());
        idle_.pop_back();
        return t;
      }
    }
    return std::make_unique<T>();
  }

  void Put(std::unique_ptr<T> t) {
    if (!t) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(t));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace dravo::bsonrw
