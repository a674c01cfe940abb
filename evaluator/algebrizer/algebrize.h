// The entries from a rewritten statement to what runs it: the logical plan of a
// query (SELECT, UNION or SHOW) and the command object of a statement that changes
// state (USE, KILL, SET, FLUSH, CREATE and DROP of databases and tables, INSERT).
// Thread-safety: each call translates its own statement on the calling task; the
// configuration is only read.
#pragma once

#include <memory>

#include "evaluator/algebrizer/config.h"
#include "evaluator/expr/plan.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::evaluator {

class Command;

// The plan of a query; MySQL error 1235 for any other statement. Name-resolution and
// translation errors are MySQL errors naming the clause.
Result<PlanStagePtr> AlgebrizeQuery(const Context& ctx, const AlgebrizerConfig& cfg,
                                    const parser::Statement& stmt);

// The command of a state-changing statement; MySQL error 1235 for any other. Nothing
// is changed before the command runs.
Result<std::shared_ptr<Command>> AlgebrizeCommand(const Context& ctx, const AlgebrizerConfig& cfg,
                                                  const parser::Statement& stmt);

}  // namespace dravo::evaluator
