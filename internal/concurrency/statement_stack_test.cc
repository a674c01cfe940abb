#include "internal/concurrency/statement_stack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace dravo {
namespace {

// Recursion with one TreeLevel and about kTreeLevelStackBytes of frame per level,
// as a pass at its budget would use; returns the deepest level that was allowed.
[[gnu::noinline]] int Descend(int levels) {
  TreeLevel level;
  if (!level.ok()) return level.depth() - 1;
  volatile char frame[kTreeLevelStackBytes - 256];
  frame[0] = static_cast<char>(levels);
  if (levels == 1) return level.depth();
  const int deepest = Descend(levels - 1);
  return deepest + frame[0] - static_cast<char>(levels);
}

TEST(StatementStackTest, HoldsEveryLevelUpToTheLimit) {
  int deepest = 0;
  bool inside = false;
  ASSERT_TRUE(RunOnStatementStack([&] {
                inside = OnStatementStack();
                deepest = Descend(kMaxTreeDepth + 10);
              }).ok());
  EXPECT_TRUE(inside);
  EXPECT_EQ(deepest, kMaxTreeDepth);
  EXPECT_FALSE(OnStatementStack());
}

TEST(StatementStackTest, StartedTaskHoldsEveryLevelAndNeedsNoWaiter) {
  auto deepest = std::make_shared<std::promise<int>>();
  auto result = deepest->get_future();
  ASSERT_TRUE(StartOnStatementStack([deepest] {
                deepest->set_value(OnStatementStack() ? Descend(kMaxTreeDepth + 10) : -1);
              }).ok());
  // The caller went on at once; the task finishes on its own.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(result.get(), kMaxTreeDepth);
}

TEST(StatementStackTest, ThrowsAgainWhatTheFunctionThrew) {
  EXPECT_THROW(
      (void)RunOnStatementStack([] { throw std::runtime_error("from the statement thread"); }),
      std::runtime_error);
}

TEST(StatementStackTest, RunsInPlaceWhenAlreadyOnAStatementStack) {
  std::thread::id outer;
  std::thread::id inner;
  ASSERT_TRUE(RunOnStatementStack([&] {
                outer = std::this_thread::get_id();
                ASSERT_TRUE(RunOnStatementStack([&] { inner = std::this_thread::get_id(); }).ok());
              }).ok());
  EXPECT_EQ(outer, inner);
  EXPECT_NE(outer, std::this_thread::get_id());
}

TEST(StatementStackTest, LevelsContinueAcrossNestedPassesAndUnwind) {
  TreeLevel a;
  {
    TreeLevel b;
    EXPECT_EQ(b.depth(), 2);
  }
  TreeLevel c;
  EXPECT_EQ(c.depth(), 2);
  EXPECT_TRUE(c.ok());
}

TEST(StatementStackTest, DeepPassOnAPlainThreadIsAFault) {
  // A plain thread holds kPlainStackTreeDepth levels; one more is the caller's
  // fault, reported before the stack could run out, and leaves the count intact.
  EXPECT_EQ(Descend(kPlainStackTreeDepth), kPlainStackTreeDepth);
  EXPECT_THROW(Descend(kPlainStackTreeDepth + 1), InternalFault);
  TreeLevel first;
  EXPECT_EQ(first.depth(), 1);
}

}  // namespace
}  // namespace dravo
