// The comparison operators "=", "!=", "<", "<=" (greater-than forms are flipped by
// the rewrite passes before they get here), the NULL-safe equality "<=>", the IS
// tests, the builder the algebrizer calls with an operator's text, and the
// comparison of two rows that subquery comparisons use.
#pragma once

#include <span>
#include <string_view>

#include "evaluator/expr/operator_bases.h"
#include "evaluator/expr/special.h"

namespace dravo::evaluator {

enum ComparisonOp : uint8_t { EQ = 0, NEQ = 1, LT = 2, LTE = 3 };

class SQLComparisonExpr final : public SQLBinaryNode {
 public:
  static constexpr ExprKind kKind = ExprKind::kComparison;
  // `text_collation`: the collation the operands compare under whatever the stage's
  // (two texts made only of constants compare under the connection's); nullptr: the
  // stage's.
  SQLComparisonExpr(ComparisonOp op, ExprPtr left, ExprPtr right,
                    const collation::Collation* text_collation = nullptr)
      : SQLBinaryNode(kKind, std::move(left), std::move(right)),
        op(op),
        textCollation(text_collation) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  const ComparisonOp op;
  const collation::Collation* const textCollation;
};

class SQLNullSafeEqualsExpr final : public SQLBinaryNode {
 public:
  static constexpr ExprKind kKind = ExprKind::kNullSafeEquals;
  // `text_collation`: as a comparison's.
  SQLNullSafeEqualsExpr(ExprPtr left, ExprPtr right,
                        const collation::Collation* text_collation = nullptr)
      : SQLBinaryNode(kKind, std::move(left), std::move(right)), textCollation(text_collation) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  // With only the left operand a literal, swaps the operands in place.
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  const collation::Collation* const textCollation;
};

// x IS TRUE / FALSE / NULL / UNKNOWN: the right operand is always a literal TRUE,
// FALSE or NULL.
class SQLIsExpr final : public SQLBinaryNode {
 public:
  static constexpr ExprKind kKind = ExprKind::kIs;
  SQLIsExpr(ExprPtr left, ExprPtr right)
      : SQLBinaryNode(kKind, std::move(left), std::move(right)) {}

  ::dravo::types::EvalType EvalType() const override { return types::EvalBoolean; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
};

ExprPtr NewSQLComparisonExpr(ComparisonOp op, ExprPtr left, ExprPtr right);
ExprPtr NewSQLNullSafeEqualsExpr(ExprPtr left, ExprPtr right);
ExprPtr NewSQLIsExpr(ExprPtr left, ExprPtr right);

// The node of one comparison operator text ("=", "!=", "<", "<=", "<=>"); "=" on a
// column of database type "dravo.Filter" gives a raw filter through parse_filter.
// Another text fails with MySQL error 1235; greater-than and IN texts are programming
// faults (the rewrite passes remove them).
Result<ExprPtr> ComparisonExpr(ExprPtr left, ExprPtr right, std::string_view op,
                               DravoFilterParser parse_filter = DefaultDravoFilterParser);

// Whether op holds for a three-way result c.
bool ComparisonHolds(ComparisonOp op, int c);
// The boolean of op for a three-way result c, in the given kind.
values::SQLValue ConvertComparisonOpToBool(ComparisonOp op, int c, values::SQLValueKind kind);
// The truth of `l IS r` (r a literal TRUE, FALSE or NULL): never NULL.
bool IsTestHolds(const values::SQLValue& l, const values::SQLValue& r);

// Compares two rows under an operator text as MySQL does: a NULL gives NULL (except
// under "<=>") unless the row is decided without it, for = and != by a pair of
// unequal non-NULL values anywhere, for the orderings by an unequal pair ahead of the
// first NULL. Rows of different lengths fail.
Result<values::SQLValue> EvaluateComparison(std::span<const values::SQLValue> left,
                                            std::span<const values::SQLValue> right,
                                            std::string_view op, values::SQLValueKind knd,
                                            const collation::Collation& collation);

}  // namespace dravo::evaluator
