// Decimal: an exact arbitrary-precision decimal number, an integer coefficient times
// a power of ten (coefficient 150, exponent -2 is 1.50). A coefficient of at most
// kSmallDigits digits lives in the value itself (a 128-bit integer: no heap, and
// arithmetic on it stays in registers); a longer one, which only arithmetic that
// outgrows it makes, is a big integer. Which form a value has never shows in a
// result: both give the same exact numbers. The exponent carries
// the scale, so 1.50 and 1.5 are equal in value but print differently where the scale
// shows (the MySQL text protocol). Sizes are bounded (kMaxDecimalDigits digits of
// coefficient, exponents within +-kMaxDecimalExponent) so that no input can make a
// number, or its text, grow without limit; operations that would leave the bounds
// fail instead. Thread-safe: values are immutable; const methods may run concurrently.
#pragma once

#include <gmpxx.h>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::mathutil {

inline constexpr int32_t kMaxDecimalDigits = 10000;
inline constexpr int32_t kMaxDecimalExponent = 10000;

__extension__ typedef __int128 Int128;  // the one extension the build allows
__extension__ typedef unsigned __int128 UInt128;

// How a result drops digits.
enum class RoundingMode {
  kHalfAwayFromZero,  // 2.5 -> 3, -2.5 -> -3 (MySQL's ROUND)
  kHalfEven,          // 2.5 -> 2, 3.5 -> 4
  kTowardZero,        // truncation
  kFloor,             // toward negative infinity
  kCeiling,           // toward positive infinity
};

class Decimal {
 public:
  // The most digits a coefficient held in the value has (every 38-digit number).
  static constexpr int kSmallDigits = 38;

  // Zero, with exponent 0.
  Decimal() = default;
  Decimal(const Decimal& other)
      : small_(other.small_),
        exponent_(other.exponent_),
        big_(other.big_ == nullptr ? nullptr : std::make_unique<mpz_class>(*other.big_)) {}
  Decimal(Decimal&&) noexcept = default;
  Decimal& operator=(const Decimal& other) {
    if (this != &other) *this = Decimal(other);
    return *this;
  }
  Decimal& operator=(Decimal&&) noexcept = default;

  static Decimal FromInt64(int64_t v);
  static Decimal FromUint64(uint64_t v);
  // coefficient x 10^exponent; fails when outside the size bounds.
  static Result<Decimal> FromParts(mpz_class coefficient, int32_t exponent);
  // coefficient x 10^exponent for a coefficient of at most kSmallDigits digits.
  // REQUIRES: the coefficient and the exponent within the bounds (a programming fault
  // otherwise).
  static Decimal FromSmall(Int128 coefficient, int32_t exponent);
  // The decimal a double stands for in its shortest text: an integral double below
  // 2^63 in magnitude is that integer exactly; any other is the number its shortest
  // round-trip text writes (0.1 gives exactly 0.1). NaN and infinities fail.
  // Worked out from the double's bits, without text.
  static Result<Decimal> FromDouble(double v);
  // Exact reading of [+-]digits[.digits][(e|E)[+-]digits], with at least one digit
  // before the exponent ("1.", ".5" and "-0.50" are accepted; blanks are not). The
  // scale is kept: "1.50" has exponent -2.
  static Result<Decimal> Parse(std::string_view text);

  mpz_class Coefficient() const;
  int32_t Exponent() const { return exponent_; }
  // True when the coefficient is held in the value (at most kSmallDigits digits).
  bool IsSmall() const { return big_ == nullptr; }
  // REQUIRES: IsSmall().
  Int128 SmallCoefficient() const { return small_; }
  // Digits after the point: -Exponent() when negative, else 0.
  int32_t Scale() const { return exponent_ < 0 ? -exponent_ : 0; }

  // -1, 0 or 1.
  int Sign() const {
    if (big_ != nullptr) return sgn(*big_);
    return small_ < 0 ? -1 : (small_ > 0 ? 1 : 0);
  }
  bool IsZero() const { return Sign() == 0; }
  // Returns true iff the value has no fraction.
  bool IsInteger() const;

  // Exact three-way comparison of the values (1.50 equals 1.5).
  int Cmp(const Decimal& other) const;
  friend bool operator==(const Decimal& a, const Decimal& b) { return a.Cmp(b) == 0; }
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return a.Cmp(b) <=> 0;
  }

  Decimal Neg() const;
  Decimal Abs() const;
  // Exact results with the smaller exponent of the two (Mul: the sum of exponents).
  Result<Decimal> Add(const Decimal& other) const;
  Result<Decimal> Sub(const Decimal& other) const;
  Result<Decimal> Mul(const Decimal& other) const;
  // The quotient with exactly `scale` digits after the point, rounded by `mode`.
  // Fails on division by zero.
  Result<Decimal> Div(const Decimal& divisor, int32_t scale,
                      RoundingMode mode = RoundingMode::kHalfAwayFromZero) const;
  // The value with exponent exactly -places: rounded by `mode` when it has more
  // digits after the point, zeros appended when it has fewer. A negative `places`
  // rounds to a multiple of 10^-places.
  Result<Decimal> Round(int32_t places, RoundingMode mode) const;
  // The integral value toward zero, toward negative and toward positive infinity,
  // with exponent 0 (or the value itself when its exponent is not negative).
  Decimal Truncate() const;
  Decimal Floor() const;
  Decimal Ceil() const;
  // The same value with trailing zeros of the coefficient removed (1.500 -> 1.5,
  // 1200 -> 12e2); zero becomes 0 with exponent 0.
  Decimal Normalized() const;

  // The double nearest to the exact value (ties to even); beyond the double range,
  // an infinity of the value's sign, and below it a zero of that sign. Worked out
  // from the coefficient, without text.
  double ToDouble() const;
  // The value as a signed 64-bit integer, when it is integral and fits.
  std::optional<int64_t> ToInt64() const;
  // The value truncated toward zero, clamped to the signed 64-bit range.
  int64_t IntPart() const;

  // Fixed notation without trailing zeros of the fraction, and without a point when
  // no fraction remains: "1.5", "-0.05", "1200", "0".
  std::string String() const;
  // Fixed notation with exactly Scale() digits after the point: "1.50", "1200".
  std::string PlainString() const;
  void AppendPlainString(std::string& out) const;

 private:
  // Either form, whichever the coefficient fits.
  Decimal(const mpz_class& coefficient, int32_t exponent);
  Decimal(Int128 coefficient, int32_t exponent, bool) : small_(coefficient), exponent_(exponent) {}
  // The value of a 128-bit coefficient: small when it has at most kSmallDigits digits.
  static Decimal OfWide(Int128 coefficient, int32_t exponent);

  Int128 small_ = 0;  // the coefficient, when big_ is null
  int32_t exponent_ = 0;
  std::unique_ptr<mpz_class> big_;  // the coefficient, when it has more digits
};

// Exact three-way comparison of an integer and a finite double (-1, 0 or 1).
int CompareInt64Double(int64_t i, double d);

}  // namespace dravo::mathutil
