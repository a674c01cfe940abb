// Stages whose execution this build does not have yet.
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/union_stage.h"

namespace dravo::evaluator {

Result<RowIterPtr> JoinStage::Open(const Context&, const ExecutionConfig&,
                                   const ExecutionState&) const {
  return NotBuiltYet("JoinStage");
}
Result<RowIterPtr> UnionStage::Open(const Context&, const ExecutionConfig&,
                                    const ExecutionState&) const {
  return NotBuiltYet("UnionStage");
}
Result<DocIterPtr> UnionStage::FastOpen(const Context&, const ExecutionConfig&,
                                        const ExecutionState&) const {
  return NotBuiltYet("UnionStage");
}

}  // namespace dravo::evaluator
