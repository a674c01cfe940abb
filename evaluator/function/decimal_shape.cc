#include "evaluator/function/decimal_shape.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "evaluator/expr/aggregate.h"
#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/binding.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/plan.h"
#include "evaluator/expr/reconcile.h"
#include "evaluator/expr/subquery.h"
#include "evaluator/function/scalar_function.h"

namespace dravo::evaluator {

namespace {

using types::EvalType;

// Digits before the point.
int32_t IntDigits(const DecimalShape& s) { return s.Precision - s.Scale; }

DecimalShape Bounded(int32_t int_digits, int32_t scale) {
  scale = std::clamp(scale, 0, kMaxShapeScale);
  const int32_t precision = std::clamp(std::max(int_digits, 0) + scale, 1, kMaxShapePrecision);
  return {std::max(precision, scale), scale};
}

int32_t CoefficientDigits(const mathutil::Decimal& d) {
  const mpz_class magnitude = abs(d.Coefficient());
  return static_cast<int32_t>(magnitude.get_str().size());
}

// A decimal literal has the digits written: at least one before the point.
DecimalShape LiteralShape(const mathutil::Decimal& d) {
  const int32_t scale = d.Scale();
  const int32_t digits = CoefficientDigits(d) + std::max(d.Exponent(), 0);
  return Bounded(std::max(digits - scale, 1), scale);
}

int32_t IntegerDigits(uint64_t magnitude) {
  return static_cast<int32_t>(std::to_string(magnitude).size());
}

// The digits of an integer type's values; nothing for another type.
std::optional<DecimalShape> IntegerTypeShape(EvalType t) {
  switch (t) {
    case types::EvalBoolean:
      return DecimalShape{1, 0};
    case types::EvalInt32:
    case types::EvalUint32:
      return DecimalShape{10, 0};
    case types::EvalInt64:
      return DecimalShape{19, 0};
    case types::EvalUint64:
      return DecimalShape{20, 0};
    default:
      return std::nullopt;
  }
}

// The shape an operand brings into decimal arithmetic: a decimal's own, an integer's
// digits with no places (a literal's written digits, a column's type width). Nothing
// for an operand of unknown shape or of another type.
std::optional<DecimalShape> OperandShape(ExprShape e) {
  const EvalType t = e.EvalType();
  if (t == types::EvalDecimal128) {
    const DecimalShape s = DecimalShapeOf(e);
    if (!s.Known()) return std::nullopt;
    return s;
  }
  if (const values::SQLValue* v = LiteralValue(e)) {
    switch (v->Type()) {
      case values::ValueType::kInt64: {
        const int64_t i = v->Int64Val();
        const uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
        return DecimalShape{IntegerDigits(magnitude), 0};
      }
      case values::ValueType::kUint64:
        return DecimalShape{IntegerDigits(v->Uint64Val()), 0};
      case values::ValueType::kBool:
        return DecimalShape{1, 0};
      case values::ValueType::kTimestamp:
        // The mysql mode reads a DATETIME(n) as its digits, YYYYMMDDhhmmss and n places.
        if (v->Kind() == values::MySQLValueKind && v->DatetimeDigits() > 0) {
          return DecimalShape{14 + v->DatetimeDigits(), v->DatetimeDigits()};
        }
        break;
      default:
        break;
    }
  }
  return IntegerTypeShape(t);
}

// The shape that holds every operand's values (CASE branches, GREATEST): the most
// digits before the point and the most places. NULLs as written (and CASEs, GREATESTs
// and LEASTs of them only) take no part; a NULL folded from a decimal brings its shape.
template <typename Each>
DecimalShape Union(size_t n, Each operand) {
  int32_t int_digits = 0, scale = 0;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const SQLExpr& e = operand(i);
    if (e.EvalType() == types::EvalNull || OnlyNullValues(e)) continue;
    std::optional<DecimalShape> s = OperandShape(e);
    if (!s) return {};
    int_digits = std::max(int_digits, IntDigits(*s));
    scale = std::max(scale, s->Scale);
    any = true;
  }
  if (!any) return {};
  return Bounded(int_digits, scale);
}

// Sums and differences keep the most places and may carry into one more digit;
// products add both.
DecimalShape Arithmetic(const SQLExpr& e, bool product) {
  std::optional<DecimalShape> acc = OperandShape(e.Child(0));
  for (size_t i = 1; acc && i < e.ChildCount(); ++i) {
    std::optional<DecimalShape> s = OperandShape(e.Child(i));
    if (!s) return {};
    if (product) {
      acc = Bounded(IntDigits(*acc) + IntDigits(*s), acc->Scale + s->Scale);
    } else {
      acc = Bounded(std::max(IntDigits(*acc), IntDigits(*s)) + 1, std::max(acc->Scale, s->Scale));
    }
  }
  return acc ? *acc : DecimalShape{};
}

// Whether e gives one value whatever the row, as the constants MySQL types a call by
// do: a number, or signs, arithmetic (MOD too) and casts of numbers (ROUND(x, 1 + 0)).
// A text is left out: how it reads as a number follows the connection's conversion
// mode, which typing does not know.
bool OfLiteralsOnly(const SQLExpr& e) {
  const TreeLevel level;
  if (!level.ok()) return false;
  size_t operands = e.ChildCount();
  switch (e.kind()) {
    case ExprKind::kValue: {
      const values::SQLValue* v = LiteralValue(e);
      return v != nullptr && types::IsNumeric(v->EvalType());
    }
    case ExprKind::kConvert:
    case ExprKind::kAdd:
    case ExprKind::kMultiply:
    case ExprKind::kSubtract:
    case ExprKind::kDivide:
    case ExprKind::kIDivide:
    case ExprKind::kMod:
    case ExprKind::kUnaryMinus:
      break;
    case ExprKind::kScalarFunction: {
      // CAST's second operand names its type; MOD(a, b) is the operator's remainder.
      const FunctionId id = e.as<SQLScalarFunctionExpr>().id();
      if (id == FunctionId::kConvert) {
        operands = 1;
      } else if (id != FunctionId::kMod) {
        return false;
      }
      break;
    }
    default:
      return false;
  }
  for (size_t i = 0; i < operands; ++i) {
    const Node* child = e.ChildAt(i).get();
    const SQLExpr* x = child == nullptr ? nullptr : child->AsExpr();
    if (x == nullptr || !OfLiteralsOnly(*x)) return false;
  }
  return true;
}

// The places a constant second argument asks for (ROUND, TRUNCATE), or nullopt: a
// literal's, or the value of literals' arithmetic, which folding leaves only later.
std::optional<int64_t> LiteralPlaces(const SQLExpr& e) {
  if (const values::SQLValue* v = LiteralValue(e)) {
    if (v->IsNull()) return std::nullopt;
    return values::Int64(*v);
  }
  // Places of constants fix the type whatever computes them (ROUND(x, 50 < 0) has
  // none), as MySQL reads a constant once when it types the call.
  if (!OfLiteralsOnly(e) && !IsStableExpr(e, /*constant=*/true)) return std::nullopt;
  const ExecutionState st;
  Result<values::SQLValue> v = e.Evaluate(*Context::Background(), ExecutionConfig{}, st);
  if (!v.ok() || v->IsNull()) return std::nullopt;
  return values::Int64(*v);
}

// A remainder has the more places of the two and no more digits than the longer.
DecimalShape RemainderShape(const SQLExpr& left, const SQLExpr& right) {
  std::optional<DecimalShape> l = OperandShape(left);
  std::optional<DecimalShape> r = OperandShape(right);
  if (!l || !r) return {};
  const int32_t scale = std::max(l->Scale, r->Scale);
  return Bounded(std::max(l->Precision, r->Precision) - scale, scale);
}

DecimalShape FunctionShape(const SQLScalarFunctionExpr& fn) {
  switch (fn.id()) {
    case FunctionId::kUnixTimestampFromDatetime:
      // Seconds to the year 3001 fit in eleven digits.
      if (fn.EvalType() != types::EvalDecimal128) return {};
      return Bounded(11, UnixTimestampDigits(fn.Child(0)));
    case FunctionId::kTimeToSec: {
      // The seconds of a TIME (up to 838:59:59) keep its fraction's digits.
      if (fn.EvalType() != types::EvalDecimal128) return {};
      const SQLExpr& t = fn.Child(0);
      const int32_t digits = IsTimeValued(t) ? TimeFractionDigits(t) : DatetimeFractionDigits(t);
      if (digits <= 0) return {};
      return Bounded(7, digits);
    }
    case FunctionId::kMod:
      return RemainderShape(fn.Child(0), fn.Child(1));
    case FunctionId::kConvert: {
      const ConvertTarget t = evalTypeFromSQLTypeExpr(fn.Child(1));
      if (t.type != types::EvalDecimal128 || !t.supported) return {};
      return Bounded(static_cast<int32_t>(t.precision - t.scale), static_cast<int32_t>(t.scale));
    }
    case FunctionId::kAbs:
    case FunctionId::kNopushdown: {
      std::optional<DecimalShape> s = OperandShape(fn.Child(0));
      return s ? *s : DecimalShape{};
    }
    case FunctionId::kGreatest:
    case FunctionId::kLeast:
      return Union(fn.ChildCount(), [&](size_t i) -> const SQLExpr& { return fn.Child(i); });
    case FunctionId::kRoundToZeroDecimalPlaces:
    case FunctionId::kRoundWithDecimalPlaces:
    case FunctionId::kTruncate: {
      std::optional<DecimalShape> s = OperandShape(fn.Child(0));
      if (!s) return {};
      // Rounding may carry into one more digit; truncating never does.
      const int32_t carry = fn.id() == FunctionId::kTruncate ? 0 : 1;
      int64_t places = 0;
      if (fn.ChildCount() > 1) {
        std::optional<int64_t> p = LiteralPlaces(fn.Child(1));
        // Places known only per row leave the column its argument's places, as MySQL
        // types it: ROUND(10.123, n) shows 10.100 for n = 1.
        if (!p) return Bounded(IntDigits(*s) + carry, s->Scale);
        places = std::clamp<int64_t>(*p, 0, kMaxShapeScale);
      }
      return Bounded(IntDigits(*s) + carry, static_cast<int32_t>(places));
    }
    default:
      return {};
  }
}

DecimalShape AggregateShape(const SQLAggFunctionExpr& agg) {
  if (agg.ArgCount() != 1) return {};
  std::optional<DecimalShape> s = OperandShape(agg.Child(0));
  if (!s) return {};
  switch (agg.function()) {
    case AggFunction::kMin:
    case AggFunction::kMax:
      return *s;
    case AggFunction::kSum:
      // A sum has room for 22 more digits before the point.
      return Bounded(IntDigits(*s) + 22, s->Scale);
    case AggFunction::kAvg:
      // An average has four places more than its operand, as a quotient.
      return Bounded(IntDigits(*s), s->Scale + 4);
    default:
      return {};
  }
}

}  // namespace

int32_t CharLengthOf(ExprShape e) {
  const EvalType t = e.EvalType();
  if (IsUntypedNull(e)) return 0;
  if (const values::SQLValue* v = LiteralValue(e); v != nullptr && !v->IsNull()) {
    switch (v->Type()) {
      case values::ValueType::kVarchar: {
        // Characters, not bytes: the bytes that begin one.
        const std::string_view text = v->TextVal();
        return static_cast<int32_t>(std::count_if(
            text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
      }
      case values::ValueType::kInt64:
      case values::ValueType::kUint64:
        return static_cast<int32_t>(v->String().size());
      default:
        break;
    }
  }
  // A text made of another value holds that value's text (a CASE's result converted to
  // the CASE's text type).
  if (e.is<SQLConvertExpr>() && t == types::EvalString) return CharLengthOf(e.as<SQLConvertExpr>().expr());
  // A CASE (IF, IFNULL, COALESCE) of texts holds the longest of its results, as MySQL
  // sizes it (COALESCE(DATE '2024-02-29', -7e-1) ten characters).
  if (e.is<SQLCaseExpr>() && t == types::EvalString) {
    const auto& c = e.as<SQLCaseExpr>();
    int32_t most = 0;
    for (size_t i = 0; i <= c.BranchCount(); ++i) {
      const int32_t length = CharLengthOf(c.result(i));
      if (length < 0) return -1;
      most = std::max(most, length);
    }
    return most;
  }
  switch (t) {
    case types::EvalDecimal128: {
      const DecimalShape s = DecimalShapeOf(e);
      return s.Known() ? static_cast<int32_t>(s.DisplayLength()) : -1;
    }
    case types::EvalBoolean:
      return 1;
    case types::EvalInt32:
      return 11;
    case types::EvalInt64:
    case types::EvalUint64:
      return 20;
    case types::EvalDate:
      return 10;
    default:
      return -1;
  }
}

int32_t MergedCharLength(const std::vector<const ColumnType*>& sides) {
  int32_t most = 0;
  for (const ColumnType* side : sides) {
    if (side == nullptr || side->CharLength < 0) return -1;
    most = std::max(most, side->CharLength);
  }
  return most;
}

DecimalShape MergedDecimalShape(const std::vector<std::pair<EvalType, DecimalShape>>& sides) {
  int32_t int_digits = 0, scale = 0;
  bool any = false;
  for (const auto& [type, shape] : sides) {
    if (type == types::EvalNull) continue;
    std::optional<DecimalShape> s =
        type == types::EvalDecimal128 ? std::optional<DecimalShape>(shape) : IntegerTypeShape(type);
    if (!s || !s->Known()) return {};
    int_digits = std::max(int_digits, IntDigits(*s));
    scale = std::max(scale, s->Scale);
    any = true;
  }
  if (!any) return {};
  return Bounded(int_digits, scale);
}

DecimalShape DecimalShapeOf(ExprShape e) {
  if (e.EvalType() != types::EvalDecimal128) return {};
  const TreeLevel level;
  if (!level.ok()) return {};
  switch (e.kind()) {
    case ExprKind::kValue: {
      const auto& lit = e.as<SQLValueExpr>();
      if (lit.Shape.Known()) return lit.Shape;
      const values::SQLValue& v = lit.Value;
      if (v.Type() != values::ValueType::kDecimal128) return {};
      return LiteralShape(values::Decimal(v));
    }
    case ExprKind::kColumn:
      return e.as<SQLColumnExpr>().columnType.Decimal;
    case ExprKind::kConvert:
    case ExprKind::kUnaryMinus: {
      std::optional<DecimalShape> s = OperandShape(e.Child(0));
      return s ? *s : DecimalShape{};
    }
    case ExprKind::kAdd:
    case ExprKind::kSubtract:
      return Arithmetic(e, false);
    case ExprKind::kMultiply:
      return Arithmetic(e, true);
    case ExprKind::kDivide: {
      // Four places more than the dividend has, as both roads compute the quotient.
      std::optional<DecimalShape> l = OperandShape(e.Child(0));
      std::optional<DecimalShape> r = OperandShape(e.Child(1));
      if (!l || !r) return {};
      return Bounded(IntDigits(*l) + r->Scale, l->Scale + 4);
    }
    case ExprKind::kMod:
      return RemainderShape(e.Child(0), e.Child(1));
    case ExprKind::kCase: {
      const auto& c = e.as<SQLCaseExpr>();
      const size_t branches = c.BranchCount();
      return Union(branches + 1, [&](size_t i) -> const SQLExpr& {
        return i < branches ? c.then(i) : c.elseValue();
      });
    }
    case ExprKind::kAggregate:
      return AggregateShape(e.as<SQLAggFunctionExpr>());
    case ExprKind::kScalarFunction:
      return FunctionShape(e.as<SQLScalarFunctionExpr>());
    case ExprKind::kSubquery: {
      // A scalar subquery has its one column's shape.
      const evaluator::Columns cols = e.as<SQLSubqueryExpr>().plan().Columns();
      if (cols.size() != 1 || cols[0]->ColumnType == nullptr) return {};
      return cols[0]->ColumnType->Decimal;
    }
    default:
      return {};
  }
}

namespace {

// MySQL's decimals of a double that fixes none.
constexpr int32_t kNotFixed = -1;
// MySQL writes a double with every digit from this many decimals up.
constexpr int32_t kMostFixedDecimals = 30;

int32_t DoubleDecimals(ExprShape e, DoubleDecimalsMemo* memo);

// The decimals an operand brings into a double: an integer's or a NULL's none, a
// decimal's places, a double's own; kNotFixed for anything else (a text, a date, a
// decimal of unknown places).
int32_t OperandDecimals(const SQLExpr& e, DoubleDecimalsMemo* memo) {
  const EvalType t = e.EvalType();
  if (t == types::EvalNull) return 0;
  if (t == types::EvalDouble) return DoubleDecimals(e, memo);
  if (t == types::EvalDecimal128) {
    const DecimalShape s = DecimalShapeOf(e);
    return s.Known() ? s.Scale : kNotFixed;
  }
  return IntegerTypeShape(t) ? 0 : kNotFixed;
}

// The operand a reconciling conversion wraps (an integer made a double).
const SQLExpr& Unconverted(const SQLExpr& e) {
  const SQLExpr* at = &e;
  while (at->kind() == ExprKind::kConvert) at = &at->Child(0);
  return *at;
}

// The most decimals of the operands, kNotFixed when one fixes none; NULLs as written take
// no part.
template <typename Each>
int32_t MostDecimals(size_t n, Each operand, DoubleDecimalsMemo* memo) {
  int32_t most = kNotFixed;
  for (size_t i = 0; i < n; ++i) {
    const SQLExpr& e = operand(i);
    if (e.EvalType() == types::EvalNull || OnlyNullValues(e)) continue;
    const int32_t d = OperandDecimals(e, memo);
    if (d == kNotFixed) return kNotFixed;
    most = std::max(most, d);
  }
  return most;
}

int32_t MostChildDecimals(const SQLExpr& e, DoubleDecimalsMemo* memo) {
  return MostDecimals(e.ChildCount(), [&](size_t i) -> const SQLExpr& { return e.Child(i); }, memo);
}

int32_t Capped(int32_t decimals) {
  return decimals == kNotFixed || decimals > kMostFixedDecimals ? kNotFixed : decimals;
}

int32_t FunctionDecimals(const SQLScalarFunctionExpr& fn, DoubleDecimalsMemo* memo) {
  switch (fn.id()) {
    case FunctionId::kAbs:
      // A NULL's decimals are none, as a negation's of it (ABS(NULL) UNION SELECT 2.25 / 99.99
      // shows the quotient's six).
      if (fn.ChildCount() == 1 && fn.Child(0).EvalType() == types::EvalNull) return 0;
      return MostChildDecimals(fn, memo);
    case FunctionId::kNopushdown:
    case FunctionId::kGreatest:
    case FunctionId::kLeast:
    case FunctionId::kMod:
      return MostChildDecimals(fn, memo);
    case FunctionId::kRoundToZeroDecimalPlaces:
      return 0;
    case FunctionId::kRoundWithDecimalPlaces:
    case FunctionId::kTruncate: {
      // Places given by a constant fix the decimals (none below zero); places from the
      // row fix none.
      std::optional<int64_t> p = LiteralPlaces(fn.Child(1));
      if (!p) return kNotFixed;
      return static_cast<int32_t>(std::clamp<int64_t>(*p, 0, kMostFixedDecimals + 1));
    }
    default:
      return kNotFixed;
  }
}

int32_t AggregateDecimals(const SQLAggFunctionExpr& agg, DoubleDecimalsMemo* memo) {
  if (agg.ArgCount() != 1) return kNotFixed;
  const SQLExpr& arg = agg.Child(0);
  switch (agg.function()) {
    case AggFunction::kMin:
    case AggFunction::kMax:
    case AggFunction::kSum:
      return OperandDecimals(arg, memo);
    case AggFunction::kAvg:
      // Of a double alone: an average of integers or decimals is a decimal in MySQL.
      if (arg.EvalType() != types::EvalDouble) return kNotFixed;
      {
        const int32_t d = OperandDecimals(arg, memo);
        return Capped(d == kNotFixed ? kNotFixed : d + 4);
      }
    default:
      return kNotFixed;
  }
}

}  // namespace

bool IsSingleFloat(ExprShape e) {
  if (e.EvalType() != types::EvalDouble) return false;
  const TreeLevel level;
  if (!level.ok()) return false;
  if (const values::SQLValue* v = LiteralValue(e)) return v->IsSingle();
  // A derived table's or a CTE's FLOAT column.
  if (e.is<SQLColumnExpr>()) return e.as<SQLColumnExpr>().columnType.Single;
  // MIN and MAX of FLOATs, as MySQL keeps their type.
  if (e.is<SQLAggFunctionExpr>()) {
    const auto& agg = e.as<SQLAggFunctionExpr>();
    return (agg.function() == AggFunction::kMin || agg.function() == AggFunction::kMax) &&
           agg.ChildCount() == 1 && IsSingleFloat(agg.Child(0));
  }
  if (e.is<SQLScalarFunctionExpr>()) {
    const auto& fn = e.as<SQLScalarFunctionExpr>();
    return fn.id() == FunctionId::kConvert && fn.ChildCount() > 1 &&
           evalTypeFromSQLTypeExpr(fn.Child(1)).form == ConvertForm::kSingle;
  }
  if (!e.is<SQLCaseExpr>()) return false;
  const auto& c = e.as<SQLCaseExpr>();
  bool single = false;
  for (size_t b = 0; b <= c.BranchCount(); ++b) {
    const SQLExpr& r = b < c.BranchCount() ? c.then(b) : c.elseValue();
    if (IsNullLiteral(r) || IntegerTypeShape(Unconverted(r).EvalType())) continue;
    if (!IsSingleFloat(Unconverted(r))) return false;
    single = true;
  }
  return single;
}

int32_t MergedDoubleDecimals(const std::vector<const ColumnType*>& sides) {
  int32_t most = kNotFixed;
  for (const ColumnType* side : sides) {
    if (side == nullptr) return kNotFixed;
    int32_t d = kNotFixed;
    // A stored column of NULL as written fixes nothing, as a NULL side.
    if (side->EvalType == types::EvalNull || side->StoredNull) continue;
    if (side->EvalType == types::EvalDouble) {
      d = side->DoubleDecimals;
    } else if (side->EvalType == types::EvalDecimal128) {
      d = side->Decimal.Known() ? side->Decimal.Scale : kNotFixed;
    } else if (IntegerTypeShape(side->EvalType)) {
      d = 0;
    }
    if (d == kNotFixed) return kNotFixed;
    most = std::max(most, d);
  }
  return most;
}

namespace {

int32_t DoubleDecimals(ExprShape e, DoubleDecimalsMemo* memo) {
  // A leaf's are told at once: only a node above others is worth remembering.
  if (e.ChildCount() == 0) memo = nullptr;
  if (memo != nullptr) {
    if (std::optional<int32_t> known = memo->Find(e)) return *known;
  }
  if (e.EvalType() != types::EvalDouble) return kNotFixed;
  const TreeLevel level;
  if (!level.ok()) return kNotFixed;
  int32_t d = kNotFixed;
  switch (e.kind()) {
    case ExprKind::kColumn:
      d = e.as<SQLColumnExpr>().columnType.DoubleDecimals;
      break;
    case ExprKind::kValue:
      d = e.as<SQLValueExpr>().DoubleDecimals;
      break;
    case ExprKind::kConvert:
    case ExprKind::kUnaryMinus:
      d = OperandDecimals(e.Child(0), memo);
      break;
    case ExprKind::kAdd:
    case ExprKind::kSubtract:
    case ExprKind::kMultiply:
    case ExprKind::kMod:
      d = MostChildDecimals(e, memo);
      break;
    case ExprKind::kDivide: {
      // A quotient of integers is a decimal in MySQL: its places are not a double's.
      auto integer = [](const SQLExpr& operand) {
        return IntegerTypeShape(Unconverted(operand).EvalType()).has_value();
      };
      if (integer(e.Child(0)) && integer(e.Child(1))) {
        d = kNotFixed;
        break;
      }
      const int32_t most = MostChildDecimals(e, memo);
      d = most == kNotFixed ? kNotFixed : most + 4;
      break;
    }
    case ExprKind::kCase: {
      const auto& c = e.as<SQLCaseExpr>();
      d = MostDecimals(c.BranchCount() + 1, [&](size_t i) -> const SQLExpr& { return c.result(i); },
                       memo);
      break;
    }
    case ExprKind::kAggregate:
      d = AggregateDecimals(e.as<SQLAggFunctionExpr>(), memo);
      break;
    case ExprKind::kScalarFunction:
      d = FunctionDecimals(e.as<SQLScalarFunctionExpr>(), memo);
      break;
    case ExprKind::kSubquery: {
      // A scalar subquery has its column's.
      const Columns columns = e.as<SQLSubqueryExpr>().plan().Columns();
      if (columns.size() == 1 && columns[0]->ColumnType) d = columns[0]->ColumnType->DoubleDecimals;
      break;
    }
    default:
      break;
  }
  d = Capped(d);
  if (memo != nullptr) memo->Keep(e, d);
  return d;
}

}  // namespace

int32_t FixedDoubleDecimals(const SQLExpr& e) { return DoubleDecimals(e, nullptr); }

std::optional<int32_t> DoubleDecimalsMemo::Find(const SQLExpr& e) const {
  const auto it = seen_.find(&e);
  if (it == seen_.end()) return std::nullopt;
  return it->second.first;
}

void DoubleDecimalsMemo::Keep(const SQLExpr& e, int32_t decimals) {
  // Held, so that no node made meanwhile takes the address of one remembered.
  std::shared_ptr<const Node> held = e.weak_from_this().lock();
  if (held != nullptr) seen_.emplace(&e, std::pair(decimals, std::move(held)));
}

int32_t DoubleDecimalsMemo::Of(const SQLExpr& e) { return DoubleDecimals(e, this); }

namespace {
ExprPtr RoundedTo(const ExprPtr& e, int64_t places, values::SQLValueKind kind);
}  // namespace

ExprPtr AtColumnShape(const ExprPtr& e, values::SQLValueKind kind, const ColumnType* as) {
  // A DOUBLE column whose type fixes its decimals (a quotient's five beside NULL / 0, a
  // DOUBLE(8,5) in MySQL) stores its values as doubles rounded to them, as MySQL's does:
  // a union tells apart and orders the values it shows (0.1 / 398 and 0.1 / 393 are one
  // 0.00025, and a side's decimal is the double of the other side's). The conversion
  // stays for a column typed DOUBLE too: pushed down, a union's sides keep their values'
  // own types, a decimal beside a double.
  if (as != nullptr && as->EvalType == types::EvalDouble && as->DoubleDecimals >= 0 &&
      (e->EvalType() == types::EvalDouble || e->EvalType() == types::EvalDecimal128)) {
    return RoundedTo(NewSQLConvertExpr(e, types::EvalDouble), as->DoubleDecimals, kind);
  }
  if (e->EvalType() != types::EvalDecimal128) return e;
  // A double keeps every digit; a text column (a later step's text beside the decimals)
  // writes each value as its own side gives it: 1.5 UNION 1.5 / 2.25 UNION 'a' gives 1.5.
  if (as != nullptr && as->EvalType != types::EvalDecimal128) return e;
  const DecimalShape shape =
      as != nullptr && as->EvalType == types::EvalDecimal128 ? as->Decimal : DecimalShapeOf(*e);
  if (!shape.Known()) return e;
  Result<std::shared_ptr<SQLScalarFunctionExpr>> cast = NewSQLScalarFunctionExpr(
      "convert", {e, Literal(values::NewSQLVarchar(
                         kind, fmt::format("decimal({},{})", shape.Precision, shape.Scale)))});
  if (!cast.ok()) return e;
  return *cast;
}

namespace {

// Whether e's value is a decimal quotient's, or one passed on unchanged by a CASE (IF,
// IFNULL, COALESCE), ABS, GREATEST or LEAST, or a remainder of one, so holds more places
// than it shows.
bool PassesDecimalQuotient(ExprShape e) {
  if (HoldsDecimalQuotient(e)) return true;
  if (e.EvalType() != types::EvalDecimal128) return false;
  const TreeLevel level;
  if (!level.ok()) return false;
  auto any_child = [&](size_t from, size_t step) {
    for (size_t i = from; i < e.ChildCount(); i += step) {
      if (PassesDecimalQuotient(e.Child(i))) return true;
    }
    return false;
  };
  if (e.is<SQLCaseExpr>()) {
    // The branches: every second child from the first, and the last.
    return any_child(1, 2) || PassesDecimalQuotient(e.Child(e.ChildCount() - 1));
  }
  if (!e.is<SQLScalarFunctionExpr>()) return false;
  switch (e.as<SQLScalarFunctionExpr>().id()) {
    case FunctionId::kAbs:
    case FunctionId::kGreatest:
    case FunctionId::kLeast:
    case FunctionId::kMod:
      return any_child(0, 1);
    default:
      return false;
  }
}

}  // namespace

namespace {

ExprPtr RoundedTo(const ExprPtr& e, int64_t places, values::SQLValueKind kind) {
  if (places < 0) return e;
  Result<std::shared_ptr<SQLScalarFunctionExpr>> rounded =
      NewSQLScalarFunctionExpr("round", {e, Literal(values::NewSQLInt64(kind, places))});
  if (!rounded.ok()) return e;
  return *rounded;
}

}  // namespace

ExprPtr AtShownPlaces(const ExprPtr& e, values::SQLValueKind kind) {
  if (e->is<SQLColumnExpr>()) return e;
  int64_t places = -1;
  if (PassesDecimalQuotient(*e)) {
    const DecimalShape shape = DecimalShapeOf(*e);
    if (shape.Known()) places = shape.Scale;
  } else if (e->EvalType() == types::EvalDouble && !IsLiteral(*e)) {
    // A DOUBLE whose type fixes its decimals is stored at them, as MySQL's column of
    // that type rounds it (COALESCE(NULL * 2, 2.25 / n) at six).
    places = FixedDoubleDecimals(*e);
  }
  return RoundedTo(e, places, kind);
}

void AtComparedPlaces(ExprPtr& left, ExprPtr& right, values::SQLValueKind kind) {
  const auto exact = [](types::EvalType t) {
    return t == types::EvalDecimal128 || types::IsSignedInteger(t) || t == types::EvalUint32 ||
           t == types::EvalUint64;
  };
  const types::EvalType lt = left->EvalType(), rt = right->EvalType();
  if (!exact(lt) || !exact(rt)) return;
  if (lt != types::EvalDecimal128 && rt != types::EvalDecimal128) return;
  const auto at_places = [&](const ExprPtr& side, const ExprPtr& other) {
    if (side->EvalType() != types::EvalDecimal128) return side;
    if (!side->is<SQLColumnExpr>()) return AtShownPlaces(side, kind);
    // A column of a known shape may hold a quotient's digits (a merged derived table's
    // quotient); one compared with another column is left as it is, a key that joins
    // and lookups find rows by.
    const DecimalShape& shape = side->as<SQLColumnExpr>().columnType.Decimal;
    if (other->is<SQLColumnExpr>() || !shape.Known()) return side;
    return RoundedTo(side, shape.Scale, kind);
  };
  ExprPtr l = at_places(left, right);
  right = at_places(right, left);
  left = std::move(l);
}

}  // namespace dravo::evaluator
