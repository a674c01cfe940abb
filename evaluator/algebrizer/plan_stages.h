// The plan stages and commands the algebrizer builds, in one include.
#pragma once

#include "evaluator/plan/commands.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/join_stage.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/union_stage.h"

namespace dravo::evaluator {

// The stage as a join, or nullptr.
inline const JoinStage* AsJoinStage(const PlanStage& s) {
  return s.is<JoinStage>() ? &s.as<JoinStage>() : nullptr;
}

}  // namespace dravo::evaluator
