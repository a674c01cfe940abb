#include "internal/mathutil/decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "internal/numutil/arith.h"
#include "internal/status/fault.h"

namespace dravo::mathutil {
namespace {

constexpr int kSmallDigits = Decimal::kSmallDigits;

constexpr std::array<UInt128, 39> MakePowers() {
  std::array<UInt128, 39> p{};
  p[0] = 1;
  for (size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}
constexpr std::array<UInt128, 39> kPow10 = MakePowers();
constexpr Int128 kSmallMax = static_cast<Int128>(kPow10[kSmallDigits] - 1);

UInt128 Magnitude(Int128 v) { return v < 0 ? UInt128(0) - static_cast<UInt128>(v) : UInt128(v); }

// v * 10^n when the product has at most kSmallDigits digits.
bool ScaleSmall(Int128 v, int64_t n, Int128* out) {
  if (v == 0) {
    *out = 0;
    return true;
  }
  if (n > kSmallDigits) return false;
  Int128 r;
  if (__builtin_mul_overflow(v, static_cast<Int128>(kPow10[static_cast<size_t>(n)]), &r)) {
    return false;
  }
  if (r > kSmallMax || r < -kSmallMax) return false;
  *out = r;
  return true;
}

mpz_class Pow10(uint64_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return r;
}

mpz_class BigOf(UInt128 u) {
  mpz_class z(static_cast<unsigned long>(static_cast<uint64_t>(u >> 64)));
  z <<= 64;
  z += static_cast<unsigned long>(static_cast<uint64_t>(u));
  return z;
}

mpz_class BigOf(Int128 v) {
  mpz_class z = BigOf(Magnitude(v));
  if (v < 0) z = -z;
  return z;
}

// |z| when it is below 2^128.
std::optional<UInt128> MagnitudeOf(const mpz_class& z) {
  if (mpz_size(z.get_mpz_t()) > 2) return std::nullopt;
  static_assert(sizeof(mp_limb_t) == 8);
  return (UInt128(mpz_getlimbn(z.get_mpz_t(), 1)) << 64) | mpz_getlimbn(z.get_mpz_t(), 0);
}

// Returns true iff |z| has at most `limit` decimal digits.
bool DigitsAtMost(const mpz_class& z, int64_t limit) {
  size_t n = mpz_sizeinbase(z.get_mpz_t(), 10);  // exact, or one too many
  if (n <= static_cast<size_t>(limit)) return true;
  if (n > static_cast<size_t>(limit) + 1) return false;
  return mpz_cmpabs(z.get_mpz_t(), Pow10(static_cast<uint64_t>(limit)).get_mpz_t()) < 0;
}

Status OutOfRange() { return NewError("decimal out of range"); }

bool ExponentInBounds(int64_t e) { return e <= kMaxDecimalExponent && e >= -kMaxDecimalExponent; }

// Whether the quotient q of a division that left remainder r (r != 0, the sign of
// the dividend `s`) moves one away from zero under `mode`; `twice_vs_den` is
// 2|r| against |den|.
bool RoundsAway(RoundingMode mode, int s, int twice_vs_den, bool q_odd) {
  switch (mode) {
    case RoundingMode::kHalfAwayFromZero:
      return twice_vs_den >= 0;
    case RoundingMode::kHalfEven:
      return twice_vs_den > 0 || (twice_vs_den == 0 && q_odd);
    case RoundingMode::kTowardZero:
      return false;
    case RoundingMode::kFloor:
      return s < 0;
    case RoundingMode::kCeiling:
      return s > 0;
  }
  return false;
}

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
  mpz_class twice = abs(r) * 2;
  if (RoundsAway(mode, s, cmp(twice, den), mpz_odd_p(q.get_mpz_t()) != 0)) q += s;
  return q;
}

// The same over 128 bits: |num| and |den| at most 10^38, so neither 2|r| (unsigned)
// nor the quotient moved away from zero overflows. REQUIRES: den != 0.
Int128 RoundDivSmall(Int128 num, Int128 den, RoundingMode mode) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  Int128 q = num / den;
  const Int128 r = num % den;
  if (r == 0) return q;
  const int s = num < 0 ? -1 : 1;
  const UInt128 twice = Magnitude(r) * 2;
  const auto d = static_cast<UInt128>(den);
  const int c = twice < d ? -1 : (twice > d ? 1 : 0);
  if (RoundsAway(mode, s, c, (q & 1) != 0)) q += s;
  return q;
}

// The digits of u into the end of buf (which holds 40); returns where they start.
char* DigitsOf(UInt128 u, char* end) {
  char* p = end;
  do {
    // Nineteen digits per 128-bit division keep the divisions few.
    uint64_t chunk = static_cast<uint64_t>(u % 10000000000000000000ULL);
    u /= 10000000000000000000ULL;
    int written = 0;
    do {
      *--p = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
      ++written;
    } while (chunk != 0 || (u != 0 && written < 19));
  } while (u != 0);
  return p;
}

int BitLength(UInt128 u) {
  const auto hi = static_cast<uint64_t>(u >> 64);
  if (hi != 0) return 128 - std::countl_zero(hi);
  return 64 - std::countl_zero(static_cast<uint64_t>(u));
}

// Exact integer steps over 128 bits that report overflow, and over big integers that
// cannot overflow: the conversions between doubles and decimals run on the first and
// fall back to the second.
struct WideOps {
  using T = UInt128;
  static T Of(uint64_t v) { return v; }
  static bool MulPow10(T& x, int64_t n) {
    if (x == 0 || n == 0) return true;
    if (n > kSmallDigits) return false;
    return !__builtin_mul_overflow(x, kPow10[static_cast<size_t>(n)], &x);
  }
  static bool Shl(T& x, int64_t n) {
    if (x == 0 || n == 0) return true;
    if (n >= 128 || BitLength(x) + n > 128) return false;
    x <<= n;
    return true;
  }
  static bool Mul(T& x, uint64_t k) { return !__builtin_mul_overflow(x, T(k), &x); }
  static bool Add(T& x, uint64_t k) { return !__builtin_add_overflow(x, T(k), &x); }
  static int64_t Bits(const T& x) { return BitLength(x); }
  static void DivMod(const T& n, const T& d, T* q, T* r) {
    *q = n / d;
    *r = n % d;
  }
  static bool Odd(const T& x) { return (x & 1) != 0; }
  static bool Zero(const T& x) { return x == 0; }
  static T Shr(const T& x, int64_t n) { return n >= 128 ? T(0) : x >> n; }
  static T Low(const T& x, int64_t n) { return n >= 128 ? x : x & ((T(1) << n) - 1); }
  static int CmpHalf(const T& rem, int64_t n) {  // rem against 2^(n-1)
    const T half = T(1) << (n - 1);
    return rem < half ? -1 : (rem > half ? 1 : 0);
  }
  static double ToDouble(const T& x) { return static_cast<double>(x); }
  static bool Divisible10(const T& x) { return x % 10 == 0; }
  static T Div10(const T& x) { return x / 10; }
};

struct BigOps {
  using T = mpz_class;
  static T Of(uint64_t v) { return T(static_cast<unsigned long>(v)); }
  static bool MulPow10(T& x, int64_t n) {
    if (n > 0) x *= Pow10(static_cast<uint64_t>(n));
    return true;
  }
  static bool Shl(T& x, int64_t n) {
    if (n > 0) x <<= static_cast<mp_bitcnt_t>(n);
    return true;
  }
  static bool Mul(T& x, uint64_t k) {
    x *= static_cast<unsigned long>(k);
    return true;
  }
  static bool Add(T& x, uint64_t k) {
    x += static_cast<unsigned long>(k);
    return true;
  }
  static int64_t Bits(const T& x) {
    return sgn(x) == 0 ? 0 : static_cast<int64_t>(mpz_sizeinbase(x.get_mpz_t(), 2));
  }
  static void DivMod(const T& n, const T& d, T* q, T* r) {
    mpz_tdiv_qr(q->get_mpz_t(), r->get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
  }
  static bool Odd(const T& x) { return mpz_odd_p(x.get_mpz_t()) != 0; }
  static bool Zero(const T& x) { return sgn(x) == 0; }
  static T Shr(const T& x, int64_t n) { return x >> static_cast<mp_bitcnt_t>(n); }
  static T Low(const T& x, int64_t n) {
    T r;
    mpz_tdiv_r_2exp(r.get_mpz_t(), x.get_mpz_t(), static_cast<mp_bitcnt_t>(n));
    return r;
  }
  static int CmpHalf(const T& rem, int64_t n) {
    T half(1);
    half <<= static_cast<mp_bitcnt_t>(n - 1);
    const int c = cmp(rem, half);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  static double ToDouble(const T& x) { return mpz_get_d(x.get_mpz_t()); }  // below 2^54: exact
  static bool Divisible10(const T& x) { return mpz_divisible_ui_p(x.get_mpz_t(), 10) != 0; }
  static T Div10(const T& x) { return x / 10; }
};

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to c * 10^e (ties to even) for c > 0, or nullopt when a step
// overflows W. The quotient c * 10^e * 2^k, with k chosen for 54 to 56 bits, is
// rounded to 53 bits (fewer where the result is subnormal) by its remainder.
template <typename W>
std::optional<double> NearestDouble(typename W::T c, int64_t e) {
  using T = typename W::T;
  T num = std::move(c);
  T den = W::Of(1);
  if (!W::MulPow10(e >= 0 ? num : den, e >= 0 ? e : -e)) return std::nullopt;
  const int64_t k = 55 - (W::Bits(num) - W::Bits(den));
  if (!W::Shl(k >= 0 ? num : den, k >= 0 ? k : -k)) return std::nullopt;
  T q, r;
  W::DivMod(num, den, &q, &r);
  const int64_t qb = W::Bits(q);
  const int64_t shift = std::max<int64_t>(qb - 53, k - 1074);
  if (shift > qb) return 0.0;  // below half the least subnormal
  T m = W::Shr(q, shift);
  const int half = W::CmpHalf(W::Low(q, shift), shift);
  if (half > 0 || (half == 0 && (!W::Zero(r) || W::Odd(m)))) {
    if (!W::Add(m, 1)) return std::nullopt;
  }
  return std::ldexp(W::ToDouble(m), static_cast<int>(std::clamp<int64_t>(shift - k, -2000, 2000)));
}

// The decimal with s places nearest to the double m * 2^e (m > 0, below 2^53) among
// those that read back as it (ties to even): its coefficient, or no value when none
// does; nullopt when a step overflows W. `low_gap_halved`: the double is a power of
// two whose lower neighbour lies half as far as its upper one.
//
// A decimal reads back as the double when it lies within half a gap of it (on the
// gap's edge when the double's last bit is even). Scaled by 10^s * 2^(2-e), the
// double is 4m, its edges 4m+2 and 4m-2 (4m-1 for a halved lower gap), and a decimal
// c is c * 10^max(0,-s) * 2^max(0,2-e) against them times 10^max(0,s) * 2^max(0,e-2).
template <typename W>
std::optional<std::optional<typename W::T>> NearestReadingBack(uint64_t m, int64_t e,
                                                               bool low_gap_halved, int64_t s) {
  using T = typename W::T;
  using Found = std::optional<T>;
  const bool inclusive = m % 2 == 0;
  T unit = W::Of(1);   // what a decimal c is scaled by
  T scale = W::Of(1);  // what the double's multiples of 2^(e-2) are scaled by
  if (!W::MulPow10(unit, std::max<int64_t>(0, -s)) || !W::Shl(unit, std::max<int64_t>(0, 2 - e)) ||
      !W::MulPow10(scale, std::max<int64_t>(0, s)) || !W::Shl(scale, std::max<int64_t>(0, e - 2))) {
    return std::nullopt;
  }
  T x = scale, lo = scale, hi = scale;
  if (!W::Mul(x, 4 * m) || !W::Mul(lo, 4 * m - (low_gap_halved ? 1 : 2)) ||
      !W::Mul(hi, 4 * m + 2)) {
    return std::nullopt;
  }
  T q, r;
  W::DivMod(x, unit, &q, &r);
  if (W::Zero(r)) return Found(std::move(q));
  auto reads_back = [&](const T& c) -> std::optional<bool> {
    if (W::Zero(c)) return false;
    T n = unit;
    if constexpr (std::is_same_v<T, mpz_class>) {
      n *= c;
    } else if (__builtin_mul_overflow(n, c, &n)) {
      return std::nullopt;
    }
    return inclusive ? (lo <= n && n <= hi) : (lo < n && n < hi);
  };
  T up = q;
  if (!W::Add(up, 1)) return std::nullopt;
  const std::optional<bool> down_ok = reads_back(q), up_ok = reads_back(up);
  if (!down_ok || !up_ok) return std::nullopt;
  if (!*down_ok && !*up_ok) return Found();
  bool take_up = *up_ok;
  if (*down_ok && *up_ok) {
    T twice = r;
    if (!W::Mul(twice, 2)) return std::nullopt;
    take_up = twice > unit || (twice == unit && W::Odd(q));
  }
  return Found(take_up ? std::move(up) : std::move(q));
}

}  // namespace

Decimal::Decimal(const mpz_class& coefficient, int32_t exponent) : exponent_(exponent) {
  if (std::optional<UInt128> u = MagnitudeOf(coefficient);
      u && *u <= static_cast<UInt128>(kSmallMax)) {
    small_ = sgn(coefficient) < 0 ? -static_cast<Int128>(*u) : static_cast<Int128>(*u);
  } else {
    big_ = std::make_unique<mpz_class>(coefficient);
  }
}

Decimal Decimal::OfWide(Int128 coefficient, int32_t exponent) {
  if (coefficient <= kSmallMax && coefficient >= -kSmallMax) {
    return Decimal(coefficient, exponent, true);
  }
  return Decimal(BigOf(coefficient), exponent);
}

Decimal Decimal::FromSmall(Int128 coefficient, int32_t exponent) {
  if (coefficient > kSmallMax || coefficient < -kSmallMax || !ExponentInBounds(exponent)) {
    throw InternalFault("Decimal::FromSmall outside its bounds");
  }
  return Decimal(coefficient, exponent, true);
}

Decimal Decimal::FromInt64(int64_t v) { return Decimal(Int128{v}, 0, true); }

Decimal Decimal::FromUint64(uint64_t v) { return Decimal(static_cast<Int128>(v), 0, true); }

mpz_class Decimal::Coefficient() const { return big_ != nullptr ? *big_ : BigOf(small_); }

Result<Decimal> Decimal::FromParts(mpz_class coefficient, int32_t exponent) {
  if (!ExponentInBounds(exponent) || !DigitsAtMost(coefficient, kMaxDecimalDigits)) {
    return OutOfRange();
  }
  return Decimal(coefficient, exponent);
}

Result<Decimal> Decimal::FromDouble(double v) {
  if (std::isnan(v) || std::isinf(v)) return NewError("cannot convert NaN or infinity to decimal");
  if (std::trunc(v) == v && v < numutil::kTwo63Double && v >= -numutil::kTwo63Double) {
    return FromInt64(static_cast<int64_t>(v));
  }
  const double a = std::fabs(v);
  int binary_exponent = 0;
  const double fraction = std::frexp(a, &binary_exponent);  // a = fraction * 2^binary_exponent
  int64_t e = binary_exponent - 53;
  if (e < -1074) e = -1074;  // a subnormal's last bit
  const auto m = static_cast<uint64_t>(std::ldexp(a, static_cast<int>(-e)));
  const bool low_gap_halved =
      fraction == 0.5 && a > std::numeric_limits<double>::min();  // a power of two, normal
  // Two places before the double's leading digit, where no decimal reads back yet
  // (log10 may be one off near a power of ten).
  const int64_t s0 = -static_cast<int64_t>(std::floor(std::log10(a))) - 2;
  // The decimal with s places nearest the double among those that read back as it,
  // if any. Some decimal with s places reads back for every s past the shortest's, so
  // the fewest places are found by halving: seventeen digits always read back.
  auto nearest = [&](int64_t s) -> std::optional<Decimal> {
    if (auto w = NearestReadingBack<WideOps>(m, e, low_gap_halved, s)) {
      if (!*w) return std::nullopt;
      return OfWide(static_cast<Int128>(**w), static_cast<int32_t>(-s));
    }
    auto b = NearestReadingBack<BigOps>(m, e, low_gap_halved, s);
    if (!*b) return std::nullopt;
    return Decimal(**b, static_cast<int32_t>(-s));
  };
  int64_t lo = s0, hi = s0 + 19;
  std::optional<Decimal> found = nearest(hi);
  while (!found) found = nearest(++hi);  // a guard: nineteen places past s0 are enough
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (std::optional<Decimal> d = nearest(mid)) {
      found = std::move(d);
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  Decimal out = found->Normalized();
  return v < 0 ? out.Neg() : out;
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
  if (!ExponentInBounds(exponent)) return OutOfRange();
  const auto e32 = static_cast<int32_t>(exponent);
  if (digits.size() <= static_cast<size_t>(kSmallDigits)) {
    Int128 c = 0;
    for (char d : digits) c = c * 10 + (d - '0');
    return Decimal(negative ? -c : c, e32, true);
  }
  mpz_class coefficient(digits, 10);
  if (negative) coefficient = -coefficient;
  return Decimal(coefficient, e32);
}

bool Decimal::IsInteger() const {
  if (exponent_ >= 0 || IsZero()) return true;
  if (big_ == nullptr) {
    // A nonzero coefficient of at most 38 digits has no factor 10^39.
    if (-int64_t{exponent_} > kSmallDigits) return false;
    return small_ % static_cast<Int128>(kPow10[static_cast<size_t>(-exponent_)]) == 0;
  }
  mpz_class p = Pow10(static_cast<uint64_t>(-int64_t{exponent_}));
  return mpz_divisible_p(big_->get_mpz_t(), p.get_mpz_t()) != 0;
}

int Decimal::Cmp(const Decimal& other) const {
  int sa = Sign();
  int sb = other.Sign();
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  if (big_ == nullptr && other.big_ == nullptr) {
    if (exponent_ == other.exponent_) {
      return small_ < other.small_ ? -1 : (small_ > other.small_ ? 1 : 0);
    }
    // The side with the larger exponent scaled to the other's; when it outgrows 38
    // digits its magnitude is past the other's.
    const bool this_scaled = exponent_ > other.exponent_;
    const Decimal& s = this_scaled ? *this : other;
    const Decimal& t = this_scaled ? other : *this;
    Int128 scaled;
    int c;
    if (ScaleSmall(s.small_, int64_t{s.exponent_} - t.exponent_, &scaled)) {
      c = scaled < t.small_ ? -1 : (scaled > t.small_ ? 1 : 0);
    } else {
      c = sa;
    }
    return this_scaled ? c : -c;
  }
  const mpz_class a = Coefficient();
  const mpz_class b = other.Coefficient();
  int c;
  if (exponent_ == other.exponent_) {
    c = cmp(a, b);
  } else if (exponent_ > other.exponent_) {
    mpz_class scaled = a * Pow10(static_cast<uint64_t>(exponent_ - other.exponent_));
    c = cmp(scaled, b);
  } else {
    mpz_class scaled = b * Pow10(static_cast<uint64_t>(other.exponent_ - exponent_));
    c = cmp(a, scaled);
  }
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

Decimal Decimal::Neg() const {
  if (big_ == nullptr) return Decimal(-small_, exponent_, true);
  return Decimal(mpz_class(-*big_), exponent_);
}

Decimal Decimal::Abs() const {
  if (big_ == nullptr) return Decimal(small_ < 0 ? -small_ : small_, exponent_, true);
  return Decimal(mpz_class(abs(*big_)), exponent_);
}

Result<Decimal> Decimal::Add(const Decimal& other) const {
  if (big_ == nullptr && other.big_ == nullptr) {
    const int32_t e = std::min(exponent_, other.exponent_);
    Int128 a, b, sum;
    if (ScaleSmall(small_, int64_t{exponent_} - e, &a) &&
        ScaleSmall(other.small_, int64_t{other.exponent_} - e, &b) &&
        !__builtin_add_overflow(a, b, &sum)) {
      return OfWide(sum, e);
    }
  }
  const mpz_class x = Coefficient();
  const mpz_class y = other.Coefficient();
  if (exponent_ == other.exponent_) return FromParts(x + y, exponent_);
  if (exponent_ > other.exponent_) {
    mpz_class a = x * Pow10(static_cast<uint64_t>(exponent_ - other.exponent_));
    return FromParts(a + y, other.exponent_);
  }
  mpz_class b = y * Pow10(static_cast<uint64_t>(other.exponent_ - exponent_));
  return FromParts(x + b, exponent_);
}

Result<Decimal> Decimal::Sub(const Decimal& other) const { return Add(other.Neg()); }

Result<Decimal> Decimal::Mul(const Decimal& other) const {
  int64_t exponent = int64_t{exponent_} + other.exponent_;
  if (!ExponentInBounds(exponent)) {
    // A zero product is 0 whatever the exponents say.
    if (IsZero() || other.IsZero()) return Decimal();
    return OutOfRange();
  }
  const auto e = static_cast<int32_t>(exponent);
  if (big_ == nullptr && other.big_ == nullptr) {
    Int128 p;
    if (!__builtin_mul_overflow(small_, other.small_, &p)) return OfWide(p, e);
  }
  return FromParts(Coefficient() * other.Coefficient(), e);
}

Result<Decimal> Decimal::Div(const Decimal& divisor, int32_t scale, RoundingMode mode) const {
  if (divisor.IsZero()) return NewError("division by zero");
  if (!ExponentInBounds(scale)) return OutOfRange();
  // this / divisor = (c1 / c2) * 10^(e1 - e2); the result is q * 10^-scale with
  // q = c1 * 10^(e1 - e2 + scale) / c2.
  int64_t shift = int64_t{exponent_} - divisor.exponent_ + scale;
  if (big_ == nullptr && divisor.big_ == nullptr) {
    Int128 num = small_, den = divisor.small_;
    if (shift >= 0 ? ScaleSmall(small_, shift, &num) : ScaleSmall(divisor.small_, -shift, &den)) {
      return OfWide(RoundDivSmall(num, den, mode), -scale);
    }
  }
  mpz_class num = Coefficient();
  mpz_class den = divisor.Coefficient();
  if (shift >= 0) {
    num *= Pow10(static_cast<uint64_t>(shift));
  } else {
    den *= Pow10(static_cast<uint64_t>(-shift));
  }
  return FromParts(RoundDiv(std::move(num), std::move(den), mode), -scale);
}

Result<Decimal> Decimal::Round(int32_t places, RoundingMode mode) const {
  if (!ExponentInBounds(places)) return OutOfRange();
  int32_t target = -places;
  if (big_ == nullptr) {
    if (exponent_ >= target) {
      Int128 scaled;
      if (ScaleSmall(small_, int64_t{exponent_} - target, &scaled)) {
        return Decimal(scaled, target, true);
      }
    } else if (int64_t{target} - exponent_ <= kSmallDigits) {
      const auto divisor = static_cast<Int128>(kPow10[static_cast<size_t>(target - exponent_)]);
      return OfWide(RoundDivSmall(small_, divisor, mode), target);
    }
  }
  const mpz_class c = Coefficient();
  if (exponent_ >= target) {
    return FromParts(c * Pow10(static_cast<uint64_t>(exponent_ - target)), target);
  }
  mpz_class divisor = Pow10(static_cast<uint64_t>(target - exponent_));
  return FromParts(RoundDiv(c, std::move(divisor), mode), target);
}

Decimal Decimal::Truncate() const {
  if (exponent_ >= 0) return *this;
  return *Round(0, RoundingMode::kTowardZero);
}

Decimal Decimal::Floor() const {
  if (exponent_ >= 0) return *this;
  return *Round(0, RoundingMode::kFloor);
}

Decimal Decimal::Ceil() const {
  if (exponent_ >= 0) return *this;
  return *Round(0, RoundingMode::kCeiling);
}

Decimal Decimal::Normalized() const {
  if (IsZero()) return Decimal();
  if (big_ == nullptr) {
    Int128 c = small_;
    int32_t e = exponent_;
    while (e < kMaxDecimalExponent && c % 10 == 0) {
      c /= 10;
      ++e;
    }
    return Decimal(c, e, true);
  }
  mpz_class stripped;
  int64_t removed = static_cast<int64_t>(
      mpz_remove(stripped.get_mpz_t(), big_->get_mpz_t(), mpz_class(10).get_mpz_t()));
  int64_t allowed = std::min<int64_t>(removed, int64_t{kMaxDecimalExponent} - exponent_);
  if (allowed < removed) stripped *= Pow10(static_cast<uint64_t>(removed - allowed));
  return Decimal(stripped, static_cast<int32_t>(exponent_ + allowed));
}

double Decimal::ToDouble() const {
  if (IsZero()) return 0.0;
  const bool negative = Sign() < 0;
  double r;
  const UInt128 c = big_ == nullptr ? Magnitude(small_) : 0;
  if (big_ == nullptr && c < (UInt128(1) << 53) && exponent_ >= -22 && exponent_ <= 22) {
    // Both operands are exact doubles, so the one rounding of the product or quotient
    // is the nearest double.
    const auto cd = static_cast<double>(static_cast<uint64_t>(c));
    r = exponent_ >= 0 ? cd * kExactPow10[exponent_] : cd / kExactPow10[-exponent_];
    return negative ? -r : r;
  }
  // The coefficient's digits (for a big one possibly one too many).
  int64_t digits = 0;
  if (big_ == nullptr) {
    while (digits < kSmallDigits && c >= kPow10[static_cast<size_t>(digits)]) ++digits;
  } else {
    digits = static_cast<int64_t>(mpz_sizeinbase(big_->get_mpz_t(), 10));
  }
  // Far beyond the double range either way: no need to scale thousands of digits.
  if (digits + exponent_ > 311) {
    r = std::numeric_limits<double>::infinity();
  } else if (digits + exponent_ < -325) {
    r = 0.0;
  } else if (big_ != nullptr) {
    r = *NearestDouble<BigOps>(abs(*big_), exponent_);
  } else if (std::optional<double> w = NearestDouble<WideOps>(c, exponent_)) {
    r = *w;
  } else {
    r = *NearestDouble<BigOps>(BigOf(c), exponent_);
  }
  return negative ? -r : r;
}

std::optional<int64_t> Decimal::ToInt64() const {
  if (!IsInteger()) return std::nullopt;
  if (big_ == nullptr) {
    Int128 v = Truncate().small_;
    if (exponent_ > 0 && !ScaleSmall(v, exponent_, &v)) return std::nullopt;
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min()) {
      return std::nullopt;
    }
    return static_cast<int64_t>(v);
  }
  mpz_class v = Truncate().Coefficient();
  if (exponent_ > 0) v *= Pow10(static_cast<uint64_t>(exponent_));
  if (!mpz_fits_slong_p(v.get_mpz_t())) return std::nullopt;
  return static_cast<int64_t>(mpz_get_si(v.get_mpz_t()));
}

int64_t Decimal::IntPart() const {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (big_ == nullptr) {
    Int128 v = Truncate().small_;
    if (exponent_ > 0 && !ScaleSmall(v, exponent_, &v)) return v < 0 ? kMin : kMax;
    return v > kMax ? kMax : (v < kMin ? kMin : static_cast<int64_t>(v));
  }
  mpz_class v = Truncate().Coefficient();
  if (exponent_ > 0) v *= Pow10(static_cast<uint64_t>(exponent_));
  if (mpz_fits_slong_p(v.get_mpz_t())) return static_cast<int64_t>(mpz_get_si(v.get_mpz_t()));
  return sgn(v) < 0 ? kMin : kMax;
}

std::string Decimal::PlainString() const {
  std::string out;
  AppendPlainString(out);
  return out;
}

void Decimal::AppendPlainString(std::string& out) const {
  std::string big_digits;
  char buf[40];
  std::string_view digits;
  if (big_ == nullptr) {
    char* start = DigitsOf(Magnitude(small_), buf + sizeof buf);
    digits = std::string_view(start, static_cast<size_t>(buf + sizeof buf - start));
  } else {
    big_digits = mpz_class(abs(*big_)).get_str(10);
    digits = big_digits;
  }
  if (exponent_ >= 0) {
    if (IsZero()) {
      out += '0';
      return;
    }
    if (Sign() < 0) out += '-';
    out += digits;
    out.append(static_cast<size_t>(exponent_), '0');
    return;
  }
  if (Sign() < 0) out += '-';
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
}

std::string Decimal::String() const {
  std::string s = PlainString();
  if (s.find('.') == std::string::npos) return s;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  if (s == "-0") return "0";
  return s;
}

int CompareInt64Double(int64_t i, double d) {
  if (d >= numutil::kTwo63Double) return -1;
  if (d < -numutil::kTwo63Double) return 1;
  // d within [-2^63, 2^63): its integral part is an int64 exactly.
  const double t = std::trunc(d);
  const auto ti = static_cast<int64_t>(t);
  if (i != ti) return i < ti ? -1 : 1;
  const double frac = d - t;  // exact
  return frac > 0 ? -1 : (frac < 0 ? 1 : 0);
}

}  // namespace dravo::mathutil
