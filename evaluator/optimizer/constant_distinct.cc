// Constant DISTINCT over a join: a DISTINCT (or grouping without aggregates) whose keys
// and columns are all literals gives one row when its source has a row, none otherwise.
// Over an inner or cross join without a condition that holds only when both sides have
// a row (an outer join: when its outer side has one), so each side is reduced to at most one row (a
// grouping by a constant) before the join: every row of each side is still read and computed, as
// MySQL reads them (an error there is raised all the same), but the join meets one row with one
// instead of building the product of the sides.

#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

namespace {

bool IsLiteral(const ExprPtr& e) { return e != nullptr && LiteralValue(*e) != nullptr; }

// No condition, or a literal one that holds.
bool MeetsEveryPair(const ExprPtr& matcher) {
  if (matcher == nullptr) return true;
  const values::SQLValue* v = LiteralValue(*matcher);
  return v != nullptr && !values::HasNullValue(std::span<const values::SQLValue>(v, 1)) &&
         values::Bool(*v);
}

bool KeepsOnlyLiterals(const GroupByStage& g) {
  const std::vector<ExprPtr> keys = g.keys();
  if (keys.empty()) return false;
  for (const ExprPtr& k : keys) {
    if (!IsLiteral(k)) return false;
  }
  for (const ProjectedColumn& pc : g.projectedColumns()) {
    if (!IsLiteral(pc.Expr)) return false;
  }
  return true;
}

class constantDistinctReducer final : public NodeVisitor {
 public:
  explicit constantDistinctReducer(values::SQLValueKind kind) : kind_(kind) {}

  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->IsPlanStage()) {
      const auto& stage = static_cast<const PlanStage&>(*node);
      if (stage.is<GroupByStage>()) {
        const auto& g = stage.as<GroupByStage>();
        if (PlanStagePtr join = ReducedJoin(*g.source()); join != nullptr && KeepsOnlyLiterals(g)) {
          // The new sides are such groupings themselves: a join below them is reduced too.
          return Walk(*this,
                      NodePtr(NewGroupByStage(std::move(join), g.keys(), g.projectedColumns(),
                                              g.textCollation(), g.keyCollations())));
        }
      }
    }
    return Walk(*this, node);
  }

 private:
  // The join with each side reduced to at most one row, or nullptr when the join's rows
  // are not there exactly when both sides have one.
  PlanStagePtr ReducedJoin(const PlanStage& source) const {
    if (!source.is<JoinStage>()) return nullptr;
    const auto& j = source.as<JoinStage>();
    const JoinKind& kind = j.joinKind();
    // An outer join has a row when its outer side has one; its inner side is read all the
    // same, and one row of it stands for all.
    if (kind != kCrossJoin && kind != kInnerJoin && kind != kStraightJoin && kind != kLeftJoin &&
        kind != kRightJoin) {
      return nullptr;
    }
    if (!MeetsEveryPair(j.matcher())) return nullptr;
    auto one_row = [&](const PlanStagePtr& side) -> PlanStagePtr {
      return NewGroupByStage(side,
                             {std::make_shared<SQLValueExpr>(values::NewSQLBool(kind_, true))}, {});
    };
    return NewJoinStage(kind, one_row(j.left()), one_row(j.right()), j.matcher());
  }

  values::SQLValueKind kind_;
};

}  // namespace

Result<NodePtr> ReduceConstantDistinctJoins(const OptimizerConfig& cfg, const NodePtr& n) {
  constantDistinctReducer v(cfg.sqlValueKind);
  return v.Visit(n);
}

}  // namespace dravo::evaluator
