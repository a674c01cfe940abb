// UNION and UNION ALL of two plan stages: rows of both sides converted to the union's
// column types, or (when the whole plan is pushed down) the raw documents of both
// pipelines merged, with duplicates removed by document hash for UNION DISTINCT.
// Children: left, right.
// Thread-safety: as every plan stage; see plan_stage.h.
#pragma once

#include <memory>
#include <mutex>

#include "evaluator/plan/plan_stage.h"

namespace dravo::evaluator {

// What every open of a union hands its rows: the union's columns, their layout and,
// per side, which columns give TIME texts (unions.cc).
struct UnionOpenShape;

enum UnionKind : int {
  UnionDistinct = 0,
  UnionAll = 1,
};

class UnionStage final : public FastPlanStage {
 public:
  static constexpr StageKind kKind = StageKind::kUnion;
  UnionStage(UnionKind kind, PlanStagePtr left, PlanStagePtr right, evaluator::Columns chain = {})
      : FastPlanStage(kKind, {std::move(left), std::move(right)}),
        unionKind_(kind),
        chain_(std::move(chain)) {}
  const collation::Collation& Collation() const override { return left()->Collation(); }
  // Per position a clone of the left column typed with the merged type of both sides,
  // or a text where the whole chain of unions it is a step of makes one.
  evaluator::Columns Columns() const override;
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  Result<DocIterPtr> FastOpen(const Context& ctx, const ExecutionConfig& cfg,
                              const ExecutionState& st) const override;
  PlanStagePtr clone() const override;

  PlanStagePtr left() const { return StageAt(0); }
  PlanStagePtr right() const { return StageAt(1); }
  UnionKind unionKind() const { return unionKind_; }
  const evaluator::Columns& chain() const { return chain_; }
  bool is32() const { return is32_; }
  // Set only by the fast-plan choice of the statement driver.
  void setIs32(bool v) { is32_ = v; }

 private:
  // The shape of the rows, worked out at the first open and kept while TreeEpoch stays
  // (a correlated subquery opens its plan for every outer row).
  std::shared_ptr<const UnionOpenShape> OpenShape() const;

  UnionKind unionKind_;
  // The columns of the whole chain of unions this one is a step of (empty: none): MySQL
  // stores every side's values in the chain's columns, so a text column there makes
  // each step's values texts, told apart and cut to its length as such (1 and 1.0
  // beside a later '1' are two texts).
  evaluator::Columns chain_;
  bool is32_ = false;
  mutable std::mutex shapeMutex_;
  mutable std::shared_ptr<const UnionOpenShape> shape_;  // guarded by shapeMutex_
  mutable uint64_t shapeAt_ = 0;  // the TreeEpoch shape_ holds for; guarded by shapeMutex_
};
std::shared_ptr<UnionStage> NewUnionStage(UnionKind kind, PlanStagePtr left, PlanStagePtr right,
                                          evaluator::Columns chain = {});

}  // namespace dravo::evaluator
