#include "internal/mathutil/decimal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "internal/textfmt/float.h"

namespace dravo::mathutil {
namespace {

mpz_class Pow10(uint64_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return r;
}

// Returns true iff |z| has at most `limit` decimal digits.
bool DigitsAtMost(const mpz_class& z, int64_t limit) {
  size_t n = mpz_sizeinbase(z.get_mpz_t(), 10);  // exact, or one too many
  if (n <= static_cast<size_t>(limit)) return true;
  if (n > static_cast<size_t>(limit) + 1) return false;
  return mpz_cmpabs(z.get_mpz_t(), Pow10(static_cast<uint64_t>(limit)).get_mpz_t()) < 0;
}

Status OutOfRange() { return NewError("decimal out of range"); }

// q = num / den rounded by `mode`. REQUIRES: den != 0.
mpz_class RoundDiv(mpz_class num, mpz_class den, RoundingMode mode) {
  if (sgn(den) < 0) {
    num = -num;
    den = -den;
  }
  mpz_class q, r;
  mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  if (sgn(r) == 0) return q;
  const int s = sgn(num);
  switch (mode) {
    case RoundingMode::kHalfAwayFromZero: {
      mpz_class twice = abs(r) * 2;
      if (cmp(twice, den) >= 0) q += s;
      break;
    }
    case RoundingMode::kHalfEven: {
      mpz_class twice = abs(r) * 2;
      int c = cmp(twice, den);
      if (c > 0 || (c == 0 && mpz_odd_p(q.get_mpz_t()))) q += s;
      break;
    }
    case RoundingMode::kTowardZero:
      break;
    case RoundingMode::kFloor:
      if (s < 0) q -= 1;
      break;
    case RoundingMode::kCeiling:
      if (s > 0) q += 1;
      break;
  }
  return q;
}

// Digits of |z| in decimal.
std::string AbsDigits(const mpz_class& z) {
  mpz_class a = abs(z);
  return a.get_str(10);
}

}  // namespace

Decimal Decimal::FromInt64(int64_t v) {
  mpz_class z;
  // mpz_class has no constructor from int64_t on every platform; long is 64 bits here.
  static_assert(sizeof(long) == 8);
  mpz_set_si(z.get_mpz_t(), static_cast<long>(v));
  return Decimal(std::move(z), 0);
}

Decimal Decimal::FromUint64(uint64_t v) {
  mpz_class z;
  static_assert(sizeof(unsigned long) == 8);
  mpz_set_ui(z.get_mpz_t(), static_cast<unsigned long>(v));
  return Decimal(std::move(z), 0);
}

Result<Decimal> Decimal::FromParts(mpz_class coefficient, int32_t exponent) {
  if (exponent > kMaxDecimalExponent || exponent < -kMaxDecimalExponent ||
      !DigitsAtMost(coefficient, kMaxDecimalDigits)) {
    return OutOfRange();
  }
  return Decimal(std::move(coefficient), exponent);
}

Result<Decimal> Decimal::FromDouble(double v) {
  if (std::isnan(v) || std::isinf(v)) return NewError("cannot convert NaN or infinity to decimal");
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::trunc(v) == v && v < kTwo63 && v >= -kTwo63) {
    return FromInt64(static_cast<int64_t>(v));
  }
  return Parse(textfmt::FormatFloat(v, 'e', -1, 64));
}

Result<Decimal> Decimal::Parse(std::string_view text) {
  auto invalid = [&]() { return NewError("can't convert " + std::string(text) + " to decimal"); };
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::string digits;
  int64_t fraction_digits = 0;
  // Zeros at the end of the integer part so far, held back so that a value's own
  // plain text (1e10000 prints 10001 digits) reads back: those past the digit
  // bound become exponent instead of coefficient digits.
  int64_t pending_zeros = 0;
  bool seen_point = false;
  bool any_digit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (seen_point) ++fraction_digits;
      // Leading zeros carry no value; skipping them keeps the digit bound about
      // significant digits.
      if (digits.empty() && c == '0') continue;
      if (c == '0' && !seen_point) {
        ++pending_zeros;
        if (pending_zeros > 2 * int64_t{kMaxDecimalExponent}) return OutOfRange();
        continue;
      }
      if (static_cast<int64_t>(digits.size()) + pending_zeros + 1 > kMaxDecimalDigits) {
        return OutOfRange();
      }
      digits.append(static_cast<size_t>(pending_zeros), '0');
      pending_zeros = 0;
      digits += c;
      if (fraction_digits > 2 * int64_t{kMaxDecimalExponent}) return OutOfRange();
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return invalid();
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exp_negative = text[i] == '-';
      ++i;
    }
    if (i == text.size()) return invalid();
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return invalid();
      exponent = exponent * 10 + (c - '0');
      if (exponent > std::numeric_limits<int32_t>::max() + int64_t{1}) return invalid();
    }
    if (exp_negative) exponent = -exponent;
    if (exponent > std::numeric_limits<int32_t>::max() ||
        exponent < std::numeric_limits<int32_t>::min()) {
      return invalid();
    }
  }
  if (i != text.size()) return invalid();
  // Only the zeros past the bound move, so a coefficient with zeros of its own
  // keeps an exponent its plain text can reach.
  const int64_t moved =
      std::max<int64_t>(0, static_cast<int64_t>(digits.size()) + pending_zeros - kMaxDecimalDigits);
  digits.append(static_cast<size_t>(pending_zeros - moved), '0');
  exponent += moved;
  exponent -= fraction_digits;
  if (exponent > kMaxDecimalExponent || exponent < -kMaxDecimalExponent) return OutOfRange();
  mpz_class coefficient;
  if (!digits.empty()) coefficient.set_str(digits, 10);
  if (negative) coefficient = -coefficient;
  return Decimal(std::move(coefficient), static_cast<int32_t>(exponent));
}

bool Decimal::IsInteger() const {
  if (exponent_ >= 0 || IsZero()) return true;
  mpz_class p = Pow10(static_cast<uint64_t>(-int64_t{exponent_}));
  return mpz_divisible_p(coefficient_.get_mpz_t(), p.get_mpz_t()) != 0;
}

int Decimal::Cmp(const Decimal& other) const {
  int sa = Sign();
  int sb = other.Sign();
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  int c;
  if (exponent_ == other.exponent_) {
    c = cmp(coefficient_, other.coefficient_);
  } else if (exponent_ > other.exponent_) {
    mpz_class scaled = coefficient_ * Pow10(static_cast<uint64_t>(exponent_ - other.exponent_));
    c = cmp(scaled, other.coefficient_);
  } else {
    mpz_class scaled =
        other.coefficient_ * Pow10(static_cast<uint64_t>(other.exponent_ - exponent_));
    c = cmp(coefficient_, scaled);
  }
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Decimal Decimal::Neg() const { return Decimal(-coefficient_, exponent_); }

Decimal Decimal::Abs() const { return Decimal(abs(coefficient_), exponent_); }

Result<Decimal> Decimal::Add(const Decimal& other) const {
  if (exponent_ == other.exponent_) return FromParts(coefficient_ + other.coefficient_, exponent_);
  if (exponent_ > other.exponent_) {
    mpz_class a = coefficient_ * Pow10(static_cast<uint64_t>(exponent_ - other.exponent_));
    return FromParts(a + other.coefficient_, other.exponent_);
  }
  mpz_class b = other.coefficient_ * Pow10(static_cast<uint64_t>(other.exponent_ - exponent_));
  return FromParts(coefficient_ + b, exponent_);
}

Result<Decimal> Decimal::Sub(const Decimal& other) const { return Add(other.Neg()); }

Result<Decimal> Decimal::Mul(const Decimal& other) const {
  int64_t exponent = int64_t{exponent_} + other.exponent_;
  if (exponent > kMaxDecimalExponent || exponent < -kMaxDecimalExponent) {
    // A zero product is 0 whatever the exponents say.
    if (IsZero() || other.IsZero()) return Decimal();
    return OutOfRange();
  }
  return FromParts(coefficient_ * other.coefficient_, static_cast<int32_t>(exponent));
}

Result<Decimal> Decimal::Div(const Decimal& divisor, int32_t scale, RoundingMode mode) const {
  if (divisor.IsZero()) return NewError("division by zero");
  if (scale > kMaxDecimalExponent || scale < -kMaxDecimalExponent) return OutOfRange();
  // this / divisor = (c1 / c2) * 10^(e1 - e2); the result is q * 10^-scale with
  // q = c1 * 10^(e1 - e2 + scale) / c2.
  int64_t shift = int64_t{exponent_} - divisor.exponent_ + scale;
  mpz_class num = coefficient_;
  mpz_class den = divisor.coefficient_;
  if (shift >= 0) {
    num *= Pow10(static_cast<uint64_t>(shift));
  } else {
    den *= Pow10(static_cast<uint64_t>(-shift));
  }
  return FromParts(RoundDiv(std::move(num), std::move(den), mode), -scale);
}

Result<Decimal> Decimal::Round(int32_t places, RoundingMode mode) const {
  if (places > kMaxDecimalExponent || places < -kMaxDecimalExponent) return OutOfRange();
  int32_t target = -places;
  if (exponent_ >= target) {
    return FromParts(coefficient_ * Pow10(static_cast<uint64_t>(exponent_ - target)), target);
  }
  mpz_class divisor = Pow10(static_cast<uint64_t>(target - exponent_));
  return FromParts(RoundDiv(coefficient_, std::move(divisor), mode), target);
}

Decimal Decimal::Truncate() const {
  if (exponent_ >= 0) return *this;
  return Decimal(RoundDiv(coefficient_, Pow10(static_cast<uint64_t>(-int64_t{exponent_})),
                          RoundingMode::kTowardZero),
                 0);
}

Decimal Decimal::Floor() const {
  if (exponent_ >= 0) return *this;
  return Decimal(RoundDiv(coefficient_, Pow10(static_cast<uint64_t>(-int64_t{exponent_})),
                          RoundingMode::kFloor),
                 0);
}

Decimal Decimal::Ceil() const {
  if (exponent_ >= 0) return *this;
  return Decimal(RoundDiv(coefficient_, Pow10(static_cast<uint64_t>(-int64_t{exponent_})),
                          RoundingMode::kCeiling),
                 0);
}

Decimal Decimal::Normalized() const {
  if (IsZero()) return Decimal();
  mpz_class stripped;
  int64_t removed = static_cast<int64_t>(
      mpz_remove(stripped.get_mpz_t(), coefficient_.get_mpz_t(), mpz_class(10).get_mpz_t()));
  int64_t allowed = std::min<int64_t>(removed, int64_t{kMaxDecimalExponent} - exponent_);
  if (allowed < removed) stripped *= Pow10(static_cast<uint64_t>(removed - allowed));
  return Decimal(std::move(stripped), static_cast<int32_t>(exponent_ + allowed));
}

double Decimal::ToDouble() const {
  if (IsZero()) return 0.0;
  std::string text = coefficient_.get_str(10);
  text += 'e';
  text += std::to_string(exponent_);
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the double range: infinity when the magnitude is large, zero when tiny.
    int64_t magnitude = static_cast<int64_t>(AbsDigits(coefficient_).size()) + exponent_;
    double r = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return Sign() < 0 ? -r : r;
  }
  (void)ptr;
  return v;
}

std::optional<int64_t> Decimal::ToInt64() const {
  if (!IsInteger()) return std::nullopt;
  mpz_class v = Truncate().coefficient_;
  if (exponent_ > 0) v *= Pow10(static_cast<uint64_t>(exponent_));
  if (!mpz_fits_slong_p(v.get_mpz_t())) return std::nullopt;
  return static_cast<int64_t>(mpz_get_si(v.get_mpz_t()));
}

int64_t Decimal::IntPart() const {
  mpz_class v = Truncate().coefficient_;
  if (exponent_ > 0) v *= Pow10(static_cast<uint64_t>(exponent_));
  if (mpz_fits_slong_p(v.get_mpz_t())) return static_cast<int64_t>(mpz_get_si(v.get_mpz_t()));
  return sgn(v) < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

std::string Decimal::PlainString() const {
  std::string digits = AbsDigits(coefficient_);
  std::string out = Sign() < 0 ? "-" : "";
  if (exponent_ >= 0) {
    if (IsZero()) return "0";
    out += digits;
    out.append(static_cast<size_t>(exponent_), '0');
    return out;
  }
  size_t scale = static_cast<size_t>(-int64_t{exponent_});
  if (digits.size() <= scale) {
    out += "0.";
    out.append(scale - digits.size(), '0');
    out += digits;
  } else {
    out += digits.substr(0, digits.size() - scale);
    out += '.';
    out += digits.substr(digits.size() - scale);
  }
  return out;
}

std::string Decimal::String() const {
  std::string s = PlainString();
  if (s.find('.') == std::string::npos) return s;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") return "0";
  return s;
}

}  // namespace dravo::mathutil
