// The conversion node, which type reconciliation and the algebrizer put around an
// operand whose type must change, and SQL's CASE expression.
#pragma once

#include <functional>
#include <vector>

#include "evaluator/expr/binding.h"
#include "evaluator/expr/expr.h"

namespace dravo::evaluator {

class SQLConvertExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kConvert;
  SQLConvertExpr(ExprPtr expr, types::EvalType target)
      : SQLExpr(kKind, {std::move(expr)}), targetType(target) {}

  ::dravo::types::EvalType EvalType() const override { return targetType; }
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;

  const SQLExpr& expr() const { return Child(0); }
  const types::EvalType targetType;

 private:
  // ConvertedPlaces(expr(), targetType), kNoPlaces for none.
  static constexpr uint32_t kNoPlaces = ~uint32_t{0};
  TreeFact places_;
};

std::shared_ptr<SQLConvertExpr> NewSQLConvertExpr(ExprPtr expr, types::EvalType target);

// v converted to target; a decimal made a text with `shown_places` places when given
// (the places MySQL shows of a quotient, which holds more), a double with exactly that
// many decimals (those its type fixes).
Result<values::SQLValue> ConvertShownTo(const values::SQLValue& v, types::EvalType target,
                                        std::optional<int32_t> shown_places);
// The places MySQL shows of a CASE of decimals (IF, IFNULL and COALESCE among them): the
// most any branch shows, whichever branch gives the value (0.1 of a CASE of 0.1 and
// 0.25 shows as 0.10; NULL branches show none); unknown when a branch's are.
class SQLCaseExpr;
std::optional<int32_t> CasePlaces(const SQLCaseExpr& c);
// The places of the child's value a conversion to target writes, when they are not
// the value's own.
std::optional<int32_t> ConvertedPlaces(ExprShape child, types::EvalType target);
// Whether v is of a type whose text can show places other than its own (a decimal, an
// integer a decimal expression gives, a double whose type fixes its decimals); only
// then is ConvertedPlaces worth its tree walk.
inline bool MayShowPlaces(const values::SQLValue& v) {
  return v.Type() == values::ValueType::kDecimal128 || v.Type() == values::ValueType::kInt64 ||
         v.Type() == values::ValueType::kUint64 || v.Type() == values::ValueType::kFloat;
}
// The places MySQL shows of a decimal scalar function's value (its type's scale), or
// none when unknown; the function library sets the rule, none is known until it does.
using FunctionPlacesRule = std::optional<int32_t> (*)(const SQLExpr& fn);
void SetFunctionShownPlaces(FunctionPlacesRule rule);
// That rule's places of a decimal scalar function, none before it is set.
std::optional<int32_t> FunctionShownPlaces(const SQLExpr& fn);
// The decimals MySQL's type of a double expression fixes, -1 for none
// (FixedDoubleDecimals, which the function library installs at start-up): such a
// double made a text is written at them, as the column would show it
// (CONCAT(FLOOR(x) / 9.99) 0.200200). Until the rule is set, none are fixed.
using DoubleDecimalsRule = int32_t (*)(const SQLExpr& e);
void SetDoubleDecimalsRule(DoubleDecimalsRule rule);

// One WHEN branch.
struct CaseCondition {
  ExprPtr matcher;
  ExprPtr then;
};

// CASE: its children are the matcher and result of each branch in order, then the
// ELSE value (always present; a literal NULL when the SQL has none).
class SQLCaseExpr final : public SQLExpr {
 public:
  static constexpr ExprKind kKind = ExprKind::kCase;
  SQLCaseExpr(ExprPtr else_value, const std::vector<CaseCondition>& conditions);

  ::dravo::types::EvalType EvalType() const override;
  Result<values::SQLValue> Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                    const ExecutionState& st) const override;
  // Drops the branches whose literal matcher is false, in place when the node stays.
  Result<ExprPtr> FoldConstants(const OptimizerConfig& cfg) override;
  void AppendString(std::string& out) const override;
  // Each result converted to the CASE's type where its own type would show
  // (AsResultOperand), so that both roads give one type, and folding a branch away
  // later keeps the type the stages above were reconciled with.
  Result<ExprPtr> reconcile() override;
  bool ReconciledChildTypes(std::span<::dravo::types::EvalType> out) const override;
  // A result replaced by a NULL literal (folded: CAST(NULL AS CHAR), CONVERT('a',
  // DATETIME)) keeps its type in the CASE's, as MySQL types it.
  void ReplaceChild(int64_t i, NodePtr n) override;

  size_t BranchCount() const { return (ChildCount() - 1) / 2; }
  const SQLExpr& matcher(size_t b) const { return Child(2 * b); }
  const SQLExpr& then(size_t b) const { return Child(2 * b + 1); }
  const SQLExpr& elseValue() const { return Child(ChildCount() - 1); }
  // The results in order, each branch's and then the ELSE value: result(i) for i up to
  // BranchCount().
  const SQLExpr& result(size_t i) const { return i < BranchCount() ? then(i) : elseValue(); }
  // Whether `pred` holds for every result, for some result.
  template <typename Pred>
  bool AllResults(Pred pred) const {
    for (size_t i = 0; i <= BranchCount(); ++i) {
      if (!pred(result(i))) return false;
    }
    return true;
  }
  template <typename Pred>
  bool AnyResult(Pred pred) const {
    return !AllResults([&](const SQLExpr& r) { return !pred(r); });
  }
  // Whether a datetime result with fractional digits was folded away: the CASE's type
  // keeps them (IFNULL(CASE WHEN FALSE THEN d ELSE TIMESTAMP '2021-01-01 00:00:00' END,
  // 'x') of a DATETIME(3) d writes 2021-01-01 00:00:00.000, as MySQL does).
  bool FoldedFractionalDigits() const { return foldedFraction_; }
  // Whether a typed result was folded away (its type is kept, not the result).
  bool FoldedTypedResults() const { return !foldedResultTypes_.empty(); }
  // The most places the results folded away show (CasePlaces counts them, as MySQL's
  // type keeps them): kNoFoldedPlaces when none was folded or none shows any,
  // kUnknownFoldedPlaces when one's are unknown.
  static constexpr int32_t kNoFoldedPlaces = -1, kUnknownFoldedPlaces = -2;
  int32_t FoldedPlaces() const { return foldedPlaces_; }

 private:
  // Remembers the type of a result about to be folded away (to a NULL literal or with
  // its branch).
  void KeepFoldedResultType(const SQLExpr& result);
  // The types of the results folded to NULL literals or dropped with their branch.
  std::vector<::dravo::types::EvalType> foldedResultTypes_;
  bool foldedFraction_ = false;
  int32_t foldedPlaces_ = kNoFoldedPlaces;
  // What evaluation asks of the CASE's type on every row (CaseFacts in the .cc).
  TreeFact facts_;
  // EvalType().
  TreeFact type_;
};

// True when some result of `c` is a hexadecimal or bit literal and every other is an
// untyped NULL: such a CASE reads as its choice's integer in arithmetic, as the literal
// does (NULLIF(0x41, 1) + 0 is 65). Beside a result of another type the literal is the
// CASE's binary string, which reads as a number by its text (COALESCE(0x41, 0) + 0 is 0).
bool CaseOfBinaryLiterals(const SQLCaseExpr& c);
// The CASE of c's branches with each result r made f(r).
ExprPtr WithResults(const SQLCaseExpr& c, const std::function<ExprPtr(ExprPtr)>& f);

// Whether e's text may come from a table's text column (outside subqueries): such a
// text carries the table's collation. Operands that give no text lend none.
bool MayReadTableText(ExprShape e);

// REQUIRES: at least one branch.
std::shared_ptr<SQLCaseExpr> NewSQLCaseExpr(ExprPtr else_value,
                                            const std::vector<CaseCondition>& conditions);

// The rule that tells whether every datetime an expression gives has no fractional
// digits (IsWholeSecondsDatetime, which the function library installs at start-up).
// A datetime CASE whose branches do not all have none gives its choice with the
// digits of the others, as MySQL types it (a DATE beside a DATETIME(3) is written with
// three); without the rule a choice keeps its own.
using WholeSecondsRule = bool (*)(ExprShape);
void SetWholeSecondsRule(WholeSecondsRule rule);
// True when `c`'s datetimes carry fractional digits even where its chosen branch has
// none.
bool CaseHasFractionalDigits(const SQLCaseExpr& c);
// v, a datetime of a type without fractional digits, as one with them.
values::SQLValue WithFractionalDigits(const values::SQLValue& v);
// The rule that tells the fractional digits a DATETIME(n) type of an expression has
// where literals fix them, -1 where they do not (FixedDatetimeDigits, which the function
// library installs at start-up). A CASE gives its choice with the most of its
// results', so IF(c, TIMESTAMP '2024-01-01 00:00:00.5', TIMESTAMP '2024-01-01
// 00:00:00.25') is written with two.
using DatetimeDigitsRule = int32_t (*)(ExprShape);
void SetDatetimeDigitsRule(DatetimeDigitsRule rule);
// The digits `c`'s datetimes are written with, -1 when the values keep their own
// (by the installed rule).
int32_t CaseDatetimeDigits(const SQLCaseExpr& c);
// A CASE's chosen datetime v at the CASE's digits: those it fixes (`digits` above 0),
// else the milliseconds v holds where `fractional` (CaseHasFractionalDigits).
values::SQLValue CaseDatetimeValue(const values::SQLValue& v, bool fractional, int32_t digits);

// The rule that tells whether an expression gives MySQL's TIME (IsTimeValued, which
// the function library installs at start-up). A CASE of a TIME and another type is a
// text, as MySQL types it, so its choice of the TIME is a plain text then.
void SetTimeValuedRule(WholeSecondsRule rule);
// True when `c` is a text that is no TIME.
bool CaseIsPlainText(const SQLCaseExpr& c);
// True when e gives MySQL's TIME (by the installed rule).
bool GivesTime(const SQLExpr& e);

// The rule that tells whether an expression is of MySQL's single-precision FLOAT type
// (IsSingleFloat, which the function library installs at start-up). A CASE of a FLOAT
// and a DOUBLE or DECIMAL is a DOUBLE, as MySQL types it, so its choice of the FLOAT
// is a double holding the float's value (95.19999694824219), written with all its
// digits; without the rule a choice keeps its own type.
void SetSingleFloatRule(WholeSecondsRule rule);
// True when `c` is a DOUBLE with a FLOAT result beside results of other types.
bool CaseMakesFloatDouble(const SQLCaseExpr& c);

}  // namespace dravo::evaluator
