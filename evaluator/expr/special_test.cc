/*
 * Checks the special expression nodes through their public builders: how often BENCHMARK runs its
 * operand and what stops it, what an assignment prints and yields, and that a filter column's
 * comparison refuses to run in memory or to translate. A counting expression stands in for the
 * repeated operand, so the tests can observe evaluations that the result of 0 does not show.
 */
#include "evaluator/expr/special.h"

#include <gtest/gtest.h>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

// Counts its evaluations; fails from the given one on.
class CountingExpr final : public SQLExpr {
 public:
  // The count is compared after being raised, so it starts at 1 and a fail_at of -1 is never met.
  explicit CountingExpr(int fail_at) : SQLExpr(ExprKind::kScalarFunction, {}), fail_at_(fail_at) {}
  ::dravo::types::EvalType EvalType() const override { return types::EvalInt64; }
  Result<SQLValue> Evaluate(const Context&, const ExecutionConfig&,
                            const ExecutionState&) const override {
    // Raised before the comparison, so the failing evaluation is counted as well: failing at 2
    // leaves count at 2.
    if (++count == fail_at_) return NewError("repetition failed");
    return VInt(count);
  }
  Result<ExprPtr> FoldConstants(const OptimizerConfig&) override { return self(); }
  void AppendString(std::string& out) const override { out += "counter()"; }
  // Mutable because Evaluate is const; public so that a test can read it after the run.
  mutable int count = 0;

 private:
  int fail_at_;
};

TEST(BenchmarkTest, RepeatsTheExpressionAndGivesZero) {
  // Zero, negative and NULL counts all mean no run, yet the result is still 0 and not NULL.
  for (const auto& [count, runs] :
       std::vector<std::pair<ExprPtr, int>>{{I(3), 3}, {I(0), 0}, {I(-5), 0}, {N(), 0}}) {
    auto counter = std::make_shared<CountingExpr>(-1);
    EXPECT_EQ(EvalOnce(NewSQLBenchmarkExpr(count, counter)), "Int64(0)");
    EXPECT_EQ(counter->count, runs) << count->String();
  }
  auto failing = std::make_shared<CountingExpr>(2);
  // The error replaces the 0, and the count of 2 shows that the other 8 repetitions were
  // abandoned.
  EXPECT_EQ(EvalOnce(NewSQLBenchmarkExpr(I(10), failing)), "repetition failed");
  EXPECT_EQ(failing->count, 2);
  ExprPtr b = NewSQLBenchmarkExpr(I(3), I(1));
  EXPECT_EQ(b->String(), "benchmark(3, 1)");
  EXPECT_EQ(b->FoldConstants(Optimizer()).value(), b);  // never folds
}

// The first half cancels before evaluation begins, so a count of 0 proves that the context is
// looked at ahead of the operand. The second half lets the loop start and run into its deadline.
TEST(BenchmarkTest, StopsWhenTheStatementIsCancelled) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  auto counter = std::make_shared<CountingExpr>(-1);
  // With 9e18 repetitions the loop cannot finish in practice, so the test returns promptly only if
  // the context stops it.
  Result<SQLValue> v = NewSQLBenchmarkExpr(Literal(VInt(9000000000000000000)), counter)
                           ->Evaluate(*ctx, ExecutionConfig{}, ExecutionState{});
  EXPECT_TRUE(v.status().Is(ContextCanceled()));
  EXPECT_EQ(counter->count, 0);

  auto [late, late_cancel] = Context::WithDeadline(
      Context::Background(), std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  v = NewSQLBenchmarkExpr(Literal(VInt(9000000000000000000)), I(1))
          ->Evaluate(*late, ExecutionConfig{}, ExecutionState{});
  EXPECT_TRUE(v.status().Is(ContextDeadlineExceeded()));
}

TEST(AssignmentTest, EvaluatesItsValueAndPrintsTheTarget) {
  auto x = NewSQLVariableExpr("x", variable::UserKind, variable::SessionScope, {});
  ExprPtr set = NewSQLAssignmentExpr(x, I(5));
  EXPECT_EQ(set->String(), "@x := 5");
  EXPECT_EQ(Eval(set), "Int64(5)");
  EXPECT_EQ(set->EvalType(), types::EvalInt64);
  auto g = NewSQLVariableExpr("x", variable::SystemKind, variable::GlobalScope, {});
  EXPECT_EQ(NewSQLAssignmentExpr(g, I(1))->String(), "@@global.x := 1");
  // Child 0 must remain a variable; child 1 may be replaced freely, and the next evaluation sees
  // the new value.
  EXPECT_THROW(set->ReplaceChild(0, I(1)), InternalFault);
  set->ReplaceChild(1, I(6));
  EXPECT_EQ(Eval(set), "Int64(6)");
}

TEST(DravoFilterTest, NeverEvaluatesInMemoryAndNeverTranslates) {
  auto f = Col("f", types::EvalString, "dravo.Filter");
  // The builder is not called directly: an ordinary `=` on a column typed "dravo.Filter" has to
  // yield the filter node by itself.
  ExprPtr e = ComparisonExpr(f, S("{\"a\": 1}"), "=").value();
  EXPECT_EQ(e->ExprName(), "DravoFilterExpr");
  EXPECT_EQ(e->String(), "d.t.f={\"a\": 1}");
  EXPECT_EQ(Eval(e), "could not evaluate predicate with dravo filter expression");
  EXPECT_EQ(e->FoldConstants(Optimizer()).value(), e);
  EXPECT_EQ(dynamic_cast<const RawMatchDocument&>(*e->as<DravoFilterExpr>().query).json,
            "{\"a\": 1}");
  // A null translator is enough, as the refusal comes without using it.
  Translation t = e->ToAggregationLanguage(nullptr);
  ASSERT_NE(t.failure, nullptr);
  EXPECT_EQ(t.failure->reason, "expression is not translatable to the aggregation language");
  EXPECT_EQ(t.failure->metadata.at("expr"), "d.t.f={\"a\": 1}");
  try {
    e->ReplaceChild(0, I(1));
    ADD_FAILURE();
  } catch (const InternalFault& fault) {
    EXPECT_STREQ(fault.what(),
                 "child 0 to DravoFilterExpr must be a SQLColumnExpr not *evaluator.SQLValueExpr");
  }
}

}  // namespace
}  // namespace dravo::evaluator
