// The in-memory join of two plan stages (inner, cross, left and right joins): it holds
// one input and streams the other, keyed on the condition's equalities (a hash join
// holding the smaller input) or else as a nested loop holding the inner input.
// Children: left, right, the matcher.
// Thread-safety: as every plan stage; see plan_stage.h.
#pragma once

#include <memory>
#include <string>

#include "evaluator/plan/plan_stage.h"

namespace dravo::evaluator {

// The join kinds as their text.
using JoinKind = std::string;
inline const JoinKind kInnerJoin = "join";
inline const JoinKind kStraightJoin = "straight_join";
inline const JoinKind kCrossJoin = "cross join";
inline const JoinKind kLeftJoin = "left join";
inline const JoinKind kRightJoin = "right join";

class JoinStage final : public StageBase {
 public:
  static constexpr StageKind kKind = StageKind::kJoin;
  JoinStage(JoinKind kind, PlanStagePtr left, PlanStagePtr right, ExprPtr matcher)
      : StageBase(kKind, {std::move(left), std::move(right), std::move(matcher)}),
        joinKind_(std::move(kind)) {}
  const collation::Collation& Collation() const override { return left()->Collation(); }
  // The left child's columns, then the right child's (the same records).
  evaluator::Columns Columns() const override;
  Result<RowIterPtr> Open(const Context& ctx, const ExecutionConfig& cfg,
                          const ExecutionState& st) const override;
  PlanStagePtr clone() const override;
  ExprPtr JoinMatcher() const override { return matcher(); }

  PlanStagePtr left() const { return StageAt(0); }
  PlanStagePtr right() const { return StageAt(1); }
  ExprPtr matcher() const { return ExprAt(2); }
  const JoinKind& joinKind() const { return joinKind_; }

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;

 private:
  JoinKind joinKind_;
};
std::shared_ptr<JoinStage> NewJoinStage(JoinKind kind, PlanStagePtr left, PlanStagePtr right,
                                        ExprPtr predicate);

}  // namespace dravo::evaluator
