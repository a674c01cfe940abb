// The aggregate functions (COUNT, MIN, MAX, SUM, AVG, STD and its synonyms,
// STDDEV_SAMP, GROUP_CONCAT): expression nodes that take in a group's rows one at a
// time into an AggregateState and give the group's value from it. The group-by stage
// feeds each input row to its group's states as it reads it; Evaluate does the same
// over the rows in scope. The text form of an aggregate names the column that carries
// its result, so it is exact and deterministic.
// Thread-safety: all working state (counters, sums, the DISTINCT set, buffers) lives
// in an AggregateState of the caller or in one call of Evaluate, so one node may
// evaluate groups in turn or at once.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/expr/expr.h"
#include "internal/mathutil/decimal.h"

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

// The values of a group, fed one by one, as the arithmetic aggregates accumulate
// them: a compensated double sum while every value is a double-typed number, an
// exact decimal sum from the first decimal value or the first value that would take
// the double sum out of the double range (on either side) onward.
class NumericAccumulator {
 public:
  Status Add(const values::SQLValue& v);
  bool is_decimal() const { return is_decimal_; }
  double DoubleSum() const { return float_sum_ + correction_; }
  Result<mathutil::Decimal> DecimalSum() const;
  // Adds v exactly, for a sum whose type is a decimal: an integer into a 128-bit
  // integer, anything else as its decimal form. Fails for a double that is no number.
  Status AddExact(const values::SQLValue& v);
  // The exact sum of what AddExact took in.
  mathutil::Decimal ExactSum() const;

 private:
  Status AddDecimal(const values::SQLValue& v);
  void FlushIntegers();

  mathutil::Decimal sum_;
  mathutil::Int128 int_sum_ = 0;
  uint64_t int_terms_ = 0;  // in int_sum_
  double float_sum_ = 0;
  double correction_ = 0;
  bool is_decimal_ = false;
};

// What one aggregate has taken in over one group so far: a counter, a sum, the best
// value, and only for the forms that need what they saw, the DISTINCT set's keys, the
// text built so far (GROUP_CONCAT) or the values (the deviations read them twice).
class AggregateState {
 public:
  AggregateState();
  ~AggregateState();
  AggregateState(AggregateState&&) noexcept;
  AggregateState& operator=(AggregateState&&) noexcept;
  // Bytes held beyond the record itself (what grows with the rows taken in).
  uint64_t HeldBytes() const { return held_; }
  // True when no further row can change the value (GROUP_CONCAT past its limit).
  bool Complete() const { return complete_; }

 private:
  friend class SQLAggFunctionExpr;
  struct Kept;
  Kept& kept();

  uint64_t count_ = 0;
  NumericAccumulator acc_;
  std::optional<values::SQLValue> best_;  // MIN, MAX
  std::unique_ptr<Kept> kept_;            // made on first need
  uint64_t held_ = 0;
  bool complete_ = false;
  bool exact_ = false;  // a SUM of decimal type: every value is added exactly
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
  // The arguments in order (at least one); the children are the arguments, then
  // the keys of GROUP_CONCAT's ORDER BY.
  std::vector<ExprPtr> Exprs() const;
  size_t ArgCount() const { return ChildCount() - OrderAscending.size(); }
  // GROUP_CONCAT's ORDER BY keys, in order (none without an ORDER BY).
  std::vector<ExprPtr> OrderKeys() const;
  // The name under which NewSQLAggregationFunctionExpr builds this kind again.
  const std::string& Name() const { return name_; }

  ::dravo::types::EvalType EvalType() const override;
  // The group's value from the state, or, when the grouping stage has it already
  // (ExecutionState::aggregates), that value; else the state taken in over st.rows.
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  // Takes in one row: the arguments evaluated over the single row in st.rows. A
  // failure leaves the state unusable; the caller keeps the failure.
  Status Accumulate(AggregateState& state, const Context& ctx, const ExecutionConfig& cfg,
                    const ExecutionState& st) const;
  // Not GROUP_CONCAT: takes in one argument's value, as Accumulate does with each
  // argument it evaluates (texts compare under the collation).
  Status AccumulateValue(AggregateState& state, values::SQLValue v,
                         const collation::Collation& collation) const;
  // The value of the rows taken in (over none: COUNT 0, the others NULL).
  Result<values::SQLValue> Finish(const AggregateState& state, const ExecutionConfig& cfg) const;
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
  // GROUP_CONCAT only: one entry per ORDER BY key (the last children), true for an
  // ascending key. With keys, the entries of a group are joined in their order.
  std::vector<bool> OrderAscending;
  // The collation its texts compare under (MIN and MAX, DISTINCT, GROUP_CONCAT's ORDER BY)
  // whatever the stage's: the connection's for texts made only of constants beside a
  // table's texts in one grouping. nullptr: the stage's.
  const collation::Collation* TextCollation = nullptr;

 protected:
  std::string ReplaceChildName() const override { return "baseAggFunctionExpr"; }

 private:
  Status Step(AggregateState& state, values::SQLValue v,
              const collation::Collation& collation) const;
  Status AccumulateGroupConcat(AggregateState& state, const Context& ctx,
                               const ExecutionConfig& cfg, const ExecutionState& st) const;
  // COUNT(DISTINCT a, b, ...): takes in the row's tuple when none of it is NULL.
  Status AccumulateTuple(AggregateState& state, const Context& ctx, const ExecutionConfig& cfg,
                         const ExecutionState& st) const;
  // The text of an ordered GROUP_CONCAT: its entries sorted by their keys.
  std::string OrderedText(const AggregateState& state) const;
  const collation::Collation& CollationIn(const ExecutionState& st) const;
  // A DOUBLE SUM or AVG whose sum is past the double range is MySQL's 1690, as a double
  // + past it is.
  Status DoubleSumInRange(const NumericAccumulator& acc) const;
  // MySQL's 1690 naming this aggregate.
  Status OutOfRange() const;
  std::string_view GroupConcatSeparator() const {
    return Separator ? std::string_view(*Separator) : ",";
  }
  size_t GroupConcatLimit() const {
    return GroupConcatMaxLen < 0 ? 0 : static_cast<size_t>(GroupConcatMaxLen);
  }

  AggFunction fn_;
  std::string name_;
  bool distinct_;
};

// Whether e is a SUM, AVG or standard deviation of DOUBLE type, whose sum (or sum of
// squares) may pass the double range.
bool SumsDoubles(const SQLAggFunctionExpr& e);

// The aggregate of a SQL function name (count, min, max, sum, avg, std, stddev,
// stddev_pop, stddev_samp, group_concat; any case), or an error for another name.
Result<std::shared_ptr<SQLAggFunctionExpr>> NewSQLAggregationFunctionExpr(
    std::string_view name, bool distinct, std::vector<ExprPtr> exprs);

// The expressions' text forms joined by ", ".
std::string SQLExprsString(std::span<const ExprPtr> exprs);
// "name(distinct args)" without the word when not distinct.
std::string BasicSQLAggFunctionToString(std::string_view name, bool distinct,
                                        std::span<const ExprPtr> exprs);

}  // namespace dravo::evaluator
