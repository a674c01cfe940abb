/*
 * Turns as much of a query plan as it can into pipelines that the database runs, and leaves the
 * rest as stages evaluated in memory. PushdownPlan walks the plan bottom-up with pushdownVisitor,
 * may append an output-shaping stage, runs a hook and then optimizes each source's pipeline. While
 * walking, the visitor shares a tracker of columns still needed above, the SELECT IDs and table
 * names in scope, the depth and the failures per stage. Each stage's columns must be tracked
 * before its children are walked and released only after its own operation, because sources are
 * trimmed to what the tracker holds.
 */
#include "evaluator/pushdown/visitor/pushdown.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "dravoast/optimizer/optimizer.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/function/translate/translate_functions.h"
#include "evaluator/plan/printer.h"
#include "evaluator/pushdown/pushdown_names.h"
#include "evaluator/pushdown/visitor/join.h"
#include "evaluator/pushdown/visitor/visitor.h"
#include "internal/astutil/astutil.h"
#include "log/log.h"

namespace dravo::evaluator {

namespace {

// Guards the function returned by BeforeOptimizationHook. Both objects are allocated once and
// never deleted, so they outlive every static destructor that might still use them.
std::mutex& HookMutex() {
  static std::mutex* const m = new std::mutex();
  return *m;
}
std::function<void(const PlanStage&)>& BeforeOptimizationHook() {
  static auto* const h = new std::function<void(const PlanStage&)>();
  return *h;
}

// EXISTS is left out on purpose: Visit neither switches off correlation nor restores the scope
// around it, and does not remember its plans as walked.
bool IsSubqueryExpr(const Node& n) {
  const SQLExpr* e = n.AsExpr();
  if (e == nullptr) return false;
  return IsSubqueryKind(e->kind()) && e->kind() != ExprKind::kExists;
}

// A full copy of the scope, so that later additions to the visitor's lists do not reach it.
struct SavedScope {
  bool canPushdownCorrelated;
  std::vector<int64_t> selectIDs;
  std::map<std::string, std::vector<std::string>> tableNames;
};

// Replaces every source pipeline of the plan by its optimized, flattened form.
class pipelineOptimizationVisitor final : public NodeVisitor {
 public:
  explicit pipelineOptimizationVisitor(const Context& ctx) : ctx_(ctx) {}
  Result<NodePtr> Visit(const NodePtr& node) override {
    // A source is changed in place and not walked further. One without a pipeline is given an
    // empty one first, so the optimizer is never handed null. Flattening comes last and so covers
    // the binary operators the optimizer leaves as well.
    if (const auto* st = node->IsPlanStage() ? static_cast<const PlanStage*>(node.get()) : nullptr;
        st != nullptr && st->is<DravoSourceStage>()) {
      auto& s = static_cast<DravoSourceStage&>(*node);
      ast::PipelinePtr p = s.pipeline_ != nullptr ? s.pipeline_ : ast::NewPipeline({});
      s.pipeline_ = flattenBinaryExprs(dravoast::optimizer::Optimize(ctx_, p, 0));
      return node;
    }
    DRAVO_RETURN_IF_ERROR(Walk(*this, node).status());
    return node;
  }

 private:
  const Context& ctx_;
};

// Collects the operands from left to right and descends only through nodes of the same operator:
// for $and, (a and b) and (c or d) gives a, b, (c or d), the $or staying one operand.
void FlattenArgs(const std::string& op, const ast::ExprPtr& e, std::vector<ast::ExprPtr>& out) {
  if (const auto* b = e->As<ast::Binary>(); b != nullptr && b->Op == op) {
    FlattenArgs(op, b->Left, out);
    FlattenArgs(op, b->Right, out);
    return;
  }
  out.push_back(e);
}

// An entry with an empty list does not count, since a stage may have a key in the map without any
// failure under it.
bool HasFailures(const PushdownFailures& f) {
  for (const auto& [stage, list] : f) {
    if (!list.empty()) return true;
  }
  return false;
}

}  // namespace

// Returns nullptr for a null plan as well as for another kind of stage, so callers can test the
// result alone. The returned pointer shares the stage: changing it changes the plan.
std::shared_ptr<DravoSourceStage> AsSource(const PlanStagePtr& p) {
  if (p == nullptr || !p->is<DravoSourceStage>()) return nullptr;
  return std::static_pointer_cast<DravoSourceStage>(p);
}

std::shared_ptr<DravoSourceStage> CloneSource(const DravoSourceStage& s) {
  return std::static_pointer_cast<DravoSourceStage>(s.clone());
}

// Gives a copy of the list, so callers can append to it and build a new pipeline without touching
// one that another stage may hold.
std::vector<ast::StagePtr> StagesOf(const DravoSourceStage& s) {
  return s.pipeline_ != nullptr ? s.pipeline_->Stages : std::vector<ast::StagePtr>{};
}

// The hook is shared by the whole process; an empty function removes it. It is called with the
// mutex held, so it must not call this function itself, which would lock the same mutex twice.
void SetBeforePipelineOptimizationHook(std::function<void(const PlanStage&)> hook) {
  std::lock_guard<std::mutex> lock(HookMutex());
  BeforeOptimizationHook() = std::move(hook);
}

// Failures to push down are not errors: they come back beside a plan that still runs, partly in
// memory. An error status means the run itself broke off.
Result<PushdownResult> PushdownPlan(const Context& ctx, const PushdownConfig& cfg,
                                    PlanStagePtr plan) {
  const log::Logger& lg = cfg.lg != nullptr ? *cfg.lg : *log::GlobalLogger();
  if (!cfg.shouldPushDown) {
    lg.Warnf(log::kAdmin, "pushdown is disabled, skipping translation");
    return PushdownResult{std::move(plan), std::nullopt};
  }
  pushdownVisitor v(cfg, ctx);
  Result<NodePtr> visited = v.Visit(plan);
  DRAVO_RETURN_IF_ERROR(visited.status());
  PlanStagePtr root = PanicIfNotPlanStage("PushdownPlan", *visited);

  if (!cfg.format.empty()) {
    lg.Debugf(log::kAdmin, "formatting results");
    // Formatting needs a single source at the root, as only then does the pipeline yield the final
    // rows. In the other cases the plan goes on unformatted with a debug line, so the caller
    // cannot take the "values" shape for granted.
    if (std::shared_ptr<DravoSourceStage> src = AsSource(root); src == nullptr) {
      lg.Debugf(log::kAdmin, "cannot format results; plan is not a DravoSourceStage");
    } else if (Result<ast::StagePtr> st = formatPushdownOutput(*src, cfg.format, cfg.formatVersion);
               !st.ok()) {
      lg.Debugf(log::kAdmin, "failed to format: {}", st.status().ToString());
    } else {
      // This comes before the optimization below, so the appended stage is optimized together with
      // the rest. `src` is the same object as `root`, which therefore sees the new pipeline.
      std::vector<ast::StagePtr> stages = StagesOf(*src);
      stages.push_back(*st);
      src->pipeline_ = ast::NewPipeline(std::move(stages));
    }
  }
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    if (BeforeOptimizationHook()) BeforeOptimizationHook()(*root);
  }
  // Rendering the plan as text walks all of it, so this is done only when the line will be logged.
  if (lg.Enabled(log::kAdmin)) {
    lg.Debugf(log::kAdmin, "plan before pipeline optimization: \n{}", PlanText(*root));
  }
  pipelineOptimizationVisitor po(ctx);
  DRAVO_RETURN_IF_ERROR(po.Visit(root).status());
  if (lg.Enabled(log::kAdmin)) {
    lg.Debugf(log::kAdmin, "plan after pipeline optimization: \n{}", PlanText(*root));
  }
  // Callers get nullopt, not an empty map, when nothing failed.
  if (!HasFailures(v.pushdownFailures)) return PushdownResult{root, std::nullopt};
  return PushdownResult{root, std::move(v.pushdownFailures)};
}

// May be called repeatedly and from several threads; the work is done once. The current hooks are
// read first and only `pushdown` is replaced, so hooks set by others before stay in place.
void InstallPushdown() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallExpressionTranslation();
    InstallFunctionTranslations();
    PlanningHooks hooks = CurrentPlanningHooks();
    hooks.pushdown = [](const Context& ctx, const PushdownConfig& cfg,
                        PlanStagePtr plan) -> Result<PushdownResult> {
      return PushdownPlan(ctx, cfg, std::move(plan));
    };
    SetPlanningHooks(hooks);
  });
}

// ---- the visitor ----

Result<NodePtr> pushdownVisitor::Visit(const NodePtr& node) {
  // Stays null for an expression node, which has no columns to track here and no visit operation
  // below.
  const PlanStage* as_stage =
      node->IsPlanStage() ? static_cast<const PlanStage*>(node.get()) : nullptr;
  // The columns the node itself reads count as needed while its children are handled.
  if (as_stage != nullptr) {
    switch (as_stage->kind()) {
      case StageKind::kProject:
        for (const ProjectedColumn& pc : as_stage->as<ProjectStage>().projectedColumns()) {
          tracker.add(pc.Expr);
        }
        break;
      case StageKind::kOrderBy:
        for (const auto& term : as_stage->as<OrderByStage>().terms()) tracker.add(term->expr);
        break;
      case StageKind::kFilter:
        tracker.add(as_stage->as<FilterStage>().matcher());
        break;
      case StageKind::kGroupBy:
        for (const ProjectedColumn& pc : as_stage->as<GroupByStage>().projectedColumns()) {
          tracker.add(pc.Expr);
        }
        for (const ExprPtr& k : as_stage->as<GroupByStage>().keys()) tracker.add(k);
        break;
      case StageKind::kJoin:
        if (ExprPtr m = as_stage->JoinMatcher()) tracker.add(m);
        break;
      default:
        break;
    }
  }
  // Tested at each node, so that a cancelled query ends in the middle of a long walk.
  DRAVO_RETURN_IF_ERROR(ctx_.Err());
  const bool subquery = IsSubqueryExpr(*node);
  // A subquery's plans are pushed down without correlation (what an evaluation in
  // memory runs), and again with it by the translation of the subquery, whose
  // walk meets the nested subqueries once more. Their plans are then the very ones the
  // first walk left (each translation puts back what it changed), so that walk is not
  // repeated: every level would otherwise double the work of the levels below.
  if (subquery && PreWalked(*node)) return node;
  // Depth is raised only around the walk of the children and lowered before the node's own
  // operation: the root's operation runs at the depth the run began with, a child's one deeper.
  // That is how an operation can tell the statement's output from an inner stage.
  ++depth;
  const bool saved_corr = canPushdownCorrelated_;
  const std::vector<int64_t> saved_ids = selectIDsInScope;
  if (subquery) canPushdownCorrelated_ = false;
  Result<NodePtr> walked = Walk(*this, node);
  if (subquery) {
    canPushdownCorrelated_ = saved_corr;
    selectIDsInScope = saved_ids;
    // The children are recorded after the walk, as they then stand; PreWalked compares against
    // these. A failed walk is not recorded.
    if (walked.ok()) preWalked_[node.get()] = node->Children();
  }
  --depth;
  DRAVO_RETURN_IF_ERROR(walked.status());
  if (!node->IsPlanStage()) return node;

  PlanStagePtr stage = std::static_pointer_cast<PlanStage>(node);
  // Whether `result` still points to `stage` is how the code below tells a stage that stayed in
  // memory from one that was replaced, so an operation that changes nothing must return the stage
  // it was given.
  PlanStagePtr result = stage;
  // Runs the visit operation of the stage's kind; its error is fatal for the run.
  auto run = [&](auto&& op, const char* what) -> Status {
    Result<PlanStagePtr> r = op();
    if (!r.ok()) return NewError(std::string(what) + r.status().ToString());
    result = *r;
    return Status::OK();
  };
  switch (stage->kind()) {
    case StageKind::kProject:
      DRAVO_RETURN_IF_ERROR(
          run([&] { return visitProject(std::static_pointer_cast<ProjectStage>(stage)); },
              "unable to pushdown project: "));
      // Released from `stage`, not `result`: what was added at the top of this method must be
      // removed again, whatever replaced the stage.
      for (const ProjectedColumn& pc : stage->as<ProjectStage>().projectedColumns()) {
        tracker.remove(pc.Expr);
      }
      break;
    case StageKind::kOrderBy:
      DRAVO_RETURN_IF_ERROR(
          run([&] { return visitOrderBy(std::static_pointer_cast<OrderByStage>(stage)); },
              "unable to pushdown order by: "));
      // The sort stays in memory, so at least its source is trimmed to the needed columns. The
      // sort terms are still tracked here; were they removed first, the columns sorted on could be
      // projected away.
      if (result == stage) {
        const auto& o = stage->as<OrderByStage>();
        if (std::shared_ptr<DravoSourceStage> src = AsSource(o.source())) {
          Result<PlanStagePtr> projected = projectSource(src);
          if (!projected.ok()) {
            return NewError("unable to pushdown order by project: " +
                            projected.status().ToString());
          }
          if (*projected != src) {
            result = std::make_shared<OrderByStage>(*projected, o.terms(), o.textCollation(),
                                                    o.termCollations());
          }
        }
      }
      for (const auto& term : stage->as<OrderByStage>().terms()) tracker.remove(term->expr);
      break;
    case StageKind::kFilter:
      DRAVO_RETURN_IF_ERROR(
          run([&] { return visitFilter(std::static_pointer_cast<FilterStage>(stage)); },
              "unable to pushdown filter: "));
      // A filter may be pushed down in part, leaving a smaller condition. The whole matcher is
      // therefore released and only the remaining condition tracked while the source is trimmed:
      // if a = 1 went into the pipeline and only a test on b remains, a is kept only if a stage
      // above reads it.
      tracker.remove(stage->as<FilterStage>().matcher());
      if (result->is<FilterStage>()) {
        const ExprPtr cond = result->as<FilterStage>().matcher();
        tracker.add(cond);
        if (std::shared_ptr<DravoSourceStage> src = AsSource(result->as<FilterStage>().source())) {
          Result<PlanStagePtr> projected = projectSource(src);
          if (!projected.ok()) {
            return NewError("unable to pushdown filter project: " + projected.status().ToString());
          }
          if (*projected != src) result = std::make_shared<FilterStage>(*projected, cond);
        }
        tracker.remove(cond);
      }
      break;
    case StageKind::kUnion:
      DRAVO_RETURN_IF_ERROR(
          run([&] { return visitUnion(std::static_pointer_cast<UnionStage>(stage)); },
              "unable to pushdown union: "));
      // A union pushed down gives columns of its first side's SELECT, which the stages
      // above read from the source: where that side reads a derived table, its ID is not
      // yet in scope, and a term kept in memory over a column would lose the column.
      if (result != stage) {
        std::vector<int64_t> ids;
        for (const ColumnPtr& c : stage->Columns()) ids.push_back(c->SelectID);
        addSelectIDsInScope(ids);
      }
      break;
    case StageKind::kSubquerySource: {
      auto q = std::static_pointer_cast<SubquerySourceStage>(stage);
      DRAVO_RETURN_IF_ERROR(
          run([&] { return visitSubquerySource(q); }, "unable to pushdown subquery source: "));
      // The IDs and names come from the original stage `q`, since the stages above refer to the
      // derived table by its alias even when `result` is another stage.
      addSelectIDsInScope({q->selectID()});
      addTableNamesInScope(q->dbName(), {q->aliasName()});
      break;
    }
    case StageKind::kGroupBy:
      DRAVO_RETURN_IF_ERROR(
          run([&] { return visitGroupBy(std::static_pointer_cast<GroupByStage>(stage)); },
              "unable to pushdown group by: "));
      {
        const auto& g = stage->as<GroupByStage>();
        // A grouping pushed down makes columns of its own SELECT (its aggregates), which
        // the stages above read from the source: over a derived table that SELECT's ID
        // is not yet in scope, and its columns would be trimmed away.
        if (result != stage) {
          std::vector<int64_t> ids;
          for (const ProjectedColumn& pc : g.projectedColumns()) ids.push_back(pc.Column->SelectID);
          addSelectIDsInScope(ids);
        }
        // As with the sort, a grouping left in memory gets a trimmed source, with its keys and
        // aggregates still tracked until after the trimming.
        if (result == stage) {
          if (std::shared_ptr<DravoSourceStage> src = AsSource(g.source())) {
            Result<PlanStagePtr> projected = projectSource(src);
            if (!projected.ok()) {
              return NewError("unable to pushdown group by project: " +
                              projected.status().ToString());
            }
            if (*projected != src) {
              result = std::make_shared<GroupByStage>(*projected, g.keys(), g.projectedColumns(),
                                                      g.textCollation(), g.keyCollations());
            }
          }
        }
        for (const ProjectedColumn& pc : g.projectedColumns()) tracker.remove(pc.Expr);
        for (const ExprPtr& k : g.keys()) tracker.remove(k);
      }
      break;
    case StageKind::kLimit:
      DRAVO_RETURN_IF_ERROR(
          run([&] { return visitLimit(std::static_pointer_cast<LimitStage>(stage)); },
              "unable to pushdown limit: "));
      break;
    case StageKind::kJoin:
      DRAVO_RETURN_IF_ERROR(
          run([&] { return pushdownJoinStage(*this, stage); }, "unable to pushdown join: "));
      if (ExprPtr m = stage->JoinMatcher()) tracker.remove(m);
      break;
    // Sources have no operation of their own; they only bring their IDs and names into scope.
    // Children are walked first, so these are known by the time a stage above looks for its
    // columns.
    case StageKind::kDravoSource: {
      const auto& s = stage->as<DravoSourceStage>();
      addSelectIDsInScope(s.selectIDs_);
      addTableNamesInScope(s.dbName_, s.aliasNames_);
      break;
    }
    case StageKind::kBSONSource:
      addSelectIDsInScope({stage->as<BSONSourceStage>().selectID()});
      break;
    case StageKind::kDynamicSource:
      addSelectIDsInScope({stage->as<DynamicSourceStage>().selectID()});
      break;
    default:
      break;
  }
  // A replaced stage's failures move to its replacement, so that they stay attached to a stage of
  // the final plan. If the replacement has failures of its own, those stand and nothing is moved.
  // The list is copied before the erase, which destroys it.
  if (result != stage) {
    auto old = pushdownFailures.find(stage.get());
    auto own = pushdownFailures.find(result.get());
    if (old != pushdownFailures.end() && (own == pushdownFailures.end() || own->second.empty())) {
      std::vector<PushdownFailurePtr> inherited = old->second;
      pushdownFailures.erase(old);
      pushdownFailures[result.get()] = std::move(inherited);
    }
  }
  return NodePtr(result);
}

// Trims a source to the columns the tracker still needs, for a stage above it that stays in
// memory. Returning `src` itself means nothing was changed, and callers compare pointers to decide
// whether to rebuild their stage.
Result<PlanStagePtr> pushdownVisitor::projectSource(const std::shared_ptr<DravoSourceStage>& src) {
  // The source's own columns are needed too where their SELECT is not in scope: a union's
  // columns belong to its first branch's SELECT, whose projection went into the pipeline.
  std::vector<int64_t> ids = selectIDsInScope;
  for (const ColumnPtr& c : src->mappingRegistry_.columns()) {
    if (std::find(ids.begin(), ids.end(), c->SelectID) == ids.end()) ids.push_back(c->SelectID);
  }
  std::vector<std::shared_ptr<SQLColumnExpr>> needed =
      tracker.scopedColumnExprsForTables(ids, src->dbName_, src->aliasNames_);
  // With no column needed there is nothing to project on, as when only the number of rows matters,
  // and the source stays as it is.
  if (needed.empty()) return PlanStagePtr(src);
  DRAVO_ASSIGN_OR_RETURN(PlanStagePtr projected, pushdownProject(needed, src));
  // A trimming that stayed in memory would hide the columns from the stage above.
  if (AsSource(projected) == nullptr) return PlanStagePtr(src);
  return projected;
}

namespace {

// The registry's column that `c` names whose type passes `test`, or nullptr.
template <typename Test>
const Column* RegistryColumnOf(const mappingRegistry& reg, const SQLColumnExpr& c, Test test) {
  // Names alone do not decide: a column of the right name that fails `test` is passed over and the
  // search goes on. Columns without a type never match.
  for (const ColumnPtr& col : reg.columns()) {
    if (col->ColumnType && test(*col->ColumnType) && col->Name == c.columnName &&
        col->Table == c.tableName && col->Database == c.databaseName) {
      return col.get();
    }
  }
  return nullptr;
}

// The registry's column of TIMEs that `c` names, or nullptr.
const Column* TimeColumnOf(const mappingRegistry& reg, const SQLColumnExpr& c) {
  return RegistryColumnOf(reg, c, [](const ColumnType& t) { return t.Time; });
}

// The digits of the registry's datetime column that `c` names where its type fixes them.
int32_t ReadsDatetimeDigits(const mappingRegistry& reg, const SQLColumnExpr& c) {
  const Column* col =
      RegistryColumnOf(reg, c, [](const ColumnType& t) { return t.DatetimeDigits > 0; });
  return col != nullptr ? col->ColumnType->DatetimeDigits : -1;
}

}  // namespace

bool ReadsWholeSeconds(const mappingRegistry& reg, const SQLColumnExpr& c) {
  return RegistryColumnOf(reg, c, [](const ColumnType& t) { return t.WholeSeconds; }) != nullptr;
}

// Builds a projection of plain column references and hands it to visitProject like one from the
// statement. Column and reference are built separately, so a type mark has to be set on both, or
// the stage above and the pipeline would disagree on the type.
Result<PlanStagePtr> pushdownVisitor::pushdownProject(
    const std::vector<std::shared_ptr<SQLColumnExpr>>& columns, const PlanStagePtr& source) {
  sourceFinder finder;
  DRAVO_RETURN_IF_ERROR(finder.Visit(source).status());
  // Without a source beneath there is no registry to resolve columns against, so the plan is
  // returned unchanged.
  if (finder.source == nullptr) return PlanStagePtr(source);
  const mappingRegistry& reg = finder.source->mappingRegistry_;
  ProjectedColumns projected;
  for (const auto& c : columns) {
    // The tracker can name columns that come from elsewhere; those this source does not have are
    // skipped, not reported.
    if (!reg.lookupFieldName(c->databaseName, c->tableName, c->columnName)) continue;
    ColumnPtr col = NewColumn(c->selectID, c->tableName, "", c->databaseName, c->columnName, "", "",
                              c->columnType.EvalType, c->columnType.DravoType,
                              reg.isPrimaryKey(c->columnName), c->nullable);
    std::shared_ptr<SQLColumnExpr> ref =
        NewSQLColumnExpr(c->selectID, c->databaseName, c->tableName, c->columnName,
                         c->columnType.EvalType, c->columnType.DravoType, false, c->nullable);
    // Whole seconds stay marked, or the database's milliseconds would be read with a
    // fraction.
    if (c->columnType.WholeSeconds || ReadsWholeSeconds(reg, *c)) {
      col->ColumnType->WholeSeconds = true;
      ref = WholeSecondsColumn(*ref);
    }
    // Digits on the reference win over those in the registry: 3 on the reference and 6 in the
    // registry give 3, none on the reference gives 6, and none on either leaves the type unmarked.
    if (const int32_t digits = c->columnType.DatetimeDigits > 0 ? c->columnType.DatetimeDigits
                                                                : ReadsDatetimeDigits(reg, *c);
        digits > 0) {
      col->ColumnType->DatetimeDigits = digits;
      ref = DatetimeDigitsColumn(*ref, digits);
    }
    // A TIME column keeps its type: a union's column of TIMEs shares its identity with
    // the columns of the later steps of its chain (a DATETIME beside a date), under
    // which the database's TIME texts would read as no datetime.
    if (const Column* time = TimeColumnOf(reg, *c)) {
      col->ColumnType->EvalType = time->ColumnType->EvalType;
      col->ColumnType->Time = true;
      col->ColumnType->TimeDigits = time->ColumnType->TimeDigits;
    }
    projected.push_back({col, std::move(ref)});
  }
  auto p = std::make_shared<ProjectStage>(source, std::move(projected));
  // A trimming projection is never the statement's output: no row count, and "_id"
  // stays.
  const int64_t saved_depth = depth;
  depth = std::max<int64_t>(depth, 1);
  Result<PlanStagePtr> r = visitProject(p);
  depth = saved_depth;
  if (!r.ok()) return NewError("unable to push down project: " + r.status().ToString());
  // Once replaced, `p` goes away with this call, and an entry under its address would be left
  // pointing to no stage.
  if (*r != p) pushdownFailures.erase(p.get());
  return r;
}

// Compares the children by identity, not by content: one replaced plan is enough for the node to
// be walked again. The recorded pointers keep the old plans alive, so a new plan cannot turn up at
// the same address and pass for an old one.
bool pushdownVisitor::PreWalked(const Node& node) const {
  auto it = preWalked_.find(&node);
  if (it == preWalked_.end()) return false;
  const std::vector<NodePtr>& plans = it->second;
  if (plans.size() != node.ChildCount()) return false;
  for (size_t i = 0; i < plans.size(); ++i) {
    if (plans[i] != node.ChildAt(i)) return false;
  }
  return true;
}

// Visits each plan under the subquery and puts the result back in its place, since Visit may
// return another stage. The raised depth keeps a subquery's top stage from being handled as the
// statement's output.
Status pushdownVisitor::WalkSubqueryPlans(SQLExpr& node) {
  ++depth;
  for (size_t i = 0; i < node.ChildCount(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(NodePtr n, Visit(node.ChildAt(i)));
    node.ReplaceChild(static_cast<int64_t>(i), std::move(n));
  }
  --depth;
  return Status::OK();
}

// Gives one variable per outer column: a second use of the same database, table and column returns
// the first variable, and a new column takes the next number, as in tbx_correlated_var_0, then
// tbx_correlated_var_1.
ast::Ptr<ast::VariableRef> pushdownVisitor::addCorrelatedColumnName(std::string_view database,
                                                                    std::string_view table,
                                                                    std::string_view column) {
  for (const CorrelatedColumn& c : correlated_) {
    if (c.database == database && c.table == table && c.column == column) {
      return ast::NewVariableRef(c.variable);
    }
  }
  correlated_.push_back({std::string(database), std::string(table), std::string(column),
                         "tbx_correlated_var_" + std::to_string(freshCorrelatedVarCounter_++)});
  return ast::NewVariableRef(correlated_.back().variable);
}

// The type is hidden from callers, but the shared pointer still destroys the SavedScope correctly.
// Only the correlation flag, SELECT IDs and table names are saved; the tracker, depth and failures
// are not.
std::shared_ptr<const void> pushdownVisitor::savePushdownStateForSubquery() const {
  return std::make_shared<const SavedScope>(
      SavedScope{canPushdownCorrelated_, selectIDsInScope, tableNamesInScope});
}

// Takes only what savePushdownStateForSubquery returned, never null, as the cast is unchecked. The
// saved scope is copied back, so it can be restored more than once.
void pushdownVisitor::restorePushdownStateForSubquery(const std::shared_ptr<const void>& saved) {
  const auto& s = *static_cast<const SavedScope*>(saved.get());
  canPushdownCorrelated_ = s.canPushdownCorrelated;
  selectIDsInScope = s.selectIDs;
  tableNamesInScope = s.tableNames;
}

// Failures add up under the stage's address in the order they are reported.
void pushdownVisitor::addNewPushdownFailure(const PlanStage* stage, PushdownFailurePtr failure) {
  pushdownFailures[stage].push_back(std::move(failure));
}

// For a stage that could not be pushed down only because its source was not.
void pushdownVisitor::addTransitivePushdownFailure(const PlanStage* stage,
                                                   const std::string& name) {
  addNewPushdownFailure(stage, newPushdownFailure(name, "unable to push down source stage"));
}

// Keeps the first position of each ID and drops repeats, so adding the same scope twice is
// harmless.
void pushdownVisitor::addSelectIDsInScope(const std::vector<int64_t>& ids) {
  for (int64_t id : ids) {
    if (std::find(selectIDsInScope.begin(), selectIDsInScope.end(), id) == selectIDsInScope.end()) {
      selectIDsInScope.push_back(id);
    }
  }
}

void pushdownVisitor::addTableNamesInScope(const std::string& db,
                                           const std::vector<std::string>& names) {
  std::vector<std::string>& list = tableNamesInScope[db];
  for (const std::string& n : names) {
    if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
  }
}

bool pushdownVisitor::versionAtLeast(uint8_t major, uint8_t minor, uint8_t patch) const {
  return procutil::VersionAtLeast(cfg.dravoDBVersion, {major, minor, patch});
}

// The translator keeps pointers to this visitor, its configuration and the registry, so all three
// must outlive it; a temporary registry must not be passed. Callers may replace LookupFieldRef
// when columns have to be read in another way.
PushdownTranslator pushdownVisitor::newInternalPushdownTranslator(const mappingRegistry& registry) {
  PushdownTranslator t;
  t.Cfg = &cfg;
  t.pushdownVisitor = this;
  const mappingRegistry* r = &registry;
  t.LookupFieldRef = [r](std::string_view db, std::string_view table,
                         std::string_view column) -> std::pair<ast::Ptr<ast::Ref>, bool> {
    std::optional<ast::ExprPtr> ref = r->lookupFieldRef(db, table, column);
    if (!ref) return {nullptr, false};
    return {ast::PtrAs<ast::Ref>(*ref), true};
  };
  return t;
}

// Sets the fields in `items` and keeps the others. Before 3.4 this is spelled as a $project, which
// drops whatever it does not list, so every column of `registries` is listed too; a field that no
// registry knows is lost there.
ast::StagePtr pushdownVisitor::buildAddFieldsOrProject(
    const std::vector<ast::Ptr<ast::AddFieldsItem>>& items, std::vector<std::string> prefixes,
    const std::vector<const mappingRegistry*>& registries) {
  if (versionAtLeast(3, 4, 0)) return ast::NewAddFieldsStage(items);
  // The closing dot limits a prefix to whole path steps: "b" covers "b.x" but not "bc". Setting
  // "b" over the fields a, b.x and bc thus projects b, a and bc; listing b.x beside b would make
  // the two paths collide.
  for (std::string& p : prefixes) {
    if (p.empty() || p.back() != '.') p += '.';
  }
  std::vector<ast::Ptr<ast::ProjectItem>> out;
  std::set<std::string> seen;
  for (const auto& item : items) {
    out.push_back(ast::NewAssignProjectItem(item->Name, item->Expr));
    seen.insert(item->Name);
  }
  for (const mappingRegistry* r : registries) {
    for (const ColumnPtr& c : r->columns()) {
      std::optional<std::string> field = r->lookupFieldName(c->Database, c->Table, c->Name);
      if (!field) {
        throw InternalFault("cannot find referenced join column " + c->Database + "." + c->Table +
                            "." + c->Name + " in local lookup in buildAddFieldsOrProject");
      }
      // `seen` also drops a field that two registries share, which may be listed only once.
      bool skip = seen.count(*field) > 0;
      for (const std::string& p : prefixes) skip = skip || field->rfind(p, 0) == 0;
      if (skip) continue;
      seen.insert(*field);
      out.push_back(
          ast::NewIncludeProjectItem(astutil::FieldRefFromFieldNameWithParent(*field, nullptr)));
    }
  }
  return ast::NewProjectStage(std::move(out));
}

// ---- helpers ----

std::string uniqueFieldName(const std::string& base,
                            const std::vector<const mappingRegistry*>& registries) {
  // A name is free only if no registry uses it. With "t" and "t_0" taken, the result is "t_1".
  auto taken = [&](const std::string& n) {
    for (const mappingRegistry* r : registries) {
      if (r->containsFieldName(n)) return true;
    }
    return false;
  };
  if (!taken(base)) return base;
  for (int64_t i = 0;; ++i) {
    std::string n = base + "_" + std::to_string(i);
    if (!taken(n)) return n;
  }
}

// Sanitized first and made unique after, because different names can become the same one: "Foo"
// and "zoo" both give "zoo".
std::string uniqueLetVarName(const std::string& base,
                             const std::vector<const mappingRegistry*>& registries) {
  return uniqueFieldName(sanitizeLetVarName(base), registries);
}

// Unique among the names registered for this one table, not among document fields. Numbering
// starts at 1: a second "a" becomes "a_1".
std::string uniqueRegistryName(const mappingRegistry& registry, const std::string& db,
                               const std::string& table, const std::string& column) {
  if (!registry.lookupFieldName(db, table, column)) return column;
  for (int64_t i = 1;; ++i) {
    std::string n = column + "_" + std::to_string(i);
    if (!registry.lookupFieldName(db, table, n)) return n;
  }
}

// A variable name has to start with a lowercase letter, so any other first character is
// overwritten with z: "_id" gives "zid" and "Foo.bar" gives "zoo_bar". A run of other characters
// becomes a single underscore, so "a..b" gives "a_b". An empty name stays empty.
std::string sanitizeLetVarName(const std::string& name) {
  static const RE2* const kValid = new RE2("^[[:alnum:]_\\x{80}-\\x{10FFFF}]+$");
  static const RE2* const kInvalidRun = new RE2("[^a-zA-Z0-9]+");
  std::string out = name;
  if (!out.empty() && !(out[0] >= 'a' && out[0] <= 'z')) out[0] = 'z';
  if (RE2::FullMatch(out, *kValid)) return out;
  RE2::GlobalReplace(&out, *kInvalidRun, "_");
  return out;
}

// Turns nested two-operand nodes into one call with a list: a + (b + c) becomes $add over [a, b,
// c]. Only these four operators are merged, as they take any number of operands; $subtract, for
// one, takes exactly two.
ast::PipelinePtr flattenBinaryExprs(const ast::PipelinePtr& pipeline) {
  ast::VisitFunc v([](ast::Visitor& self, const ast::NodePtr& n) -> ast::NodePtr {
    ast::NodePtr out = n;
    if (const auto* b = n->As<ast::Binary>();
        b != nullptr &&
        (b->Op == "$or" || b->Op == "$add" || b->Op == "$and" || b->Op == "$multiply")) {
      std::vector<ast::ExprPtr> args;
      FlattenArgs(b->Op, b->Left, args);
      FlattenArgs(b->Op, b->Right, args);
      out = ast::NewFunction(b->Op, ast::NewArray(std::move(args)));
    }
    // The walk goes down after the node is rewritten, so a chain is gathered once from its top
    // node, and operands with another operator are flattened in their turn.
    return ast::Walk(out, self);
  });
  return ast::Walk(pipeline, v);
}

// Works on a clone, so `s` keeps its pipeline. The clone reads a fixed collection through a $match
// that is false for every document, and so yields no rows whatever that collection holds.
std::shared_ptr<DravoSourceStage> createEmptyResultsDravoSourceStage(const DravoSourceStage& s) {
  std::shared_ptr<DravoSourceStage> e = CloneSource(s);
  e->dbName_ = "INFORMATION_SCHEMA";
  e->collectionNames_ = {"DUAL"};
  e->LimitRowCount = 0;
  e->pipeline_ =
      ast::NewPipeline({ast::NewMatchStage(ast::NewAggExpr(astutil::BooleanConstant(false)))});
  return e;
}

}  // namespace dravo::evaluator
