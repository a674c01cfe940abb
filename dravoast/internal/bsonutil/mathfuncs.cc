/*
 * Computes absolute values, rounding, exponentials, logarithms, roots, powers and truncation on
 * dynamically typed values. The operand types choose the arithmetic: decimal when a 128-bit
 * decimal decides the type, otherwise double, with integers kept as integers in some functions.
 * One-argument functions pass through Unary, which settles nulls and non-numbers before any
 * conversion. Log and Pow first ask MaxNumberType for a joint type, whereas Trunc tests its
 * operand types itself. Domain violations come back as error results, and the functions share no
 * mutable state.
 */
#include "dravoast/internal/bsonutil/mathfuncs.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "dravoast/internal/bsonutil/numeric.h"
#include "internal/textfmt/float.h"

namespace dravo::dravoast::bsonutil {
namespace {

bool IsNullishType(Type t) { return t == Type::Null || t == Type::Undefined; }

bool IsNumericType(Type t) {
  return t == Type::Double || t == Type::Int32 || t == Type::Int64 || t == Type::Decimal128;
}

std::string TypeNameOf(Type t) { return std::string(TypeToString(t)); }

Status NotNumeric(std::string_view op, Type t) {
  return NewError(std::string(op) + " only supports numeric types, not " + TypeNameOf(t));
}

// The shared frame of the unary functions: null for null, the type error for
// other non-numbers, otherwise the function of the number.
Result<OwnedValue> Unary(const Value& v, std::string_view op,
                         const std::function<Result<OwnedValue>(const Value&)>& fn) {
  // Null must be tested first: it is not numeric either, so the reverse order would turn it into a
  // type error.
  if (IsNullishType(v.Type)) return Null();
  if (!IsNumericType(v.Type)) return NotNumeric(op, v.Type);
  return fn(v);
}

// Ln and Log10: the domain check and the function, for doubles and decimals.
Result<OwnedValue> Logarithm(const Value& v, std::string_view op, double (*fd)(double),
                             Decimal (Decimal::*fdec)() const) {
  // Capturing by reference works because Unary calls the function before it returns and does not
  // keep it.
  return Unary(v, op, [&](const Value& x) -> Result<OwnedValue> {
    if (x.Type == Type::Decimal128) {
      Decimal d = AsDecimal(x);
      // Cmp gives 0 for NaN, so a decimal NaN is rejected here along with zero and negatives. A
      // double NaN fails the f <= 0 test below and goes on to the function.
      if (d.Cmp(Decimal0()) != 1) {
        return NewError(std::string(op) + "'s argument must be a positive number, but is " +
                        d.String());
      }
      return Decimal128((d.*fdec)());
    }
    double f = AsFloat64(x);
    if (f <= 0) {
      return NewError(std::string(op) + "'s argument must be a positive number, but is " +
                      textfmt::FormatG(f));
    }
    return Double(fd(f));
  });
}

// A double power as the narrowest integer type that holds it exactly: int32 when
// allowed and strictly inside the 32-bit range, int64 strictly inside (or, for
// int64 operands, within) the 64-bit range, otherwise the double.
OwnedValue NarrowPower(double r, bool allow_int32, bool include_int64_min) {
  constexpr double kTwo31 = 2147483648.0;
  constexpr double kTwo63 = 9223372036854775808.0;
  bool integral = std::floor(r) == r;  // false for NaN; infinities fail the ranges
  // The range is tested before the cast because casting an out-of-range double to an integer is
  // undefined. 1024 becomes an int32; 2147483647 and -2147483648 miss the strict bounds and become
  // int64.
  if (integral && allow_int32 && r > -kTwo31 && r < kTwo31 - 1) {
    return Int32(static_cast<int32_t>(r));
  }
  // 2^63 is one past the largest int64, so the upper bound is strict and 2^63 stays a double.
  // -2^63 does fit, but is converted only when include_int64_min is set.
  if (integral && (include_int64_min ? r >= -kTwo63 : r > -kTwo63) && r < kTwo63) {
    return Int64(static_cast<int64_t>(r));
  }
  return Double(r);
}

}  // namespace

// Keeps the operand's type except for the smallest int32 and int64, whose magnitudes do not fit
// their own type.
Result<OwnedValue> Abs(const Value& v) {
  return Unary(v, "$abs", [](const Value& x) -> Result<OwnedValue> {
    switch (x.Type) {
      case Type::Double:
        return Double(std::fabs(x.Double()));
      case Type::Int32: {
        int32_t i = x.Int32();
        if (i >= 0) return Int32(i);
        // Widening comes before the negation, since negating -2147483648 as an int32 would
        // overflow; the result is the int64 2147483648.
        if (i == std::numeric_limits<int32_t>::min()) return Int64(-int64_t{i});
        return Int32(-i);
      }
      case Type::Int64: {
        int64_t i = x.Int64();
        if (i >= 0) return Int64(i);
        // The magnitude of the smallest int64 is 2^63, which only a double holds.
        if (i == std::numeric_limits<int64_t>::min()) return Double(9223372036854775808.0);
        return Int64(-i);
      }
      default:
        return Decimal128(AsDecimal(x).Abs());
    }
  });
}

// Integers are already integral and come back as copies with their type unchanged; Floor does the
// same.
Result<OwnedValue> Ceil(const Value& v) {
  return Unary(v, "$ceil", [](const Value& x) -> Result<OwnedValue> {
    if (x.Type == Type::Double) return Double(std::ceil(x.Double()));
    if (x.Type == Type::Decimal128) return Decimal128(AsDecimal(x).Ceil());
    return OwnedValue::CopyOf(x);
  });
}

Result<OwnedValue> Floor(const Value& v) {
  return Unary(v, "$floor", [](const Value& x) -> Result<OwnedValue> {
    if (x.Type == Type::Double) return Double(std::floor(x.Double()));
    if (x.Type == Type::Decimal128) return Decimal128(AsDecimal(x).Floor());
    return OwnedValue::CopyOf(x);
  });
}

// Integers go through double, so the result is a double for every numeric type but the decimal.
Result<OwnedValue> Exp(const Value& v) {
  return Unary(v, "$exp", [](const Value& x) -> Result<OwnedValue> {
    if (x.Type == Type::Decimal128) return Decimal128(AsDecimal(x).Exp());
    return Double(std::exp(AsFloat64(x)));
  });
}

Result<OwnedValue> Ln(const Value& v) {
  // The lambda picks the double overload of std::log and converts to the plain function pointer
  // that Logarithm takes.
  return Logarithm(
      v, "$ln", [](double f) { return std::log(f); }, &Decimal::Log);
}

Result<OwnedValue> Log10(const Value& v) {
  return Logarithm(
      v, "$log10", [](double f) { return std::log10(f); }, &Decimal::Log10);
}

Result<OwnedValue> Sqrt(const Value& v) {
  return Unary(v, "$sqrt", [](const Value& x) -> Result<OwnedValue> {
    if (x.Type == Type::Decimal128) return Decimal128(AsDecimal(x).Sqrt());
    double f = AsFloat64(x);
    // Negative zero and NaN both pass this test, and std::sqrt returns them as they are.
    if (f < 0) return NewError("$sqrt's argument must be greater than or equal to 0");
    return Double(std::sqrt(f));
  });
}

Result<OwnedValue> Log(const Value& a, const Value& b) {
  Type t = MaxNumberType(a.Type, b.Type);
  if (IsNullishType(t)) return Null();
  if (t == Type::Decimal128) {
    Decimal d = AsDecimal(a), base = AsDecimal(b);
    if (d.Cmp(Decimal0()) != 1) {
      return NewError("$log's argument must be a positive number, but is " + d.String());
    }
    // Base 1 is excluded because its logarithm is 0 and would become the divisor. Decimals compare
    // by value, so 1.0 is caught as well.
    if (base.Cmp(Decimal0()) != 1 || base.Cmp(Decimal1()) == 0) {
      return NewError("$log's base must be a positive number not equal to 1, but is " +
                      base.String());
    }
    return Decimal128(d.LogBase(base));
  }
  if (!IsNumericType(t)) return NewError("$log's argument must be numeric, not " + TypeNameOf(t));
  double x = AsFloat64(a), y = AsFloat64(b);
  if (x <= 0) {
    return NewError("$log's argument must be a positive number, but is " + textfmt::FormatG(x));
  }
  if (y <= 0 || y == 1) {
    return NewError("$log's base must be a positive number not equal to 1, but is " +
                    textfmt::FormatG(y));
  }
  // Change of base: for 8 and 2 this is ln 8 / ln 2, about 3. The result is a double even for
  // integer operands.
  return Double(std::log(x) / std::log(y));
}

Result<OwnedValue> Pow(const Value& a, const Value& b) {
  Type t = MaxNumberType(a.Type, b.Type);
  if (IsNullishType(t)) return Null();
  if (t == Type::Decimal128) {
    Decimal base = AsDecimal(a), exponent = AsDecimal(b);
    // A negative zero counts as a zero base too. A NaN exponent compares as 0, not -1, and so
    // reaches Decimal::Pow.
    if (base.IsZero() && exponent.Cmp(Decimal0()) == -1) {
      return NewError("$pow cannot take a base of 0 and a negative exponent");
    }
    return Decimal128(base.Pow(exponent));
  }
  if (!IsNumericType(t)) {
    // The joint type does not tell which operand is at fault, so the base is checked first: if it
    // is numeric, the exponent gets the blame.
    if (IsNumericType(a.Type))
      return NewError("$pow's exponent must be numeric, not " + TypeNameOf(b.Type));
    return NewError("$pow's base must be numeric, not " + TypeNameOf(a.Type));
  }
  double x = AsFloat64(a), y = AsFloat64(b);
  // Without this check std::pow would return an infinity.
  if (x == 0 && y < 0) return NewError("$pow cannot take a base of 0 and a negative exponent");
  double r = std::pow(x, y);
  // The joint type sets the narrowest result: 2 to the 10th is an int32 for int32 operands and an
  // int64 once the joint type is int64. A fractional power such as 2 to the -1 stays the double
  // 0.5.
  if (t == Type::Int32) return NarrowPower(r, true, false);
  if (t == Type::Int64) return NarrowPower(r, false, true);
  return Double(r);
}

Result<OwnedValue> Trunc(const Value& a, const Value& b) {
  if (a.Type == Type::Decimal128 || b.Type == Type::Decimal128) {
    DRAVO_ASSIGN_OR_RETURN(Decimal d, asDecimal(a));
    DRAVO_ASSIGN_OR_RETURN(int32_t places, asInt32(b));
    return Decimal128(d.Trunc(places));
  }
  // The precision is checked before the null test, so a null number with a double precision is an
  // error, not null.
  if (b.Type != Type::Int32 && b.Type != Type::Int64) {
    return NewError("precision argument to $trunc must be an integral value, not " +
                    TypeNameOf(b.Type));
  }
  if (IsNullishType(a.Type)) return Null();
  if (!IsNumericType(a.Type)) return NotNumeric("$trunc", a.Type);
  double p = AsFloat64(b);
  double x = AsFloat64(a);
  // Shifts the wanted digits left of the point, cuts the rest toward zero and shifts back: 1.239
  // with precision 2 becomes 123.9, then 123, then 1.23. Integer operands also give a double.
  if (p >= 0) {
    double m = std::pow(10.0, p);
    return Double(std::trunc(x * m) / m);
  }
  // A negative precision clears digits before the point: 1234.5 with -2 gives m = 100, then
  // 12.345, 12 and 1200. Dividing by 100 avoids the factor 0.01, which no double holds exactly.
  double m = std::pow(10.0, -p);
  return Double(std::trunc(x / m) * m);
}

}  // namespace dravo::dravoast::bsonutil
