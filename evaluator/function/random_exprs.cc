/*
 * Finds or makes the generator of a RAND call and draws from it under one hold of the store's
 * lock, seeding unseeded ones from a process-wide generator.
 */
#include "evaluator/function/random_exprs.h"

#include <chrono>

namespace dravo::evaluator {
namespace {

constexpr uint64_t kLow63 = (uint64_t{1} << 63) - 1;

// The process-wide generator, seeded from the clock at first use.
uint64_t ProcessSeed() {
  static std::mutex mu;
  static std::mt19937_64 gen(
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  // Stores each have a lock of their own, so two statements can get here at once.
  const std::lock_guard lock(mu);
  return gen() & kLow63;
}

}  // namespace

uint64_t RandomExprs::Random(uint64_t id) {
  const std::lock_guard lock(mu_);
  auto it = generators_.find(id);
  if (it == generators_.end()) it = generators_.emplace(id, std::mt19937_64(ProcessSeed())).first;
  return it->second() & kLow63;
}

uint64_t RandomExprs::RandomWithSeed(uint64_t id, int64_t seed) {
  const std::lock_guard lock(mu_);
  auto it = generators_.find(id);
  if (it == generators_.end()) {
    // A negative seed wraps modulo 2^64: -1 seeds with 2^64 - 1.
    it = generators_.emplace(id, std::mt19937_64(static_cast<uint64_t>(seed))).first;
  }
  return it->second() & kLow63;
}

std::shared_ptr<RandomExprs> NewRandomExprs() { return std::make_shared<RandomExprs>(); }

}  // namespace dravo::evaluator
