#include "dravoast/internal/bsonutil/arith.h"

#include <cmath>
#include <optional>
#include <string>

#include "dravoast/internal/bsonutil/numeric.h"
#include "internal/numutil/arith.h"

namespace dravo::dravoast::bsonutil {
namespace {

bool IsNullish(Type t) { return t == Type::Null || t == Type::Undefined; }

std::string Name(Type t) { return std::string(TypeToString(t)); }

Status AddTypeError(Type t) {
  return NewError("$add only supports numeric or date types, not " + Name(t));
}

Status SubtractTypeError(Type b, Type a) {
  return NewError("can't $subtract a " + Name(b) + " from a " + Name(a));
}

// Sums and differences of milliseconds that leave the 64-bit range have no
// date; the expression is left to the database, which reports it its own way.
Status DateOverflow(std::string_view op) { return NewError("date overflow in " + std::string(op)); }

// A double or decimal amount of milliseconds as a whole number: doubles round
// half away from zero, decimals half to even. Non-finite amounts and amounts
// beyond 64 bits have no count.
std::optional<int64_t> Millis(const Value& v) {
  switch (v.Type) {
    case Type::Double:
      return numutil::DoubleToInt<int64_t>(std::round(v.Double()));
    case Type::Int32:
      return v.Int32();
    case Type::Int64:
      return v.Int64();
    case Type::Decimal128: {
      std::pair<int64_t, bool> i = AsDecimal(v).RoundToInt().Int64();
      if (!i.second) return std::nullopt;
      return i.first;
    }
    default:
      return std::nullopt;
  }
}

bool IsNumber(Type t) {
  return t == Type::Double || t == Type::Int32 || t == Type::Int64 || t == Type::Decimal128;
}

Result<OwnedValue> DatePlus(int64_t date, const Value& amount, std::string_view op, bool minus) {
  std::optional<int64_t> ms = Millis(amount);
  if (!ms) return DateOverflow(op);
  std::optional<int64_t> r =
      minus ? numutil::CheckedSub(date, *ms) : numutil::CheckedAdd(date, *ms);
  if (!r) return DateOverflow(op);
  return DateTime(*r);
}

Result<OwnedValue> addDate(const Value& a, const Value& b) {
  if (IsNullish(a.Type)) return Null();
  if (a.Type == Type::DateTime) {
    if (b.Type == Type::DateTime) return NewError("only one date allowed in an $add expression");
    if (!IsNumber(b.Type)) return AddTypeError(b.Type);
    return DatePlus(a.DateTime(), b, "$add", false);
  }
  if (!IsNumber(a.Type)) return AddTypeError(a.Type);
  // a is a number, so b is the date.
  return DatePlus(b.DateTime(), a, "$add", false);
}

Result<OwnedValue> subDate(const Value& a, const Value& b) {
  if (IsNullish(b.Type)) return Null();
  if (b.Type == Type::DateTime) {
    std::optional<int64_t> d = numutil::CheckedSub(a.DateTime(), b.DateTime());
    if (!d) return DateOverflow("$subtract");
    return Int64(*d);
  }
  if (!IsNumber(b.Type)) return SubtractTypeError(b.Type, Type::DateTime);
  return DatePlus(a.DateTime(), b, "$subtract", true);
}

// The operator on int32, int64 and double operands with widening on overflow:
// int32 to int64, int64 to double.
template <typename Op32, typename Op64, typename OpD>
OwnedValue Widening(Type t, const Value& a, const Value& b, Op32 op32, Op64 op64, OpD opd) {
  if (t == Type::Int32) {
    if (std::optional<int32_t> r = op32(AsInt32(a), AsInt32(b))) return Int32(*r);
    // The 64-bit result of two 32-bit operands always fits.
    return Int64(*op64(AsInt64(a), AsInt64(b)));
  }
  if (t == Type::Int64) {
    if (std::optional<int64_t> r = op64(AsInt64(a), AsInt64(b))) return Int64(*r);
  }
  return Double(opd(AsFloat64(a), AsFloat64(b)));
}

}  // namespace

Result<OwnedValue> Add(const Value& a, const Value& b) {
  if (a.Type == Type::DateTime || b.Type == Type::DateTime) return addDate(a, b);
  Type t = MaxNumberType(a.Type, b.Type);
  if (IsNullish(t)) return Null();
  if (t == Type::Decimal128) return Decimal128(AsDecimal(a).Add(AsDecimal(b)));
  if (!IsNumber(t)) return AddTypeError(t);
  return Widening(
      t, a, b, [](int32_t x, int32_t y) { return numutil::CheckedAdd(x, y); },
      [](int64_t x, int64_t y) { return numutil::CheckedAdd(x, y); },
      [](double x, double y) { return x + y; });
}

Result<OwnedValue> Sub(const Value& a, const Value& b) {
  if (a.Type == Type::DateTime) return subDate(a, b);
  Type t = MaxNumberType(a.Type, b.Type);
  if (IsNullish(t)) return Null();
  if (t == Type::Decimal128) return Decimal128(AsDecimal(a).Sub(AsDecimal(b)));
  if (!IsNumber(t)) return SubtractTypeError(b.Type, a.Type);
  return Widening(
      t, a, b, [](int32_t x, int32_t y) { return numutil::CheckedSub(x, y); },
      [](int64_t x, int64_t y) { return numutil::CheckedSub(x, y); },
      [](double x, double y) { return x - y; });
}

Result<OwnedValue> Mul(const Value& a, const Value& b) {
  Type t = MaxNumberType(a.Type, b.Type);
  if (IsNullish(t)) return Null();
  if (t == Type::Decimal128) return Decimal128(AsDecimal(a).Mul(AsDecimal(b)));
  if (!IsNumber(t)) return NewError("$multiply only supports numeric types, not " + Name(t));
  return Widening(
      t, a, b, [](int32_t x, int32_t y) { return numutil::CheckedMul(x, y); },
      [](int64_t x, int64_t y) { return numutil::CheckedMul(x, y); },
      [](double x, double y) { return x * y; });
}

Result<OwnedValue> Div(const Value& a, const Value& b) {
  // A decimal operand makes the quotient a decimal worked out to 34 digits, as the
  // database divides: through doubles it would keep 16 (10.0 / 2.25), and a fold would
  // then give another answer than the database.
  if ((a.Type == Type::Decimal128 || b.Type == Type::Decimal128) && IsNumber(a.Type) &&
      IsNumber(b.Type)) {
    const Decimal divisor = AsDecimal(b);
    if (divisor.IsZero()) return NewError("can't $divide by zero");
    return Decimal128(AsDecimal(a).Div(divisor));
  }
  std::pair<double, bool> x = AsFloat64OK(a);
  std::pair<double, bool> y = AsFloat64OK(b);
  if (!x.second || !y.second) {
    if (IsNullish(MaxNumberType(a.Type, b.Type))) return Null();
    return NewError("$divide only supports numeric types, not " + Name(a.Type) + " and " +
                    Name(b.Type));
  }
  if (y.first == 0) return NewError("can't $divide by zero");
  return Double(x.first / y.first);
}

Result<OwnedValue> Mod(const Value& a, const Value& b) {
  Type t = MaxNumberType(a.Type, b.Type);
  switch (t) {
    case Type::Double: {
      double x = AsFloat64(a), y = AsFloat64(b);
      if (y == 0) return NewError("can't $mod by zero");
      double r = std::fmod(x, y);
      // A zero remainder is written as positive zero, whatever the dividend's sign.
      return Double(r == 0 ? 0.0 : r);
    }
    case Type::Null:
    case Type::Undefined:
      return Null();
    case Type::Int32: {
      int32_t x = AsInt32(a), y = AsInt32(b);
      if (y == 0) return NewError("can't $mod by zero");
      return Int32(y == -1 ? 0 : x % y);
    }
    case Type::Int64: {
      int64_t x = AsInt64(a), y = AsInt64(b);
      if (y == 0) return NewError("can't $mod by zero");
      return Int64(y == -1 ? 0 : x % y);
    }
    case Type::Decimal128: {
      Decimal y = AsDecimal(b);
      if (y.IsZero()) return NewError("can't $mod by zero");
      return Decimal128(AsDecimal(a).Mod(y));
    }
    default:
      return NewError("$mod only supports numeric types, not " + Name(a.Type) + " and " +
                      Name(b.Type));
  }
}

}  // namespace dravo::dravoast::bsonutil
