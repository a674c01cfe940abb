// The random generators of a statement's RAND calls: one per call, found by the
// identifier the algebrizer gives each call, made on the identifier's first use.
// Thread-safety: every operation takes the store's lock, since the stages of one
// statement may evaluate RAND on several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>

#include "evaluator/expr/exec_state.h"

namespace dravo::evaluator {

struct RandomExprs {
  // The next non-negative 63-bit number of the generator of call `id`; a new generator
  // is seeded from the process-wide generator.
  uint64_t Random(uint64_t id);
  // The same with a seed; only the seed of the identifier's first use counts, so
  // RAND(n) gives one sequence over the rows of a statement.
  uint64_t RandomWithSeed(uint64_t id, int64_t seed);

 private:
  std::mutex mu_;
  std::unordered_map<uint64_t, std::mt19937_64> generators_;
};

// An empty store for a new statement; every state derived from the statement's
// shares it.
std::shared_ptr<RandomExprs> NewRandomExprs();

}  // namespace dravo::evaluator
