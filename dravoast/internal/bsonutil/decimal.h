// Decimal: a number of the General Decimal Arithmetic in the context of IEEE
// 754-2008 decimal128: 34 significant digits, rounding half to even, adjusted
// exponents from -6143 to 6144 (so exponents from -6176 to 6111 once clamped),
// with signed zeros, infinities and NaN. Operands may carry any number of digits
// (an exact double carries up to 767); only results are rounded. The finite part
// is a mathutil::Decimal (a GMP coefficient and an exponent, the scale kept), the
// project's one exact decimal.
//
// Values are immutable; every operation makes a new number. Any number of threads
// may use the same values at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dravo-driver/bson/primitive/decimal128.h"
#include "internal/mathutil/decimal.h"
#include "internal/status/status.h"

namespace dravo::dravoast::bsonutil {

class Decimal {
 public:
  // Zero with exponent 0.
  Decimal() = default;

  static Decimal NaN();
  static Decimal Infinity(bool negative);
  static Decimal FromInt64(int64_t v);
  // The exact binary value of a double: 0.1 is
  // 0.1000000000000000055511151231257827021181583404541015625. NaN and the
  // infinities become their decimal counterparts; -0.0 is -0.
  static Decimal FromDouble(double v);
  // A decimal text as the 128-bit decimal writes it: [+-]digits[.digits][E[+-]n],
  // "NaN", "Inf" or "Infinity" (any case, optionally signed); the digits and the
  // exponent are kept exactly.
  static Result<Decimal> Parse(std::string_view text);

  bool IsNaN() const { return form_ == Form::kNaN; }
  bool IsInfinite() const { return form_ == Form::kInfinite; }
  bool IsFinite() const { return form_ == Form::kFinite; }
  // The sign bit (set for -0 too).
  bool IsNegative() const { return negative_; }
  // A finite zero of any sign and exponent.
  bool IsZero() const { return IsFinite() && magnitude_.IsZero(); }
  // REQUIRES: IsFinite(). The magnitude: coefficient (never negative) and exponent.
  const mathutil::Decimal& Magnitude() const { return magnitude_; }

  Decimal Abs() const;
  Decimal Neg() const;
  Decimal Add(const Decimal& x) const;
  Decimal Sub(const Decimal& x) const;
  Decimal Mul(const Decimal& x) const;
  Decimal Div(const Decimal& x) const;
  // The remainder of d / x with the integer quotient truncated toward zero; the sign
  // of d. NaN when that quotient would need more than 34 digits.
  Decimal Mod(const Decimal& x) const;
  // The integer quotient truncated toward zero; NaN beyond 34 digits.
  Decimal IntDiv(const Decimal& x) const;
  Decimal Pow(const Decimal& x) const;
  Decimal Exp() const;
  Decimal Log() const;
  Decimal Log10() const;
  // Log() divided by b.Log().
  Decimal LogBase(const Decimal& b) const;
  // The root of a negative number (other than -0) is NaN.
  Decimal Sqrt() const;
  Decimal Ceil() const;
  Decimal Floor() const;
  // Rounded to an integral value, halves to even.
  Decimal RoundToInt() const;
  // Quantized to exponent -n rounding toward zero: n digits after the point, or a
  // multiple of 10^-n for a negative n. NaN when the coefficient would need more
  // than 34 digits, for infinities and NaN, and for exponents the context cannot hold.
  Decimal Trunc(int64_t n) const;
  // Quantized to exponent `exponent` with the given rounding; NaN as for Trunc.
  Decimal Quantize(int64_t exponent, mathutil::RoundingMode mode) const;
  // Rounded into the context, the sign kept (-0 stays -0).
  Decimal Rounded() const;
  // The general "plus" operation, 0 + d: Rounded, and a zero becomes positive.
  Decimal Plus() const;

  // -1, 0 or 1; 0 whenever either is NaN. Zeros are equal whatever their sign.
  int Cmp(const Decimal& x) const;
  // The value when it is integral and fits 64 bits.
  std::pair<int64_t, bool> Int64() const;
  // The nearest double, and whether the decimal counts as exactly convertible:
  // NaN, infinities and zeros; integral with a coefficient of at most 2^53 or a
  // power of two; fractional with a coefficient of at most 2^53 and an exponent of
  // at least -21; or a coefficient beyond 64 bits whose value is finite as a double.
  std::pair<double, bool> Float64() const;
  // The scientific string: "123.45", "0.000001", "1E+6", "1.23E-7", "-0", "NaN",
  // "Infinity", "-Infinity".
  std::string String() const;

 private:
  enum class Form : uint8_t { kFinite, kInfinite, kNaN };

  Decimal(Form form, bool negative, mathutil::Decimal magnitude)
      : form_(form), negative_(negative), magnitude_(std::move(magnitude)) {}

  friend struct DecimalAccess;

  Form form_ = Form::kFinite;
  bool negative_ = false;
  mathutil::Decimal magnitude_;
};

// The decimal a 128-bit decimal holds, read from its text; "failed creating
// Decimal from primitive.Decimal128: %s" when the text cannot be read.
Result<Decimal> NewDecimal(const primitive::Decimal128& d);

// The decimals 0 and 1.
const Decimal& Decimal0();
const Decimal& Decimal1();

}  // namespace dravo::dravoast::bsonutil
