// Plan statistics and EXPLAIN: one record per plan stage, numbered in pre-order from
// 1, with the stage's kind, columns, child stages, the source stage's database,
// tables, collections and pipeline, and why parts were not pushed down; and the
// explain stage that turns the records into the EXPLAIN result set.
// Thread-safety: records are made fresh per call; the failures map is only read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "evaluator/expr/pushdown_failure.h"
#include "evaluator/plan/plan_stage.h"

namespace dravo::evaluator {

// The stages the pushdown left in memory, by identity, with their reasons.
using PushdownFailures = std::map<const PlanStage*, std::vector<PushdownFailurePtr>>;

struct ExplainRecord {
  int64_t ID = 0;
  std::string StageType;
  std::string Columns;
  std::vector<int64_t> Sources;
  std::optional<std::string> Database;
  std::optional<std::string> Tables;
  std::optional<std::string> Aliases;
  std::optional<std::string> Collections;
  std::optional<std::string> Pipeline;
  std::optional<std::string> PipelineExplain;
  std::vector<PushdownFailurePtr> PushdownFailures;
};

struct PlanStats {
  bool FullyPushedDown = false;
  std::vector<std::shared_ptr<ExplainRecord>> Explain;  // by ID
};

Result<std::shared_ptr<PlanStats>> getPlanStats(const PlanStagePtr& plan,
                                                const PushdownFailures* failures);
Result<std::vector<std::shared_ptr<ExplainRecord>>> explainQuery(const PlanStagePtr& plan,
                                                                 const PushdownFailures* failures);
// The eleven EXPLAIN result columns for the current database.
evaluator::Columns generateExplainColumns(const std::string& database);
std::shared_ptr<Row> generateExplainRow(values::SQLValueKind kind,
                                        const evaluator::Columns& columns,
                                        const ExplainRecord& record);
// "[{name: d.t.'x', type: 'int'}, {name: 'y', type: 'varchar'}]".
std::string getPlanColumns(const evaluator::Columns& columns);

// The plan is a lone source stage, a projection over a row generator over a source
// stage, or holds no source stage at all.
bool IsFullyPushedDown(const PlanStage& plan);
// The error of a plan that is not: "query not fully pushed down".
Status ErrNotFullyPushedDown();

class ExplainStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kExplain;
  ExplainStage(PlanStagePtr plan, evaluator::Columns columns,
               std::optional<PushdownFailures> pushdownFailures)
      : StageBase(kKind, {std::move(plan)}),
        columns_(std::move(columns)),
        pushdownFailures_(std::move(pushdownFailures)) {}
  const collation::Collation& Collation() const override { return plan()->Collation(); }
  evaluator::Columns Columns() const override { return columns_; }
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;

  PlanStagePtr plan() const { return StageAt(0); }

 private:
  evaluator::Columns columns_;
  std::optional<PushdownFailures> pushdownFailures_;
};

}  // namespace dravo::evaluator
