// Impossible filters: a WHERE or HAVING whose condition is a constant false or NULL
// (or a conjunction with one)
// keeps no row whatever its source gives, so its source is never read, as MySQL sees
// an impossible condition before it reads anything. What the source would compute
// (EXP past the double range in a derived table, COT(0) under an aggregate) is then
// never evaluated, and neither are its errors. So with a join whose ON is such a
// constant: an inner join reads neither side, an outer join not its inner side, whose
// columns are NULL in every row (a derived table's POW past the range is never met).

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/logical.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

namespace {

// A constant false or NULL, or a conjunction with one: a condition no row passes.
bool NeverHolds(const SQLExpr* condition) {
  if (condition == nullptr) return false;
  if (condition->is<SQLAndExpr>()) {
    for (size_t i = 0; i < condition->ChildCount(); ++i) {
      const Node* operand = condition->ChildAt(i).get();
      if (operand != nullptr && NeverHolds(operand->AsExpr())) return true;
    }
    return false;
  }
  const values::SQLValue* v = LiteralValue(*condition);
  return v != nullptr && !values::Bool(*v);
}

// A table read alone computes nothing: pushdown makes an empty read of it an empty
// pipeline, above which the rest of the query can still go to the database.
bool Computes(const PlanStage& source) {
  return !source.is<DravoSourceStage>() && !source.is<EmptyStage>();
}

PlanStagePtr EmptyOf(const PlanStage& source) {
  return NewEmptyStage(source.Columns(), &source.Collation());
}

// The join with no row read of a side its ON never meets, or nullptr to keep it.
PlanStagePtr WithoutUnmetSides(const JoinStage& join) {
  if (join.joinKind() == kCrossJoin || !NeverHolds(join.matcher().get())) return nullptr;
  const PlanStagePtr left = join.left(), right = join.right();
  if (join.joinKind() == kLeftJoin || join.joinKind() == kRightJoin) {
    const bool left_inner = join.joinKind() == kRightJoin;
    const PlanStage& inner = left_inner ? *left : *right;
    if (!Computes(inner)) return nullptr;
    return NewJoinStage(join.joinKind(), left_inner ? EmptyOf(*left) : left,
                        left_inner ? right : EmptyOf(*right), join.matcher());
  }
  if (!Computes(*left) && !Computes(*right)) return nullptr;
  return EmptyOf(join);
}

class impossibleFilterEmptier final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->IsPlanStage()) {
      const auto& stage = static_cast<const PlanStage&>(*node);
      if (stage.is<FilterStage>() && NeverHolds(stage.as<FilterStage>().matcher().get())) {
        const PlanStagePtr source = stage.as<FilterStage>().source();
        if (Computes(*source)) return NodePtr(EmptyOf(*source));
      }
      if (stage.is<JoinStage>()) {
        if (PlanStagePtr emptied = WithoutUnmetSides(stage.as<JoinStage>())) {
          return Walk(*this, NodePtr(std::move(emptied)));
        }
      }
    }
    return Walk(*this, node);
  }
};

}  // namespace

Result<NodePtr> EmptyImpossibleFilters(const OptimizerConfig&, const NodePtr& n) {
  impossibleFilterEmptier v;
  return v.Visit(n);
}

}  // namespace dravo::evaluator
