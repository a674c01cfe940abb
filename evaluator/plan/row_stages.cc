// Execution of the filter, projection, limit and derived-table stages: each pulls its
// source on the caller's task, one row at a time, through the caller's row record.
#include "evaluator/plan/row_stages.h"

#include <optional>

#include "evaluator/expr/compiled.h"
#include "evaluator/expr/expr_walk.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/plan/keyed_filter.h"
#include "evaluator/plan/leaf_stages.h"
#include "evaluator/plan/order_by_stage.h"
#include "evaluator/plan/read_columns.h"
#include "evaluator/plan/source_stage.h"
#include "evaluator/plan/stage_util.h"
#include "internal/concurrency/statement_stack.h"

namespace dravo::evaluator {

Result<values::SQLValue> EvaluateOnRow(const SQLExpr& e, const Context& ctx,
                                       const ExecutionConfig& cfg, const ExecutionState& st,
                                       const Row& row) {
  const TreeLevel level;
  if (!level.ok()) return TreeDepthError();
  return e.Evaluate(ctx, cfg, st.WithRows({&row, 1}));
}

bool IsUncorrelatedSubqueryTest(const SQLExpr& e) {
  bool subquery = false;
  const auto uncorrelated = [&subquery](const SQLExpr& x) {
    if (IsStatefulExpr(x)) return false;
    switch (x.kind()) {
      case ExprKind::kSubquery:
        subquery = true;
        return !x.as<SQLSubqueryExpr>().correlated;
      case ExprKind::kExists:
        subquery = true;
        return !x.as<SQLExistsExpr>().correlated;
      case ExprKind::kSubqueryCmp:
      case ExprKind::kSubqueryAny:
      case ExprKind::kSubqueryAll: {
        subquery = true;
        const auto& d = static_cast<const SQLDoubleSubqueryExpr&>(x);
        return !d.LeftCorrelated() && !d.RightCorrelated();
      }
      case ExprKind::kAggregate:
      case ExprKind::kColumn:
      case ExprKind::kDravoFilter:
      case ExprKind::kLet:
      case ExprKind::kLetRef:
        return false;
      default:
        return true;
    }
  };
  return EveryExprNode(e, uncorrelated) && subquery;
}

namespace {

// The conjuncts of matcher decided before any row is read, each in the order they are
// evaluated.
SettledConjuncts ConstantConjuncts(const ExprPtr& matcher) {
  SettledConjuncts out;
  std::vector<ExprPtr> todo = {matcher};
  while (!todo.empty()) {
    ExprPtr e = std::move(todo.back());
    todo.pop_back();
    if (e->kind() == ExprKind::kAnd) {
      for (size_t i = 0; i < e->ChildCount(); ++i) {
        if (e->ChildAt(i)->AsExpr() != nullptr) todo.push_back(e->ChildExpr(i));
      }
      continue;
    }
    if (IsLiteral(*e)) continue;
    if (IsStableExpr(*e, /*constant=*/true)) {
      out.constants.push_back(std::move(e));
    } else if (IsUncorrelatedSubqueryTest(*e)) {
      out.subqueryTests.push_back(std::move(e));
    }
  }
  return out;
}

// Whether a test of uncorrelated subqueries fails (false or NULL), so that the filter
// keeps no row and its source is never read (a derived table's EXP past the double
// range under WHERE NOT EXISTS (SELECT ...) of a table with rows is not computed).
Result<bool> SubqueryTestFails(const std::vector<ExprPtr>& tests, const Context& ctx,
                               const ExecutionConfig& cfg, const ExecutionState& st) {
  const Row none;
  for (const ExprPtr& e : tests) {
    DRAVO_ASSIGN_OR_RETURN(values::SQLValue v, EvaluateOnRow(*e, ctx, cfg, st, none));
    if (!values::Bool(v)) return true;
  }
  return false;
}

// The error of a conjunct of constants, evaluated once before any row is read: MySQL
// settles such a condition when it plans the statement, so its error (EXP past the
// double range) is the statement's even where a filter the database applied first
// leaves no row to test.
Status CheckSettledConjuncts(const std::vector<ExprPtr>& conjuncts, const Context& ctx,
                             const ExecutionConfig& cfg, const ExecutionState& st) {
  const Row none;
  for (const ExprPtr& e : conjuncts) {
    DRAVO_RETURN_IF_ERROR(EvaluateOnRow(*e, ctx, cfg, st, none).status());
  }
  return Status::OK();
}

class FilterIter final : public SourceIter {
 public:
  FilterIter(const ExecutionConfig& cfg, const ExecutionState& st, ExprPtr matcher,
             RowIterPtr source)
      : SourceIter(std::move(source)), cfg_(cfg) {
    if (matcher != nullptr) matcher_.emplace(std::move(matcher), st);
  }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    while (true) {
      if (!source_->Next(ctx, row)) {
        if (matcher_) row.Data.clear();
        return false;
      }
      if (!matcher_) return true;
      Result<bool> r = matcher_->IsTrue(ctx, cfg_, row);
      if (!r.ok()) {
        err_ = r.status();
        // The row goes no further, so its charge goes too.
        (void)ReleaseRow(cfg_, row.Data);
        row.Data.clear();
        return false;
      }
      // NULL is not true: the row is dropped.
      if (*r) return true;
      err_ = ReleaseRow(cfg_, row.Data);
      if (!err_.ok()) return false;
      row.Data.clear();
    }
  }
  Status Err() const override { return err_.ok() ? source_->Err() : err_; }

 private:
  const ExecutionConfig& cfg_;
  std::optional<ExprRunner> matcher_;
};

class ProjectIter final : public SourceIter {
 public:
  ProjectIter(const ExecutionConfig& cfg, const ExecutionState& st, ProjectedColumns columns,
              RowIterPtr source)
      : SourceIter(std::move(source)),
        cfg_(cfg),
        columns_(std::move(columns)),
        layout_(NewRowLayout(columns_)) {
    exprs_.reserve(columns_.size());
    for (const ProjectedColumn& pc : columns_) exprs_.emplace_back(pc.Expr, st);
  }

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    // The source gets its own previous row back and the consumer's row is written in
    // place, so neither side makes a vector per row.
    if (!source_->Next(ctx, in_)) return false;
    row.SetLayout(layout_);
    row.Data.resize(columns_.size());
    for (size_t i = 0; i < columns_.size(); ++i) {
      Result<values::SQLValue> v = exprs_[i].Evaluate(ctx, cfg_, in_);
      if (!v.ok()) {
        err_ = v.status();
        // The source row was handed to us already counted; it goes with the stream.
        (void)ReleaseRow(cfg_, in_.Data);
        in_.Data.clear();
        row.Data.clear();
        return false;
      }
      row.Data[i] = std::move(*v);
    }
    err_ = ReleaseRow(cfg_, in_.Data);
    // The source row's values go now, as before; its places stay for the next one.
    for (values::SQLValue& v : in_.Data) v = values::SQLValue();
    if (!err_.ok()) {
      row.Data.clear();
      return false;
    }
    err_ = AcquireRow(cfg_, row.Data);
    if (!err_.ok()) {
      row.Data.clear();
      return false;
    }
    return true;
  }

 private:
  const ExecutionConfig& cfg_;
  ProjectedColumns columns_;
  RowLayoutPtr layout_;            // the names of the columns made
  std::vector<ExprRunner> exprs_;  // one per column
  Row in_;                         // the source's row
};

class LimitIter final : public SourceIter {
 public:
  LimitIter(const ExecutionConfig& cfg, uint64_t limit, uint64_t offset, RowIterPtr source)
      : SourceIter(std::move(source)), cfg_(cfg), limit_(limit), offset_(offset) {}

  bool Next(const Context& ctx, Row& row) override {
    if (closed_ || !err_.ok()) return false;
    if (offset_ != 0) {
      Row scratch;
      while (total_ < offset_) {
        if (!source_->Next(ctx, scratch)) return false;
        err_ = ReleaseRow(cfg_, scratch.Data);
        if (!err_.ok()) return false;
        ++total_;
      }
      offset_ = 0;
      total_ = 0;
    }
    ++total_;
    // Past the limit the source is not read again.
    if (total_ > limit_) return false;
    return source_->Next(ctx, row);
  }

 private:
  const ExecutionConfig& cfg_;
  uint64_t limit_;
  uint64_t offset_;
  uint64_t total_ = 0;
};

}  // namespace

Result<RowIterPtr> FilterStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                     const ExecutionState& st) const {
  // Only a correlated subquery's evaluation has somewhere to keep rows for its statement.
  if (const CorrelatedLookup* lookup = correlatedLookup();
      lookup != nullptr && st.sourceRows != nullptr) {
    DRAVO_ASSIGN_OR_RETURN(RowIterPtr keyed, OpenKeyedFilter(*this, *lookup, ctx, cfg, st));
    if (keyed != nullptr) return keyed;
  }
  PlanStagePtr src = source();
  std::vector<const SQLColumnExpr*> read;
  const ExecutionState src_st = StateForSource(st, *this, *src, true, &read);
  const ExecutionState matcher_st = WithoutReadColumns(st).WithCollation(&src->Collation());
  if (matcher() != nullptr) {
    SettledConjuncts walked;
    const SettledConjuncts* settled =
        settled_ != nullptr && settled_->matcher == children_[0] ? &settled_->conjuncts : nullptr;
    if (settled == nullptr) settled = &(walked = ConstantConjuncts(matcher()));
    DRAVO_RETURN_IF_ERROR(CheckSettledConjuncts(settled->constants, ctx, cfg, matcher_st));
    DRAVO_ASSIGN_OR_RETURN(bool fails,
                           SubqueryTestFails(settled->subqueryTests, ctx, cfg, matcher_st));
    if (fails) return NewEmptyIter();
  }
  // Over a database read the matcher runs as each row is made, before the columns it
  // does not read are converted.
  if (matcher() != nullptr && src->is<DravoSourceStage>()) {
    DRAVO_ASSIGN_OR_RETURN(RowIterPtr read_filtered, src->as<DravoSourceStage>().OpenFiltered(
                                                         ctx, cfg, src_st, matcher(), matcher_st));
    if (read_filtered != nullptr) return read_filtered;
  }
  DRAVO_ASSIGN_OR_RETURN(RowIterPtr it, src->Open(ctx, cfg, src_st));
  return RowIterPtr(std::make_unique<FilterIter>(cfg, matcher_st, matcher(), std::move(it)));
}

void FilterStage::SettleConstantConjuncts() {
  const ExprPtr m = matcher();
  settled_ = std::make_shared<const Settled>(
      Settled{m != nullptr ? ConstantConjuncts(m) : SettledConjuncts(), children_[0]});
}

const std::vector<ExprPtr>* FilterStage::settledConjuncts() const {
  if (settled_ == nullptr || settled_->matcher != children_[0]) return nullptr;
  return &settled_->conjuncts.constants;
}

Result<RowIterPtr> ProjectStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st) const {
  PlanStagePtr src = source();
  // Without projected columns the source's rows go up as they are.
  std::vector<const SQLColumnExpr*> read;
  DRAVO_ASSIGN_OR_RETURN(
      RowIterPtr it,
      src->Open(ctx, cfg, StateForSource(st, *this, *src, projectedColumns_.empty(), &read)));
  return RowIterPtr(
      std::make_unique<ProjectIter>(cfg, WithoutReadColumns(st).WithCollation(&src->Collation()),
                                    projectedColumns_, std::move(it)));
}

Result<RowIterPtr> LimitStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const {
  PlanStagePtr src = source();
  std::vector<const SQLColumnExpr*> read;
  const ExecutionState src_st = StateForSource(st, *this, *src, true, &read);
  RowIterPtr it;
  if (src->is<OrderByStage>() && offset_ <= UINT64_MAX - limit_) {
    // The ordering keeps only the rows this stage can hand out.
    DRAVO_ASSIGN_OR_RETURN(it,
                           src->as<OrderByStage>().OpenBounded(ctx, cfg, src_st, offset_ + limit_));
  } else {
    DRAVO_ASSIGN_OR_RETURN(it, src->Open(ctx, cfg, src_st));
  }
  return RowIterPtr(std::make_unique<LimitIter>(cfg, limit_, offset_, std::move(it)));
}

Result<RowIterPtr> SubquerySourceStage::Open(const Context& ctx, const ExecutionConfig& cfg,
                                             const ExecutionState& st) const {
  PlanStagePtr src = source();
  RowIterPtr it;
  if (shared_ != nullptr && shared_->references > 1) {
    // Computed once for the statement: the first reference to open reads the whole CTE
    // (the other may open before it reads a row, as a join opens both sides), and every
    // reference reads the kept rows.
    SharedCTERows& shared = *shared_;
    const void* key = nullptr;
    const SourceRowsCache::Entry* found = nullptr;
    {
      const std::lock_guard lock(shared.mutex);
      if (sharedKeyOf_ != src) {
        sharedKeyOf_ = src;
        sharedKey_ = &shared.keys.try_emplace(PlanText(*src)).first->second;
      }
      key = sharedKey_;
      if (auto e = shared.kept.bySource.find(key); e != shared.kept.bySource.end()) {
        found = &e->second;
      }
    }
    if (found == nullptr) {
      // Read without the lock, into rows of its own: a reference opening meanwhile may
      // read them too, and the first kept stands (entries never move once kept; the
      // bytes a loser acquired stay counted until the statement ends).
      SourceRowsCache mine;
      DRAVO_ASSIGN_OR_RETURN(RowIterPtr whole, src->Open(ctx, cfg, WithoutReadColumns(st)));
      DRAVO_RETURN_IF_ERROR(KeepAllRows(ctx, cfg, std::move(whole), mine, key));
      const std::lock_guard lock(shared.mutex);
      found =
          &shared.kept.bySource.try_emplace(key, std::move(mine.bySource.at(key))).first->second;
    }
    const SourceRowsCache::Entry& entry = *found;
    if (!entry.readEachTime) it = NewKeptRowsIter(cfg, entry.rows);
  }
  if (it == nullptr) {
    DRAVO_ASSIGN_OR_RETURN(it, src->Open(ctx, cfg, st));
  }
  // Each source value comes out relabelled with the derived table's select ID and alias.
  ProjectedColumns columns;
  for (const ColumnPtr& c : src->Columns()) {
    ColumnPtr out = c->ClonePtr();
    out->SelectID = selectID_;
    out->Table = aliasName_;
    const ColumnType t = c->ColumnType ? *c->ColumnType : ColumnType{};
    columns.push_back(ProjectedColumn{
        std::move(out), NewSQLColumnExpr(c->SelectID, c->Database, c->Table, c->Name, t.EvalType,
                                         t.DravoType, false, c->Nullable)});
  }
  return RowIterPtr(std::make_unique<ProjectIter>(cfg, st, std::move(columns), std::move(it)));
}

}  // namespace dravo::evaluator
