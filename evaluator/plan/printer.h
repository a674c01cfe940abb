// The plan printer: a plan or command, with everything below it, as indented text,
// one stage per line, each beginning with "↳"; the text of debug logs and of subquery
// expressions.
#pragma once

#include <string>

#include "evaluator/plan/plan_stage.h"

namespace dravo::evaluator {

std::string prettyPrintNode(const Node& node);
std::string PrettyPrintPlan(const PlanStage& stage);
std::string PrettyPrintCommand(const Command& command);

}  // namespace dravo::evaluator
