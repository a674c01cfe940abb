#include "evaluator/function/random_exprs.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace dravo::evaluator {
namespace {

TEST(RandomExprsTest, SeedOfFirstUseFixesTheSequence) {
  auto a = NewRandomExprs();
  auto b = NewRandomExprs();
  std::vector<uint64_t> first;
  std::vector<uint64_t> second;
  for (int i = 0; i < 5; ++i) {
    first.push_back(a->RandomWithSeed(7, 42));
    // A later seed for the same call has no effect.
    second.push_back(b->RandomWithSeed(7, i == 0 ? 42 : i));
  }
  EXPECT_EQ(first, second);
  for (uint64_t v : first) EXPECT_LT(v, uint64_t{1} << 63);
  // Another call has a generator of its own.
  EXPECT_EQ(a->RandomWithSeed(8, 42), first[0]);
}

TEST(RandomExprsTest, StageThreadsShareOneStore) {
  auto store = NewRandomExprs();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 2000; ++i) {
        store->Random(static_cast<uint64_t>(i % 8));
        store->RandomWithSeed(100 + static_cast<uint64_t>(t), t);
      }
    });
  }
  for (auto& th : threads) th.join();
  // One seeded sequence drawn 2000 times: the next draw matches a fresh one's 2001st.
  auto fresh = NewRandomExprs();
  uint64_t expected = 0;
  for (int i = 0; i < 2001; ++i) expected = fresh->RandomWithSeed(1, 2);
  EXPECT_EQ(store->RandomWithSeed(102, 2), expected);
}

}  // namespace
}  // namespace dravo::evaluator
