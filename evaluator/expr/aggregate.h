// The aggregate functions (COUNT, MIN, MAX, SUM, AVG, STD and its synonyms,
// STDDEV_SAMP, GROUP_CONCAT): expression nodes that the group-by stage evaluates once
// per group over the group's rows. The text form of an aggregate names the column
// that carries its result, so it is exact and deterministic.
// Thread-safety: all working state (counters, sums, the DISTINCT set, buffers) lives
// in one call of Evaluate, so one node may evaluate groups in turn or at once.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/expr.h"

namespace dravo::evaluator {

enum class AggFunction : uint8_t {
  kCount,
  kMin,
  kMax,
  kSum,
  kAvg,
  kStdDev,
  kStdDevSample,
  kGroupConcat,
};

// One node class for the eight aggregates: they share the argument list, the row
// walk, folding and the text form, and differ only in the step and the result,
// chosen by function().
class SQLAggFunctionExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kAggregate;
  // name is the SQL name the call was written with (std, stddev and stddev_pop keep
  // theirs), in lower case.
  SQLAggFunctionExpr(AggFunction fn, std::string name, bool distinct, std::vector<ExprPtr> exprs);

  AggFunction function() const { return fn_; }
  bool Distinct() const { return distinct_; }
  // The arguments in order (at least one).
  std::vector<ExprPtr> Exprs() const { return NodesToExprs(children_); }
  // The name under which NewSQLAggregationFunctionExpr builds this kind again.
  const std::string& Name() const { return name_; }

  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  std::string ExprName() const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
  bool IsArithmeticAggregate() const override;

  // GROUP_CONCAT only: the text between entries (absent: ","), and the limit of the
  // result in bytes. The algebrizer sets both; whoever rebuilds the node through the
  // factory copies them over.
  std::optional<std::string> Separator;
  int64_t GroupConcatMaxLen = 0;

 protected:
  std::string ReplaceChildName() const override { return "baseAggFunctionExpr"; }

 private:
  Result<values::SQLValue> EvaluateGroupConcat(const Context& ctx, const ExecutionConfig& cfg,
                                               const ExecutionState& st) const;

  AggFunction fn_;
  std::string name_;
  bool distinct_;
};

// The aggregate of a SQL function name (count, min, max, sum, avg, std, stddev,
// stddev_pop, stddev_samp, group_concat; any case), or an error for another name.
Result<std::shared_ptr<SQLAggFunctionExpr>> NewSQLAggregationFunctionExpr(
    std::string_view name, bool distinct, std::vector<ExprPtr> exprs);

// The expressions' text forms joined by ", ".
std::string SQLExprsString(std::span<const ExprPtr> exprs);
// "name(distinct args)" without the word when not distinct.
std::string BasicSQLAggFunctionToString(std::string_view name, bool distinct,
                                        std::span<const ExprPtr> exprs);

// The key under which the DISTINCT set of COUNT, SUM, AVG and the deviations holds
// a value: equal only for values of one type and kind with equal content (numbers
// numerically, decimals whatever their exponent, texts by bytes, times by instant and
// zone); nullopt for a double that is not a number, which equals nothing.
std::optional<std::string> DistinctKey(const values::SQLValue& v);

}  // namespace dravo::evaluator
