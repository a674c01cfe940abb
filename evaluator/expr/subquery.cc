/*
 * Evaluates subqueries inside expressions: a scalar subquery, EXISTS, and comparisons of two
 * plans, plain or under ANY and ALL. An uncorrelated plan's result is kept in its node and reused,
 * while a correlated plan runs in a SubqueryState and can be answered from results kept under the
 * outer values it depends on, once SetCorrelatedKeys has supplied those expressions. ANY and ALL
 * first try a look-up in the keyed right table and fall back to comparing row by row. Bytes of a
 * row are released to the memory monitor as it is read, and kept results are charged to it
 * separately. The functions at the end bring two plans to compatible column types and check that
 * they are.
 */
#include "evaluator/expr/subquery.h"

#include <fmt/format.h>

#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/comparison.h"
#include "evaluator/expr/equality_keys.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/textfmt/value.h"

namespace dravo::evaluator {

using types::EvalType;
using values::SQLValue;

namespace {

// The reader is a row's last consumer: it gives the row's bytes back at once.
Status ReleaseRow(const ExecutionConfig& cfg, const Row& row) {
  if (cfg.memoryMonitor == nullptr) return Status::OK();
  return cfg.memoryMonitor->Release(Size(row.Data));
}

// Reading released these rows' bytes one by one, so rows that stay in a node's cache are charged
// again, this time globally.
Status AcquireCache(const ExecutionConfig& cfg, std::span<const SQLValues> rows) {
  if (cfg.memoryMonitor == nullptr) return Status::OK();
  return cfg.memoryMonitor->AcquireGlobal(values::SQLValuesSize(rows));
}

// Closes the iterator after its last row: the closing error first, else the
// iteration's own.
Status FinishRead(RowIter& it) {
  Status closed = it.Close();
  if (!closed.ok()) return closed;
  // Next returns false both at the end and on a failure, so without this check a broken read would
  // pass for a short or empty result.
  return it.Err();
}

SQLValues ValuesOf(const Row& row) { return row.Data; }

Status TooManyRows() { return mysqlerrors::Defaultf(mysqlerrors::ErSubqueryNoOneRow); }
Status OperandColumns(size_t n) {
  return mysqlerrors::Defaultf(mysqlerrors::ErOperandColumns, static_cast<int64_t>(n));
}

// Reads at most one row; a second row closes the iterator and fails with 1242. Its
// bytes are given back too, so that the failed read leaves nothing acquired.
Result<std::optional<Row>> ReadAtMostOneRow(const Context& ctx, const ExecutionConfig& cfg,
                                            const ExecutionState& st, const PlanStage& plan) {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<RowIter> it, plan.Open(ctx, cfg, st));
  std::optional<Row> first;
  Row row;
  if (it->Next(ctx, row)) {
    if (Status s = ReleaseRow(cfg, row); !s.ok()) {
      (void)it->Close();
      return s;
    }
    first = std::move(row);
    // A buffer of its own, so that looking for a second row cannot touch the first, which is
    // already set aside.
    Row second;
    // One row is not yet an answer: only asking again tells a valid scalar from error 1242. A
    // failure during this second call also returns false and is caught by FinishRead below.
    if (it->Next(ctx, second)) {
      (void)ReleaseRow(cfg, second);
      (void)it->Close();
      return TooManyRows();
    }
  }
  DRAVO_RETURN_IF_ERROR(FinishRead(*it));
  return first;
}

// The node's source rows, made on its first correlated evaluation.
const std::shared_ptr<SourceRowsCache>& SourcesOf(std::shared_ptr<SourceRowsCache>& slot) {
  // Made once and then reused, so later evaluations of the same node work with the same cache.
  if (slot == nullptr) slot = std::make_shared<SourceRowsCache>();
  return slot;
}

[[noreturn]] void NotSingleColumn(size_t n) {
  throw InternalFault(fmt::format(
      "SQLSubqueryExpr must evaluate to a single column scalar, instead got {} columns", n));
}

template <typename T>
void AppendBytesOf(std::string& out, const T& v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Appends one key part: its length, then the value exactly as a plan may read it (it
// may return the value itself): its type and kind, and its content byte for byte, so
// that 'a' and 'A', -0 and 0, or a date and its instant in another zone stay apart. A
// decimal is no key (its scale would need its text).
bool AppendKeyPart(std::string& key, const SQLValue& v) {
  std::string part;
  if (v.Type() == values::ValueType::kDecimal128) return false;
  // The type and kind lead the part, so that an Int64 1 and a Uint64 1 give different keys
  // although their content bytes are equal.
  part += static_cast<char>(v.Type());
  part += static_cast<char>(v.Kind());
  switch (v.Type()) {
    case values::ValueType::kNull:
      // NULL has no content: its part is the type and kind alone, so two NULLs of one kind share a
      // key. That suits a key over what the plan reads, where `=` plays no role.
      break;
    case values::ValueType::kBool:
      part += v.BoolVal() ? '1' : '0';
      break;
    case values::ValueType::kInt64:
      AppendBytesOf(part, v.Int64Val());
      break;
    case values::ValueType::kUint64:
      AppendBytesOf(part, v.Uint64Val());
      break;
    case values::ValueType::kFloat:
      AppendBytesOf(part, v.FloatVal());
      break;
    case values::ValueType::kDate:
    case values::ValueType::kTimestamp: {
      const values::Time t = v.TimeVal();
      AppendBytesOf(part, t.UnixSeconds());
      AppendBytesOf(part, t.Nanos());
      AppendBytesOf(part, t.OffsetMinutes());
      break;
    }
    case values::ValueType::kObjectID:
    case values::ValueType::kVarchar:
      part += v.TextVal();
      break;
    default:
      return false;
  }
  // The length marks where a part ends; without it, a text containing bytes that look like the
  // next part's header could make two different lists of values read the same. For 'ab' it is 4:
  // type, kind and two characters.
  const uint64_t n = part.size();
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key += part;
  return true;
}

}  // namespace

// Builds the key under which a correlated result is kept, from the values its key expressions have
// for the current outer row. No key means that the plan is run and its result not kept; an
// evaluation error is swallowed here, not reported.
std::optional<std::string> CorrelatedKey(const std::vector<ExprPtr>& keys, const Context& ctx,
                                         const ExecutionConfig& cfg, const ExecutionState& st) {
  // An empty string would be a valid key that matches any row, so a subquery without key
  // expressions must get no key at all.
  if (keys.empty()) return std::nullopt;
  std::string key;
  for (const ExprPtr& k : keys) {
    Result<SQLValue> v = k->Evaluate(ctx, cfg, st);
    if (!v.ok() || !AppendKeyPart(key, *v)) return std::nullopt;
  }
  return key;
}

// Charges a result that is about to be kept. A refusal is no error for the query: the caller just
// does without the kept copy. Without a monitor nothing is charged and keeping is allowed.
bool CountKeptResult(const ExecutionConfig& cfg, uint64_t bytes) {
  return cfg.memoryMonitor == nullptr || cfg.memoryMonitor->AcquireGlobal(bytes).ok();
}

// The plan whose results may be kept by key, or null when the expression is no subquery or its
// plan is uncorrelated. For the comparisons of two plans that is the right one; a correlated left
// plan is not kept this way.
const PlanStage* KeyedPlan(const SQLExpr& subquery) {
  switch (subquery.kind()) {
    case ExprKind::kSubquery:
      return subquery.as<SQLSubqueryExpr>().correlated ? &subquery.as<SQLSubqueryExpr>().plan()
                                                       : nullptr;
    case ExprKind::kExists:
      return subquery.as<SQLExistsExpr>().correlated ? &subquery.as<SQLExistsExpr>().plan()
                                                     : nullptr;
    case ExprKind::kSubqueryCmp:
    case ExprKind::kSubqueryAny:
    case ExprKind::kSubqueryAll: {
      const auto& d = static_cast<const SQLDoubleSubqueryExpr&>(subquery);
      return d.RightCorrelated() ? d.RightPlan().get() : nullptr;
    }
    default:
      return nullptr;
  }
}

// Returns false and leaves the expression unchanged when it has no keyed plan.
bool SetCorrelatedKeys(SQLExpr& subquery, std::vector<ExprPtr> keys) {
  if (KeyedPlan(subquery) == nullptr) return false;
  switch (subquery.kind()) {
    case ExprKind::kSubquery:
      subquery.as<SQLSubqueryExpr>().keyed_.SetKeys(std::move(keys));
      return true;
    case ExprKind::kExists:
      subquery.as<SQLExistsExpr>().keyed_.SetKeys(std::move(keys));
      return true;
    default:
      // The cast holds because KeyedPlan returned a plan, which leaves the three comparison kinds
      // for this branch.
      static_cast<SQLDoubleSubqueryExpr&>(subquery).rightKeyed_.SetKeys(std::move(keys));
      return true;
  }
}

size_t CorrelatedKeyCount(const SQLExpr& subquery) {
  // An uncorrelated subquery, or another kind of expression, counts as having no keys.
  if (KeyedPlan(subquery) == nullptr) return 0;
  switch (subquery.kind()) {
    case ExprKind::kSubquery:
      return subquery.as<SQLSubqueryExpr>().keyed_.KeyCount();
    case ExprKind::kExists:
      return subquery.as<SQLExistsExpr>().keyed_.KeyCount();
    default:
      return static_cast<const SQLDoubleSubqueryExpr&>(subquery).rightKeyed_.KeyCount();
  }
}

// Reads the whole plan into memory in the order its iterator gives. If releasing a row fails, the
// iterator is closed first and the release error is the one returned.
Result<std::vector<SQLValues>> EvaluatePlan(const Context& ctx, const ExecutionConfig& cfg,
                                            const ExecutionState& st, const PlanStage& plan) {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<RowIter> it, plan.Open(ctx, cfg, st));
  std::vector<SQLValues> table;
  Row row;  // one buffer for the whole read
  while (it->Next(ctx, row)) {
    if (Status s = ReleaseRow(cfg, row); !s.ok()) {
      (void)it->Close();
      return s;
    }
    // The values are copied and not moved out, because the loop hands the same buffer to Next
    // again.
    table.push_back(ValuesOf(row));
  }
  DRAVO_RETURN_IF_ERROR(FinishRead(*it));
  return table;
}

Result<SQLValues> EvaluatePlanToScalar(const Context& ctx, const ExecutionConfig& cfg,
                                       const ExecutionState& st, const PlanStage& plan) {
  DRAVO_ASSIGN_OR_RETURN(std::optional<Row> row, ReadAtMostOneRow(ctx, cfg, st, plan));
  if (row) return ValuesOf(*row);
  // No row stands for a row of NULLs as wide as the plan: three columns give (NULL, NULL, NULL).
  // Keeping the width lets the callers' column checks work for an empty result as well.
  return SQLValues(plan.Columns().size(), values::NewSQLNull(cfg.sqlValueKind));
}

// ---- SQLSubqueryExpr ----

EvalType SQLSubqueryExpr::EvalType() const {
  const evaluator::Columns cols = plan().Columns();
  if (cols.size() != 1) NotSingleColumn(cols.size());
  // A column without a type is reported as polymorphic. The width is a hard requirement here: a
  // plan of two columns throws instead of returning an error status.
  return cols[0]->ColumnType ? cols[0]->ColumnType->EvalType : types::EvalPolymorphic;
}

// Presents the plan's output columns as column expressions. A column without a type gets the
// fields of a default ColumnType.
std::vector<ExprPtr> SQLSubqueryExpr::Exprs() const {
  std::vector<ExprPtr> out;
  for (const ColumnPtr& cp : plan().Columns()) {
    const Column& c = *cp;
    const ColumnType t = c.ColumnType ? *c.ColumnType : ColumnType{};
    out.push_back(NewSQLColumnExpr(c.SelectID, c.Database, c.Table, c.Name, t.EvalType, t.DravoType,
                                   false, false));
  }
  return out;
}

void SQLSubqueryExpr::CheckChild(int64_t, const NodePtr& n) const {
  PanicIfNotPlanStage(ExprName(), n);
}

Result<SQLValue> SQLSubqueryExpr::EvaluateFromPlan(const Context& ctx, const ExecutionConfig& cfg,
                                                   const ExecutionState& st) const {
  DRAVO_ASSIGN_OR_RETURN(std::optional<Row> row, ReadAtMostOneRow(ctx, cfg, st, plan()));
  // An empty result is NULL, decided before the width check, which needs a row to look at. More
  // than one row has already failed in ReadAtMostOneRow.
  if (!row) return values::NewSQLNull(cfg.sqlValueKind);
  if (row->Data.size() != 1) NotSingleColumn(row->Data.size());
  return std::move(row->Data[0]);
}

Result<SQLValue> SQLSubqueryExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                           const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  if (correlated) {
    const SubqueryState sub(st, SourcesOf(sources_));
    // The key expressions are evaluated in the subquery's state, the same one the plan runs in, so
    // that both see the same outer row.
    std::optional<std::string> key = keyed_.KeyOf(ctx, cfg, sub.state());
    if (key) {
      if (const SQLValue* kept = keyed_.Find(*key)) return *kept;
    }
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvaluateFromPlan(ctx, cfg, sub.state()));
    // Kept after a successful run only, since an error has returned above. The value is handed
    // over together with its size so that the copy can be accounted for.
    if (key) keyed_.Keep(cfg, std::move(*key), v, v.Size());
    return v;
  }
  if (!cache_) {
    // An uncorrelated plan gives one answer for the node, so it runs without the outer source
    // rows. On an error cache_ stays empty and the next evaluation runs the plan again.
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvaluateFromPlan(ctx, cfg, st.WithoutSourceRows()));
    cache_ = std::move(v);
  }
  return *cache_;
}

// Even an uncorrelated subquery is not folded: its plan runs at evaluation, not while optimizing.
Result<ExprPtr> SQLSubqueryExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  return self();
}

void SQLSubqueryExpr::AppendString(std::string& out) const { out += PlanText(plan()); }

// ---- SQLExistsExpr ----

void SQLExistsExpr::CheckChild(int64_t, const NodePtr& n) const {
  PanicIfNotPlanStage(ExprName(), n);
}

Result<bool> SQLExistsExpr::EvaluateFromPlan(const Context& ctx, const ExecutionConfig& cfg,
                                             const ExecutionState& st) const {
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<RowIter> it, plan().Open(ctx, cfg, st));
  Row row;
  // The first row decides, so the plan is not read further and a second row is no error, unlike in
  // a scalar subquery.
  if (it->Next(ctx, row)) {
    if (Status s = ReleaseRow(cfg, row); !s.ok()) {
      (void)it->Close();
      return s;
    }
    // With a row in hand the iteration's own error no longer matters, but a failure to close is
    // still reported.
    DRAVO_RETURN_IF_ERROR(it->Close());
    return true;
  }
  // FinishRead has to come before the false: an iterator that failed on its first row looks just
  // like an empty one.
  DRAVO_RETURN_IF_ERROR(FinishRead(*it));
  return false;
}

Result<SQLValue> SQLExistsExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                         const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  if (correlated) {
    const SubqueryState sub(st, SourcesOf(sources_));
    std::optional<std::string> key = keyed_.KeyOf(ctx, cfg, sub.state());
    if (key) {
      // The plain bool is what is kept; the SQL value is made anew with the current
      // configuration's kind.
      if (const bool* kept = keyed_.Find(*key)) return values::NewSQLBool(cfg.sqlValueKind, *kept);
    }
    DRAVO_ASSIGN_OR_RETURN(bool b, EvaluateFromPlan(ctx, cfg, sub.state()));
    if (key) keyed_.Keep(cfg, std::move(*key), b, sizeof b);
    return values::NewSQLBool(cfg.sqlValueKind, b);
  }
  if (!cache_) {
    DRAVO_ASSIGN_OR_RETURN(bool b, EvaluateFromPlan(ctx, cfg, st.WithoutSourceRows()));
    cache_ = b;
  }
  return values::NewSQLBool(cfg.sqlValueKind, *cache_);
}

Result<ExprPtr> SQLExistsExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  return self();
}

void SQLExistsExpr::AppendString(std::string& out) const {
  out += "exists(";
  out += PlanText(plan());
  out += ')';
}

// ---- the comparisons of two plans ----

std::shared_ptr<SQLDoubleSubqueryExpr> NewSQLDoubleSubqueryExpr(ExprKind kind, bool left_correlated,
                                                                PlanStagePtr left,
                                                                bool right_correlated,
                                                                PlanStagePtr right,
                                                                std::string op) {
  switch (kind) {
    case ExprKind::kSubqueryCmp:
      return std::make_shared<SQLSubqueryCmpExpr>(
          left_correlated, std::move(left), right_correlated, std::move(right), std::move(op));
    case ExprKind::kSubqueryAny:
      return std::make_shared<SQLSubqueryAnyExpr>(
          left_correlated, std::move(left), right_correlated, std::move(right), std::move(op));
    case ExprKind::kSubqueryAll:
      return std::make_shared<SQLSubqueryAllExpr>(
          left_correlated, std::move(left), right_correlated, std::move(right), std::move(op));
    default:
      throw InternalFault(fmt::format("{} is not a subquery comparison", KindName(kind)));
  }
}

void SQLDoubleSubqueryExpr::CheckChild(int64_t, const NodePtr& n) const {
  PanicIfNotPlanStage(ExprName(), n);
}

Status SQLDoubleSubqueryExpr::ValidatePlanChildren() const {
  return ValidateSubqueryPlans(*LeftPlan(), *RightPlan());
}

Result<ExprPtr> SQLDoubleSubqueryExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  return self();
}

void SQLDoubleSubqueryExpr::AppendString(std::string& out) const {
  const std::string l = PlanText(*LeftPlan());
  const std::string r = PlanText(*RightPlan());
  if (kind() == ExprKind::kSubqueryCmp) {
    out += fmt::format("({}) {} ({})", l, operator_, r);
  } else {
    out += fmt::format("{}\n{} {}\n({})", l, operator_,
                       kind() == ExprKind::kSubqueryAny ? "any" : "all", r);
  }
}

// Makes a new node around the reconciled plans instead of changing this one, whose cached rows
// were read with the old column types. The constructor takes no collation, so textCollation_ has
// to be carried over by hand.
Result<ExprPtr> SQLDoubleSubqueryExpr::reconcile() {
  auto [left, right] = ReconcileSubqueryPlans(*LeftPlan(), *RightPlan());
  std::shared_ptr<SQLDoubleSubqueryExpr> n = NewSQLDoubleSubqueryExpr(
      kind(), leftCorrelated_, std::move(left), rightCorrelated_, std::move(right), operator_);
  n->textCollation_ = textCollation_;
  return ExprPtr(std::move(n));
}

// A collation set on the node takes precedence over the one of the evaluation state.
const collation::Collation& SQLDoubleSubqueryExpr::CollationIn(const ExecutionState& st) const {
  return textCollation_ != nullptr ? *textCollation_ : st.Collation();
}

// A copy of the node with another text collation. It is given the same plans, not clones, and this
// node keeps its own collation.
std::shared_ptr<SQLDoubleSubqueryExpr> SQLDoubleSubqueryExpr::WithTextCollation(
    const collation::Collation* c) const {
  std::shared_ptr<SQLDoubleSubqueryExpr> n = NewSQLDoubleSubqueryExpr(
      kind(), leftCorrelated_, LeftPlan(), rightCorrelated_, RightPlan(), operator_);
  n->textCollation_ = c;
  return n;
}

namespace {

// Whether the plan is a projection over DUAL whose expressions read no row of it, so
// that they give over the caller's rows what the plan's one row would.
bool IsOperandOverDual(const PlanStage& plan) {
  const ProjectStageBase* project = plan.AsProjectStage();
  if (project == nullptr || !project->source()->IsDual()) return false;
  // Walks the expressions with an explicit stack, so their depth does not use up the call stack.
  std::vector<const Node*> todo;
  for (const ProjectedColumn& pc : project->projectedColumns()) todo.push_back(pc.Expr.get());
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    const SQLExpr* e = n->AsExpr();
    if (e == nullptr) continue;  // the plan of a nested subquery reads its own rows
    // A column that is not correlated belongs to the plan's own row, which the caller cannot
    // supply. With t.a taken from the outer query, SELECT t.a + 1 FROM DUAL qualifies.
    if (e->is<SQLColumnExpr>() && !e->as<SQLColumnExpr>().correlated) return false;
    // An aggregate is computed by running the plan over its rows, so it cannot be evaluated as a
    // plain expression in the caller's state.
    if (e->kind() == ExprKind::kAggregate) return false;
    for (size_t i = 0; i < n->ChildCount(); ++i) todo.push_back(n->ChildAt(i).get());
  }
  return true;
}

}  // namespace

// The rows without a NULL sit under their equality keys; a row holding a NULL can make
// a left row that meets no key NULL rather than FALSE, so those rows are listed to be
// compared one by one.
struct RightTableKeys {
  // Maps an equality key to the index of its row in the right table.
  JoinKeyTable table;
  // Used for the right rows and then again for each left row, so that both are keyed in the same
  // way.
  EqualityKeyMaker maker;
  // Indices into the right table, in its order.
  std::vector<uint32_t> withNull;
  bool byKey = true;  // false: the rows mix classes, or the monitor refused the table
};

namespace {

// Expects at least one row, as the width is taken from the first. For the one-column rows (1),
// (NULL), (3), the table receives indices 0 and 2, and withNull receives 1.
std::shared_ptr<RightTableKeys> KeyRightTable(const ExecutionConfig& cfg,
                                              const std::vector<SQLValues>& table,
                                              const collation::Collation& c) {
  auto keys = std::make_shared<RightTableKeys>();
  const size_t width = table.front().size();
  keys->maker.Reset(width);
  for (size_t i = 0; i < table.size() && keys->byKey; ++i) {
    keys->maker.Begin();
    for (size_t j = 0; j < width && keys->byKey; ++j) {
      // False means that this column's values cannot share one kind of key; keying is then given
      // up for the whole table, not for this row alone.
      keys->byKey = keys->maker.Add(j, table[i][j], true, c);
    }
    // Leaves before the key is used, which at this point may cover just some of the row's columns.
    if (!keys->byKey) break;
    if (keys->maker.HasNull()) {
      keys->withNull.push_back(static_cast<uint32_t>(i));
    } else {
      keys->table.Add(keys->maker.Key(), static_cast<uint32_t>(i));
    }
  }
  if (keys->byKey &&
      !CountKeptResult(cfg, keys->table.Bytes() + keys->withNull.capacity() * sizeof(uint32_t))) {
    keys->byKey = false;
  }
  // Drops what was built so far. The object itself is still returned, so the caller remembers the
  // refusal and does not try again for the next row.
  if (!keys->byKey) {
    keys->table = JoinKeyTable();
    keys->withNull = {};
  }
  return keys;
}

}  // namespace

// Gives the left plan's expressions when they can be evaluated directly, else null. The verdict is
// remembered together with the plan's address, so replacing child 0 by another plan leads to a new
// inspection.
const ProjectedColumns* SQLDoubleSubqueryExpr::LeftOperands() const {
  const auto& plan = static_cast<const PlanStage&>(*children_[0]);
  if (leftOperandsOf_ != &plan) {
    leftOperandsOf_ = &plan;
    leftOperands_ = IsOperandOverDual(plan);
    leftOperandsCollation_ = &plan.Collation();
  }
  return leftOperands_ ? &plan.AsProjectStage()->projectedColumns() : nullptr;
}

// Gets the left row in one of three ways: by evaluating the operands directly, by running a
// correlated plan, or from the cache of an uncorrelated one. A plan without rows yields NULLs, and
// one with two rows fails with 1242.
Result<SQLValues> SQLDoubleSubqueryExpr::ReadLeftRow(const Context& ctx, const ExecutionConfig& cfg,
                                                     const ExecutionState& st) const {
  if (leftCorrelated_) {
    if (const ProjectedColumns* operands = LeftOperands()) {
      // `x IN (...)` reaches here as a subquery over DUAL: running it for every row
      // would open a plan where an expression does.
      SubqueryState sub(st);
      // Skipping the plan must not change the collation, so the operands are evaluated under the
      // one the plan would have used.
      sub.SetCollation(leftOperandsCollation_);
      SQLValues row;
      row.reserve(operands->size());
      for (const ProjectedColumn& pc : *operands) {
        DRAVO_ASSIGN_OR_RETURN(SQLValue v, pc.Expr->Evaluate(ctx, cfg, sub.state()));
        row.push_back(std::move(v));
      }
      return row;
    }
    const SubqueryState sub(st, SourcesOf(sources_));
    return EvaluatePlanToScalar(ctx, cfg, sub.state(), *LeftPlan());
  }
  if (!leftCache_) {
    DRAVO_ASSIGN_OR_RETURN(SQLValues row,
                           EvaluatePlanToScalar(ctx, cfg, st.WithoutSourceRows(), *LeftPlan()));
    leftCache_ = std::move(row);
    DRAVO_RETURN_IF_ERROR(AcquireCache(cfg, std::span<const SQLValues>(&*leftCache_, 1)));
  }
  return *leftCache_;
}

// The returned pointer leads to a kept result, to the caller's `read`, or to this node's cache.
// `read` must therefore live as long as the pointer is used.
Result<const std::vector<SQLValues>*> SQLDoubleSubqueryExpr::ReadRightTable(
    const Context& ctx, const ExecutionConfig& cfg, const ExecutionState& st,
    std::vector<SQLValues>& read) const {
  if (rightCorrelated_) {
    const SubqueryState sub(st, SourcesOf(sources_));
    std::optional<std::string> key = rightKeyed_.KeyOf(ctx, cfg, sub.state());
    if (key) {
      if (const std::vector<SQLValues>* kept = rightKeyed_.Find(*key)) return kept;
    }
    DRAVO_ASSIGN_OR_RETURN(read, EvaluatePlan(ctx, cfg, sub.state(), *RightPlan()));
    // `read` is not moved here, since the returned pointer still refers to it.
    if (key) rightKeyed_.Keep(cfg, std::move(*key), read, values::SQLValuesSize(read));
    return &read;
  }
  if (!rightTableCache_) {
    DRAVO_ASSIGN_OR_RETURN(std::vector<SQLValues> table,
                           EvaluatePlan(ctx, cfg, st.WithoutSourceRows(), *RightPlan()));
    rightTableCache_ = std::move(table);
    DRAVO_RETURN_IF_ERROR(AcquireCache(cfg, *rightTableCache_));
  }
  return &*rightTableCache_;
}

// Answers IN (any) or NOT IN by a key look-up. An empty optional means undecided, and the caller
// must then compare the rows one by one; a NULL answer is a decided one. The table must not be
// empty.
Result<std::optional<SQLValue>> SQLDoubleSubqueryExpr::KeyedMembership(
    const ExecutionConfig& cfg, const ExecutionState& st, const SQLValues& left,
    const std::vector<SQLValues>& table, bool any) const {
  const collation::Collation& coll = CollationIn(st);
  if (rightTableKeys_ == nullptr) rightTableKeys_ = KeyRightTable(cfg, table, coll);
  RightTableKeys& keys = *rightTableKeys_;
  if (!keys.byKey) return std::optional<SQLValue>();
  const values::SQLValueKind k = cfg.sqlValueKind;
  keys.maker.Begin();
  for (size_t j = 0; j < left.size(); ++j) {
    // A left value that cannot be keyed like the right column says nothing about a match, so this
    // too is left to the row by row comparison.
    if (!keys.maker.Add(j, left[j], false, coll)) return std::optional<SQLValue>();
  }
  // IN's answer; NOT IN's is its negation, NULL staying NULL.
  std::optional<bool> in;
  // For a single column, a NULL on the left against a table with rows is simply NULL, so `in`
  // stays empty and no row is visited.
  if (keys.maker.HasNull()) {
    // Over a row of columns a NULL part can still meet a row that differs elsewhere.
    if (left.size() != 1) return std::optional<SQLValue>();
  } else if (keys.table.Find(keys.maker.Key()) != JoinKeyTable::kNone) {
    in = true;
  } else {
    in = false;
    // No key matched, but a row with a NULL may still turn FALSE into NULL. For 2 IN (1, NULL),
    // the key of 2 is missing and 2 = NULL is NULL, so the answer is NULL.
    for (uint32_t i : keys.withNull) {
      DRAVO_ASSIGN_OR_RETURN(SQLValue c, EvaluateComparison(left, table[i], "=", k, coll));
      // The loop goes on after a NULL because a later TRUE would override it, while a later FALSE
      // leaves it standing.
      if (c.IsNull()) {
        in.reset();
      } else if (values::Bool(c)) {
        in = true;
        break;
      }
    }
  }
  if (!in) return std::optional<SQLValue>(values::NewSQLNull(k));
  // Turns IN's answer into the one asked for. With any, a match gives TRUE; for NOT IN, a match
  // compares true == false and gives FALSE, and a miss gives TRUE.
  return std::optional<SQLValue>(values::NewSQLBool(k, *in == any));
}

// `st` has to be the subquery's state already, because the key and the plan are both evaluated in
// it.
Result<SQLValues> SQLDoubleSubqueryExpr::ReadCorrelatedRightRow(const Context& ctx,
                                                                const ExecutionConfig& cfg,
                                                                const ExecutionState& st) const {
  std::optional<std::string> key = rightKeyed_.KeyOf(ctx, cfg, st);
  if (key) {
    // front() is valid because this method stores exactly one row per key, a row of NULLs if the
    // plan was empty.
    if (const std::vector<SQLValues>* kept = rightKeyed_.Find(*key)) return kept->front();
  }
  DRAVO_ASSIGN_OR_RETURN(SQLValues row, EvaluatePlanToScalar(ctx, cfg, st, *RightPlan()));
  if (key) {
    // The keyed store holds tables, so the row is wrapped as a table of one. It is copied, as the
    // original is still returned.
    std::vector<SQLValues> one{row};
    const uint64_t bytes = values::SQLValuesSize(one);
    rightKeyed_.Keep(cfg, std::move(*key), std::move(one), bytes);
  }
  return row;
}

// Evaluates ANY (any is true) or ALL over the right table. The left row is read first, so its
// errors come before those of the right plan.
Result<SQLValue> SQLDoubleSubqueryExpr::Quantified(const Context& ctx, const ExecutionConfig& cfg,
                                                   const ExecutionState& st, bool any) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  DRAVO_ASSIGN_OR_RETURN(SQLValues left, ReadLeftRow(ctx, cfg, st));
  std::vector<SQLValues> read;
  DRAVO_ASSIGN_OR_RETURN(const std::vector<SQLValues>* rows, ReadRightTable(ctx, cfg, st, read));
  const std::vector<SQLValues>& table = *rows;
  // Rows compare only under the operator that IN (=) or NOT IN (!=) arrive as.
  const bool membership = operator_ == (any ? "=" : "!=");
  // A row of two or more columns under, say, `>` has no meaning here and is refused, whether or
  // not the right table has rows.
  if (left.size() >= 2 && !membership) return OperandColumns(1);
  // The first row stands for the width of the table. An empty table is not checked; it falls
  // through to the end and gives FALSE for ANY and TRUE for ALL.
  if (!table.empty() && table[0].size() != left.size()) return OperandColumns(left.size());
  // The uncorrelated right table is keyed once; each row then costs one look-up.
  if (membership && !rightCorrelated_ && !table.empty()) {
    DRAVO_ASSIGN_OR_RETURN(std::optional<SQLValue> decided,
                           KeyedMembership(cfg, st, left, table, any));
    if (decided) return std::move(*decided);
  }
  const values::SQLValueKind k = cfg.sqlValueKind;
  // ANY is decided by the first TRUE, ALL by the first FALSE.
  bool saw_null = false;
  for (const SQLValues& right : table) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue c,
                           EvaluateComparison(left, right, operator_, k, CollationIn(st)));
    if (c.IsNull()) {
      // NULL decides nothing yet. 5 > ALL (3, NULL, 7) meets TRUE, NULL, then FALSE and is FALSE;
      // without the 7 it ends as NULL.
      saw_null = true;
      continue;
    }
    // A single test serves both: TRUE ends ANY with TRUE, and FALSE ends ALL with FALSE.
    if (values::Bool(c) == any) return values::NewSQLBool(k, any);
  }
  if (saw_null) return values::NewSQLNull(k);
  return values::NewSQLBool(k, !any);
}

// Compares one row from each plan. An uncorrelated side is read once and cached, a correlated
// right side can come from the kept results, and with two uncorrelated sides the final answer is
// cached, so that later calls read neither plan.
Result<SQLValue> SQLSubqueryCmpExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                              const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const bool neither = !leftCorrelated_ && !rightCorrelated_;
  if (neither && fullCache_) return *fullCache_;
  SQLValues left, right;
  if (leftCorrelated_ && !rightCorrelated_) {
    // FIELD's operand compared with a subquery item is evaluated, not a plan opened.
    DRAVO_ASSIGN_OR_RETURN(left, ReadLeftRow(ctx, cfg, st));
    if (!rightCache_) {
      // Filled on the first outer row and reused for the following ones; a failed read leaves it
      // empty.
      DRAVO_ASSIGN_OR_RETURN(rightCache_,
                             EvaluatePlanToScalar(ctx, cfg, st.WithoutSourceRows(), *RightPlan()));
    }
    right = *rightCache_;
  } else if (rightCorrelated_ && !leftCorrelated_) {
    const SubqueryState sub(st, SourcesOf(sources_));
    DRAVO_ASSIGN_OR_RETURN(right, ReadCorrelatedRightRow(ctx, cfg, sub.state()));
    if (!leftCache_) {
      DRAVO_ASSIGN_OR_RETURN(leftCache_,
                             EvaluatePlanToScalar(ctx, cfg, st.WithoutSourceRows(), *LeftPlan()));
    }
    left = *leftCache_;
  } else {
    // Two uncorrelated sides are read once for the node's answer: nothing to keep.
    const std::shared_ptr<SourceRowsCache> sources = neither ? nullptr : SourcesOf(sources_);
    // Each side gets a state of its own, but both share one source rows cache, or none when
    // neither is correlated.
    const SubqueryState left_sub(st, sources);
    DRAVO_ASSIGN_OR_RETURN(left, EvaluatePlanToScalar(ctx, cfg, left_sub.state(), *LeftPlan()));
    const SubqueryState right_sub(st, sources);
    if (neither) {
      DRAVO_ASSIGN_OR_RETURN(right,
                             EvaluatePlanToScalar(ctx, cfg, right_sub.state(), *RightPlan()));
    } else {
      DRAVO_ASSIGN_OR_RETURN(right, ReadCorrelatedRightRow(ctx, cfg, right_sub.state()));
    }
  }
  // Checked once both rows are read. The error names the right side's width: (1, 2) against a row
  // of three asks for 3 columns.
  if (left.size() != right.size()) return OperandColumns(right.size());
  DRAVO_ASSIGN_OR_RETURN(
      SQLValue c, EvaluateComparison(left, right, operator_, cfg.sqlValueKind, CollationIn(st)));
  if (neither) fullCache_ = c;
  return c;
}

// ---- keeping the two plans compatible ----

std::pair<PlanStagePtr, PlanStagePtr> ReconcileSubqueryPlans(const PlanStage& left,
                                                             const PlanStage& right) {
  // Both plans must be projections, because the conversions are put into their projected
  // expressions. Another stage, or differing column counts, is an internal fault and throws.
  const ProjectStageBase* l = left.AsProjectStage();
  if (l == nullptr) {
    throw InternalFault(
        fmt::format("expected ProjectStage for left PlanStage, got {}", left.TypeName()));
  }
  const ProjectStageBase* r = right.AsProjectStage();
  if (r == nullptr) {
    throw InternalFault(
        fmt::format("expected ProjectStage for right PlanStage, got {}", right.TypeName()));
  }
  const std::vector<ProjectedColumn>& lc = l->projectedColumns();
  const std::vector<ProjectedColumn>& rc = r->projectedColumns();
  if (lc.size() != rc.size()) throw InternalFault("left and right columns of different lengths");
  std::vector<ProjectedColumn> new_left, new_right;
  auto with_expr = [](const ProjectedColumn& pc, ExprPtr e) {
    // Works on a clone of the column, since the type is about to be changed to that of the new
    // expression. The two must agree, because EvalType and ValidateSubqueryPlans read the column's
    // type and not the expression.
    auto col = std::make_shared<Column>(pc.Column ? pc.Column->Clone() : Column{});
    if (!col->ColumnType) col->ColumnType = std::make_shared<ColumnType>();
    col->ColumnType->EvalType = e->EvalType();
    return ProjectedColumn{std::move(col), std::move(e)};
  };
  for (size_t i = 0; i < lc.size(); ++i) {
    ExprPtr le = lc[i].Expr;
    ExprPtr re = rc[i].Expr;
    const EvalType lt = le->EvalType(), rt = re->EvalType();
    // Two numeric types mostly stay as they are: an integer against a double gets no conversion.
    // Other pairs go through the general reconciliation.
    if (!types::IsNumeric(lt) || !types::IsNumeric(rt)) {
      std::tie(le, re) = ReconcileSQLExprs(std::move(le), std::move(re));
    } else if (lt == types::EvalDouble && rt == types::EvalDecimal128) {
      // A decimal meets a double as a double, as in a comparison of the two.
      re = Convert(std::move(re), types::EvalDouble);
    } else if (lt == types::EvalDecimal128 && rt == types::EvalDouble) {
      le = Convert(std::move(le), types::EvalDouble);
    }
    new_left.push_back(with_expr(lc[i], std::move(le)));
    new_right.push_back(with_expr(rc[i], std::move(re)));
  }
  // The sources are cloned, so the new projections do not stand on the very stages of the plans
  // passed in.
  return {l->WithProjectedColumns(l->source()->clone(), std::move(new_left)),
          r->WithProjectedColumns(r->source()->clone(), std::move(new_right))};
}

// Checks column types pairwise and reports the first pair that does not fit, with its index
// counted from 0. Similar types pass, and so do two numeric ones such as an integer and a double.
Status ValidateSubqueryPlans(const PlanStage& left, const PlanStage& right) {
  const evaluator::Columns lc = left.Columns();
  const evaluator::Columns rc = right.Columns();
  // Widths are the evaluation's own check (error 1241); only shared positions count.
  const size_t n = std::min(lc.size(), rc.size());
  auto type_of = [](const ColumnPtr& c) {
    return c->ColumnType ? c->ColumnType->EvalType : types::EvalPolymorphic;
  };
  for (size_t i = 0; i < n; ++i) {
    const EvalType lt = type_of(lc[i]);
    const EvalType rt = type_of(rc[i]);
    if (IsSimilar(lt, rt) || (types::IsNumeric(lt) && types::IsNumeric(rt))) continue;
    return NewError(fmt::format("expected EvalType {} at index {}, but got {}",
                                textfmt::HexInt(static_cast<unsigned>(lt)), i,
                                textfmt::HexInt(static_cast<unsigned>(rt))));
  }
  return Status::OK();
}

}  // namespace dravo::evaluator
