/*
 * Checks that threads waiting on a Future all get the first result set, and that ErrorGroup yields
 * OK, the sole error or the joined text.
 */
#include "openssl/utils/future.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace dravo::openssl::utils {
namespace {

TEST(Future, FirstSetWinsAndWakesEveryWaiter) {
  Future<int> f;
  EXPECT_FALSE(f.Fired());
  std::vector<std::thread> waiters;
  std::vector<int> seen(4);
  for (int i = 0; i < 4; ++i) {
    // Takes i by value so that each thread writes its own element of seen; the joins below must
    // come before the elements are read.
    waiters.emplace_back([&, i] { seen[i] = f.Get().first; });
  }
  f.Set(7, Status());
  f.Set(8, NewError("late"));
  for (auto& t : waiters) t.join();
  for (int v : seen) EXPECT_EQ(v, 7);
  auto [v, err] = f.Get();
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(err.ok());
  EXPECT_TRUE(f.Fired());
}

TEST(ErrorGroup, FinalizeJoinsTextsOrKeepsTheOneError) {
  ErrorGroup none;
  none.Add(Status());
  EXPECT_TRUE(none.Finalize().ok());

  Status a = NewError("A");
  ErrorGroup one;
  one.Add(a);
  EXPECT_EQ(one.Finalize(), a);

  ErrorGroup two;
  two.Add(a);
  two.Add(NewError("B"));
  EXPECT_EQ(two.Finalize().ToString(), "A\nB");
}

}  // namespace
}  // namespace dravo::openssl::utils
