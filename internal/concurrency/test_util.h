// Test helpers for the concurrency primitives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace dravo::concurrency_testing {

// Returns once pred() holds, so a test can act when another thread has reached a
// blocking wait. A test that never gets there fails instead of hanging.
template <typename Pred>
void AwaitTrue(Pred pred) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > give_up) {
      ADD_FAILURE() << "condition never became true";
      return;
    }
    std::this_thread::yield();
  }
}

}  // namespace dravo::concurrency_testing
