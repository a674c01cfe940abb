#include "dravoast/internal/bsonutil/decimal.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "internal/numutil/ascii.h"

namespace dravo::dravoast::bsonutil {

using mathutil::RoundingMode;

// The context of decimal128: precision, largest and smallest adjusted exponent,
// the smallest exponent of a subnormal, and the largest exponent once clamped.
constexpr int64_t kPrecision = 34;
constexpr int64_t kEmax = 6144;
constexpr int64_t kEmin = -6143;
constexpr int64_t kEtiny = kEmin - (kPrecision - 1);
constexpr int64_t kEtop = kEmax - (kPrecision - 1);

// A finite number during computation: sign, coefficient (never negative) and an
// exponent that may lie outside the context until the result is rounded.
struct Num {
  bool negative = false;
  mpz_class coefficient;
  int64_t exponent = 0;
};

struct DecimalAccess {
  static Decimal Make(bool negative, const mpz_class& coefficient, int64_t exponent) {
    // Every number reaching here was rounded into the context or read from an
    // operand, so it lies within the bounds of mathutil::Decimal.
    return Decimal(
        Decimal::Form::kFinite, negative,
        mathutil::Decimal::FromParts(coefficient, static_cast<int32_t>(exponent)).value());
  }
  static Decimal Special(Decimal::Form form, bool negative) {
    return Decimal(form, negative, mathutil::Decimal());
  }
  static Num ToNum(const Decimal& d) {
    return Num{d.negative_, d.magnitude_.Coefficient(), d.magnitude_.Exponent()};
  }
  static Decimal::Form Finite() { return Decimal::Form::kFinite; }
  static Decimal::Form Infinite() { return Decimal::Form::kInfinite; }
  static Decimal::Form NotANumber() { return Decimal::Form::kNaN; }
};

namespace {

mpz_class Pow10(int64_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return r;
}

// The number of decimal digits of c (1 for zero).
int64_t Digits(const mpz_class& c) {
  if (sgn(c) == 0) return 1;
  int64_t n = static_cast<int64_t>(mpz_sizeinbase(c.get_mpz_t(), 10));
  // mpz_sizeinbase may answer one too many.
  if (cmp(c, Pow10(n - 1)) < 0) --n;
  return n;
}

Decimal NaNValue() { return DecimalAccess::Special(DecimalAccess::NotANumber(), false); }
Decimal InfValue(bool negative) {
  return DecimalAccess::Special(DecimalAccess::Infinite(), negative);
}

// Whether dropping `rest` (0 <= rest < unit) from a truncated coefficient q rounds
// q up in magnitude.
bool RoundsUp(RoundingMode mode, bool negative, const mpz_class& q, const mpz_class& rest,
              const mpz_class& unit) {
  if (sgn(rest) == 0) return false;
  switch (mode) {
    case RoundingMode::kHalfEven: {
      int c = cmp(mpz_class(rest * 2), unit);
      return c > 0 || (c == 0 && mpz_odd_p(q.get_mpz_t()) != 0);
    }
    case RoundingMode::kHalfAwayFromZero:
      return cmp(mpz_class(rest * 2), unit) >= 0;
    case RoundingMode::kTowardZero:
      return false;
    case RoundingMode::kFloor:
      return negative;
    case RoundingMode::kCeiling:
      return !negative;
  }
  return false;
}

// Drops the last `drop` digits of c, rounding by mode; returns the new coefficient.
mpz_class DropDigits(const mpz_class& c, int64_t drop, RoundingMode mode, bool negative) {
  if (drop <= 0) return c;
  if (drop > Digits(c) + 1) {
    // Everything is dropped and what is dropped lies below half a unit.
    mpz_class zero;
    return RoundsUp(mode, negative, zero, sgn(c) == 0 ? mpz_class(0) : mpz_class(1), mpz_class(4))
               ? mpz_class(1)
               : zero;
  }
  mpz_class unit = Pow10(drop);
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), c.get_mpz_t(), unit.get_mpz_t());
  if (RoundsUp(mode, negative, q, r, unit)) q += 1;
  return q;
}

// Rounds n into the context: at most 34 digits, subnormals at exponent -6176,
// overflow to infinity (or the largest number when the mode rounds toward it), and
// exponents above 6111 clamped by padding the coefficient with zeros.
Decimal Finish(Num n, RoundingMode mode = RoundingMode::kHalfEven) {
  if (sgn(n.coefficient) == 0) {
    n.exponent = std::clamp(n.exponent, kEtiny, kEtop);
    return DecimalAccess::Make(n.negative, n.coefficient, n.exponent);
  }
  int64_t digits = Digits(n.coefficient);
  int64_t drop = std::max({int64_t{0}, digits - kPrecision, kEtiny - n.exponent});
  if (drop > 0) {
    n.coefficient = DropDigits(n.coefficient, drop, mode, n.negative);
    n.exponent += drop;
    if (Digits(n.coefficient) > kPrecision) {
      n.coefficient /= 10;
      n.exponent += 1;
    }
    if (sgn(n.coefficient) == 0) {
      n.exponent = std::clamp(n.exponent, kEtiny, kEtop);
      return DecimalAccess::Make(n.negative, n.coefficient, n.exponent);
    }
    digits = Digits(n.coefficient);
  }
  if (n.exponent + digits - 1 > kEmax) {
    bool to_infinity = mode == RoundingMode::kHalfEven || mode == RoundingMode::kHalfAwayFromZero ||
                       (mode == RoundingMode::kCeiling && !n.negative) ||
                       (mode == RoundingMode::kFloor && n.negative);
    if (to_infinity) return InfValue(n.negative);
    return DecimalAccess::Make(n.negative, Pow10(kPrecision) - 1, kEtop);
  }
  if (n.exponent > kEtop) {
    n.coefficient *= Pow10(n.exponent - kEtop);
    n.exponent = kEtop;
  }
  return DecimalAccess::Make(n.negative, n.coefficient, n.exponent);
}

// Both coefficients brought to the smaller exponent, which is returned.
int64_t Align(Num& a, Num& b) {
  int64_t e = std::min(a.exponent, b.exponent);
  a.coefficient *= Pow10(a.exponent - e);
  b.coefficient *= Pow10(b.exponent - e);
  a.exponent = b.exponent = e;
  return e;
}

// Exact comparison of two finite numbers by value.
int CompareFinite(const Num& a, const Num& b) {
  bool a_zero = sgn(a.coefficient) == 0;
  bool b_zero = sgn(b.coefficient) == 0;
  int a_sign = a_zero ? 0 : (a.negative ? -1 : 1);
  int b_sign = b_zero ? 0 : (b.negative ? -1 : 1);
  if (a_sign != b_sign) return a_sign < b_sign ? -1 : 1;
  if (a_sign == 0) return 0;
  // Same sign: compare magnitudes by adjusted exponent first, then aligned.
  int64_t a_adj = a.exponent + Digits(a.coefficient);
  int64_t b_adj = b.exponent + Digits(b.coefficient);
  int mag;
  if (a_adj != b_adj) {
    mag = a_adj < b_adj ? -1 : 1;
  } else {
    Num x = a, y = b;
    Align(x, y);
    int c = cmp(x.coefficient, y.coefficient);
    mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return a_sign < 0 ? -mag : mag;
}

bool IsIntegral(const Num& n) {
  if (n.exponent >= 0 || sgn(n.coefficient) == 0) return true;
  if (-n.exponent > Digits(n.coefficient)) return false;
  return mpz_divisible_p(n.coefficient.get_mpz_t(), Pow10(-n.exponent).get_mpz_t()) != 0;
}

// The integer value of an integral number. REQUIRES: IsIntegral(n) and an exponent
// small enough for the value to be built.
mpz_class IntegerValue(const Num& n) {
  mpz_class v = n.exponent >= 0 ? mpz_class(n.coefficient * Pow10(n.exponent))
                                : mpz_class(n.coefficient / Pow10(-n.exponent));
  return n.negative ? mpz_class(-v) : v;
}

// Rounds n to an integral value with exponent 0; numbers already integral in form
// (exponent 0 or more) are returned unchanged.
Decimal ToIntegral(const Decimal& d, RoundingMode mode) {
  if (d.IsNaN()) return NaNValue();
  if (d.IsInfinite()) return d;
  Num n = DecimalAccess::ToNum(d);
  if (n.exponent >= 0) return d;
  n.coefficient = DropDigits(n.coefficient, -n.exponent, mode, n.negative);
  n.exponent = 0;
  return DecimalAccess::Make(n.negative, n.coefficient, 0);
}

// a / b rounded into the context, with the sign given. REQUIRES: b not zero.
Decimal DivideFinite(const Num& a, const Num& b, bool negative) {
  int64_t ideal = a.exponent - b.exponent;
  if (sgn(a.coefficient) == 0) return Finish(Num{negative, mpz_class(0), ideal});
  int64_t shift =
      std::max(int64_t{0}, Digits(b.coefficient) - Digits(a.coefficient) + kPrecision + 1);
  mpz_class num = a.coefficient * Pow10(shift);
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), b.coefficient.get_mpz_t());
  int64_t e = ideal - shift;
  if (sgn(r) == 0) {
    // Exact: give back the zeros the shift added, down to the ideal exponent.
    while (e < ideal && mpz_divisible_ui_p(q.get_mpz_t(), 10) != 0) {
      q /= 10;
      ++e;
    }
  } else {
    // Inexact: one more non-zero digit keeps a true half from looking exact.
    q = q * 10 + 1;
    --e;
  }
  return Finish(Num{negative, q, e});
}

}  // namespace

Decimal Decimal::NaN() { return NaNValue(); }
Decimal Decimal::Infinity(bool negative) { return InfValue(negative); }

Decimal Decimal::FromInt64(int64_t v) {
  mathutil::Decimal m = mathutil::Decimal::FromInt64(v);
  return Decimal(Form::kFinite, v < 0, m.Abs());
}

Decimal Decimal::FromDouble(double v) {
  if (std::isnan(v)) return NaNValue();
  if (std::isinf(v)) return InfValue(v < 0);
  bool negative = std::signbit(v);
  if (v == 0) return DecimalAccess::Make(negative, mpz_class(0), 0);
  int exp2 = 0;
  double m = std::frexp(std::fabs(v), &exp2);
  // m * 2^53 is an integer below 2^53: the double's significand.
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(m, 53));
  exp2 -= 53;
  while ((mantissa & 1) == 0 && exp2 < 0) {
    mantissa >>= 1;
    ++exp2;
  }
  mpz_class c;
  mpz_set_ui(c.get_mpz_t(), static_cast<unsigned long>(mantissa));
  if (exp2 >= 0) {
    c <<= static_cast<mp_bitcnt_t>(exp2);
    return DecimalAccess::Make(negative, c, 0);
  }
  // m * 2^-k = m * 5^k * 10^-k.
  mpz_class five;
  mpz_ui_pow_ui(five.get_mpz_t(), 5, static_cast<unsigned long>(-exp2));
  return DecimalAccess::Make(negative, c * five, exp2);
}

Result<Decimal> Decimal::Parse(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (numutil::AsciiEqualFold(body, "nan")) return NaNValue();
  if (numutil::AsciiEqualFold(body, "inf") || numutil::AsciiEqualFold(body, "infinity"))
    return InfValue(negative);
  if (body.empty() || body[0] == '+' || body[0] == '-') {
    return NewError("cannot parse \"" + std::string(text) + "\" as a decimal");
  }
  Result<mathutil::Decimal> m = mathutil::Decimal::Parse(body);
  if (!m.ok()) return m.status();
  return Decimal(Form::kFinite, negative, std::move(*m));
}

Decimal Decimal::Abs() const {
  if (IsNaN()) return NaNValue();
  if (IsInfinite()) return InfValue(false);
  Num n = DecimalAccess::ToNum(*this);
  n.negative = false;
  return Finish(n);
}

Decimal Decimal::Neg() const {
  if (IsNaN()) return NaNValue();
  Decimal r = *this;
  r.negative_ = !negative_;
  return r;
}

Decimal Decimal::Rounded() const {
  if (!IsFinite()) return *this;
  return Finish(DecimalAccess::ToNum(*this));
}

Decimal Decimal::Plus() const {
  if (!IsFinite()) return *this;
  Num n = DecimalAccess::ToNum(*this);
  if (sgn(n.coefficient) == 0) n.negative = false;
  return Finish(n);
}

Decimal Decimal::Add(const Decimal& x) const {
  if (IsNaN() || x.IsNaN()) return NaNValue();
  if (IsInfinite() || x.IsInfinite()) {
    if (IsInfinite() && x.IsInfinite() && negative_ != x.negative_) return NaNValue();
    return InfValue(IsInfinite() ? negative_ : x.negative_);
  }
  Num a = DecimalAccess::ToNum(*this);
  Num b = DecimalAccess::ToNum(x);
  int64_t e = Align(a, b);
  mpz_class sa = a.negative ? mpz_class(-a.coefficient) : a.coefficient;
  mpz_class sb = b.negative ? mpz_class(-b.coefficient) : b.coefficient;
  mpz_class sum = sa + sb;
  Num r;
  r.exponent = e;
  if (sgn(sum) == 0) {
    // An exact zero sum is negative only when both operands are.
    r.negative = a.negative && b.negative;
  } else {
    r.negative = sgn(sum) < 0;
    r.coefficient = abs(sum);
  }
  return Finish(r);
}

Decimal Decimal::Sub(const Decimal& x) const {
  if (x.IsNaN()) return NaNValue();
  Decimal negated = x;
  negated.negative_ = !x.negative_;
  return Add(negated);
}

Decimal Decimal::Mul(const Decimal& x) const {
  if (IsNaN() || x.IsNaN()) return NaNValue();
  bool negative = negative_ != x.negative_;
  if (IsInfinite() || x.IsInfinite()) {
    if (IsZero() || x.IsZero()) return NaNValue();
    return InfValue(negative);
  }
  return Finish(Num{negative, magnitude_.Coefficient() * x.magnitude_.Coefficient(),
                    int64_t{magnitude_.Exponent()} + x.magnitude_.Exponent()});
}

Decimal Decimal::Div(const Decimal& x) const {
  if (IsNaN() || x.IsNaN()) return NaNValue();
  bool negative = negative_ != x.negative_;
  if (IsInfinite()) return x.IsInfinite() ? NaNValue() : InfValue(negative);
  if (x.IsInfinite()) return DecimalAccess::Make(negative, mpz_class(0), kEtiny);
  if (x.IsZero()) return IsZero() ? NaNValue() : InfValue(negative);
  return DivideFinite(DecimalAccess::ToNum(*this), DecimalAccess::ToNum(x), negative);
}

namespace {

// The truncated integer quotient and the remainder of a / b at the smaller of
// the two exponents, or false when the quotient would need more than 34 digits.
// REQUIRES: both finite, b not zero.
bool DivMod(const Num& a, const Num& b, mpz_class* quotient, Num* remainder) {
  if (sgn(a.coefficient) != 0) {
    int64_t adj_a = a.exponent + Digits(a.coefficient) - 1;
    int64_t adj_b = b.exponent + Digits(b.coefficient) - 1;
    if (adj_a - adj_b > kPrecision) return false;
  }
  Num x = a, y = b;
  int64_t e = Align(x, y);
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), x.coefficient.get_mpz_t(), y.coefficient.get_mpz_t());
  if (sgn(q) != 0 && Digits(q) > kPrecision) return false;
  *quotient = q;
  *remainder = Num{a.negative, r, e};
  return true;
}

}  // namespace

Decimal Decimal::Mod(const Decimal& x) const {
  if (IsNaN() || x.IsNaN()) return NaNValue();
  if (IsInfinite() || x.IsZero()) return NaNValue();
  if (x.IsInfinite()) return Rounded();
  mpz_class q;
  Num r;
  if (!DivMod(DecimalAccess::ToNum(*this), DecimalAccess::ToNum(x), &q, &r)) return NaNValue();
  return Finish(r);
}

Decimal Decimal::IntDiv(const Decimal& x) const {
  if (IsNaN() || x.IsNaN()) return NaNValue();
  bool negative = negative_ != x.negative_;
  if (IsInfinite()) return x.IsInfinite() ? NaNValue() : InfValue(negative);
  if (x.IsInfinite()) return DecimalAccess::Make(negative, mpz_class(0), 0);
  if (x.IsZero()) return IsZero() ? NaNValue() : InfValue(negative);
  mpz_class q;
  Num r;
  if (!DivMod(DecimalAccess::ToNum(*this), DecimalAccess::ToNum(x), &q, &r)) return NaNValue();
  return Finish(Num{negative, q, 0});
}

Decimal Decimal::Sqrt() const {
  if (IsNaN()) return NaNValue();
  if (IsZero()) {
    // The root of a zero keeps its sign, at half the exponent rounded down.
    int64_t e = magnitude_.Exponent();
    return Finish(Num{negative_, mpz_class(0), e >= 0 ? e / 2 : -((-e + 1) / 2)});
  }
  if (negative_) return NaNValue();
  if (IsInfinite()) return *this;
  // Digit-exact root with one guard digit: the coefficient is scaled by an even
  // power of ten so that its integer root has kPrecision + 1 digits.
  constexpr int64_t kWork = kPrecision + 1;
  Num n = DecimalAccess::ToNum(*this);
  int64_t e = n.exponent >= 0 ? n.exponent / 2 : -((-n.exponent + 1) / 2);
  mpz_class c = n.coefficient;
  int64_t half_digits;
  if ((n.exponent & 1) != 0) {
    c *= 10;
    half_digits = (Digits(n.coefficient) >> 1) + 1;
  } else {
    half_digits = (Digits(n.coefficient) + 1) >> 1;
  }
  int64_t shift = kWork - half_digits;
  bool exact = true;
  if (shift >= 0) {
    c *= Pow10(2 * shift);
  } else {
    mpz_class unit = Pow10(-2 * shift);
    mpz_class r;
    mpz_tdiv_qr(c.get_mpz_t(), r.get_mpz_t(), c.get_mpz_t(), unit.get_mpz_t());
    exact = sgn(r) == 0;
  }
  e -= shift;
  mpz_class root;
  mpz_class rest;
  mpz_sqrtrem(root.get_mpz_t(), rest.get_mpz_t(), c.get_mpz_t());
  exact = exact && sgn(rest) == 0;
  if (exact) {
    // Back to the ideal exponent: drop the digits the scaling added.
    if (shift >= 0) {
      root /= Pow10(shift);
    } else {
      root *= Pow10(-shift);
    }
    e += shift;
  } else if (mpz_divisible_ui_p(root.get_mpz_t(), 5) != 0) {
    // A last digit of 0 or 5 would look like an exact half or nothing to round.
    root += 1;
  }
  return Finish(Num{false, root, e}, RoundingMode::kHalfEven);
}

Decimal Decimal::Ceil() const { return ToIntegral(*this, RoundingMode::kCeiling); }
Decimal Decimal::Floor() const { return ToIntegral(*this, RoundingMode::kFloor); }
Decimal Decimal::RoundToInt() const { return ToIntegral(*this, RoundingMode::kHalfEven); }

Decimal Decimal::Quantize(int64_t exponent, RoundingMode mode) const {
  if (!IsFinite()) return NaNValue();
  if (exponent > kEmax || exponent < kEtiny) return NaNValue();
  Num n = DecimalAccess::ToNum(*this);
  if (exponent >= n.exponent) {
    n.coefficient = DropDigits(n.coefficient, exponent - n.exponent, mode, n.negative);
  } else {
    // More digits after the point: only possible while the coefficient fits.
    if (sgn(n.coefficient) != 0 && Digits(n.coefficient) + (n.exponent - exponent) > kPrecision) {
      return NaNValue();
    }
    n.coefficient *= Pow10(n.exponent - exponent);
  }
  n.exponent = exponent;
  if (Digits(n.coefficient) > kPrecision) return NaNValue();
  if (sgn(n.coefficient) != 0 && n.exponent + Digits(n.coefficient) - 1 > kEmax) return NaNValue();
  return Finish(n);
}

Decimal Decimal::Trunc(int64_t n) const { return Quantize(-n, RoundingMode::kTowardZero); }

int Decimal::Cmp(const Decimal& x) const {
  if (IsNaN() || x.IsNaN()) return 0;
  if (IsInfinite() || x.IsInfinite()) {
    int a = IsInfinite() ? (negative_ ? -2 : 2) : 0;
    int b = x.IsInfinite() ? (x.negative_ ? -2 : 2) : 0;
    if (a == b) return 0;
    if (a == 0) return b > 0 ? -1 : 1;
    return a < b ? -1 : 1;
  }
  return CompareFinite(DecimalAccess::ToNum(*this), DecimalAccess::ToNum(x));
}

std::pair<int64_t, bool> Decimal::Int64() const {
  if (!IsFinite()) return {0, false};
  Num n = DecimalAccess::ToNum(*this);
  if (sgn(n.coefficient) == 0) return {0, true};
  if (!IsIntegral(n)) return {0, false};
  // A value of 20 digits or more is beyond 64 bits.
  if (n.exponent + Digits(n.coefficient) > 19) return {0, false};
  mpz_class v = IntegerValue(n);
  if (!mpz_fits_slong_p(v.get_mpz_t())) return {0, false};
  static_assert(sizeof(long) == 8);
  return {static_cast<int64_t>(mpz_get_si(v.get_mpz_t())), true};
}

std::pair<double, bool> Decimal::Float64() const {
  if (IsNaN()) return {std::numeric_limits<double>::quiet_NaN(), true};
  if (IsInfinite()) {
    double inf = std::numeric_limits<double>::infinity();
    return {negative_ ? -inf : inf, true};
  }
  double magnitude = magnitude_.ToDouble();
  double value = negative_ ? -magnitude : magnitude;
  if (IsZero()) return {value, true};
  const mpz_class& c = magnitude_.Coefficient();
  static const mpz_class kTwo53 = mpz_class(1) << 53;
  bool small = cmp(c, kTwo53) <= 0;
  Num n = DecimalAccess::ToNum(*this);
  if (IsIntegral(n)) {
    bool power_of_two = mpz_popcount(c.get_mpz_t()) == 1;
    if (small || power_of_two) return {value, true};
  } else if (small && magnitude_.Exponent() >= -21) {
    return {value, true};
  }
  if (mpz_sizeinbase(c.get_mpz_t(), 2) > 64 && std::isfinite(value)) return {value, true};
  return {value, false};
}

std::string Decimal::String() const {
  std::string sign = negative_ ? "-" : "";
  if (IsNaN()) return "NaN";
  if (IsInfinite()) return sign + "Infinity";
  std::string digits = magnitude_.Coefficient().get_str(10);
  int64_t exponent = magnitude_.Exponent();
  int64_t len = static_cast<int64_t>(digits.size());
  int64_t adjusted = exponent + len - 1;
  if (exponent <= 0 && adjusted >= -6) {
    if (exponent == 0) return sign + digits;
    if (len > -exponent) {
      size_t point = static_cast<size_t>(len + exponent);
      return sign + digits.substr(0, point) + "." + digits.substr(point);
    }
    return sign + "0." + std::string(static_cast<size_t>(-exponent - len), '0') + digits;
  }
  std::string out = sign + digits.substr(0, 1);
  if (len > 1) out += "." + digits.substr(1);
  out += adjusted >= 0 ? "E+" : "E-";
  out += std::to_string(adjusted >= 0 ? adjusted : -adjusted);
  return out;
}

namespace {

// Transcendental results come from MPFR at a working precision well above the
// 34 digits of the result: kGuardDigits beyond the operands' own digits, so that
// cancellation (a logarithm near 1, a power near 1) keeps every digit that counts.
// The binary result is written with kOutputDigits digits and rounded once more,
// half even, to the context; it can differ from the correctly rounded result only
// when the true value lies within 10^-40 of a rounding boundary.
constexpr int64_t kGuardDigits = 50;
constexpr int kOutputDigits = static_cast<int>(kPrecision) + 6;

class Mpfr {
 public:
  explicit Mpfr(int64_t digits) { mpfr_init2(v_, static_cast<mpfr_prec_t>(digits * 10 / 3 + 64)); }
  ~Mpfr() { mpfr_clear(v_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_ptr get() { return v_; }

 private:
  mpfr_t v_;
};

int64_t WorkDigits(const Num& n) { return Digits(n.coefficient) + kGuardDigits; }

// Sets m to the exact decimal n, rounded to m's precision.
void SetMpfr(Mpfr& m, const Num& n) {
  std::string text =
      (n.negative ? "-" : "") + n.coefficient.get_str(10) + "e" + std::to_string(n.exponent);
  mpfr_set_str(m.get(), text.c_str(), 10, MPFR_RNDN);
}

// The decimal of m's value rounded into the context. Infinities and zeros stand
// for results beyond the range of the context on either side.
Decimal FromMpfr(Mpfr& m) {
  if (mpfr_nan_p(m.get()) != 0) return NaNValue();
  bool negative = mpfr_signbit(m.get()) != 0;
  if (mpfr_inf_p(m.get()) != 0) return InfValue(negative);
  if (mpfr_zero_p(m.get()) != 0) return DecimalAccess::Make(negative, mpz_class(0), kEtiny);
  mpfr_exp_t exp10 = 0;
  char* digits = mpfr_get_str(nullptr, &exp10, 10, kOutputDigits, m.get(), MPFR_RNDN);
  std::string text(digits);
  mpfr_free_str(digits);
  if (!text.empty() && text[0] == '-') text.erase(0, 1);
  mpz_class c(text, 10);
  // The digits d1 d2 ... stand for 0.d1d2... x 10^exp10.
  return Finish(Num{negative, c, static_cast<int64_t>(exp10) - static_cast<int64_t>(text.size())});
}

// A finite, positive number beyond every result: rounds to infinity; and one below
// every result: rounds to zero at the smallest exponent.
Decimal Overflow(bool negative) { return Finish(Num{negative, mpz_class(1), kEmax + 1}); }
Decimal Underflow(bool negative) { return Finish(Num{negative, mpz_class(1), kEtiny - 1}); }

// The number with its trailing zeros removed: coefficient and exponent.
Num Reduced(Num n) {
  if (sgn(n.coefficient) == 0) return n;
  while (mpz_divisible_ui_p(n.coefficient.get_mpz_t(), 10) != 0) {
    n.coefficient /= 10;
    ++n.exponent;
  }
  return n;
}

bool IsOne(const Num& n) {
  Num r = Reduced(n);
  return !n.negative && r.exponent == 0 && r.coefficient == 1;
}

// The adjusted exponent: the exponent of the first digit.
int64_t Adjusted(const Num& n) { return n.exponent + Digits(n.coefficient) - 1; }

// The largest exact integer power computed digit for digit; beyond it the result
// has more digits than any rounding needs and MPFR computes it.
constexpr int64_t kMaxExactPowerDigits = 4000;

}  // namespace

Decimal Decimal::Exp() const {
  if (IsNaN()) return NaNValue();
  if (IsInfinite()) return negative_ ? DecimalAccess::Make(false, mpz_class(0), 0) : *this;
  if (IsZero()) return DecimalAccess::Make(false, mpz_class(1), 0);
  Num n = DecimalAccess::ToNum(*this);
  // e^x leaves the context beyond |x| of about 14200 (10^6145 or 10^-6177).
  if (Adjusted(n) >= 5) return negative_ ? Underflow(false) : Overflow(false);
  Mpfr x(WorkDigits(n) + 5);
  SetMpfr(x, n);
  mpfr_exp(x.get(), x.get(), MPFR_RNDN);
  return FromMpfr(x);
}

Decimal Decimal::Log() const {
  if (IsNaN()) return NaNValue();
  if (IsZero()) return InfValue(true);
  if (negative_) return NaNValue();
  if (IsInfinite()) return *this;
  Num n = DecimalAccess::ToNum(*this);
  if (IsOne(n)) return DecimalAccess::Make(false, mpz_class(0), 0);
  Mpfr x(WorkDigits(n));
  SetMpfr(x, n);
  mpfr_log(x.get(), x.get(), MPFR_RNDN);
  return FromMpfr(x);
}

Decimal Decimal::Log10() const {
  if (IsNaN()) return NaNValue();
  if (IsZero()) return InfValue(true);
  if (negative_) return NaNValue();
  if (IsInfinite()) return *this;
  Num n = DecimalAccess::ToNum(*this);
  Num r = Reduced(n);
  if (r.coefficient == 1) return FromInt64(r.exponent);
  Mpfr x(WorkDigits(n));
  SetMpfr(x, n);
  mpfr_log10(x.get(), x.get(), MPFR_RNDN);
  return FromMpfr(x);
}

Decimal Decimal::LogBase(const Decimal& b) const { return Log().Div(b.Log()); }

Decimal Decimal::Pow(const Decimal& y) const {
  if (IsNaN() || y.IsNaN()) return NaNValue();
  if (y.IsZero()) return IsZero() ? NaNValue() : DecimalAccess::Make(false, mpz_class(1), 0);
  Num yn = y.IsFinite() ? DecimalAccess::ToNum(y) : Num{};
  bool y_integral = y.IsFinite() && IsIntegral(yn);
  bool result_negative = false;
  Decimal base = *this;
  if (negative_) {
    if (y_integral) {
      // The parity of y: an integral y of more than 34 digits past its last
      // significant digit is even.
      Num r = Reduced(yn);
      result_negative = r.exponent == 0 && mpz_odd_p(r.coefficient.get_mpz_t()) != 0;
    } else if (!IsZero()) {
      return NaNValue();
    }
    base = Neg();
  }
  if (base.IsZero()) {
    return y.negative_ ? InfValue(result_negative)
                       : DecimalAccess::Make(result_negative, mpz_class(0), 0);
  }
  if (base.IsInfinite()) {
    return y.negative_ ? DecimalAccess::Make(result_negative, mpz_class(0), 0)
                       : InfValue(result_negative);
  }
  Num x = DecimalAccess::ToNum(base);
  if (IsOne(x)) {
    // 1 to an integral power keeps the exponent of 1 times the power (at most 34
    // digits of zeros); to any other power it is 1 to full precision.
    int64_t exponent;
    if (y_integral) {
      int64_t multiplier = 0;
      if (!y.negative_) {
        std::pair<int64_t, bool> yi = y.Int64();
        multiplier = (!yi.second || yi.first > kPrecision) ? kPrecision : yi.first;
      }
      exponent = std::max(x.exponent * multiplier, 1 - kPrecision);
    } else {
      exponent = 1 - kPrecision;
    }
    return DecimalAccess::Make(result_negative, Pow10(-exponent), exponent);
  }
  int64_t x_adj = Adjusted(x);
  if (y.IsInfinite()) {
    bool to_zero = (!y.negative_) == (x_adj < 0);
    return to_zero ? DecimalAccess::Make(result_negative, mpz_class(0), 0)
                   : InfValue(result_negative);
  }
  // |y| * |log10 x| beyond about 10^5 leaves the context whichever way it goes.
  int64_t log10_bound = 0;
  if (x_adj >= 1) log10_bound = Digits(mpz_class(static_cast<long>(x_adj)));
  if (x_adj <= -2) log10_bound = Digits(mpz_class(static_cast<long>(-x_adj - 1)));
  int64_t bound = log10_bound + Adjusted(yn);
  bool grows = (x_adj >= 0) == !y.negative_;
  if (bound >= 5 && x_adj != 0 && x_adj != -1) {
    return grows ? Overflow(result_negative) : Underflow(result_negative);
  }
  if (y_integral) {
    std::pair<int64_t, bool> yi = y.Int64();
    int64_t magnitude = yi.second ? (yi.first < 0 ? -yi.first : yi.first) : 0;
    if (yi.second && magnitude > 0 && Digits(x.coefficient) * magnitude <= kMaxExactPowerDigits) {
      mpz_class c;
      mpz_pow_ui(c.get_mpz_t(), x.coefficient.get_mpz_t(), static_cast<unsigned long>(magnitude));
      Num exact{result_negative, c, x.exponent * magnitude};
      if (!y.negative_) return Finish(exact);
      // Division rounds the reciprocal once, from the exact power.
      exact.negative = false;
      return DivideFinite(Num{false, mpz_class(1), 0}, exact, result_negative);
    }
  }
  Mpfr a(WorkDigits(x) + WorkDigits(yn) + 5);
  Mpfr b(WorkDigits(x) + WorkDigits(yn) + 5);
  SetMpfr(a, x);
  SetMpfr(b, yn);
  mpfr_pow(a.get(), a.get(), b.get(), MPFR_RNDN);
  if (result_negative) mpfr_neg(a.get(), a.get(), MPFR_RNDN);
  return FromMpfr(a);
}

Result<Decimal> NewDecimal(const primitive::Decimal128& d) {
  std::string text = d.String();
  Result<Decimal> r = Decimal::Parse(text);
  if (!r.ok()) return NewError("failed creating Decimal from primitive.Decimal128: " + text);
  return r;
}

const Decimal& Decimal0() {
  static const Decimal kZero = Decimal::FromInt64(0);
  return kZero;
}

const Decimal& Decimal1() {
  static const Decimal kOne = Decimal::FromInt64(1);
  return kOne;
}

}  // namespace dravo::dravoast::bsonutil
