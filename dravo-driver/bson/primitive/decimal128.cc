#include "dravo-driver/bson/primitive/decimal128.h"

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "dravo-driver/bson/primitive/decimal128_bigint.h"
#include "internal/numutil/ascii.h"
#include "internal/textfmt/quote.h"

namespace dravo::primitive {
namespace {

__extension__ typedef unsigned __int128 u128;  // the one extension the build allows

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint64_t kNaNHigh = 0x7C00000000000000ULL;
constexpr uint64_t kInfHigh = 0x7800000000000000ULL;
constexpr int kBias = 6176;
constexpr int kMaxDigits = 34;

u128 Pow10(int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Coefficient and exponent of a finite value as the bit layout gives them; a
// coefficient in the "11" combination form counts as zero.
void Unpack(uint64_t h, uint64_t l, u128* coef, int* exp) {
  if (((h >> 61) & 3) == 3) {
    *exp = static_cast<int>((h >> 47) & 0x3FFF) - kBias;
    *coef = 0;
  } else {
    *exp = static_cast<int>((h >> 49) & 0x3FFF) - kBias;
    *coef = (static_cast<u128>(h & ((uint64_t{1} << 49) - 1)) << 64) | l;
  }
}

// The digits of c into buf (which holds kMaxCoefficientDigits); returns their count.
int CoefficientDigitsInto(u128 c, char* buf) {
  if (c == 0) {
    buf[0] = '0';
    return 1;
  }
  char tmp[48];
  int pos = sizeof tmp;
  // Nine digits per 128-bit division keep the number of divisions small.
  while (c != 0) {
    auto chunk = static_cast<uint32_t>(c % 1000000000);
    c /= 1000000000;
    for (int i = 0; i < 9; ++i) {
      tmp[--pos] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
      if (c == 0 && chunk == 0) break;
    }
  }
  const int n = static_cast<int>(sizeof tmp) - pos;
  std::memcpy(buf, tmp + pos, static_cast<size_t>(n));
  return n;
}

std::string CoefficientDigits(u128 c) {
  char buf[Decimal128::kMaxCoefficientDigits];
  return std::string(buf, static_cast<size_t>(CoefficientDigitsInto(c, buf)));
}

// The decimal sign * s * 10^(z + exp), where s has d digits and no trailing zero
// (or is zero), brought into range without rounding. Each while-loop of the
// divide-by-ten description becomes one step of arithmetic on digit counts, so
// the cost does not depend on how far the exponent lies outside the range.
std::optional<Decimal128> FromParts(bool negative, u128 s, int d, uint64_t z, int64_t exp) {
  if (s == 0) {
    if (exp < MinDecimal128Exp) exp = MinDecimal128Exp;
    if (exp > MaxDecimal128Exp) exp = MaxDecimal128Exp;
    uint64_t h = static_cast<uint64_t>(exp + kBias) << 49;
    return Decimal128(h, 0);
  }
  if (d > kMaxDigits) return std::nullopt;
  // Too many digits: drop trailing zeros, raising the exponent.
  if (static_cast<uint64_t>(d) + z > kMaxDigits) {
    uint64_t k = static_cast<uint64_t>(d) + z - kMaxDigits;
    if (exp > MaxDecimal128Exp || static_cast<uint64_t>(MaxDecimal128Exp - exp) < k) {
      return std::nullopt;
    }
    z -= k;
    exp += static_cast<int64_t>(k);
  }
  // Exponent too small: drop further trailing zeros.
  if (exp < MinDecimal128Exp) {
    uint64_t m = static_cast<uint64_t>(MinDecimal128Exp) - static_cast<uint64_t>(exp);
    if (m > z) return std::nullopt;
    z -= m;
    exp = MinDecimal128Exp;
  }
  // Exponent too large: append zeros while the digits still fit.
  if (exp > MaxDecimal128Exp) {
    uint64_t n = static_cast<uint64_t>(exp) - static_cast<uint64_t>(MaxDecimal128Exp);
    if (n > kMaxDigits || static_cast<uint64_t>(d) + z + n > kMaxDigits) return std::nullopt;
    z += n;
    exp = MaxDecimal128Exp;
  }
  u128 coef = s * Pow10(static_cast<int>(z));
  uint64_t h = static_cast<uint64_t>(coef >> 64) | static_cast<uint64_t>(exp + kBias) << 49;
  if (negative) h |= kSignBit;
  return Decimal128(h, static_cast<uint64_t>(coef));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Status ParseError(std::string_view s) {
  return NewError("cannot parse " + textfmt::Quote(s) + " as a decimal128");
}

}  // namespace

bool Decimal128::IsNaN() const { return ((h_ >> 58) & 0x1F) == 0x1F; }

int Decimal128::IsInf() const {
  if (((h_ >> 58) & 0x1F) != 0x1E) return 0;
  return (h_ & kSignBit) != 0 ? -1 : 1;
}

std::string Decimal128::String() const {
  bool negative = (h_ & kSignBit) != 0;
  uint64_t top = (h_ >> 58) & 0x1F;
  if (top == 0x1E) return negative ? "-Infinity" : "Infinity";
  if (top == 0x1F) return "NaN";
  u128 coef;
  int exp;
  Unpack(h_, l_, &coef, &exp);
  if (coef == 0 && exp == 0) return negative ? "-0" : "0";
  std::string digits = CoefficientDigits(coef);
  int n = static_cast<int>(digits.size());
  int adjusted = exp + n - 1;
  std::string out;
  if (negative) out += '-';
  if (exp <= 0 && adjusted >= -6) {
    if (exp == 0) {
      out += digits;
    } else if (n > -exp) {
      out.append(digits, 0, n + exp);
      out += '.';
      out.append(digits, n + exp, std::string::npos);
    } else {
      out += "0.";
      out.append(-exp - n, '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += adjusted < 0 ? '-' : '+';
    out += std::to_string(adjusted < 0 ? -adjusted : adjusted);
  }
  return out;
}

int Decimal128::Digits(char (&digits)[kMaxCoefficientDigits], bool* negative, int* exponent) const {
  u128 coef;
  Unpack(h_, l_, &coef, exponent);
  *negative = (h_ & kSignBit) != 0;
  return CoefficientDigitsInto(coef, digits);
}

Result<std::string> Decimal128::MarshalJSON() const { return "\"" + String() + "\""; }

Status Decimal128::UnmarshalJSON(std::string_view b) {
  if (b == "null") return Status::OK();
  nlohmann::json j = nlohmann::json::parse(b, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return NewError("invalid JSON for a decimal128: " + std::string(b));
  std::string text;
  if (j.is_string()) {
    text = j.get<std::string>();
  } else if (j.is_object()) {
    auto it = j.find("$numberDecimal");
    if (it == j.end()) {
      return NewError("not an extended JSON Decimal128: expected key $numberDecimal");
    }
    if (!it->is_string()) {
      return NewError("not an extended JSON Decimal128: expected decimal to be string");
    }
    text = it->get<std::string>();
  } else {
    return NewError("not an extended JSON Decimal128: expected document");
  }
  Result<Decimal128> parsed = ParseDecimal128(text);
  if (!parsed.ok()) {
    *this = Decimal128(kNaNHigh, 0);
    return parsed.status();
  }
  *this = *parsed;
  return Status::OK();
}

Result<Decimal128> ParseDecimal128(std::string_view s) {
  if (s.empty()) return ParseError(s);
  // Shape: [+-]digits* [. digits*] [(E|e) [+-] digits+], nothing around it.
  size_t p = 0;
  size_t int_start = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
  while (p < s.size() && IsDigit(s[p])) ++p;
  size_t int_end = p;
  size_t frac_start = p;
  size_t frac_end = p;
  bool matched = true;
  if (p < s.size() && s[p] == '.') {
    frac_start = ++p;
    while (p < s.size() && IsDigit(s[p])) ++p;
    frac_end = p;
  }
  int64_t exp = 0;
  if (p < s.size() && (s[p] == 'E' || s[p] == 'e')) {
    ++p;
    bool exp_negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) exp_negative = s[p++] == '-';
    size_t digits_start = p;
    // Accumulate as a negative number so that the full signed range fits.
    int64_t acc = 0;
    bool overflow = false;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    while (p < s.size() && IsDigit(s[p])) {
      int digit = s[p] - '0';
      if (acc < kMin / 10 || acc * 10 < kMin + digit) overflow = true;
      if (!overflow) acc = acc * 10 - digit;
      ++p;
    }
    if (p == digits_start) matched = false;
    if (matched && p == s.size()) {
      if (overflow || (!exp_negative && acc == kMin)) return ParseError(s);
      exp = exp_negative ? acc : -acc;
    }
  }
  if (p != s.size()) matched = false;

  if (!matched) {
    std::string_view rest = s;
    if (rest.front() == '-' || rest.front() == '+') rest.remove_prefix(1);
    if (numutil::AsciiEqualFold(rest, "nan")) return Decimal128(kNaNHigh, 0);
    if (numutil::AsciiEqualFold(rest, "inf") || numutil::AsciiEqualFold(rest, "infinity")) {
      return Decimal128(s.front() == '-' ? kInfHigh | kSignBit : kInfHigh, 0);
    }
    return ParseError(s);
  }

  // The joined text is the integer part (with its sign) and the fraction digits;
  // stripped of '-' and '0' at both ends it may hold at most 35 characters.
  auto joined_at = [&](size_t i) {
    size_t int_len = int_end - int_start;
    return i < int_len ? s[int_start + i] : s[frac_start + (i - int_len)];
  };
  size_t joined_len = (int_end - int_start) + (frac_end - frac_start);
  size_t lo = 0;
  while (lo < joined_len && (joined_at(lo) == '-' || joined_at(lo) == '0')) ++lo;
  size_t hi = joined_len;
  while (hi > lo && (joined_at(hi - 1) == '-' || joined_at(hi - 1) == '0')) --hi;
  if (hi - lo > 35) return ParseError(s);

  bool negative = joined_len > 0 && joined_at(0) == '-';
  size_t digits_from = (joined_len > 0 && (joined_at(0) == '-' || joined_at(0) == '+')) ? 1 : 0;
  if (digits_from == joined_len) return ParseError(s);  // no digit at all

  // Significant digits: from the first non-zero digit to the last one.
  size_t first = digits_from;
  while (first < joined_len && joined_at(first) == '0') ++first;
  u128 sig = 0;
  int d = 0;
  uint64_t z = 0;
  if (first < joined_len) {
    size_t last = joined_len - 1;
    while (joined_at(last) == '0') --last;
    for (size_t i = first; i <= last; ++i)
      sig = sig * 10 + static_cast<unsigned>(joined_at(i) - '0');
    d = static_cast<int>(last - first + 1);
    z = joined_len - 1 - last;
  }

  // exponent minus the fraction digit count, saturated: any value this far
  // below the range behaves the same (refused, or a zero clamped).
  auto frac_digits = static_cast<int64_t>(frac_end - frac_start);
  int64_t adjusted = exp < std::numeric_limits<int64_t>::min() / 2 + frac_digits
                         ? std::numeric_limits<int64_t>::min() / 2
                         : exp - frac_digits;

  std::optional<Decimal128> v = FromParts(negative && sig != 0, sig, d, z, adjusted);
  if (!v) return ParseError(s);
  if (sig == 0 && s.front() == '-') return Decimal128(v->High() | kSignBit, v->Low());
  return *v;
}

const Status& ErrParseNaN() {
  static const Status err = NewError("NaN cannot be converted to a big integer");
  return err;
}
const Status& ErrParseInf() {
  static const Status err = NewError("Infinity cannot be converted to a big integer");
  return err;
}
const Status& ErrParseNegInf() {
  static const Status err = NewError("-Infinity cannot be converted to a big integer");
  return err;
}

Result<BigIntParts> BigInt(const Decimal128& d) {
  int inf = d.IsInf();
  if (inf == 1) return ErrParseInf();
  if (inf == -1) return ErrParseNegInf();
  if (d.IsNaN()) return ErrParseNaN();
  u128 coef;
  int exp;
  Unpack(d.High(), d.Low(), &coef, &exp);
  BigIntParts out;
  if (coef == 0 && exp == 0) return out;
  mpz_class hi = static_cast<unsigned long>(coef >> 64);  // NOLINT: GMP's word type
  mpz_class lo = static_cast<unsigned long>(static_cast<uint64_t>(coef));
  out.coefficient = (hi << 64) + lo;
  if ((d.High() & kSignBit) != 0) out.coefficient = -out.coefficient;
  out.exponent = exp;
  return out;
}

std::optional<Decimal128> ParseDecimal128FromBigInt(const mpz_class& bi, int64_t exp) {
  if (bi == 0) return FromParts(false, 0, 0, 0, exp);
  mpz_class s = abs(bi);
  // Trailing zeros in one pass of GMP's divide-and-conquer removal.
  mpz_class ten = 10;
  auto z = static_cast<uint64_t>(mpz_remove(s.get_mpz_t(), s.get_mpz_t(), ten.get_mpz_t()));
  size_t d = mpz_sizeinbase(s.get_mpz_t(), 10);  // exact or one too large
  if (d > static_cast<size_t>(kMaxDigits) + 1) return std::nullopt;
  mpz_class limit = 1;
  mpz_ui_pow_ui(limit.get_mpz_t(), 10, kMaxDigits);
  if (s >= limit) return std::nullopt;  // more than 34 significant digits
  u128 sig = 0;
  mpz_class hi = s >> 64;
  mpz_class lo = s - (hi << 64);
  sig = (static_cast<u128>(hi.get_ui()) << 64) | lo.get_ui();
  int digits = static_cast<int>(CoefficientDigits(sig).size());
  return FromParts(bi < 0, sig, digits, z, exp);
}

}  // namespace dravo::primitive
