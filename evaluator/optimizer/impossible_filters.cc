// Impossible filters: a WHERE or HAVING whose condition is a constant false or NULL
// keeps no row whatever its source gives, so its source is never read, as MySQL sees
// an impossible condition before it reads anything. What the source would compute
// (EXP past the double range in a derived table, COT(0) under an aggregate) is then
// never evaluated, and neither are its errors.

#include "evaluator/expr/leaves.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/values/value.h"

namespace dravo::evaluator {

namespace {

bool KeepsNoRow(const FilterStage& f) {
  const values::SQLValue* v = LiteralValue(*f.matcher());
  return v != nullptr && !values::Bool(*v);
}

class impossibleFilterEmptier final : public NodeVisitor {
 public:
  Result<NodePtr> Visit(const NodePtr& node) override {
    if (node->IsPlanStage()) {
      const auto& stage = static_cast<const PlanStage&>(*node);
      // A table read alone computes nothing: pushdown makes such a filter an empty
      // pipeline, above which the rest of the query can still go to the database.
      if (stage.is<FilterStage>() && KeepsNoRow(stage.as<FilterStage>())) {
        const PlanStagePtr source = stage.as<FilterStage>().source();
        if (!source->is<DravoSourceStage>() && !source->is<EmptyStage>()) {
          return NodePtr(NewEmptyStage(source->Columns(), &source->Collation()));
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
