#include "evaluator/expr/binding.h"
#include "evaluator/expr/arithmetic.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator {

using mathutil::Decimal;
using types::EvalType;
using values::SQLValue;

namespace {

std::atomic<int32_t> division_precision{16};

// A double operand may be a FLOAT, which arithmetic makes a DOUBLE: x + 0 and x * 1
// stay operations over it.
bool MayBeSingle(const ExprPtr& e) { return e->EvalType() == types::EvalDouble; }

// A NULL, bare or converted (as reconciling converts it): it gives an arithmetic no type.
// A NULL as written, bare or converted (a NULL folded from a typed expression keeps
// that type).
bool IsNullOperand(const SQLExpr& e) {
  return IsUntypedNull(e) || (e.is<SQLConvertExpr>() && IsUntypedNull(e.Child(0)));
}

Status UnknownOperator(ArithmeticOperator op) {
  return NewError(fmt::format("unrecognized arithmetic operator: {}", static_cast<int>(op)));
}

Result<SQLValue> DecimalArithmetic(const SQLValue& left, const SQLValue& right,
                                   ArithmeticOperator op) {
  const values::SQLValueKind k = left.Kind();
  const Decimal l = values::Decimal(left);
  const Decimal r = values::Decimal(right);
  switch (op) {
    case ADD:
    case MULT: {
      DRAVO_ASSIGN_OR_RETURN(Decimal d, op == ADD ? l.Add(r) : l.Mul(r));
      return values::NewSQLDecimal128(k, std::move(d));
    }
    case SUB: {
      DRAVO_ASSIGN_OR_RETURN(Decimal d, l.Sub(r));
      return values::NewSQLDecimal128(k, std::move(d));
    }
    case DIV: {
      // MySQL's quotient of a zero is a zero without places.
      if (l.IsZero() && !r.IsZero()) return values::NewSQLDecimal128(k, Decimal());
      DRAVO_ASSIGN_OR_RETURN(Decimal q, l.Div(r, DecimalQuotientPlaces(l.Scale(), r.Scale()),
                                              mathutil::RoundingMode::kTowardZero));
      return values::NewSQLDecimal128(k, std::move(q));
    }
  }
  return UnknownOperator(op);
}

const char* OperatorText(ArithmeticOperator op) {
  switch (op) {
    case ADD:
      return " + ";
    case SUB:
      return " - ";
    case MULT:
      return " * ";
    default:
      return " / ";
  }
}

// MySQL's error for a result past its type's range, naming the operation.
Status OutOfRange(const char* type, const SQLValue& left, const SQLValue& right,
                  ArithmeticOperator op) {
  return mysqlerrors::Defaultf(
      mysqlerrors::ErDataOutOfRange, type,
      "(" + values::String(left) + OperatorText(op) + values::String(right) + ")");
}

Result<SQLValue> DoubleArithmetic(const SQLValue& left, const SQLValue& right,
                                  ArithmeticOperator op) {
  const values::SQLValueKind k = left.Kind();
  const double l = values::Float64(left);
  const double r = values::Float64(right);
  double d;
  switch (op) {
    case DIV:
      // A zero divisor is the callers' NULL; here its infinity is no overflow.
      if (r == 0) return values::NewSQLFloat(k, l / r);
      d = l / r;
      break;
    case ADD:
      d = l + r;
      break;
    case MULT:
      d = l * r;
      break;
    case SUB:
      d = l - r;
      break;
    default:
      return UnknownOperator(op);
  }
  // MySQL has no infinite double: finite operands whose result is not are refused.
  if (!std::isfinite(d) && std::isfinite(l) && std::isfinite(r)) {
    return OutOfRange("DOUBLE", left, right, op);
  }
  return values::NewSQLFloat(k, d);
}

// l op r of two BIGINT values, exactly: a result past the 64-bit range is MySQL's
// error, not a double nobody asked for in a BIGINT column.
Result<SQLValue> IntegerArithmetic(const SQLValue& left, const SQLValue& right,
                                   ArithmeticOperator op) {
  const int64_t l = values::Int64(left);
  const int64_t r = values::Int64(right);
  std::optional<int64_t> d;
  switch (op) {
    case ADD:
      d = numutil::CheckedAdd(l, r);
      break;
    case SUB:
      d = numutil::CheckedSub(l, r);
      break;
    case MULT:
      d = numutil::CheckedMul(l, r);
      break;
    default:
      return UnknownOperator(op);
  }
  if (!d) return OutOfRange("BIGINT", left, right, op);
  return values::NewSQLInt64(left.Kind(), *d);
}

// `text` with each double the pipeline marked (kPipelineDoubleMark, then the database's
// digits without an exponent) written as memory writes the double.
std::string UnmarkedDoubles(std::string_view text) {
  std::string out;
  for (size_t at; (at = text.find(kPipelineDoubleMark)) != std::string_view::npos;) {
    out += text.substr(0, at);
    text.remove_prefix(at + kPipelineDoubleMark.size());
    // The database's digits; the test peer writes an exponent too.
    const size_t end = std::min(text.find_first_not_of("-+0123456789.eE"), text.size());
    double d = 0;
    const auto read = std::from_chars(text.data(), text.data() + end, d);
    if (end == 0 || read.ec != std::errc() || read.ptr != text.data() + end) {
      out += kPipelineDoubleMark;
      continue;
    }
    out += values::String(values::NewSQLFloat(values::DravoSQLValueKind, d));
    text.remove_prefix(end);
  }
  return out += text;
}

}  // namespace

std::optional<Status> OutOfRangeOfPipeline(std::string_view database_error) {
  for (const auto& [type, prefix] : {std::pair{"BIGINT", kPipelineBigintOutOfRange},
                                     std::pair{"DOUBLE", kPipelineDoubleOutOfRange}}) {
    const size_t at = database_error.find(prefix);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = database_error.substr(at + prefix.size());
    const size_t end = rest.find(")'");
    // An operation, its negation, or a function of MySQL's name.
    const size_t open = rest.find_first_not_of("-abcdefghijklmnopqrstuvwxyz");
    if (open == std::string_view::npos || rest[open] != '(' || end == std::string_view::npos) {
      return std::nullopt;
    }
    return mysqlerrors::Defaultf(mysqlerrors::ErDataOutOfRange, type,
                                 UnmarkedDoubles(rest.substr(0, end + 1)));
  }
  return std::nullopt;
}

int32_t DecimalQuotientPlaces(int32_t dividend_places, int32_t divisor_places) {
  constexpr int32_t kGroup = 9, kIncrement = 4;
  auto whole_groups = [](int32_t places) {
    return (std::max(places, 0) + kGroup - 1) / kGroup * kGroup;
  };
  const int32_t l = whole_groups(dividend_places), r = whole_groups(divisor_places);
  const int32_t spare = l - std::max(dividend_places, 0) + r - std::max(divisor_places, 0);
  return l + r + (spare < kIncrement ? kGroup : 0);
}

std::optional<int32_t> ArithmeticPlaces(const SQLExpr& e, int32_t (*quotient)(int32_t, int32_t)) {
  if (const SQLValue* v = LiteralValue(e)) {
    if (v->IsNull()) return 0;
    if (v->Type() == values::ValueType::kDecimal128) return values::Decimal(*v).Scale();
  }
  switch (e.EvalType()) {
    case types::EvalInt32:
    case types::EvalInt64:
    case types::EvalUint32:
    case types::EvalUint64:
      return 0;
    case types::EvalDecimal128:
      break;
    default:
      return std::nullopt;
  }
  const TreeLevel level;
  if (!level.ok()) return std::nullopt;
  auto each = [&](auto combine) -> std::optional<int32_t> {
    std::optional<int32_t> places;
    for (size_t i = 0; i < e.ChildCount(); ++i) {
      const std::optional<int32_t> p = ArithmeticPlaces(e.Child(i), quotient);
      if (!p) return std::nullopt;
      places = i == 0 ? *p : combine(*places, *p);
    }
    return places;
  };
  switch (e.kind()) {
    case ExprKind::kAdd:
    case ExprKind::kSubtract:
      return each([](int32_t a, int32_t b) { return std::max(a, b); });
    case ExprKind::kMultiply:
      return each([](int32_t a, int32_t b) { return a + b; });
    case ExprKind::kUnaryMinus:
      return ArithmeticPlaces(e.Child(0), quotient);
    case ExprKind::kDivide:
      return each(quotient);
    default:
      return std::nullopt;
  }
}

std::optional<int32_t> ShownArithmeticPlaces(ExprShape e) {
  if (e.EvalType() != types::EvalDecimal128) return ArithmeticPlaces(e, DecimalQuotientPlaces);
  const TreeLevel level;
  if (!level.ok()) return std::nullopt;
  // MySQL's most places of a decimal.
  constexpr int32_t kMostPlaces = 38;
  std::optional<int32_t> places;
  switch (e.kind()) {
    case ExprKind::kAdd:
    case ExprKind::kSubtract:
    case ExprKind::kMultiply:
    case ExprKind::kMod:
      // A remainder shows the more places of its operands, as a difference does.
      for (size_t i = 0; i < e.ChildCount(); ++i) {
        const std::optional<int32_t> p = ShownArithmeticPlaces(e.Child(i));
        if (!p) return std::nullopt;
        places = i == 0                            ? *p
                 : e.kind() == ExprKind::kMultiply ? *places + *p
                                                   : std::max(*places, *p);
      }
      break;
    case ExprKind::kUnaryMinus:
      places = ShownArithmeticPlaces(e.Child(0));
      break;
    case ExprKind::kDivide:
      // Four more than the dividend shows, whatever the divisor.
      if (std::optional<int32_t> p = ShownArithmeticPlaces(e.Child(0))) places = *p + 4;
      break;
    case ExprKind::kCase:
      // A quotient of IFNULL(d.c, 1.5) shows four places more than the CASE shows.
      places = CasePlaces(e.as<SQLCaseExpr>());
      break;
    case ExprKind::kValue:
      // A constant folded from a decimal expression shows that expression's places.
      if (const DecimalShape shape = FoldedShape(e); shape.Known()) {
        places = shape.Scale;
        break;
      }
      return ArithmeticPlaces(e, DecimalQuotientPlaces);
    case ExprKind::kScalarFunction:
      // A function's type's places (CAST(x AS DECIMAL(4,3)) / 0.1 shows seven).
      places = FunctionShownPlaces(e);
      break;
    case ExprKind::kColumn: {
      // A column of a known shape shows its places, whatever its values hold (a
      // derived table's quotient, an aggregate's over quotients).
      const DecimalShape& shape = e.as<SQLColumnExpr>().columnType.Decimal;
      if (!shape.Known()) return std::nullopt;
      places = shape.Scale;
      break;
    }
    default:
      return ArithmeticPlaces(e, DecimalQuotientPlaces);
  }
  if (!places) return std::nullopt;
  return std::min(*places, kMostPlaces);
}

bool HoldsDecimalQuotient(ExprShape e) {
  if (e.EvalType() != types::EvalDecimal128) return false;
  const TreeLevel level;
  if (!level.ok()) return false;
  switch (e.kind()) {
    case ExprKind::kDivide:
      return true;
    case ExprKind::kColumn:
      return e.as<SQLColumnExpr>().columnType.Decimal.Known();
    case ExprKind::kAdd:
    case ExprKind::kSubtract:
    case ExprKind::kMultiply:
    case ExprKind::kMod:
    case ExprKind::kUnaryMinus:
      for (size_t i = 0; i < e.ChildCount(); ++i) {
        if (HoldsDecimalQuotient(e.Child(i))) return true;
      }
      return false;
    default:
      return false;
  }
}

void SetDecimalDivisionPrecision(int32_t places) { division_precision.store(places); }
int32_t DecimalDivisionPrecision() { return division_precision.load(std::memory_order_relaxed); }

EvalType ArithmeticEvalType(EvalType lt, EvalType rt) {
  // The common case of every row of an arithmetic over integers or doubles, as the
  // rule below gives it.
  if (lt == rt && (lt == types::EvalInt64 || lt == types::EvalDouble)) return lt;
  // A double operand makes the operation a double one, a decimal operand included.
  if (lt == types::EvalDouble || rt == types::EvalDouble) return types::EvalDouble;
  PreferredType preferred;
  if (lt != types::EvalNull) preferred.AddType(lt);
  if (rt != types::EvalNull) preferred.AddType(rt);
  EvalType t = preferred.Result();
  if (lt == types::EvalUint64 || rt == types::EvalUint64) t = types::EvalDecimal128;
  switch (t) {
    case types::EvalDatetime:
    case types::EvalInt32:
    case types::EvalInt64:
    case types::EvalDate:
      return types::EvalInt64;
    case types::EvalDecimal128:
      return types::EvalDecimal128;
    default:
      return types::EvalDouble;
  }
}

EvalType ArithmeticEvalType(const SQLExpr& left, const SQLExpr& right) {
  // Each operand's type is asked once: asking twice at every level of a nested
  // subtraction would double the work per level.
  const EvalType lt = left.EvalType();
  const EvalType rt = right.EvalType();
  // A NULL as written is one of these.
  if (IsDoubleOperand(left, lt) || IsDoubleOperand(right, rt)) return types::EvalDouble;
  return ArithmeticEvalType(lt, rt);
}

Result<SQLValue> DoArithmetic(const SQLValue& left, const SQLValue& right, ArithmeticOperator op) {
  if (left.Kind() != right.Kind()) {
    throw InternalFault(fmt::format(
        "left SQLValue and right SQLValue are not of same kind ({:x} and {:x}, respectively)",
        static_cast<unsigned>(left.Kind()), static_cast<unsigned>(right.Kind())));
  }
  const EvalType type = ArithmeticEvalType(left.EvalType(), right.EvalType());
  if (type == types::EvalDecimal128) return DecimalArithmetic(left, right, op);
  if (type == types::EvalDouble) return DoubleArithmetic(left, right, op);
  if (op != DIV) return IntegerArithmetic(left, right, op);
  // A quotient of integers beyond a double's exact range computes exactly.
  const int64_t li = values::Int64(left);
  const int64_t ri = values::Int64(right);
  if (li > maxPrecisionInt || ri > maxPrecisionInt || li < minPrecisionInt ||
      ri < minPrecisionInt) {
    return DecimalArithmetic(left, right, op);
  }
  return DoubleArithmetic(left, right, op);
}

EvalType ArithmeticOperandType(EvalType t) {
  if (types::IsNumeric(t)) return t;
  switch (t) {
    case types::EvalBoolean:
    case types::EvalDate:
      return types::EvalInt64;
    case types::EvalDatetime:
      return types::EvalDecimal128;
    default:
      return types::EvalDouble;
  }
}

namespace {

// The type an operand of type t takes in an operation with a double operand (when
// `doubles`) or without.
EvalType OperandTypeAmong(EvalType t, bool doubles) {
  const EvalType o = ArithmeticOperandType(t);
  return doubles && o == types::EvalDecimal128 ? types::EvalDouble : o;
}

bool AnyDoubleChild(const SQLExpr& e) {
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    if (IsDoubleOperand(e.Child(i))) return true;
  }
  return false;
}

}  // namespace

bool IsDoubleOperand(const SQLExpr& e, EvalType t) {
  // MySQL reads a NULL as written as a double in arithmetic: NULL / 1.25 is a DOUBLE.
  if (IsNullOperand(e)) return true;
  return ArithmeticOperandType(t) == types::EvalDouble;
}

bool IsDoubleOperand(const SQLExpr& e) { return IsDoubleOperand(e, e.EvalType()); }

std::vector<ExprPtr> ReconcileArithmetic(const std::vector<ExprPtr>& children) {
  bool doubles = false;
  for (const ExprPtr& c : children) doubles = doubles || IsDoubleOperand(*c);
  std::vector<ExprPtr> out;
  out.reserve(children.size());
  for (const ExprPtr& c : children) {
    const EvalType t = c->EvalType();
    const EvalType want = OperandTypeAmong(t, doubles);
    out.push_back(want == t ? c : Convert(c, want));
  }
  return out;
}

bool NeedsArithmeticConversion(const SQLExpr& e) {
  const bool doubles = AnyDoubleChild(e);
  for (size_t i = 0; i < e.ChildCount(); ++i) {
    const EvalType t = e.Child(i).EvalType();
    if (OperandTypeAmong(t, doubles) != t) return true;
  }
  return false;
}

bool ArithmeticChildTypes(const SQLExpr& e, std::span<types::EvalType> out) {
  const bool doubles = AnyDoubleChild(e);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = OperandTypeAmong(e.Child(i).EvalType(), doubles);
  }
  return true;
}

namespace {

// Combines the values left to right.
Result<SQLValue> DoArithmeticHelper(std::span<const SQLValue* const> vals, ArithmeticOperator op) {
  SQLValue acc = *vals[0];
  for (size_t i = 1; i < vals.size(); ++i) {
    DRAVO_ASSIGN_OR_RETURN(acc, DoArithmetic(acc, *vals[i], op));
  }
  return acc;
}

ExprPtr MakeVararg(ExprKind kind, std::vector<ExprPtr> operands) {
  if (kind == ExprKind::kAdd) return std::make_shared<SQLAddExpr>(std::move(operands));
  return std::make_shared<SQLMultiplyExpr>(std::move(operands));
}

}  // namespace

namespace {

// A subquery's type is its plan's, which a statement that has not yet been checked may
// not have: it is never a sum or product to keep whole, so it counts as neither.
types::EvalType OperandType(const ExprPtr& e) {
  return e->kind() == ExprKind::kSubquery ? types::EvalPolymorphic : e->EvalType();
}
bool IsDouble(const ExprPtr& e) { return OperandType(e) == types::EvalDouble; }
bool IsDecimal(const ExprPtr& e) { return OperandType(e) == types::EvalDecimal128; }

// The operands of a new sum or product (a OP b OP c, left to right): nested ones of the
// same operator give their operands in their place, but not where a double meets
// decimals. MySQL computes a decimal operand, and the decimals before the first double
// of a chain, exactly first and makes the result the double, whose decimals their places
// set; merged into the double's operands they would be computed in doubles ((0.1 + 0.2)
// + 0e0 = 0.3 would not hold) and lend their places one by one (TRUNCATE(1e0, 1) * (1.5 *
// 0.5) would show 0.8, not 0.75).
template <typename Node>
std::vector<ExprPtr> ArithmeticOperands(std::string_view op_name,
                                        const std::vector<ExprPtr>& operands) {
  if (!std::ranges::any_of(operands, IsDouble)) return EatChildrenAndFlatten(op_name, operands);
  std::vector<ExprPtr> out;
  for (const ExprPtr& e : operands) {
    if (IsDecimal(e)) {
      out.push_back(e);
      continue;
    }
    std::vector<ExprPtr> part = EatChildrenAndFlatten(op_name, {e});
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  const auto first_double = std::ranges::find_if(out, IsDouble);
  const bool exact_prefix =
      first_double - out.begin() >= 2 &&
      std::any_of(out.begin(), first_double, IsDecimal);
  if (!exact_prefix) return out;
  std::vector<ExprPtr> prefix(out.begin(), first_double);
  std::vector<ExprPtr> grouped{std::make_shared<Node>(std::move(prefix))};
  grouped.insert(grouped.end(), first_double, out.end());
  return grouped;
}

}  // namespace

ExprPtr NewSQLAddExpr(const std::vector<ExprPtr>& operands) {
  return std::make_shared<SQLAddExpr>(ArithmeticOperands<SQLAddExpr>("SQLAddExpr", operands));
}
ExprPtr NewSQLMultiplyExpr(const std::vector<ExprPtr>& operands) {
  return std::make_shared<SQLMultiplyExpr>(
      ArithmeticOperands<SQLMultiplyExpr>("SQLMultiplyExpr", operands));
}
ExprPtr NewSQLSubtractExpr(ExprPtr left, ExprPtr right) {
  return std::make_shared<SQLSubtractExpr>(std::move(left), std::move(right));
}
ExprPtr NewSQLDivideExpr(ExprPtr left, ExprPtr right) {
  return std::make_shared<SQLDivideExpr>(std::move(left), std::move(right));
}

Result<SQLValue> SQLArithmeticVarargExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                                   const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  ValueList vals;
  DRAVO_RETURN_IF_ERROR(EvaluateArgs(ctx, cfg, st, vals));
  if (vals.size() == 0) throw InternalFault(ExprName() + " has no operands");
  return ArithmeticVarargValue(
      op(), vals.size(), [&](size_t i) -> const SQLValue& { return vals[i]; }, cfg.sqlValueKind);
}

Result<ExprPtr> SQLArithmeticVarargExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const ValueArgs a = SQLValueArgEnum();
  if (a.code == noValueArgs || a.values.empty()) return self();
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (IsNullLiteral(Child(i))) return ChildExpr(i);
  }
  DRAVO_ASSIGN_OR_RETURN(SQLValue combined, DoArithmeticHelper(a.values, op()));
  if (a.code == allValueArgs) return Literal(std::move(combined));
  std::vector<ExprPtr> others;
  for (size_t i = 0; i < ChildCount(); ++i) {
    if (!IsLiteral(Child(i))) others.push_back(ChildExpr(i));
  }
  // Only an integer constant may go: 0e0 + x is a DOUBLE and x * 1.0 a decimal of one
  // place, whatever x is, and dropping them would leave x's own type.
  const bool neutral = (op() == ADD ? values::IsZero(combined) : values::IsOne(combined)) &&
                       (combined.Type() == values::ValueType::kInt64 ||
                        combined.Type() == values::ValueType::kUint64) &&
                       std::ranges::all_of(others, [&](const ExprPtr& e) { return e->EvalType() == EvalType(); });
  if (neutral && !std::ranges::any_of(others, MayBeSingle)) {
    if (others.size() == 1) return others[0];
    return MakeVararg(kind(), std::move(others));
  }
  // The constant keeps the decimals its operands fixed (FLOOR(x) * 1.5 one), which
  // its value no longer tells.
  int32_t decimals = -1;
  if (combined.Type() == values::ValueType::kFloat) {
    for (size_t i = 0; i < ChildCount(); ++i) {
      if (!IsLiteral(Child(i))) continue;
      const SQLValueExpr& lit = Child(i).as<SQLValueExpr>();
      const values::ValueType t = lit.Value.Type();
      const bool integer = t == values::ValueType::kInt64 || t == values::ValueType::kUint64;
      const int32_t d = integer ? 0 : lit.DoubleDecimals;
      if (d < 0) {
        decimals = -1;
        break;
      }
      decimals = std::max(decimals, d);
    }
  }
  others.insert(others.begin(), std::make_shared<SQLValueExpr>(std::move(combined), decimals));
  return MakeVararg(kind(), std::move(others));
}

void SQLArithmeticVarargExpr::AppendString(std::string& out) const {
  AppendJoined(out, op() == ADD ? "+" : "*");
}

types::EvalType SQLArithmeticVarargExpr::EvalType() const {
  // The type is worked out from the operands' types, one tree level each.
  const TreeLevel level;
  if (!level.ok()) return types::EvalPolymorphic;
  // The operands' types as reconciling makes them, combined pairwise as a difference
  // combines its two: integers give a BIGINT, a decimal or an unsigned integer a
  // decimal, a double a double.
  types::EvalType acc = types::EvalNull;
  for (size_t i = 0; i < ChildCount(); ++i) {
    const SQLExpr& c = Child(i);
    // Each operand's type is asked once: twice at every level of a nested sum would
    // double the work per level.
    const types::EvalType ct = c.EvalType();
    if (IsDoubleOperand(c, ct)) return types::EvalDouble;
    const types::EvalType ot = ArithmeticOperandType(ct);
    acc = ArithmeticEvalType(acc == types::EvalNull ? ot : acc, ot);
  }
  return acc == types::EvalNull ? types::EvalDouble : acc;
}

Result<ExprPtr> SQLArithmeticVarargExpr::reconcile() {
  if (!NeedsArithmeticConversion(*this)) return self();
  return MakeVararg(kind(), ReconcileArithmetic(Operands()));
}

bool SQLArithmeticVarargExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return ArithmeticChildTypes(*this, out);
}

types::EvalType SQLArithmeticBinaryExpr::EvalType() const {
  // The type is worked out from the operands' types, one tree level each.
  const TreeLevel level;
  if (!level.ok()) return types::EvalPolymorphic;
  if (op() == SUB) return ArithmeticEvalType(left(), right());
  // A quotient with a double operand (a NULL as written among them) is a double, as in
  // MySQL; one of decimals and integers is a decimal.
  const types::EvalType lt = left().EvalType();
  const types::EvalType rt = right().EvalType();
  if (lt == types::EvalDouble || rt == types::EvalDouble) return types::EvalDouble;
  if (IsNullOperand(left()) || IsNullOperand(right())) return types::EvalDouble;
  if (lt == types::EvalDecimal128 || rt == types::EvalDecimal128) return types::EvalDecimal128;
  return types::EvalDouble;
}

namespace {

// The two values combined by the node's operator. A quotient is computed as its
// type says, whatever types the values have at run time: pushed down, the pipeline
// can only round the quotient that its type calls a decimal, so both roads give a
// double where the type is a double.
Result<SQLValue> Combine(ArithmeticOperator op, EvalType quotient_type, const SQLValue& l,
                         const SQLValue& r) {
  if (op != DIV) return DoArithmetic(l, r, op);
  if (quotient_type == types::EvalDecimal128) {
    return DecimalArithmetic(l, r, DIV);
  }
  return DoubleArithmetic(l, r, DIV);
}

Result<SQLValue> Combine(const SQLArithmeticBinaryExpr& e, const SQLValue& l, const SQLValue& r) {
  return Combine(e.op(), e.op() == DIV ? e.EvalType() : types::EvalNull, l, r);
}

}  // namespace

Result<SQLValue> ArithmeticBinaryValue(ArithmeticOperator op, EvalType quotient_type,
                                       const SQLValue& l, const SQLValue& r,
                                       values::SQLValueKind kind) {
  if (l.IsNull() || r.IsNull()) return values::NewSQLNull(kind);
  // Division by zero gives NULL, never an error.
  if (op == DIV && values::IsZero(r)) return values::NewSQLNull(kind);
  return Combine(op, quotient_type, l, r);
}

Result<SQLValue> SQLArithmeticBinaryExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                                   const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  SQLValue l, r;
  DRAVO_RETURN_IF_ERROR(EvaluateArgs(ctx, cfg, st, l, r));
  return ArithmeticBinaryValue(op(), op() == DIV ? EvalType() : types::EvalNull, l, r,
                               cfg.sqlValueKind);
}

Result<ExprPtr> SQLArithmeticBinaryExpr::FoldConstants(const OptimizerConfig&) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const ValueArgs a = SQLValueArgEnum();
  const bool div = op() == DIV;
  switch (a.code) {
    case bothValueArgs: {
      if (a.left->IsNull()) return ChildExpr(0);
      if (a.right->IsNull()) return ChildExpr(1);
      if (div && values::IsZero(*a.right)) return Literal(values::NewSQLNull(a.right->Kind()));
      // A decimal quotient holds more places than it shows: a literal would show them.
      if (div && EvalType() == types::EvalDecimal128) return self();
      Result<SQLValue> v = Combine(*this, *a.left, *a.right);
      if (!v.ok()) return self();
      return Literal(std::move(v).value());
    }
    case leftOnlyValueArg:
      return a.left->IsNull() ? ChildExpr(0) : self();
    case rightOnlyValueArg:
      if (a.right->IsNull()) return ChildExpr(1);
      if (div && values::IsZero(*a.right)) return Literal(values::NewSQLNull(a.right->Kind()));
      {
        // x - 0 and x / 1 are x only where they keep x's type: x - 0e0 is a DOUBLE, and a
        // decimal quotient holds more places than its dividend.
        const bool integer = a.right->Type() == values::ValueType::kInt64 ||
                             a.right->Type() == values::ValueType::kUint64;
        const bool neutral = div ? values::IsOne(*a.right) : values::IsZero(*a.right);
        if (neutral && integer && !MayBeSingle(ChildExpr(0)) && EvalType() == Child(0).EvalType() &&
            (!div || EvalType() != types::EvalDecimal128)) {
          return ChildExpr(0);
        }
      }
      return self();
    default:
      return self();
  }
}

void SQLArithmeticBinaryExpr::AppendString(std::string& out) const {
  AppendChild(out, 0);
  out += op() == SUB ? '-' : '/';
  AppendChild(out, 1);
}

Result<ExprPtr> SQLArithmeticBinaryExpr::reconcile() {
  if (!NeedsArithmeticConversion(*this)) return self();
  std::vector<ExprPtr> both = ReconcileArithmetic({ChildExpr(0), ChildExpr(1)});
  if (op() == SUB) return NewSQLSubtractExpr(std::move(both[0]), std::move(both[1]));
  return NewSQLDivideExpr(std::move(both[0]), std::move(both[1]));
}

bool SQLArithmeticBinaryExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return ArithmeticChildTypes(*this, out);
}

}  // namespace dravo::evaluator
