#include "evaluator/expr/binding.h"
#include "evaluator/expr/convert_case.h"

#include <algorithm>
#include <atomic>

#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "internal/textfmt/float.h"

namespace dravo::evaluator {

using values::SQLValue;

std::shared_ptr<SQLConvertExpr> NewSQLConvertExpr(ExprPtr expr, types::EvalType target) {
  return std::make_shared<SQLConvertExpr>(std::move(expr), target);
}

Result<SQLValue> SQLConvertExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                          const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(0, ctx, cfg, st));
  if (targetType != types::EvalString || v.IsNull()) return values::ConvertTo(v, targetType);
  if (!MayShowPlaces(v)) return values::ConvertTo(v, targetType);
  const uint32_t places = places_.Get([&] {
    const std::optional<int32_t> p = ConvertedPlaces(expr(), targetType);
    return p ? static_cast<uint32_t>(*p) : kNoPlaces;
  });
  return ConvertShownTo(v, targetType,
                        places == kNoPlaces ? std::nullopt
                                            : std::optional<int32_t>(static_cast<int32_t>(places)));
}

Result<SQLValue> ConvertShownTo(const SQLValue& v, types::EvalType target,
                                std::optional<int32_t> shown_places) {
  // An integer a decimal expression gives (a CASE's integer branch) shows its places too.
  if (!shown_places || !MayShowPlaces(v)) {
    return values::ConvertTo(v, target);
  }
  if (v.Type() == values::ValueType::kFloat) {
    std::string text;
    textfmt::AppendFixedMySQLDouble(text, values::Float64(v), *shown_places);
    return values::NewSQLVarchar(v.Kind(), text);
  }
  DRAVO_ASSIGN_OR_RETURN(mathutil::Decimal d, values::Decimal(v).Round(
                                                  *shown_places, mathutil::RoundingMode::kHalfAwayFromZero));
  return values::ConvertTo(values::NewSQLDecimal128(v.Kind(), std::move(d)), target);
}

namespace {

std::atomic<FunctionPlacesRule> function_places{nullptr};
std::atomic<DoubleDecimalsRule> double_decimals{nullptr};

// A NULL, or a column of NULLs (a derived table's NULL), shows nothing.
bool ShowsNothing(const SQLExpr& result) {
  return result.EvalType() == types::EvalNull || OnlyNullResults(result);
}

std::optional<int32_t> ResultPlaces(ExprShape result) {
  return result.is<SQLCaseExpr>() ? CasePlaces(result.as<SQLCaseExpr>())
                                   : ShownArithmeticPlaces(result);
}

}  // namespace

std::optional<int32_t> CasePlaces(const SQLCaseExpr& c) {
  const TreeLevel level;
  if (!level.ok()) return std::nullopt;
  if (c.FoldedPlaces() == SQLCaseExpr::kUnknownFoldedPlaces) return std::nullopt;
  std::optional<int32_t> places;
  if (c.FoldedPlaces() >= 0) places = c.FoldedPlaces();
  for (size_t i = 0; i <= c.BranchCount(); ++i) {
    const SQLExpr& branch = c.result(i);
    if (ShowsNothing(branch)) continue;
    const std::optional<int32_t> p = ResultPlaces(branch);
    if (!p) return std::nullopt;
    places = std::max(places.value_or(0), *p);
  }
  return places;
}

std::optional<int32_t> ConvertedPlaces(ExprShape child, types::EvalType target) {
  if (target == types::EvalString && child.EvalType() == types::EvalDouble) {
    const DoubleDecimalsRule rule = double_decimals.load(std::memory_order_acquire);
    const int32_t decimals = rule != nullptr ? rule(child) : -1;
    return decimals >= 0 ? std::optional<int32_t>(decimals) : std::nullopt;
  }
  if (target != types::EvalString || child.EvalType() != types::EvalDecimal128) {
    return std::nullopt;
  }
  if (child.is<SQLCaseExpr>()) return CasePlaces(child.as<SQLCaseExpr>());
  if (child.kind() == ExprKind::kScalarFunction) return ShownArithmeticPlaces(child);
  if (const DecimalShape shape = FoldedShape(child); shape.Known()) return shape.Scale;
  // A remainder's value may hold fewer places than it shows (that of a zero, none), and
  // so may a sum, difference or product of a constant a fold left with fewer places than
  // its type's (IF(NULL, 2.25, 0.1) - n is a DECIMAL of two places: -0.90).
  const auto folded_operand = [&] {
    if (child.kind() != ExprKind::kAdd && child.kind() != ExprKind::kSubtract &&
        child.kind() != ExprKind::kMultiply) {
      return false;
    }
    for (size_t i = 0; i < child.ChildCount(); ++i) {
      if (FoldedShape(child.Child(i)).Known()) return true;
    }
    return false;
  };
  if (!HoldsDecimalQuotient(child) && child.kind() != ExprKind::kMod && !folded_operand()) {
    return std::nullopt;
  }
  return ShownArithmeticPlaces(child);
}

std::optional<int32_t> FunctionShownPlaces(const SQLExpr& fn) {
  const FunctionPlacesRule rule = function_places.load(std::memory_order_acquire);
  return rule != nullptr ? rule(fn) : std::nullopt;
}

void SetFunctionShownPlaces(FunctionPlacesRule rule) {
  function_places.store(rule, std::memory_order_release);
}

void SetDoubleDecimalsRule(DoubleDecimalsRule rule) {
  double_decimals.store(rule, std::memory_order_release);
}

Result<ExprPtr> SQLConvertExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  if (const SQLValue* v = LiteralValue(expr())) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue converted,
                           targetType == types::EvalString && MayShowPlaces(*v)
                               ? ConvertShownTo(*v, targetType, ConvertedPlaces(expr(), targetType))
                               : values::ConvertTo(*v, targetType));
    // A constant text written without a fraction gives a datetime without fractional
    // digits, as MySQL reads it: GREATEST(TIMESTAMP '2024-01-01 00:00:00', '2024-03-01')
    // is written without one.
    if (converted.Type() == values::ValueType::kTimestamp && v->Type() == values::ValueType::kVarchar &&
        v->TextVal().find('.') == std::string_view::npos) {
      converted = values::NewSQLWholeSecondsTimestamp(converted.Kind(), converted.TimeVal());
    }
    return Literal(std::move(converted));
  }
  return self();
}

void SQLConvertExpr::AppendString(std::string& out) const {
  out += "Convert(";
  AppendChild(out, 0);
  out += ", ";
  out += types::EvalTypeToSQLType(targetType);
  out += ')';
}

bool SQLConvertExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return KeepChildTypes(out);
}

namespace {

std::vector<NodePtr> CaseChildren(ExprPtr else_value, const std::vector<CaseCondition>& conds) {
  std::vector<NodePtr> children;
  children.reserve(2 * conds.size() + 1);
  for (const CaseCondition& c : conds) {
    children.push_back(c.matcher);
    children.push_back(c.then);
  }
  children.push_back(std::move(else_value));
  return children;
}

}  // namespace

SQLCaseExpr::SQLCaseExpr(ExprPtr else_value, const std::vector<CaseCondition>& conditions)
    : SQLExpr(kKind, CaseChildren(std::move(else_value), conditions)) {}

std::shared_ptr<SQLCaseExpr> NewSQLCaseExpr(ExprPtr else_value,
                                            const std::vector<CaseCondition>& conditions) {
  if (conditions.empty()) throw InternalFault("SQLCaseExpr needs at least one branch");
  return std::make_shared<SQLCaseExpr>(std::move(else_value), conditions);
}

bool CaseOfBinaryLiterals(const SQLCaseExpr& c) {
  bool binary = false;
  const bool only = !c.FoldedTypedResults() && c.AllResults([&](const SQLExpr& r) {
    const SQLValue* v = LiteralValue(r);
    binary = binary || (v != nullptr && v->IsBinaryText());
    return IsUntypedNull(r) || (v != nullptr && v->IsBinaryText());
  });
  return only && binary;
}

ExprPtr WithResults(const SQLCaseExpr& c, const std::function<ExprPtr(ExprPtr)>& f) {
  std::vector<CaseCondition> branches;
  for (size_t b = 0; b < c.BranchCount(); ++b) {
    branches.push_back({c.ChildExpr(2 * b), f(c.ChildExpr(2 * b + 1))});
  }
  return NewSQLCaseExpr(f(c.ChildExpr(c.ChildCount() - 1)), branches);
}

types::EvalType SQLCaseExpr::EvalType() const {
  const TreeLevel level;
  if (!level.ok()) return types::EvalPolymorphic;
  // Remembered: the type rules of a branch (whether it gives a TIME) ask the types of
  // the CASEs below it again, which nested CASEs would make exponential in their depth.
  return static_cast<types::EvalType>(type_.Get([&] {
    ResultType result(ResultType::Rule::kControlFlow);
    result.Add(elseValue());
    for (size_t b = 0; b < BranchCount(); ++b) result.Add(then(b));
    for (types::EvalType t : foldedResultTypes_) result.AddType(t);
    return static_cast<uint32_t>(result.Result());
  }));
}

namespace {

std::atomic<WholeSecondsRule> whole_seconds_rule{nullptr};
std::atomic<WholeSecondsRule> time_valued_rule{nullptr};
std::atomic<WholeSecondsRule> single_float_rule{nullptr};

// A date, or a datetime of a type without fractional digits (by the installed rule).
bool IsWholeSecondsResult(const SQLExpr& e) {
  const WholeSecondsRule rule = whole_seconds_rule.load(std::memory_order_acquire);
  return e.EvalType() == types::EvalDate || (rule != nullptr && rule(e));
}

}  // namespace

void SQLCaseExpr::KeepFoldedResultType(const SQLExpr& result) {
  if (IsUntypedNull(result)) return;
  const types::EvalType t = result.EvalType();
  if (t != types::EvalNull && t != types::EvalPolymorphic) foldedResultTypes_.push_back(t);
  TreeChanged();  // the remembered type counts the folded types
  foldedFraction_ = foldedFraction_ || (t == types::EvalDatetime && !IsWholeSecondsResult(result));
  if (foldedPlaces_ == kUnknownFoldedPlaces || ShowsNothing(result)) return;
  const std::optional<int32_t> p = ResultPlaces(result);
  foldedPlaces_ = p ? std::max(foldedPlaces_, *p) : kUnknownFoldedPlaces;
}

void SQLCaseExpr::ReplaceChild(int64_t i, NodePtr n) {
  const bool result = i == static_cast<int64_t>(ChildCount()) - 1 || i % 2 == 1;
  if (result && i >= 0 && i < static_cast<int64_t>(ChildCount()) && n != nullptr &&
      n->AsExpr() != nullptr && IsNullLiteral(*n->AsExpr())) {
    KeepFoldedResultType(Child(static_cast<size_t>(i)));
  }
  SQLExpr::ReplaceChild(i, std::move(n));
}

namespace {

// The CASE's type and what its value becomes, packed in a TreeFact: the type in the
// low byte, then one bit for each of CaseHasFractionalDigits, CaseIsPlainText and
// CaseMakesFloatDouble.
// Above them, CaseDatetimeDigits plus one (0: none fixed).
constexpr uint32_t kFractionalDigits = 1u << 8, kPlainText = 1u << 9, kFloatDouble = 1u << 10;
constexpr int kDigitsShift = 11;

uint32_t CaseFacts(const SQLCaseExpr& c) {
  const int32_t digits = std::clamp(CaseDatetimeDigits(c), -1, 6);
  return static_cast<uint32_t>(c.EvalType()) |
         (CaseHasFractionalDigits(c) ? kFractionalDigits : 0) |
         (CaseIsPlainText(c) ? kPlainText : 0) | (CaseMakesFloatDouble(c) ? kFloatDouble : 0) |
         (static_cast<uint32_t>(digits + 1) << kDigitsShift);
}

}  // namespace

Result<SQLValue> SQLCaseExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                       const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  size_t chosen = ChildCount() - 1;
  for (size_t b = 0; b < BranchCount(); ++b) {
    DRAVO_ASSIGN_OR_RETURN(SQLValue m, EvalChild(2 * b, ctx, cfg, st));
    if (values::Bool(m)) {
      chosen = 2 * b + 1;
      break;
    }
  }
  DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(chosen, ctx, cfg, st));
  // Reconciled, each branch gives the CASE's type already; a value of another type
  // (a polymorphic column's, or a branch of a CASE not reconciled yet) is converted as
  // the pipeline converts it, or the two roads would show one row in two forms.
  const uint32_t facts = facts_.Get([&] { return CaseFacts(*this); });
  DRAVO_ASSIGN_OR_RETURN(SQLValue r,
                         AsResultValue(static_cast<types::EvalType>(facts & 0xff), std::move(v)));
  if ((facts & kFractionalDigits) != 0) {
    return CaseDatetimeValue(r, true, static_cast<int32_t>(facts >> kDigitsShift) - 1);
  }
  if (r.IsTimeText() && (facts & kPlainText) != 0) return r.SQLVarchar();
  // A CASE's binary string is no literal: it reads as a number by its text.
  if (r.IsBinaryText()) return r.SQLVarchar();
  if (r.IsSingle() && (facts & kFloatDouble) != 0) return r.SQLFloat();
  return r;
}

void SetTimeValuedRule(WholeSecondsRule rule) {
  time_valued_rule.store(rule, std::memory_order_release);
}

bool CaseIsPlainText(const SQLCaseExpr& c) {
  const WholeSecondsRule rule = time_valued_rule.load(std::memory_order_acquire);
  return rule != nullptr && c.EvalType() == types::EvalString && !rule(c);
}

bool GivesTime(const SQLExpr& e) {
  const WholeSecondsRule rule = time_valued_rule.load(std::memory_order_acquire);
  return rule != nullptr && rule(e);
}

void SetSingleFloatRule(WholeSecondsRule rule) {
  single_float_rule.store(rule, std::memory_order_release);
}

bool CaseMakesFloatDouble(const SQLCaseExpr& c) {
  const WholeSecondsRule rule = single_float_rule.load(std::memory_order_acquire);
  return rule != nullptr && c.EvalType() == types::EvalDouble && !rule(c) && c.AnyResult(rule);
}

void SetWholeSecondsRule(WholeSecondsRule rule) {
  whole_seconds_rule.store(rule, std::memory_order_release);
}

bool CaseHasFractionalDigits(const SQLCaseExpr& c) {
  const WholeSecondsRule rule = whole_seconds_rule.load(std::memory_order_acquire);
  return rule != nullptr && c.EvalType() == types::EvalDatetime && !rule(c);
}

SQLValue WithFractionalDigits(const SQLValue& v) {
  return values::NewSQLTimestamp(v.Kind(), v.TimeVal());
}

namespace {
std::atomic<DatetimeDigitsRule> datetime_digits_rule{nullptr};
}  // namespace

void SetDatetimeDigitsRule(DatetimeDigitsRule rule) {
  datetime_digits_rule.store(rule, std::memory_order_release);
}

int32_t CaseDatetimeDigits(const SQLCaseExpr& c) {
  const DatetimeDigitsRule rule = datetime_digits_rule.load(std::memory_order_acquire);
  return rule != nullptr && c.EvalType() == types::EvalDatetime ? rule(c) : -1;
}

SQLValue CaseDatetimeValue(const SQLValue& v, bool fractional, int32_t digits) {
  if (!fractional || v.Type() != values::ValueType::kTimestamp) return v;
  return values::DatetimeAtColumnDigits(v, false, digits);
}

Result<ExprPtr> SQLCaseExpr::reconcile() {
  const types::EvalType type = EvalType();
  bool changed = false;
  auto result_of = [&](size_t i) {
    ExprPtr r = AsResultOperand(type, ChildExpr(i));
    changed = changed || r.get() != children_[i].get();
    return r;
  };
  std::vector<CaseCondition> conditions;
  conditions.reserve(BranchCount());
  for (size_t b = 0; b < BranchCount(); ++b) {
    conditions.push_back({ChildExpr(2 * b), result_of(2 * b + 1)});
  }
  ExprPtr else_value = result_of(ChildCount() - 1);
  if (!changed) return self();
  std::shared_ptr<SQLCaseExpr> reconciled = NewSQLCaseExpr(std::move(else_value), conditions);
  reconciled->foldedResultTypes_ = foldedResultTypes_;
  reconciled->foldedFraction_ = foldedFraction_;
  reconciled->foldedPlaces_ = foldedPlaces_;
  return ExprPtr(std::move(reconciled));
}

bool MayReadTableText(ExprShape e) {
  const TreeLevel level;
  if (!level.ok()) return true;
  const types::EvalType t = e.EvalType();
  if (t != types::EvalString && t != types::EvalPolymorphic) return false;
  if (e.is<SQLColumnExpr>()) return true;
  if (IsSubqueryKind(e.kind())) return false;
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    const Node* child = e.ChildAt(i).get();
    const SQLExpr* x = child == nullptr ? nullptr : child->AsExpr();
    if (x != nullptr && MayReadTableText(*x)) return true;
  }
  return false;
}

Result<ExprPtr> SQLCaseExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  // What is left keeps the CASE's type: a text CASE whose text branches all go is
  // still a text.
  const types::EvalType type = EvalType();
  const bool binary_literals = CaseOfBinaryLiterals(*this);
  std::vector<NodePtr> kept;
  bool first_always_true = false;
  for (size_t b = 0; b < BranchCount(); ++b) {
    const SQLValue* v = LiteralValue(matcher(b));
    if (v == nullptr) {
      kept.push_back(children_[2 * b]);
      kept.push_back(children_[2 * b + 1]);
      continue;
    }
    if (!values::Bool(*v)) {
      // A dropped result still types the CASE (CASE WHEN c THEN NULL WHEN FALSE THEN
      // 'x' END stays a text), as the stages above were reconciled with it.
      KeepFoldedResultType(then(b));
      continue;
    }
    if (kept.empty()) first_always_true = true;
    kept.push_back(Literal(*v));
    kept.push_back(children_[2 * b + 1]);
  }
  // The branch left alone keeps the CASE's type, as evaluating the CASE gives it: the
  // stage above was typed with it (a datetime branch of a text CASE is its text).
  auto alone = [&](ExprPtr branch) -> Result<ExprPtr> {
    // A TIME chosen by a CASE of other types too is the CASE's plain text.
    if (const SQLValue* v = LiteralValue(*branch);
        v != nullptr && v->IsTimeText() && CaseIsPlainText(*this)) {
      return Literal(v->SQLVarchar());
    }
    // A decimal constant chosen keeps its own value (a union's text column writes it so:
    // IF(NULL, 0.5, 0) is 0 there); the folder gives the literal the CASE's shape, which
    // shows the places of the CASE where it is made a text (0.1 of a CASE of 0.1 and
    // 0.25 is 0.10) or written in a decimal column.
    // A FLOAT chosen by a DOUBLE CASE is a double.
    if (const SQLValue* v = LiteralValue(*branch);
        v != nullptr && v->IsSingle() && CaseMakesFloatDouble(*this)) {
      return Literal(v->SQLFloat());
    }
    if (IsNullLiteral(*branch) || branch->EvalType() == type) return branch;
    return NewSQLConvertExpr(std::move(branch), type)->FoldConstants(cfg);
  };
  // A text CASE takes its collation from every result, chosen or not (MySQL derives it
  // from the written expression): one that would fold to a text made of constants,
  // dropping a table's text, stays whole, so that its comparisons keep the table's
  // collation (COALESCE('a', name) <= 'P' compares as name does). A number or date
  // chosen folds: its text has no letters, so no collation tells it apart.
  if (kept.empty() || first_always_true) {
    const SQLExpr& chosen =
        kept.empty() ? Child(ChildCount() - 1) : *std::static_pointer_cast<SQLExpr>(kept[1]);
    bool drops_table_text = false;
    if (type == types::EvalString && chosen.EvalType() == types::EvalString &&
        !MayReadTableText(chosen)) {
      drops_table_text = AnyResult(MayReadTableText);
    }
    if (drops_table_text) return self();
    // A binary literal chosen beside results of other types stays the CASE's binary
    // string: alone, the literal would spell an integer.
    if (const SQLValue* v = LiteralValue(chosen); v != nullptr && v->IsBinaryText() && !binary_literals) {
      return self();
    }
  }
  if (kept.empty() || first_always_true) {
    DRAVO_ASSIGN_OR_RETURN(ExprPtr r, alone(kept.empty() ? ChildExpr(ChildCount() - 1)
                                                         : std::static_pointer_cast<SQLExpr>(kept[1])));
    // A datetime chosen without fractional digits keeps the digits the CASE's type
    // has from its other results (COALESCE(TIMESTAMP '2024-01-01 00:00:00', x) of a
    // datetime x with a fraction is written with them): a constant takes them, an
    // expression stays inside the CASE.
    if (type == types::EvalDatetime && CaseHasFractionalDigits(*this)) {
      const SQLValue* v = LiteralValue(*r);
      const int32_t digits = CaseDatetimeDigits(*this);
      if (v != nullptr && v->Type() == values::ValueType::kTimestamp) {
        const SQLValue at = CaseDatetimeValue(*v, true, digits);
        if (at.DatetimeDigits() != v->DatetimeDigits()) return Literal(at);
      }
      if (v == nullptr && IsWholeSecondsResult(*r)) return self();
      const DatetimeDigitsRule rule = datetime_digits_rule.load(std::memory_order_acquire);
      if (v == nullptr && rule != nullptr && rule(*r) != digits) return self();
    }
    // So does a double chosen keep the decimals the CASE's type fixes, none beside 1e0
    // (IF(NULL, 1e0, 0.1 / n) is written with every digit, not the quotient's five): an
    // expression whose own differ stays inside the CASE. The folder gives a constant
    // the CASE's.
    if (type == types::EvalDouble && LiteralValue(*r) == nullptr) {
      const DoubleDecimalsRule rule = double_decimals.load(std::memory_order_acquire);
      if (rule != nullptr && rule(*this) != rule(*r)) return self();
    }
    // And a decimal expression chosen the places the CASE shows, the most of every
    // result's (IF(NULL, 99.99, 0.1 + n) made a text is 1.10, not 1.1).
    if (type == types::EvalDecimal128 && LiteralValue(*r) == nullptr) {
      const std::optional<int32_t> shown = CasePlaces(*this);
      if (shown && shown != ShownArithmeticPlaces(*r)) return self();
    }
    return r;
  }
  kept.push_back(children_.back());
  children_ = std::move(kept);
  TreeChanged();
  return AsResultOperand(type, self());
}

void SQLCaseExpr::AppendString(std::string& out) const {
  out += "case ";
  for (size_t b = 0; b < BranchCount(); ++b) {
    out += "when (";
    AppendChild(out, 2 * b);
    out += ") then ";
    AppendChild(out, 2 * b + 1);
    out += ' ';
  }
  out += "else ";
  AppendChild(out, ChildCount() - 1);
  out += " end";
}

// A CASE evaluates unconverted results too (Evaluate converts the value chosen), so
// the check takes its children as they are.
bool SQLCaseExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return KeepChildTypes(out);
}

}  // namespace dravo::evaluator
