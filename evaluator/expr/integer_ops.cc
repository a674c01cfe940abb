#include "evaluator/expr/integer_ops.h"

#include <cmath>
#include <limits>
#include <optional>

#include "evaluator/expr/arithmetic.h"
#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/arith.h"

namespace dravo::evaluator {

using types::EvalType;
using values::SQLValue;

SQLValue IDivide(values::SQLValueKind knd, const SQLValue& left, const SQLValue& right) {
  if (left.IsNull() || right.IsNull()) return values::NewSQLNull(knd);
  // Integers divide exactly, as MySQL divides them: a double holds 53 bits only.
  if (left.Type() == values::ValueType::kInt64 && right.Type() == values::ValueType::kInt64) {
    const int64_t l = left.Int64Val(), d = right.Int64Val();
    if (d == 0 || (l == std::numeric_limits<int64_t>::min() && d == -1)) {
      return values::NewSQLNull(knd);
    }
    return values::NewSQLInt64(knd, l / d);
  }
  // Other numbers divide as decimals, as MySQL divides them (a double as the decimal
  // its text writes): 95.2 DIV 0.1 is 952, where the doubles' quotient is 951.99...
  const auto exact = [](const SQLValue& v) {
    return v.Type() == values::ValueType::kInt64 || v.Type() == values::ValueType::kUint64 ||
           v.Type() == values::ValueType::kDecimal128 ||
           (v.Type() == values::ValueType::kFloat && std::isfinite(v.FloatVal()));
  };
  if (exact(left) && exact(right)) {
    const mathutil::Decimal d = values::Decimal(right);
    if (d.IsZero()) return values::NewSQLNull(knd);
    Result<mathutil::Decimal> q =
        values::Decimal(left).Div(d, 0, mathutil::RoundingMode::kTowardZero);
    if (q.ok()) {
      std::optional<int64_t> i = q->ToInt64();
      if (i) return values::NewSQLInt64(knd, *i);
      return values::NewSQLNull(knd);
    }
  }
  const double r = values::Float64(right);
  if (r == 0) return values::NewSQLNull(knd);
  const double q = std::trunc(values::Float64(left) / r);
  // A quotient with no integer to stand for it (NaN, infinite or beyond the range) is
  // NULL, like a division by zero, rather than an arbitrary clamped number.
  if (!(q >= -numutil::kTwo63Double && q < numutil::kTwo63Double)) return values::NewSQLNull(knd);
  return values::NewSQLInt64(knd, static_cast<int64_t>(q));
}

namespace {

bool IsDecimal(const SQLValue& v) { return v.Type() == values::ValueType::kDecimal128; }
bool IsFloat(const SQLValue& v) { return v.Type() == values::ValueType::kFloat; }
bool IsIntegerValue(const SQLValue& v) {
  return v.Type() == values::ValueType::kInt64 || v.Type() == values::ValueType::kBool;
}
bool IsUnsignedValue(const SQLValue& v) { return v.Type() == values::ValueType::kUint64; }

// The remainder of integers of which one at least is a BIGINT UNSIGNED, exactly: it
// takes the dividend's sign and type (MOD(CAST(5 AS UNSIGNED), -2) is an unsigned 1,
// MOD(-5, CAST(2 AS UNSIGNED)) a signed -1), and its magnitude is below both operands'.
SQLValue WideIntegerModulo(values::SQLValueKind knd, const SQLValue& left, const SQLValue& right) {
  const auto wide = [](const SQLValue& v) -> mathutil::Int128 {
    return IsUnsignedValue(v) ? static_cast<mathutil::Int128>(v.Uint64Val())
                              : static_cast<mathutil::Int128>(values::Int64(v));
  };
  const mathutil::Int128 d = wide(right);
  if (d == 0) return values::NewSQLNull(knd);
  const mathutil::Int128 m = wide(left) % d;
  if (IsUnsignedValue(left)) return values::NewSQLUint64(knd, static_cast<uint64_t>(m));
  return values::NewSQLInt64(knd, static_cast<int64_t>(m));
}

// The remainder of decimals (or a decimal and an integer) exactly, with the sign of the
// dividend and the places of the operand that has more: MOD(1.5, 0.1) is 0.0.
std::optional<SQLValue> DecimalModulo(values::SQLValueKind knd, const SQLValue& left,
                                      const SQLValue& right) {
  const mathutil::Decimal l = values::Decimal(left), r = values::Decimal(right);
  if (r.IsZero()) return values::NewSQLNull(knd);
  // MySQL's remainder of a zero is a zero without places, whatever the operands' places.
  if (l.IsZero()) return values::NewSQLDecimal128(knd, mathutil::Decimal());
  Result<mathutil::Decimal> q = l.Div(r, 0, mathutil::RoundingMode::kTowardZero);
  if (!q.ok()) return std::nullopt;
  Result<mathutil::Decimal> whole = q->Mul(r);
  if (!whole.ok()) return std::nullopt;
  Result<mathutil::Decimal> m = l.Sub(*whole);
  if (!m.ok()) return std::nullopt;
  return values::NewSQLDecimal128(knd, *std::move(m));
}

}  // namespace

SQLValue Modulo(values::SQLValueKind knd, const SQLValue& left, const SQLValue& right) {
  if (left.IsNull() || right.IsNull()) return values::NewSQLNull(knd);
  // The remainder of integers is an integer, as MySQL types it (MOD(-1, 3) is -1, and a
  // quotient of it by a decimal a decimal); the smallest BIGINT by -1 leaves nothing.
  if (IsIntegerValue(left) && IsIntegerValue(right)) {
    const int64_t l = values::Int64(left), d = values::Int64(right);
    if (d == 0) return values::NewSQLNull(knd);
    return values::NewSQLInt64(knd, d == -1 ? 0 : l % d);
  }
  if ((IsUnsignedValue(left) || IsIntegerValue(left)) &&
      (IsUnsignedValue(right) || IsIntegerValue(right))) {
    return WideIntegerModulo(knd, left, right);
  }
  if ((IsDecimal(left) || IsDecimal(right)) && !IsFloat(left) && !IsFloat(right)) {
    // Operands beyond the decimal's bounds fall back to the double remainder.
    if (std::optional<SQLValue> m = DecimalModulo(knd, left, right)) return *std::move(m);
  }
  const double r = values::Float64(right);
  if (r == 0) return values::NewSQLNull(knd);
  // fmod is exact and keeps the dividend's sign; -4 % 2 must print as 0, not -0.
  double m = std::fmod(values::Float64(left), r);
  if (m == 0) m = 0.0;
  return values::NewSQLFloat(knd, m);
}

namespace {

using BinaryOp = SQLValue (*)(values::SQLValueKind, const SQLValue&, const SQLValue&);

// The fold both division-like operators share: NULL literals win, a zero divisor
// gives NULL, two literals are computed.
Result<ExprPtr> FoldDivisionLike(SQLBinaryNode& node, const OptimizerConfig& cfg, BinaryOp op) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(node));
  const SQLBinaryNode::ValueArgs a = node.SQLValueArgEnum();
  switch (a.code) {
    case bothValueArgs:
      if (a.left->IsNull()) return node.ChildExpr(0);
      if (a.right->IsNull()) return node.ChildExpr(1);
      return Literal(op(cfg.sqlValueKind, *a.left, *a.right));
    case leftOnlyValueArg:
      return a.left->IsNull() ? node.ChildExpr(0) : node.self();
    case rightOnlyValueArg:
      if (a.right->IsNull()) return node.ChildExpr(1);
      if (values::Float64(*a.right) == 0) return Literal(values::NewSQLNull(a.right->Kind()));
      return node.self();
    default:
      return node.self();
  }
}

bool KeepsUnaryOperand(EvalType t) { return types::IsNumeric(t) || t == types::EvalNull; }

EvalType UnaryMinusOperandType(EvalType t) {
  if (KeepsUnaryOperand(t)) return t;
  // A DATETIME negates as arithmetic reads it, a DECIMAL that keeps its fraction (MySQL's
  // -dt of a DATETIME(3) is -20240228043859.261).
  if (t == types::EvalDatetime) return ArithmeticOperandType(t);
  return t == types::EvalString ? types::EvalDouble : types::EvalInt64;
}

// The negation of an UNSIGNED value is signed, as in MySQL: -CAST(5 AS UNSIGNED) is -5.
EvalType NegationType(EvalType operand) {
  return operand == types::EvalUint64 ? types::EvalInt64 : UnaryMinusOperandType(operand);
}

EvalType TildeOperandType(EvalType t) { return KeepsUnaryOperand(t) ? t : types::EvalInt64; }

// The exact negation of a number: an integer's stays an integer but for the smallest
// BIGINT's, which only a decimal holds; a decimal keeps its digits.
SQLValue ExactNegation(const SQLValue& v) {
  const values::SQLValueKind k = v.Kind();
  switch (v.Type()) {
    case values::ValueType::kInt64:
      if (v.Int64Val() == std::numeric_limits<int64_t>::min()) {
        return values::NewSQLDecimal128(k, mathutil::Decimal::FromInt64(v.Int64Val()).Neg());
      }
      return values::NewSQLInt64(k, -v.Int64Val());
    case values::ValueType::kUint64: {
      // Up to 2^63 the negation is a BIGINT; beyond, only a decimal holds it.
      const uint64_t u = v.Uint64Val();
      if (u < numutil::kTwo63) return values::NewSQLInt64(k, -static_cast<int64_t>(u));
      if (u == numutil::kTwo63) return values::NewSQLInt64(k, std::numeric_limits<int64_t>::min());
      return values::NewSQLDecimal128(k, mathutil::Decimal::FromUint64(u).Neg());
    }
    case values::ValueType::kDecimal128:
      return values::NewSQLDecimal128(k, values::Decimal(v).Neg());
    default:
      return values::NewSQLFloat(k, -values::Float64(v));
  }
}

SQLValue Invert(values::SQLValueKind knd, const SQLValue& v) {
  return values::NewSQLUint64(knd, ~static_cast<uint64_t>(values::Int64(v)));
}

}  // namespace

ExprPtr NewSQLIDivideExpr(ExprPtr left, ExprPtr right) {
  return std::make_shared<SQLIDivideExpr>(std::move(left), std::move(right));
}
ExprPtr NewSQLModExpr(ExprPtr left, ExprPtr right) {
  return std::make_shared<SQLModExpr>(std::move(left), std::move(right));
}
ExprPtr NewSQLUnaryMinusExpr(ExprPtr operand) {
  return std::make_shared<SQLUnaryMinusExpr>(std::move(operand));
}
ExprPtr NewSQLTildeExpr(ExprPtr operand) {
  return std::make_shared<SQLTildeExpr>(std::move(operand));
}

Result<SQLValue> SQLIDivideExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                          const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  SQLValue l, r;
  DRAVO_RETURN_IF_ERROR(EvaluateArgs(ctx, cfg, st, l, r));
  return IDivide(cfg.sqlValueKind, l, r);
}

Result<ExprPtr> SQLIDivideExpr::FoldConstants(const OptimizerConfig& cfg) {
  return FoldDivisionLike(*this, cfg, IDivide);
}

void SQLIDivideExpr::AppendString(std::string& out) const {
  // Blanks around the word keep it apart from the operands' names.
  AppendChild(out, 0);
  out += " div ";
  AppendChild(out, 1);
}

Result<ExprPtr> SQLIDivideExpr::reconcile() {
  if (!NeedsArithmeticConversion(*this)) return self();
  std::vector<ExprPtr> both = ReconcileArithmetic({ChildExpr(0), ChildExpr(1)});
  return NewSQLIDivideExpr(std::move(both[0]), std::move(both[1]));
}

bool SQLIDivideExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return ArithmeticChildTypes(*this, out);
}

types::EvalType RemainderType(const SQLExpr& left, const SQLExpr& right) {
  const TreeLevel level;
  if (!level.ok()) return types::EvalPolymorphic;
  // Each operand's type is asked once.
  const types::EvalType lt = left.EvalType(), rt = right.EvalType();
  if (IsDoubleOperand(left, lt) || IsDoubleOperand(right, rt)) return types::EvalDouble;
  // A truth value is the integer it holds.
  const auto integer = [](types::EvalType t) { return t == types::EvalBoolean ? types::EvalInt64 : t; };
  // A remainder of integers has the dividend's sign, so it is unsigned exactly when the
  // dividend is: MOD(-5, CAST(2 AS UNSIGNED)) is -1.
  const auto whole = [](types::EvalType t) {
    return t == types::EvalInt64 || t == types::EvalInt32 || t == types::EvalUint64 ||
           t == types::EvalUint32;
  };
  if (whole(integer(lt)) && whole(integer(rt)) &&
      (integer(lt) == types::EvalUint64 || integer(rt) == types::EvalUint64)) {
    return integer(lt) == types::EvalUint64 ? types::EvalUint64 : types::EvalInt64;
  }
  PreferredType preferred;
  if (!IsNullLiteral(left)) preferred.AddType(integer(lt));
  if (!IsNullLiteral(right)) preferred.AddType(integer(rt));
  return preferred.Result();
}

types::EvalType SQLModExpr::EvalType() const { return RemainderType(left(), right()); }

Result<SQLValue> SQLModExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                      const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  SQLValue l, r;
  DRAVO_RETURN_IF_ERROR(EvaluateArgs(ctx, cfg, st, l, r));
  return Modulo(cfg.sqlValueKind, l, r);
}

Result<ExprPtr> SQLModExpr::FoldConstants(const OptimizerConfig& cfg) {
  return FoldDivisionLike(*this, cfg, Modulo);
}

void SQLModExpr::AppendString(std::string& out) const {
  AppendChild(out, 0);
  out += '%';
  AppendChild(out, 1);
}

Result<ExprPtr> SQLModExpr::reconcile() {
  if (!NeedsArithmeticConversion(*this)) return self();
  std::vector<ExprPtr> both = ReconcileArithmetic({ChildExpr(0), ChildExpr(1)});
  return NewSQLModExpr(std::move(both[0]), std::move(both[1]));
}

bool SQLModExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  return ArithmeticChildTypes(*this, out);
}

// -NULL is a double, as MySQL types it (as NULL in arithmetic).
types::EvalType SQLUnaryMinusExpr::EvalType() const {
  return IsUntypedNull(expr()) ? types::EvalDouble : NegationType(expr().EvalType());
}

Result<SQLValue> SQLUnaryMinusExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                             const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  Result<SQLValue> v = EvalChild(0, ctx, cfg, st);
  if (!v.ok()) {
    return NewError("UnaryMinus expression does not apply to a " + expr().TypeName());
  }
  if (v->IsNull()) return values::NewSQLNull(cfg.sqlValueKind);
  SQLValue n = ExactNegation(v->CloneWithKind(cfg.sqlValueKind));
  const types::EvalType type = EvalType();
  if (n.Type() == values::ValueType::kDecimal128 && type == types::EvalInt64) {
    return mysqlerrors::Defaultf(mysqlerrors::ErDataOutOfRange, "BIGINT",
                                 "-(" + expr().String() + ")");
  }
  return values::ConvertTo(n, type);
}

Result<ExprPtr> SQLUnaryMinusExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const SQLValue* v = LiteralValue(expr());
  if (v == nullptr) return self();
  if (v->IsNull()) return Literal(values::NewSQLNull(cfg.sqlValueKind));
  // A literal's negation has the type its value needs: the smallest BIGINT's is a
  // decimal, as MySQL gives it.
  SQLValue n = ExactNegation(v->CloneWithKind(cfg.sqlValueKind));
  if (n.Type() == values::ValueType::kDecimal128 && (v->Type() == values::ValueType::kInt64 ||
                                                      v->Type() == values::ValueType::kUint64)) {
    return Literal(std::move(n));
  }
  DRAVO_ASSIGN_OR_RETURN(SQLValue typed,
                         values::ConvertTo(n, NegationType(v->EvalType())));
  return Literal(std::move(typed));
}

void SQLUnaryMinusExpr::AppendString(std::string& out) const {
  out += '-';
  AppendChild(out, 0);
}

Result<ExprPtr> SQLUnaryMinusExpr::reconcile() {
  const types::EvalType t = expr().EvalType();
  if (KeepsUnaryOperand(t)) return self();
  return NewSQLUnaryMinusExpr(Convert(ChildExpr(0), UnaryMinusOperandType(t)));
}

bool SQLUnaryMinusExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  out[0] = UnaryMinusOperandType(expr().EvalType());
  return true;
}

Result<SQLValue> SQLTildeExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                        const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  DRAVO_ASSIGN_OR_RETURN(SQLValue v, EvalChild(0, ctx, cfg, st));
  if (v.IsNull()) return values::NewSQLNull(cfg.sqlValueKind);
  return Invert(cfg.sqlValueKind, v);
}

Result<ExprPtr> SQLTildeExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  const SQLValue* v = LiteralValue(expr());
  if (v == nullptr) return self();
  if (v->IsNull()) return Literal(values::NewSQLNull(cfg.sqlValueKind));
  return Literal(Invert(cfg.sqlValueKind, *v));
}

void SQLTildeExpr::AppendString(std::string& out) const {
  out += '~';
  AppendChild(out, 0);
}

Result<ExprPtr> SQLTildeExpr::reconcile() {
  const types::EvalType t = expr().EvalType();
  if (KeepsUnaryOperand(t)) return self();
  return NewSQLTildeExpr(Convert(ChildExpr(0), TildeOperandType(t)));
}

bool SQLTildeExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  out[0] = TildeOperandType(expr().EvalType());
  return true;
}

}  // namespace dravo::evaluator
