// The memory monitor's count of what a buffering stage holds against what the
// allocator has handed out for it: a limit on the count must be a limit on the
// process's memory, so the two may differ by a fifth at most.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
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

// The most live bytes seen at any row a source handed out.
struct Peak {
  size_t bytes = 0;
};

// A source that notes the allocator's live bytes at each row it hands out: between two
// rows a stage grows by one row's worth, so the highest note is the stage's peak.
class SampledStage final : public StageBase {
 public:
  SampledStage(PlanStagePtr source, Peak* peak)
      : StageBase(StageKind::kBSONSource, {}), source_(std::move(source)), peak_(peak) {}
  const collation::Collation& Collation() const override { return source_->Collation(); }
  evaluator::Columns Columns() const override { return source_->Columns(); }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override {
    DRAVO_ASSIGN_OR_RETURN(RowIterPtr it, source_->Open(ctx, cfg, st));
    return RowIterPtr(std::make_unique<Iter>(std::move(it), peak_));
  }
  PlanStagePtr clone() const override { return std::make_shared<SampledStage>(source_, peak_); }

 private:
  class Iter final : public RowIter {
   public:
    Iter(RowIterPtr source, Peak* peak) : source_(std::move(source)), peak_(peak) {}
    bool Next(const Context& ctx, Row& row) override {
      peak_->bytes = std::max(peak_->bytes, memdebug::LiveBytes());
      return source_->Next(ctx, row);
    }
    Status Err() const override { return source_->Err(); }
    Status Close() override { return source_->Close(); }

   private:
    RowIterPtr source_;
    Peak* peak_;
  };
  PlanStagePtr source_;
  Peak* peak_;
};

// Rows of k (distinct), v (few values) and t (a text too long to sit in its value).
PlanStagePtr Input(std::string name, int rows, Peak* peak) {
  std::vector<BSONSourceDocument> docs;
  docs.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    docs.push_back({{"k", NativeValue(int64_t{i})},
                    {"v", NativeValue(int64_t{i % 7})},
                    {"t", NativeValue("a text longer than a value holds " + std::to_string(i))}});
  }
  PlanStagePtr source = NewBSONSourceStage(1, std::move(name), nullptr, std::move(docs));
  if (peak == nullptr) return source;
  return std::make_shared<SampledStage>(std::move(source), peak);
}

ExprPtr TableRef(const std::string& table, std::string name,
                 types::EvalType type = types::EvalPolymorphic) {
  return NewSQLColumnExpr(1, "bson_source_database", table, std::move(name), type, "", false, true);
}

ColumnPtr OutCol(std::string name) {
  return NewColumn(2, "g", "g", "", std::move(name), "", "", types::EvalPolymorphic, "", false,
                   true);
}

ExprPtr Aggregate(AggFunction fn, const char* name, bool distinct, ExprPtr arg) {
  return std::make_shared<SQLAggFunctionExpr>(fn, name, distinct, std::vector<ExprPtr>{arg});
}

struct Case {
  const char* name;
  PlanStagePtr plan;
};

// The stages over inputs of `rows` rows (sampled into *peak when given).
std::vector<Case> Cases(int rows, Peak* peak = nullptr) {
  const ExprPtr count_all = Aggregate(AggFunction::kCount, "count", false, TableRef("t", "k"));
  auto Table = [peak, rows](std::string name, int more = 0) {
    return Input(std::move(name), rows + more, peak);
  };
  return {
      {"GROUP BY", NewGroupByStage(Table("t"), {TableRef("t", "k"), TableRef("t", "t")},
                                   {{OutCol("k"), TableRef("t", "k")},
                                    {OutCol("t"), TableRef("t", "t")},
                                    {OutCol("n"), count_all}})},
      // DISTINCT is a grouping by the projected columns, with no aggregate.
      {"DISTINCT",
       NewGroupByStage(Table("t"), {TableRef("t", "k"), TableRef("t", "t")},
                       {{OutCol("k"), TableRef("t", "k")}, {OutCol("t"), TableRef("t", "t")}})},
      {"ORDER BY", NewOrderByStage(Table("t"), {NewOrderByTerm(TableRef("t", "t"), false)})},
      {"hash join", NewJoinStage(kInnerJoin, Table("l"), Table("r", 10),
                                 NewSQLComparisonExpr(EQ, TableRef("l", "k", types::EvalInt64),
                                                      TableRef("r", "k", types::EvalInt64)))},
      // Seven large sets: at the first group's row the other six are still held.
      {"COUNT(DISTINCT)", NewGroupByStage(Table("t"), {TableRef("t", "v")},
                                          {{OutCol("n"), Aggregate(AggFunction::kCount, "count",
                                                                   true, TableRef("t", "t"))}})},
      {"COUNT(DISTINCT) per group",
       NewGroupByStage(
           Table("t"), {TableRef("t", "k")},
           {{OutCol("n"), Aggregate(AggFunction::kCount, "count", true, TableRef("t", "t"))}})},
  };
}

TEST(MemoryCountTest, BufferingStagesCountWhatTheyHold) {
  for (Case& c : Cases(20000)) {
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

// So a limit holds: a stage is refused once the allocator holds about the limit for it,
// neither well before nor well after, and a stage that stays inside it holds no more.
// The sort is left out: past its first chunks its store maps its own pages, which the
// allocator does not see (its count is of the pages its rows fill, as the resident set
// sees them; the test above has it within the allocator's chunks).
TEST(MemoryCountTest, ALimitHoldsWithinAFifthOfWhatIsHeld) {
  constexpr uint64_t kLimit = uint64_t{16} << 20;
  // The count is of glibc's blocks (a header and rounding to 16 bytes each). Under the
  // address sanitizer the allocator's live bytes are the bytes asked for, without
  // either: for a grouping's small blocks (a row of three values, its group, its key)
  // that is up to a fifth less than the blocks the count stands for.
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kLeastHeldShare = 0.75;
#else
  constexpr double kLeastHeldShare = 0.8;
#endif
  Peak peak;
  for (Case& c : Cases(80000, &peak)) {
    if (std::string_view(c.name) == "ORDER BY") continue;
    auto monitor = memory::SQLDMonitor::NewRoot("Connection", kLimit);
    ExecutionConfig cfg;
    cfg.memoryMonitor = monitor.get();
    const size_t before = memdebug::LiveBytes();
    peak.bytes = before;
    std::vector<std::string> rows = ReadRows(*c.plan, cfg);
    ASSERT_FALSE(rows.empty()) << c.name;
    const bool refused = rows.back().find("over the limit of") != std::string::npos;
    const double held = static_cast<double>(peak.bytes - before);
    if (refused) {
      EXPECT_GT(held, kLeastHeldShare * kLimit) << c.name << ": " << held;
    }
    EXPECT_LT(held, 1.2 * kLimit) << c.name << ": " << held << (refused ? "" : ", not refused");
    EXPECT_EQ(monitor->Allocated(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace dravo::evaluator
