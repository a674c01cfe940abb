// Subqueries inside expressions: a parenthesised SELECT used as a value, EXISTS, and
// the comparisons of two subquery results (plain, ANY/SOME/IN and ALL/NOT IN) with
// MySQL's treatment of NULLs and empty results; the readers that pull a plan's rows
// and the two checks that keep the two plans of a comparison compatible.
//
// An uncorrelated subquery runs its plan on its first evaluation and answers later
// ones from a cache held in the node; a correlated one runs it on every evaluation,
// with the caller's rows visible to the plan as correlated rows, unless the optimizer
// gave it the outer columns it reads as keys: then a row whose key was met before is
// answered from the results kept by key. The database sources of its plan are read
// once and replayed from the node's SourceRowsCache, since they do not depend on the
// caller's rows; a filter that equates its rows with the caller's keeps its rows there
// by key (CorrelatedLookup), so that each run meets only its key's rows. The caches are the only
// state a tree changes while it is evaluated: a node is evaluated by the one task that runs the
// plan stage holding it, so they take no lock.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "evaluator/expr/plan.h"

namespace dravo::evaluator {

using SQLValues = std::vector<values::SQLValue>;

// The key of the rows in scope for a correlated plan: the values of `keys` (the
// columns of enclosing rows the plan reads), each with its type, in a text that tells
// equal values only of equal ones. nullopt without keys, when a column cannot be
// read, or for a decimal (whose printed text drops its scale).
std::optional<std::string> CorrelatedKey(const std::vector<ExprPtr>& keys, const Context& ctx,
                                         const ExecutionConfig& cfg, const ExecutionState& st);

// Counts the bytes of a kept result for the statement; false when the monitor refuses.
bool CountKeptResult(const ExecutionConfig& cfg, uint64_t bytes);

// The results of a correlated plan by key. The optimizer gives a plan keys only when
// its results depend on nothing but the keyed columns (SetCorrelatedKeys): no RAND,
// SLEEP or variable, so an outer row whose key was met before gets the result of the
// first such row. Each kept result is counted by the memory monitor; once it refuses,
// no more are kept.
template <typename T>
class KeyedResults {
 public:
  void SetKeys(std::vector<ExprPtr> keys) {
    keys_ = std::move(keys);
    results_.clear();
  }
  size_t KeyCount() const { return keys_.size(); }
  // The key of the rows in scope, or nullopt when results are not kept.
  std::optional<std::string> KeyOf(const Context& ctx, const ExecutionConfig& cfg,
                                   const ExecutionState& st) const {
    if (keys_.empty() || full_) return std::nullopt;
    return CorrelatedKey(keys_, ctx, cfg, st);
  }
  const T* Find(const std::string& key) const {
    auto it = results_.find(key);
    return it == results_.end() ? nullptr : &it->second;
  }
  void Keep(const ExecutionConfig& cfg, std::string key, const T& value, uint64_t bytes) {
    if (!CountKeptResult(cfg, bytes + key.size())) {
      full_ = true;
      return;
    }
    results_.emplace(std::move(key), value);
  }

 private:
  std::vector<ExprPtr> keys_;
  bool full_ = false;
  std::unordered_map<std::string, T> results_;
};

// Every row of the plan, values only, in column order; empty for a plan without rows.
Result<std::vector<SQLValues>> EvaluatePlan(const Context& ctx, const ExecutionConfig& cfg,
                                            const ExecutionState& st, const PlanStage& plan);
// The plan's one row, or a NULL per column when it has none; a second row is MySQL
// error 1242.
Result<SQLValues> EvaluatePlanToScalar(const Context& ctx, const ExecutionConfig& cfg,
                                       const ExecutionState& st, const PlanStage& plan);

// (SELECT ...) as a value; its plan has exactly one column.
class SQLSubqueryExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kSubquery;
  SQLSubqueryExpr(bool correlated, bool allow_rows, PlanStagePtr plan)
      : SQLExpr(kKind, {std::move(plan)}), correlated(correlated), allowRows(allow_rows) {}

  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Status ValidatePlanChildren() const override { return Status::OK(); }

  const PlanStage& plan() const { return static_cast<const PlanStage&>(*children_[0]); }
  // One column reference per column of the plan, neither correlated nor nullable.
  std::vector<ExprPtr> Exprs() const;

  const bool correlated;
  const bool allowRows;

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;

 private:
  Result<values::SQLValue> EvaluateFromPlan(const Context& ctx, const ExecutionConfig& cfg,
                                            const ExecutionState& st) const;
  mutable std::optional<values::SQLValue> cache_;
  mutable std::shared_ptr<SourceRowsCache> sources_;
  mutable KeyedResults<values::SQLValue> keyed_;
  friend bool SetCorrelatedKeys(SQLExpr& subquery, std::vector<ExprPtr> keys);
  friend size_t CorrelatedKeyCount(const SQLExpr& subquery);
};

// EXISTS (SELECT ...): TRUE when the plan gives a row, whatever its values.
class SQLExistsExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kExists;
  SQLExistsExpr(bool correlated, PlanStagePtr plan)
      : SQLExpr(kKind, {std::move(plan)}), correlated(correlated) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Status ValidatePlanChildren() const override { return Status::OK(); }

  const PlanStage& plan() const { return static_cast<const PlanStage&>(*children_[0]); }

  const bool correlated;

 protected:
  void CheckChild(int64_t i, const NodePtr& n) const override;

 private:
  Result<bool> EvaluateFromPlan(const Context& ctx, const ExecutionConfig& cfg,
                                const ExecutionState& st) const;
  mutable std::optional<bool> cache_;
  mutable std::shared_ptr<SourceRowsCache> sources_;
  mutable KeyedResults<bool> keyed_;
  friend bool SetCorrelatedKeys(SQLExpr& subquery, std::vector<ExprPtr> keys);
  friend size_t CorrelatedKeyCount(const SQLExpr& subquery);
};

// The right table of an uncorrelated IN or NOT IN under its rows' equality keys.
struct RightTableKeys;

// The three comparisons of two subquery plans (left child 0, right child 1). The
// plan setters replace a plan in place and keep flags, operator and caches; a node
// rebuilt over new plans starts with empty caches.
class SQLDoubleSubqueryExpr : public SQLExpr {
 public:
  bool LeftCorrelated() const { return leftCorrelated_; }
  PlanStagePtr LeftPlan() const { return std::static_pointer_cast<PlanStage>(children_[0]); }
  bool RightCorrelated() const { return rightCorrelated_; }
  PlanStagePtr RightPlan() const { return std::static_pointer_cast<PlanStage>(children_[1]); }
  void SetLeftPlan(PlanStagePtr p) { ReplaceChild(0, std::move(p)); }
  void SetRightPlan(PlanStagePtr p) { ReplaceChild(1, std::move(p)); }
  // "=", "!=", "<", "<=", ">", ">=" or "<=>".
  const std::string& Operator() const { return operator_; }
  // The projections of a left side over DUAL (`x IN (SELECT ...)`), which
  // read only the caller's rows: evaluated as expressions, with no plan opened;
  // nullptr for any other left side.
  const ProjectedColumns* LeftOperands() const;
  // The collation its texts compare in when it is not the evaluating stage's (texts made
  // only of constants on both sides compare in the connection's); nullptr otherwise.
  const collation::Collation* TextCollation() const { return textCollation_; }
  // The same comparison over the same plans, its texts compared in `c`.
  std::shared_ptr<SQLDoubleSubqueryExpr> WithTextCollation(const collation::Collation* c) const;

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  Status ValidatePlanChildren() const override;

 protected:
  SQLDoubleSubqueryExpr(ExprKind kind, bool left_correlated, PlanStagePtr left,
                        bool right_correlated, PlanStagePtr right, std::string op)
      : SQLExpr(kind, {std::move(left), std::move(right)}),
        leftCorrelated_(left_correlated),
        rightCorrelated_(right_correlated),
        operator_(std::move(op)) {}
  void CheckChild(int64_t i, const NodePtr& n) const override;
  // The row of a side read with one row at most: a correlated side with a subquery
  // state every time, an uncorrelated one once into cache with the caller's state.
  Result<SQLValues> ReadLeftRow(const Context& ctx, const ExecutionConfig& cfg,
                                const ExecutionState& st) const;
  // The right table of ANY and ALL, the same way: the cached or kept table itself, or
  // the one read into `read` for this evaluation.
  Result<const std::vector<SQLValues>*> ReadRightTable(const Context& ctx,
                                                       const ExecutionConfig& cfg,
                                                       const ExecutionState& st,
                                                       std::vector<SQLValues>& read) const;
  // IN (= ANY) or NOT IN (!= ALL) of the left row over the uncorrelated right table,
  // by the equality keys of its rows; nullopt when the keys cannot decide (the table
  // could not be keyed, or the left row's values make no key).
  Result<std::optional<values::SQLValue>> KeyedMembership(const ExecutionConfig& cfg,
                                                          const ExecutionState& st,
                                                          const SQLValues& left,
                                                          const std::vector<SQLValues>& table,
                                                          bool any) const;
  // The row of a correlated right side with a subquery state, kept by its key.
  Result<SQLValues> ReadCorrelatedRightRow(const Context& ctx, const ExecutionConfig& cfg,
                                           const ExecutionState& st) const;
  // ANY (want true) and ALL (want false) over the right table.
  Result<values::SQLValue> Quantified(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st, bool any) const;
  // TextCollation, or else the evaluating stage's.
  const collation::Collation& CollationIn(const ExecutionState& st) const;

  const bool leftCorrelated_;
  const bool rightCorrelated_;
  const std::string operator_;
  const collation::Collation* textCollation_ = nullptr;
  mutable std::optional<SQLValues> leftCache_;
  mutable std::optional<SQLValues> rightCache_;                    // SQLSubqueryCmpExpr
  mutable std::optional<std::vector<SQLValues>> rightTableCache_;  // ANY and ALL
  mutable std::shared_ptr<RightTableKeys> rightTableKeys_;         // of rightTableCache_
  mutable const Node* leftOperandsOf_ = nullptr;                   // the plan LeftOperands saw
  mutable bool leftOperands_ = false;                              // and what it found
  mutable const collation::Collation* leftOperandsCollation_ = nullptr;  // and its collation
  mutable std::optional<values::SQLValue> fullCache_;                    // SQLSubqueryCmpExpr
  mutable std::shared_ptr<SourceRowsCache> sources_;                     // of correlated sides
  mutable KeyedResults<std::vector<SQLValues>> rightKeyed_;              // a correlated right side
  friend bool SetCorrelatedKeys(SQLExpr& subquery, std::vector<ExprPtr> keys);
  friend size_t CorrelatedKeyCount(const SQLExpr& subquery);
};

// (SELECT ...) op (SELECT ...), both one row.
class SQLSubqueryCmpExpr final : public SQLDoubleSubqueryExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kSubqueryCmp;
  SQLSubqueryCmpExpr(bool left_correlated, PlanStagePtr left, bool right_correlated,
                     PlanStagePtr right, std::string op)
      : SQLDoubleSubqueryExpr(kKind, left_correlated, std::move(left), right_correlated,
                              std::move(right), std::move(op)) {}
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
};

// op ANY (SELECT ...), where SOME and IN arrive as well, and op ALL (SELECT ...), where
// NOT IN arrives as "!=" ALL.
template <ExprKind K>
class SQLQuantifiedSubqueryExpr final : public SQLDoubleSubqueryExpr {
 public:
  static constexpr ExprKind kKind = K;
  SQLQuantifiedSubqueryExpr(bool left_correlated, PlanStagePtr left, bool right_correlated,
                            PlanStagePtr right, std::string op)
      : SQLDoubleSubqueryExpr(kKind, left_correlated, std::move(left), right_correlated,
                              std::move(right), std::move(op)) {}
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override {
    return Quantified(ctx, cfg, st, K == ExprKind::kSubqueryAny);
  }
};
using SQLSubqueryAnyExpr = SQLQuantifiedSubqueryExpr<ExprKind::kSubqueryAny>;
using SQLSubqueryAllExpr = SQLQuantifiedSubqueryExpr<ExprKind::kSubqueryAll>;

// The plan of a subquery node whose results are kept by key: the plan of a correlated
// scalar subquery or EXISTS, the right plan of a comparison whose right side is
// correlated; nullptr for any other node.
const PlanStage* KeyedPlan(const SQLExpr& subquery);
// Gives the node's KeyedPlan the columns of enclosing rows it reads as its keys;
// false (nothing set) when the node has no such plan.
bool SetCorrelatedKeys(SQLExpr& subquery, std::vector<ExprPtr> keys);
// The number of keys of the node's kept results; 0 when none are kept.
size_t CorrelatedKeyCount(const SQLExpr& subquery);

// A new node of kind (kSubqueryCmp, kSubqueryAny or kSubqueryAll).
std::shared_ptr<SQLDoubleSubqueryExpr> NewSQLDoubleSubqueryExpr(ExprKind kind, bool left_correlated,
                                                                PlanStagePtr left,
                                                                bool right_correlated,
                                                                PlanStagePtr right, std::string op);

// New projections over copies of the two sources whose non-numeric column pairs are
// reconciled; the old plans stay as they are. Both must be projections of one width.
std::pair<PlanStagePtr, PlanStagePtr> ReconcileSubqueryPlans(const PlanStage& left,
                                                             const PlanStage& right);
// "expected EvalType %x at index %d, but got %x" for the first column whose types
// neither match, nor include EvalNull, nor are both numeric.
Status ValidateSubqueryPlans(const PlanStage& left, const PlanStage& right);

}  // namespace dravo::evaluator
