// The memory monitor's count of what a buffering stage holds against what the
// allocator has handed out for it: a limit on the count must be a limit on the
// process's memory, so the two may differ by a fifth at most.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/test_util.h"
#include "internal/memdebug/live_bytes.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

constexpr int kRows = 20000;

// Rows of k (distinct), v (few values) and t (a text too long to sit in its value).
std::shared_ptr<BSONSourceStage> Table(std::string name, int rows) {
  std::vector<BSONSourceDocument> docs;
  docs.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    docs.push_back({{"k", NativeValue(int64_t{i})},
                    {"v", NativeValue(int64_t{i % 7})},
                    {"t", NativeValue("a text longer than a value holds " + std::to_string(i))}});
  }
  return NewBSONSourceStage(1, std::move(name), nullptr, std::move(docs));
}

ExprPtr Ref(const std::string& table, std::string name,
            types::EvalType type = types::EvalPolymorphic) {
  return NewSQLColumnExpr(1, "bson_source_database", table, std::move(name), type, "", false, true);
}

ColumnPtr Out(std::string name) {
  return NewColumn(2, "g", "g", "", std::move(name), "", "", types::EvalPolymorphic, "", false,
                   true);
}

ExprPtr Aggregate(AggFunction fn, const char* name, bool distinct, ExprPtr arg) {
  return std::make_shared<SQLAggFunctionExpr>(fn, name, distinct, std::vector<ExprPtr>{arg});
}

TEST(MemoryCountTest, BufferingStagesCountWhatTheyHold) {
  const ExprPtr count_all = Aggregate(AggFunction::kCount, "count", false, Ref("t", "k"));
  struct Case {
    const char* name;
    PlanStagePtr plan;
  } cases[] = {
      {"GROUP BY",
       NewGroupByStage(
           Table("t", kRows), {Ref("t", "k"), Ref("t", "t")},
           {{Out("k"), Ref("t", "k")}, {Out("t"), Ref("t", "t")}, {Out("n"), count_all}})},
      // DISTINCT is a grouping by the projected columns, with no aggregate.
      {"DISTINCT", NewGroupByStage(Table("t", kRows), {Ref("t", "k"), Ref("t", "t")},
                                   {{Out("k"), Ref("t", "k")}, {Out("t"), Ref("t", "t")}})},
      {"ORDER BY", NewOrderByStage(Table("t", kRows), {NewOrderByTerm(Ref("t", "t"), false)})},
      {"hash join", NewJoinStage(kInnerJoin, Table("l", kRows), Table("r", kRows + 10),
                                 NewSQLComparisonExpr(EQ, Ref("l", "k", types::EvalInt64),
                                                      Ref("r", "k", types::EvalInt64)))},
      // Seven large sets: at the first group's row the other six are still held.
      {"COUNT(DISTINCT)",
       NewGroupByStage(Table("t", kRows), {Ref("t", "v")},
                       {{Out("n"), Aggregate(AggFunction::kCount, "count", true, Ref("t", "t"))}})},
      {"COUNT(DISTINCT) per group",
       NewGroupByStage(Table("t", kRows), {Ref("t", "k")},
                       {{Out("n"), Aggregate(AggFunction::kCount, "count", true, Ref("t", "t"))}})},
  };
  for (Case& c : cases) {
    auto monitor = memory::SQLDMonitor::NewRoot("Connection", 0);
    ExecutionConfig cfg;
    cfg.memoryMonitor = monitor.get();
    const size_t before = memdebug::LiveBytes();
    {
      Result<RowIterPtr> it = c.plan->Open(Bg(), cfg, {});
      ASSERT_TRUE(it.ok()) << c.name << ": " << it.status().ToString();
      Row row;
      // The first row comes once the stage holds its whole input (the join: the
      // smaller input, and as many rows of the other).
      ASSERT_TRUE((*it)->Next(Bg(), row)) << c.name << ": " << (*it)->Err().ToString();
      const double live = static_cast<double>(memdebug::LiveBytes() - before);
      const double counted = static_cast<double>(monitor->Allocated());
      EXPECT_GT(live, 1e6) << c.name;  // the input is held, not streamed
      EXPECT_GT(counted, 0.8 * live) << c.name << ": counted " << counted << " of " << live;
      EXPECT_LT(counted, 1.2 * live) << c.name << ": counted " << counted << " of " << live;
      ASSERT_TRUE(monitor->Release(Size(row.Data)).ok()) << c.name;
      EXPECT_TRUE((*it)->Close().ok()) << c.name;
    }
    EXPECT_EQ(monitor->Allocated(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace dravo::evaluator
