/*
 * Reads integers, doubles and decimals from text and converts doubles to rounded integers, text or
 * decimals. The integer and double readers accept a text only as a whole: a stray character or
 * surrounding white space gives 0, while a number too large gives the nearest end of the range.
 * Double text is first checked and copied without underscores, and only that copy reaches the C
 * library. The one thing kept between calls is a cached locale.
 */
#include "evaluator/values/number_text.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "internal/numutil/arith.h"
#include "internal/numutil/ascii.h"
#include "internal/textfmt/float.h"

namespace dravo::values {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return numutil::HexDigitValue(c) >= 0; }
using numutil::AsciiEqualFold;
using numutil::AsciiLower;

// Copies a run of digits of the given class from s[*i], dropping underscores that
// stand between two digits (or right after a 0x prefix when `after_prefix`).
// Returns false when an underscore is misplaced.
bool CopyDigits(std::string_view s, size_t* i, bool hex, bool after_prefix, std::string* out,
                size_t* count) {
  // Starting as if a digit had been seen lets "0x_1p0" through, while "_1" is refused.
  bool prev_digit = after_prefix;
  bool prev_underscore = false;
  *count = 0;
  while (*i < s.size()) {
    const char c = s[*i];
    if (hex ? IsHex(c) : IsDigit(c)) {
      out->push_back(c);
      ++*count;
      prev_digit = true;
      prev_underscore = false;
    } else if (c == '_') {
      // The previous underscore cleared prev_digit, so "1__2" fails here; a trailing one, as in
      // "1_", is caught by the final return.
      if (!prev_digit) return false;
      prev_digit = false;
      prev_underscore = true;
    } else {
      break;
    }
    ++*i;
  }
  return !prev_underscore;
}

// Created once on first use and kept for the life of the process. Parsing with it keeps '.' as the
// decimal point whatever locale the process has set.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

int64_t ParseIntegerText(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return 0;
  uint64_t mag = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return 0;
    // After an overflow the loop still checks the remaining characters, so an oversized number
    // with a letter at its end gives 0 and not the range's end.
    if (!overflow) {
      const uint64_t d = static_cast<uint64_t>(s[i] - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap silently. With mag
      // 1844674407370955161, a next digit of 5 still fits and 6 overflows.
      if (mag > (std::numeric_limits<uint64_t>::max() - d) / 10) {
        overflow = true;
      } else {
        mag = mag * 10 + d;
      }
    }
  }
  constexpr uint64_t kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (neg) {
    if (overflow || mag > kMaxPos + 1) return std::numeric_limits<int64_t>::min();
    // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is returned
    // directly.
    return mag == kMaxPos + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
  }
  if (overflow || mag > kMaxPos) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(mag);
}

double ParseDoubleText(std::string_view s) {
  size_t i = 0;
  bool neg = false;
  bool has_sign = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    has_sign = true;
    ++i;
  }
  const std::string_view rest = s.substr(i);
  if (AsciiEqualFold(rest, "inf") || AsciiEqualFold(rest, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // A signed "nan" is not accepted as a number and reads as 0.
  if (AsciiEqualFold(rest, "nan")) return has_sign ? 0.0 : std::numeric_limits<double>::quiet_NaN();

  std::string clean;
  clean.reserve(s.size() + 2);
  if (neg) clean.push_back('-');
  bool hex = false;
  if (rest.size() >= 2 && rest[0] == '0' && AsciiLower(rest[1]) == 'x') {
    hex = true;
    clean += "0x";
    i += 2;
  }
  size_t int_digits = 0;
  size_t frac_digits = 0;
  if (!CopyDigits(s, &i, hex, hex, &clean, &int_digits)) return 0;
  if (i < s.size() && s[i] == '.') {
    clean.push_back('.');
    ++i;
    // With after_prefix false, an underscore straight after the point is refused, as in "1._5".
    if (!CopyDigits(s, &i, hex, false, &clean, &frac_digits)) return 0;
  }
  if (int_digits + frac_digits == 0) return 0;
  const char exp_char = hex ? 'p' : 'e';
  if (i < s.size() && AsciiLower(s[i]) == exp_char) {
    clean.push_back(exp_char);
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean.push_back(s[i++]);
    size_t exp_digits = 0;
    // Exponent digits are decimal even for hexadecimal input: "0x1.8p1" is 1.5 times 2, which is
    // 3. A bare "1e" gives 0.
    if (!CopyDigits(s, &i, false, false, &clean, &exp_digits) || exp_digits == 0) return 0;
  } else if (hex) {
    return 0;  // a hexadecimal literal needs its binary exponent
  }
  if (i != s.size()) return 0;
  const double d = strtod_l(clean.c_str(), nullptr, CLocale());
  // Digits past the double range read as the largest double of their sign, as MySQL
  // reads them: no infinity comes of a number's text.
  if (std::isinf(d)) return std::copysign(std::numeric_limits<double>::max(), d);
  return d;
}

mathutil::Decimal ParseDecimalText(std::string_view s) {
  Result<mathutil::Decimal> d = mathutil::Decimal::Parse(s);
  if (!d.ok()) return mathutil::Decimal();
  return *std::move(d);
}

// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. NaN fails the
// comparison and passes through floor unchanged.
double HalfAwayRoundedDouble(double x) { return x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }

int64_t HalfAwayRound(double x) {
  // Past the range the nearest end, as MySQL holds a double made an integer: 1e19 is
  // the largest BIGINT, not the least.
  return numutil::SaturatingDoubleToInt<int64_t>(HalfAwayRoundedDouble(x),
                                                 std::numeric_limits<int64_t>::min());
}

std::string DoubleText(double x) {
  std::string out;
  textfmt::AppendMySQLDouble(out, x);
  return out;
}

// Appends to whatever out already holds, which saves the temporary string that DoubleText builds.
void AppendDoubleText(std::string& out, double x) { textfmt::AppendMySQLDouble(out, x); }

// Infinities are clamped to the largest finite double of their sign before conversion; NaN or a
// failed conversion gives a default Decimal.
mathutil::Decimal DecimalFromDouble(double x) {
  if (std::isnan(x)) return mathutil::Decimal();
  if (std::isinf(x))
    x = x > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  Result<mathutil::Decimal> d = mathutil::Decimal::FromDouble(x);
  if (!d.ok()) return mathutil::Decimal();
  return *std::move(d);
}

}  // namespace dravo::values
