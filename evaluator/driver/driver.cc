#include "evaluator/driver/driver.h"

#include <fmt/format.h>

#include <atomic>
#include <vector>

#include "evaluator/algebrizer/algebrize.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/optimizer/optimizer.h"
#include "evaluator/plan/group_by_stage.h"
#include "evaluator/plan/printer.h"
#include "evaluator/plan/row_stages.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/union_stage.h"
#include "internal/concurrency/statement_stack.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/ascii.h"
#include "internal/textfmt/quote.h"
#include "log/log.h"
#include "parser/parse.h"

namespace dravo::evaluator {

namespace {

std::atomic<Result<PlanStagePtr> (*)(const Context&, const OptimizerConfig&, PlanStagePtr)>
    optimize_hook{nullptr};
std::atomic<Result<PushdownResult> (*)(const Context&, const PushdownConfig&, PlanStagePtr)>
    pushdown_hook{nullptr};

const log::Logger& Lg(const std::shared_ptr<log::Logger>& lg) {
  return lg != nullptr ? *lg : *log::GlobalLogger();
}

Result<PlanStagePtr> OptimizePlan(const Context& ctx, const OptimizerConfig* cfg,
                                  PlanStagePtr plan) {
  if (cfg == nullptr) return plan;
  auto f = optimize_hook.load();
  if (f == nullptr) return evaluator::OptimizePlan(ctx, *cfg, std::move(plan));
  return f(ctx, *cfg, std::move(plan));
}

Result<PushdownResult> PushdownPlan(const Context& ctx, const PushdownConfig* cfg,
                                    PlanStagePtr plan) {
  auto f = pushdown_hook.load();
  if (f == nullptr || cfg == nullptr) return PushdownResult{std::move(plan), std::nullopt};
  return f(ctx, *cfg, std::move(plan));
}

// The context's error once it has ended, else `st`: a statement past its deadline
// reports that, whatever the step answered.
Status ContextFirst(const Context& ctx, const Status& st) {
  Status c = ctx.Err();
  return c.ok() ? st : c;
}

parser::Statement CopyOf(const parser::Statement& stmt) {
  if (!stmt) return stmt;
  Result<parser::NodePtr> c = stmt->Copy();
  return c.ok() ? parser::Statement::Checked(*c) : stmt;
}

std::string Lower(std::string_view s) { return numutil::AsciiLower(s); }

bool IsQuery(const parser::Statement& s) { return s.Is<parser::Select>() || s.Is<parser::Union>(); }

std::string TypeNameOf(parser::NodeKind k) {
  return fmt::format("*parser.{}", parser::NodeKindName(k));
}

const ExecutionConfig& ExecCfg(const QueryConfig& cfg) {
  static const ExecutionConfig* const kNone = new ExecutionConfig();
  return cfg.eCfg != nullptr ? *cfg.eCfg : *kNone;
}

const AlgebrizerConfig& AlgCfg(const QueryConfig& cfg) {
  static const AlgebrizerConfig* const kNone = new AlgebrizerConfig();
  return cfg.aCfg != nullptr ? *cfg.aCfg : *kNone;
}

// Optimizes and pushes down; the failures of a partial pushdown go to *failures.
Result<PlanStagePtr> PlanForExecution(const Context& ctx, const QueryConfig& cfg, PlanStagePtr plan,
                                      std::optional<PushdownFailures>* failures,
                                      bool check_context) {
  Result<PlanStagePtr> optimized = OptimizePlan(ctx, cfg.oCfg, std::move(plan));
  if (check_context) DRAVO_RETURN_IF_ERROR(ContextFirst(ctx, optimized.status()));
  DRAVO_RETURN_IF_ERROR(optimized.status());
  Result<PushdownResult> pushed = PushdownPlan(ctx, cfg.pCfg, std::move(*optimized));
  if (check_context) DRAVO_RETURN_IF_ERROR(ContextFirst(ctx, pushed.status()));
  DRAVO_RETURN_IF_ERROR(pushed.status());
  *failures = std::move(pushed->failures);
  // Pushdown may rebuild the filters of the subqueries it leaves in memory, and change
  // which outer columns their plans read.
  DRAVO_RETURN_IF_ERROR(KeyCorrelatedSubqueries(pushed->plan));
  return pushed->plan;
}

// Takes the parse itself: the rewrite changes the tree in place, and a copy would hold
// the statement's every literal twice while it is planned.
Result<std::shared_ptr<QueryResult>> PlanStatement(const Context& ctx, const QueryConfig& cfg,
                                                   parser::Statement stmt) {
  Lg(cfg.lg).Infof(log::kDev, "generating plan for sql...");
  // What the refusals below name is the statement as the client wrote it. A table's
  // EXPLAIN (DESCRIBE) is the rewrite's to make a SHOW of.
  if (auto e = stmt.As<parser::Explain>();
      e != nullptr && Lower(e->Section) != "plan" && Lower(e->Section) != "table") {
    return mysqlerrors::Newf(mysqlerrors::ErNotSupportedYet, "no support for explain (%s) for now",
                             parser::String(*stmt));
  }
  const parser::NodeKind written = stmt.kind();
  static const RewriterConfig* const kNoRewriter = new RewriterConfig();
  Result<parser::Statement> rewritten =
      RewriteStatement(cfg.rCfg != nullptr ? *cfg.rCfg : *kNoRewriter, std::move(stmt));
  DRAVO_RETURN_IF_ERROR(ContextFirst(ctx, rewritten.status()));
  const parser::Statement& s = *rewritten;
  switch (s.kind()) {
    case parser::NodeKind::kUse:
    case parser::NodeKind::kSet:
    case parser::NodeKind::kKill:
    case parser::NodeKind::kFlush:
    case parser::NodeKind::kInsert:
    case parser::NodeKind::kCreateDatabase:
    case parser::NodeKind::kCreateTable:
    case parser::NodeKind::kDropDatabase:
    case parser::NodeKind::kDropTable:
    case parser::NodeKind::kAlterTable:
    case parser::NodeKind::kRenameTable:
      return EvaluateCommand(ctx, cfg.rCfg, AlgCfg(cfg), cfg.oCfg, ExecCfg(cfg), s);
    case parser::NodeKind::kSelect:
    case parser::NodeKind::kUnion:
      return EvaluateQuery(ctx, cfg, s);
    case parser::NodeKind::kShow:
      return EvaluateShow(ctx, cfg, s);
    case parser::NodeKind::kIgnoredStatement: {
      // Nothing is executed; the result carries the statement inside.
      const parser::NodePtr& inner = s.As<parser::IgnoredStatement>()->Statement.node();
      return NewQueryResult(inner != nullptr ? parser::Statement::Checked(inner) : s, {}, nullptr,
                            nullptr, COMMAND);
    }
    case parser::NodeKind::kExplain: {
      auto e = s.As<parser::Explain>();
      if (Lower(e->Section) == "plan") return EvaluateExplain(ctx, cfg, e->Statement);
      return mysqlerrors::Newf(mysqlerrors::ErNotSupportedYet,
                               "no support for explain (%s) for now", parser::String(*s));
    }
    default:
      break;
  }
  if (parser::InFamily(s.kind(), parser::Family::kIgnorableStatement)) {
    return NewQueryResult(s, {}, nullptr, nullptr, COMMAND);
  }
  return mysqlerrors::Unknownf("statement %s not supported", TypeNameOf(written));
}

Result<std::shared_ptr<QueryResult>> ExecuteSQLStatement(const Context& ctx, const QueryConfig& cfg,
                                                         parser::Statement stmt) {
  // The passes over a large statement stop part-way once it is killed or past its
  // deadline; what a stopped pass returns is replaced by the stop's reason.
  const PlanningStop stop(ctx.StopToken());
  Result<std::shared_ptr<QueryResult>> r = PlanStatement(ctx, cfg, std::move(stmt));
  if (!r.ok()) return ContextFirst(ctx, r.status());
  return r;
}

// MySQL quotes at most this much of a statement in a syntax error, from where the
// parser stopped: BI tools send statements of many kilobytes, and clients that cut
// long messages would cut the reason after the quote.
constexpr size_t kSyntaxErrorQuote = 80;

// The part of `sql` a syntax error quotes: all of a short statement; of a longer one,
// kSyntaxErrorQuote bytes from the token the parser stopped at (ending at the text's
// end when that is nearer), cut on whole UTF-8 characters.
std::string SyntaxErrorQuote(std::string_view sql, const Status& error) {
  if (sql.size() <= kSyntaxErrorQuote) return std::string(sql);
  const auto* syntax = error.As<parser::SyntaxError>();
  size_t start = std::min(syntax == nullptr ? 0 : syntax->Offset(), sql.size() - kSyntaxErrorQuote);
  auto continuation = [&](size_t at) {
    return at < sql.size() && (static_cast<unsigned char>(sql[at]) & 0xC0) == 0x80;
  };
  while (start > 0 && continuation(start)) --start;
  size_t end = start + kSyntaxErrorQuote;
  while (end > start && continuation(end)) --end;
  return std::string(sql.substr(start, end - start));
}

}  // namespace

void SetPlanningHooks(PlanningHooks hooks) {
  optimize_hook.store(hooks.optimize);
  pushdown_hook.store(hooks.pushdown);
}

PlanningHooks CurrentPlanningHooks() {
  return PlanningHooks{optimize_hook.load(), pushdown_hook.load()};
}

std::shared_ptr<QueryResult> NewQueryResult(parser::Statement stmt, evaluator::Columns columns,
                                            PlanStagePtr planStage,
                                            std::shared_ptr<PlanStats> stats, QueryOp op) {
  auto r = std::make_shared<QueryResult>();
  r->Stmt = std::move(stmt);
  r->Columns = std::move(columns);
  r->PlanStage = std::move(planStage);
  r->Stats = std::move(stats);
  r->Op = op;
  return r;
}

Result<DocIterPtr> QueryResult::GetDocIter(const Context& ctx, const ExecutionConfig& cfg,
                                           const ExecutionState& st) const {
  if (PlanStage == nullptr) return DocIterPtr();
  if (PlanStage->is<DravoSourceStage>())
    return PlanStage->as<DravoSourceStage>().FastOpen(ctx, cfg, st);
  if (PlanStage->is<UnionStage>()) return PlanStage->as<UnionStage>().FastOpen(ctx, cfg, st);
  return DocIterPtr();
}

Result<RowIterPtr> QueryResult::GetRowIter(const Context& ctx, const ExecutionConfig& cfg,
                                           const ExecutionState& st) const {
  if (PlanStage == nullptr) return NewError("the result has no plan to open");
  return PlanStage->Open(ctx, cfg, st);
}

bool ReadsNoCollection(const PlanStage& plan) {
  return EveryStageKind(plan, [](StageKind k) {
    switch (k) {
      case StageKind::kDual:
      case StageKind::kEmpty:
      case StageKind::kFilter:
      case StageKind::kGroupBy:
      case StageKind::kJoin:
      case StageKind::kLimit:
      case StageKind::kOrderBy:
      case StageKind::kProject:
      case StageKind::kSubquerySource:
      case StageKind::kUnion:
        return true;
      default:  // a source, a count, a generated catalog table, EXPLAIN, any other
        return false;
    }
  });
}

Result<std::shared_ptr<QueryResult>> ExecuteSQL(const Context& ctx, const QueryConfig& cfg,
                                                std::string_view sql) {
  if (Lg(cfg.lg).Enabled(log::kDev)) Lg(cfg.lg).Infof(log::kDev, "parsing {}", textfmt::Quote(sql));
  Result<parser::Statement> stmt = parser::Parse(sql);
  if (!stmt.ok()) {
    return mysqlerrors::Newf(mysqlerrors::ErParseError, "parse sql '%s' error: %s",
                             SyntaxErrorQuote(sql, stmt.status()), stmt.status().ToString());
  }
  if (cfg.selectStatementsOnly && !IsQuery(*stmt)) return NewError("unsupported SQL statement");
  return ExecuteSQLStatement(ctx, cfg, std::move(*stmt));
}

Result<std::shared_ptr<QueryResult>> EvaluateQuery(const Context& ctx, const QueryConfig& cfg,
                                                   const parser::Statement& stmt) {
  // The result's statement serves the usage record alone, which the plan statistics
  // go with; it is the tree as the algebrizer found it.
  parser::Statement copy = cfg.planStats ? CopyOf(stmt) : parser::Statement();
  Result<PlanStagePtr> plan = AlgebrizeQuery(ctx, AlgCfg(cfg), stmt);
  DRAVO_RETURN_IF_ERROR(ContextFirst(ctx, plan.status()));
  std::optional<PushdownFailures> failures;
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr pushed,
                         PlanForExecution(ctx, cfg, std::move(*plan), &failures, true));
  std::shared_ptr<PlanStats> stats;
  if (cfg.planStats) {
    DRAVO_ASSIGN_OR_RETURN(stats, getPlanStats(pushed, failures ? &*failures : nullptr));
  }
  Result<PlanStagePtr> chosen = CheckPlanExecution(ctx, ExecCfg(cfg), pushed);
  DRAVO_RETURN_IF_ERROR(ContextFirst(ctx, chosen.status()));
  const QueryOp op = IsQuery(stmt) ? QUERY : stmt.Is<parser::Show>() ? SHOW : UNKNOWN;
  return NewQueryResult(std::move(copy), pushed->Columns(), std::move(*chosen), std::move(stats),
                        op);
}

Result<std::shared_ptr<QueryResult>> EvaluateCommand(const Context& ctx, const RewriterConfig*,
                                                     const AlgebrizerConfig& aCfg,
                                                     const OptimizerConfig* oCfg,
                                                     const ExecutionConfig& eCfg,
                                                     const parser::Statement& stmt) {
  parser::Statement copy = CopyOf(stmt);
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<Command> command, AlgebrizeCommand(ctx, aCfg, stmt));
  // A command is not planned as a query is, but its expressions (subqueries included)
  // are typed as a query's are: a function's operand of another type fails its
  // argument check otherwise (REPEAT('y', 2*3)).
  static const OptimizerConfig* const kDefaultOptimizer = new OptimizerConfig();
  DRAVO_ASSIGN_OR_RETURN(NodePtr reconciled,
                         ReconcilePlan(oCfg != nullptr ? *oCfg : *kDefaultOptimizer, command));
  command = std::dynamic_pointer_cast<Command>(reconciled);
  if (command == nullptr) throw InternalFault("reconciling a command gave another node");
  if (LoggerOf(eCfg).Enabled(log::kAdmin)) {
    LoggerOf(eCfg).Debugf(log::kAdmin, "executing command query plan: \n{}",
                          PrettyPrintCommand(*command));
  }
  DRAVO_RETURN_IF_ERROR(command->Execute(ctx, eCfg, NewExecutionState()));
  return NewQueryResult(std::move(copy), {}, nullptr, nullptr, COMMAND);
}

Result<std::shared_ptr<QueryResult>> EvaluateShow(const Context& ctx, const QueryConfig& cfg,
                                                  const parser::Statement& stmt) {
  static constexpr std::string_view kPlanned[] = {
      "keys",      "index",       "indexes",      "status",         "tables",
      "columns",   "schemas",     "charset",      "collation",      "databases",
      "variables", "processlist", "create table", "create database"};
  const std::string section = Lower(stmt.As<parser::Show>()->Section);
  for (std::string_view s : kPlanned) {
    if (section == s) return EvaluateQuery(ctx, cfg, stmt);
  }
  return NewQueryResult(stmt, {}, nullptr, nullptr, SHOWNOTIMPL);
}

Result<std::shared_ptr<QueryResult>> EvaluateExplain(const Context& ctx, const QueryConfig& cfg,
                                                     const parser::Statement& stmt) {
  Lg(cfg.lg).Infof(log::kAdmin, "generating explain plan");
  if (!stmt || !IsQuery(stmt)) {
    return mysqlerrors::Newf(mysqlerrors::ErNotSupportedYet,
                             "no explain plan support for this statement for now");
  }
  parser::Statement copy = CopyOf(stmt);
  const AlgebrizerConfig& aCfg = AlgCfg(cfg);
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr plan, AlgebrizeQuery(ctx, aCfg, stmt));
  if (Lg(aCfg.lg).Enabled(log::kAdmin)) {
    Lg(aCfg.lg).Debugf(log::kAdmin, "explain query plan: \n{}", PrettyPrintPlan(*plan));
  }
  std::optional<PushdownFailures> failures;
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr pushed,
                         PlanForExecution(ctx, cfg, std::move(plan), &failures, false));
  evaluator::Columns columns = generateExplainColumns(ExecCfg(cfg).dbName);
  auto stage = std::make_shared<ExplainStage>(pushed, columns, failures);
  DRAVO_ASSIGN_OR_RETURN(std::shared_ptr<PlanStats> stats,
                         getPlanStats(pushed, failures ? &*failures : nullptr));
  return NewQueryResult(std::move(copy), std::move(columns), std::move(stage), std::move(stats),
                        EXPLAIN);
}

Result<PlanStagePtr> CheckPlanExecution(const Context&, const ExecutionConfig& cfg,
                                        const PlanStagePtr& plan) {
  const bool is32 =
      cfg.dravoDBVersion.size() >= 2 && cfg.dravoDBVersion[0] == 3 && cfg.dravoDBVersion[1] == 2;
  if (FastPlanStagePtr fast = getFastPlanStage(plan, is32, false)) {
    if (LoggerOf(cfg).Enabled(log::kAdmin)) {
      LoggerOf(cfg).Debugf(log::kAdmin, "executing query plan with fast iterator: \n{}",
                           PrettyPrintPlan(*fast));
    }
    return PlanStagePtr(fast);
  }
  if (cfg.fullPushdownOnly && !IsFullyPushedDown(*plan)) return ErrNotFullyPushedDown();
  if (LoggerOf(cfg).Enabled(log::kAdmin)) {
    LoggerOf(cfg).Debugf(log::kAdmin, "executing query plan: \n{}", PrettyPrintPlan(*plan));
  }
  return plan;
}

namespace {

// Whether every column of both sides already has the union's type. The raw-document
// union neither converts a side's values to the union's type (a date-time in a text
// column is written as a date-time, where the row road gives the connection's
// conversion to text) nor, removing duplicates by the documents' bytes, sees values
// that only the conversion makes equal (95.2 and '95.2' in a text column, 10:20:30 and
// 10:20:30.0 in a TIME(1) column).
bool SidesKeepTheirTypes(const UnionStage& u) {
  const Columns merged = u.Columns();
  const Columns l = u.left()->Columns();
  const Columns r = u.right()->Columns();
  auto type = [](const Columns& cs, size_t i) {
    return i < cs.size() && cs[i]->ColumnType ? cs[i]->ColumnType->EvalType
                                              : types::EvalPolymorphic;
  };
  // Nor does it give a side's TIMEs the union's fractional digits.
  auto digits = [](const Columns& cs, size_t i) {
    return i < cs.size() && cs[i]->ColumnType && cs[i]->ColumnType->Time
               ? cs[i]->ColumnType->TimeDigits
               : -1;
  };
  for (size_t i = 0; i < merged.size(); ++i) {
    if (type(l, i) != type(merged, i) || type(r, i) != type(merged, i)) return false;
    if (digits(l, i) != digits(merged, i) || digits(r, i) != digits(merged, i)) return false;
  }
  return true;
}

}  // namespace

FastPlanStagePtr getFastPlanStage(const PlanStagePtr& plan, bool is32, bool underDistinct) {
  if (plan == nullptr) return nullptr;
  if (plan->is<DravoSourceStage>()) return std::static_pointer_cast<DravoSourceStage>(plan);
  if (!plan->is<ProjectStage>()) return nullptr;
  PlanStagePtr src = plan->as<ProjectStage>().source();
  if (src->is<GroupByStage>()) {
    PlanStagePtr inner = src->as<GroupByStage>().source();
    if (!inner->is<UnionStage>() || inner->as<UnionStage>().unionKind() != UnionDistinct) {
      return nullptr;
    }
    const auto& u = inner->as<UnionStage>();
    if (!SidesKeepTheirTypes(u)) return nullptr;
    FastPlanStagePtr l = getFastPlanStage(u.left(), is32, true);
    FastPlanStagePtr r = l != nullptr ? getFastPlanStage(u.right(), is32, true) : nullptr;
    if (r == nullptr) return nullptr;
    // An enclosing distinct union removes the duplicates anyway.
    auto out = NewUnionStage(underDistinct ? UnionAll : UnionDistinct, l, r);
    out->setIs32(!underDistinct && is32);
    return out;
  }
  if (src->is<UnionStage>() && src->as<UnionStage>().unionKind() == UnionAll) {
    const auto& u = src->as<UnionStage>();
    if (!SidesKeepTheirTypes(u)) return nullptr;
    FastPlanStagePtr l = getFastPlanStage(u.left(), is32, underDistinct);
    FastPlanStagePtr r = l != nullptr ? getFastPlanStage(u.right(), is32, underDistinct) : nullptr;
    if (r == nullptr) return nullptr;
    return NewUnionStage(UnionAll, l, r);
  }
  return nullptr;
}

}  // namespace dravo::evaluator
