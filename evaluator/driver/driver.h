// The statement driver: one SQL text to a QueryResult. It parses and rewrites the
// statement and sends it down one of four roads: queries are algebrized, optimized,
// pushed down, given plan statistics and, where the whole plan lies in the database,
// replaced by a raw-document plan; commands are algebrized and executed at once; SHOW
// statements are planned as queries or marked as not implemented; EXPLAIN is planned
// like a query and answered by an explain stage. The driver sends nothing to the
// client: the host opens the result.
// Thread-safety: a call runs entirely on the calling connection's task; the
// configuration is only read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "evaluator/algebrizer/config.h"
#include "evaluator/algebrizer/rewrite.h"
#include "evaluator/plan/explain.h"
#include "evaluator/plan/plan_stage.h"
#include "evaluator/pushdown/pushdown_config.h"
#include "internal/concurrency/context.h"
#include "internal/status/status.h"
#include "parser/ast.h"

namespace dravo::log {
class Logger;
}  // namespace dravo::log

namespace dravo::evaluator {

// One per statement, filled by the host.
struct QueryConfig {
  std::shared_ptr<log::Logger> lg;  // component "EVALUATOR"
  const RewriterConfig* rCfg = nullptr;
  const AlgebrizerConfig* aCfg = nullptr;
  const OptimizerConfig* oCfg = nullptr;
  const PushdownConfig* pCfg = nullptr;
  const ExecutionConfig* eCfg = nullptr;
  // Accept only SELECT and UNION.
  bool selectStatementsOnly = false;
  // Give a query's result the statistics of its plan (QueryResult::Stats); without,
  // a query's Stats is null. EXPLAIN always has them.
  bool planStats = true;
};

// What the pushdown answers: the (partly) pushed-down plan, the stages it left in
// memory with their reasons, or a fatal error that ends the statement.
struct PushdownResult {
  PlanStagePtr plan;
  std::optional<PushdownFailures> failures;  // absent: everything was pushed down
};

// The pushdown lives in a subsystem above the driver and installs itself here when
// the program starts; until then a plan runs as the optimizer left it. A query is
// optimized whenever its configuration has optimizer settings; an optimize hook,
// when set, takes the optimizer's place (tests).
struct PlanningHooks {
  Result<PlanStagePtr> (*optimize)(const Context& ctx, const OptimizerConfig& cfg,
                                   PlanStagePtr plan) = nullptr;
  Result<PushdownResult> (*pushdown)(const Context& ctx, const PushdownConfig& cfg,
                                     PlanStagePtr plan) = nullptr;
};
void SetPlanningHooks(PlanningHooks hooks);
// The hooks installed so far, so that one subsystem can install its own and keep the
// other's.
PlanningHooks CurrentPlanningHooks();

// The kind of result, which tells the host how to consume it.
enum QueryOp : uint8_t {
  COMMAND = 0,      // already took effect: answer OK
  QUERY = 1,        // stream raw documents when GetDocIter gives an iterator, else rows
  SHOW = 2,         // open the plan and stream its rows
  SHOWNOTIMPL = 3,  // the host's fixed result for the SHOW statement
  EXPLAIN = 4,      // open the plan (an explain stage) and stream its rows
  UNKNOWN = 5,      // refused by the host
};

struct QueryResult {
  parser::Statement Stmt;
  evaluator::Columns Columns;
  PlanStagePtr PlanStage;  // absent for commands and unimplemented SHOW
  std::shared_ptr<PlanStats> Stats;
  QueryOp Op = UNKNOWN;

  // The raw-document iterator when the plan is a raw-document plan, else nullptr.
  Result<DocIterPtr> GetDocIter(const Context& ctx, const ExecutionConfig& cfg,
                                const ExecutionState& st) const;
  Result<RowIterPtr> GetRowIter(const Context& ctx, const ExecutionConfig& cfg,
                                const ExecutionState& st) const;
};
std::shared_ptr<QueryResult> NewQueryResult(parser::Statement stmt, evaluator::Columns columns,
                                            PlanStagePtr planStage,
                                            std::shared_ptr<PlanStats> stats, QueryOp op);

Result<std::shared_ptr<QueryResult>> ExecuteSQL(const Context& ctx, const QueryConfig& cfg,
                                                std::string_view sql);
Result<std::shared_ptr<QueryResult>> EvaluateQuery(const Context& ctx, const QueryConfig& cfg,
                                                   const parser::Statement& stmt);
Result<std::shared_ptr<QueryResult>> EvaluateCommand(const Context& ctx, const RewriterConfig* rCfg,
                                                     const AlgebrizerConfig& aCfg,
                                                     const OptimizerConfig* oCfg,
                                                     const ExecutionConfig& eCfg,
                                                     const parser::Statement& stmt);
Result<std::shared_ptr<QueryResult>> EvaluateShow(const Context& ctx, const QueryConfig& cfg,
                                                  const parser::Statement& stmt);
Result<std::shared_ptr<QueryResult>> EvaluateExplain(const Context& ctx, const QueryConfig& cfg,
                                                     const parser::Statement& stmt);

// The plan that is finally opened: its raw-document form when it has one, else the
// plan itself ("query not fully pushed down" when only full pushdown is allowed).
Result<PlanStagePtr> CheckPlanExecution(const Context& ctx, const ExecutionConfig& cfg,
                                        const PlanStagePtr& plan);
// True when running `plan` asks nothing of the database: every stage of it, and of the
// subqueries in its expressions, computes from what it is given (DUAL, the empty result,
// filters, projections, limits, orderings, groupings, joins, unions and subqueries of
// such stages), so that its rows never wait for a batch. Walks the trees without
// recursing.
bool ReadsNoCollection(const PlanStage& plan);

// The raw-document form of a plan, or nullptr.
FastPlanStagePtr getFastPlanStage(const PlanStagePtr& plan, bool is32, bool underDistinct);

}  // namespace dravo::evaluator
