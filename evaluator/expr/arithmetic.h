// Addition and multiplication over any number of operands, subtraction and division:
// one arithmetic routine that chooses between 64-bit integer, double and exact
// decimal arithmetic by the operands' types and magnitudes, the result-type rule, and
// the conversion of non-numeric operands before evaluation.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "evaluator/expr/binding.h"
#include "evaluator/expr/operator_bases.h"

namespace dravo::evaluator {

enum ArithmeticOperator : uint8_t { ADD = 0, DIV = 1, MULT = 2, SUB = 3 };

// Integers beyond these are computed in decimal.
inline constexpr int64_t maxPrecisionInt = 9007199254740992;   // 2^53
inline constexpr int64_t minPrecisionInt = -9007199254740993;  // -(2^53) - 1

// The places a decimal division rounds to before its final rounding: 34 in the
// server (set once when it is built), 16 by default. Thread-safe.
void SetDecimalDivisionPrecision(int32_t places);
int32_t DecimalDivisionPrecision();

// The places MySQL keeps of a quotient of decimals with the given places: each
// operand's places taken up to whole groups of nine digits, and one group more when
// those groups leave fewer than four places to spare. The quotient is cut there (not
// rounded), so an operation over it reads those places; it is rounded to its column's
// places (four more than the dividend's) only where it is shown.
int32_t DecimalQuotientPlaces(int32_t dividend_places, int32_t divisor_places);

// The places of a decimal expression's values whatever the row, for one made of
// literals and integers by + - * / and negation: a literal's own, none for an
// integer, the most of a sum's or difference's operands, the total of a product's,
// and for a quotient what `quotient` makes of its operands' places; unknown for
// anything else (a decimal field keeps the places each value has).
std::optional<int32_t> ArithmeticPlaces(const SQLExpr& e, int32_t (*quotient)(int32_t, int32_t));
// The places MySQL shows of such an expression's value (a quotient shows four more
// than its dividend shows, whatever its divisor), where they differ from the places
// the value holds.
std::optional<int32_t> ShownArithmeticPlaces(ExprShape e);
// Whether a decimal expression's value is or is made by + - * % and negation of a
// decimal quotient, so holds more places than it shows, or of a column of a known
// shape, which a quotient may fill.
bool HoldsDecimalQuotient(ExprShape e);

// What a pipeline raises for a BIGINT result past the 64-bit range, before the
// operation's text and a closing quote ("(l * r)'", "-(x)'"): a pipeline has no error
// of its own to raise, so it asks the database to read this text as a number, which
// fails with the text in its message.
inline constexpr std::string_view kPipelineBigintOutOfRange = "BIGINT value is out of range in '";
// The same for a DOUBLE + - * / of finite operands whose result is infinite.
inline constexpr std::string_view kPipelineDoubleOutOfRange = "DOUBLE value is out of range in '";
// Before a double operand's text in those: the database writes a double without an
// exponent, which OutOfRangeOfPipeline writes again as memory writes it.
inline constexpr std::string_view kPipelineDoubleMark = "~";
// MySQL's error 1690 for a database error that carries one of those texts, else nullopt.
std::optional<Status> OutOfRangeOfPipeline(std::string_view database_error);

// Two non-NULL values of one kind combined by op; values of two kinds are a
// programming fault.
Result<values::SQLValue> DoArithmetic(const values::SQLValue& left, const values::SQLValue& right,
                                      ArithmeticOperator op);
// The result type of an arithmetic on the two types (lt, rt the operands' own types;
// a NULL literal passes EvalNull and does not count).
types::EvalType ArithmeticEvalType(types::EvalType lt, types::EvalType rt);
types::EvalType ArithmeticEvalType(const SQLExpr& left, const SQLExpr& right);
// The type reconcileArithmetic converts an operand of type t to (t itself when
// numeric).
types::EvalType ArithmeticOperandType(types::EvalType t);
// True for an operand that makes an arithmetic a double one, as MySQL computes it:
// one read as a double (a double, a text, a NULL as written, bare or converted).
bool IsDoubleOperand(const SQLExpr& e);
// The same for an operand whose type t the caller has asked already.
bool IsDoubleOperand(const SQLExpr& e, types::EvalType t);
// The operands converted to numbers; with a double among them, a decimal operand too
// becomes a double, as MySQL computes such an operation (and as the database then
// computes it pushed down, where it would compute with the decimal exactly).
std::vector<ExprPtr> ReconcileArithmetic(const std::vector<ExprPtr>& children);
// True when reconcileArithmetic would convert one of e's children.
bool NeedsArithmeticConversion(const SQLExpr& e);
// Writes the types reconcileArithmetic gives e's children; always true.
bool ArithmeticChildTypes(const SQLExpr& e, std::span<types::EvalType> out);

// The value of an addition or multiplication over n operand values (at(i) the i-th):
// NULL (of kind) when any is NULL, else the values combined left to right.
// REQUIRES: n > 0.
template <typename At>
Result<values::SQLValue> ArithmeticVarargValue(ArithmeticOperator op, size_t n, At at,
                                               values::SQLValueKind kind) {
  for (size_t i = 0; i < n; ++i) {
    if (at(i).IsNull()) return values::NewSQLNull(kind);
  }
  values::SQLValue acc = at(0);
  for (size_t i = 1; i < n; ++i) {
    DRAVO_ASSIGN_OR_RETURN(acc, DoArithmetic(acc, at(i), op));
  }
  return acc;
}
// The value of a subtraction or division (op SUB or DIV) of two values: NULL (of kind)
// when either is NULL or the divisor is zero. A quotient is computed as quotient_type
// (the node's type) says.
Result<values::SQLValue> ArithmeticBinaryValue(ArithmeticOperator op, types::EvalType quotient_type,
                                               const values::SQLValue& l, const values::SQLValue& r,
                                               values::SQLValueKind kind);

// SQLAddExpr and SQLMultiplyExpr: operands combined left to right. Their static type
// is a decimal when an operand is a decimal and none is read as a double, as MySQL
// types them (clients read a decimal's digits from the column definition); a double
// otherwise, so that an integer result beyond 64 bits still fits its column.
class SQLArithmeticVarargExpr : public SQLVarargNode {
 public:
  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  ArithmeticOperator op() const { return kind() == ExprKind::kAdd ? ADD : MULT; }

 protected:
  using SQLVarargNode::SQLVarargNode;
};

class SQLAddExpr final : public SQLArithmeticVarargExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kAdd;
  explicit SQLAddExpr(std::vector<ExprPtr> operands)
      : SQLArithmeticVarargExpr(kKind, std::move(operands)) {}
};
class SQLMultiplyExpr final : public SQLArithmeticVarargExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kMultiply;
  explicit SQLMultiplyExpr(std::vector<ExprPtr> operands)
      : SQLArithmeticVarargExpr(kKind, std::move(operands)) {}
};

// SQLSubtractExpr and SQLDivideExpr.
class SQLArithmeticBinaryExpr : public SQLBinaryNode {
 public:
  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  ArithmeticOperator op() const { return kind() == ExprKind::kSubtract ? SUB : DIV; }

 protected:
  using SQLBinaryNode::SQLBinaryNode;
};

class SQLSubtractExpr final : public SQLArithmeticBinaryExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kSubtract;
  SQLSubtractExpr(ExprPtr left, ExprPtr right)
      : SQLArithmeticBinaryExpr(kKind, std::move(left), std::move(right)) {}
};
class SQLDivideExpr final : public SQLArithmeticBinaryExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kDivide;
  SQLDivideExpr(ExprPtr left, ExprPtr right)
      : SQLArithmeticBinaryExpr(kKind, std::move(left), std::move(right)) {}
};

// Addition and multiplication flatten nested operators of their own kind.
ExprPtr NewSQLAddExpr(const std::vector<ExprPtr>& operands);
ExprPtr NewSQLMultiplyExpr(const std::vector<ExprPtr>& operands);
ExprPtr NewSQLSubtractExpr(ExprPtr left, ExprPtr right);
ExprPtr NewSQLDivideExpr(ExprPtr left, ExprPtr right);

}  // namespace dravo::evaluator
