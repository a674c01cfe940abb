#include "dravo-driver/bson/bsonrw/number_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "dravo-driver/bson/bsonrw/text_forms.h"
#include "internal/numutil/ascii.h"

namespace dravo::bsonrw {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Status IntError(std::string_view s, std::string_view why) {
  return NewError(fmt::format("cannot parse {} as an integer: {}", QuoteText(s), why));
}

Status FloatError(std::string_view s, std::string_view why) {
  return NewError(fmt::format("cannot parse {} as a number: {}", QuoteText(s), why));
}

}  // namespace

Result<int64_t> ParseIntText(std::string_view s) {
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return IntError(s, "invalid syntax");
  for (char c : digits) {
    if (!IsDigit(c)) return IntError(s, "invalid syntax");
  }
  // Accumulate as a negative number so that the int64 minimum fits.
  int64_t v = 0;
  for (char c : digits) {
    const int d = c - '0';
    if (v < (INT64_MIN + d) / 10) return IntError(s, "value out of range");
    v = v * 10 - d;
  }
  if (!neg) {
    if (v == INT64_MIN) return IntError(s, "value out of range");
    v = -v;
  }
  return v;
}

Result<double> ParseFloatText(std::string_view s) {
  // Check the grammar first: the library conversion also takes spellings
  // ("inf", "nan") that are not decimal texts.
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  const size_t mantissa_start = i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return FloatError(s, "invalid syntax");
  const size_t mantissa_end = i;
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    if (i == s.size() || !IsDigit(s[i])) return FloatError(s, "invalid syntax");
    while (i < s.size() && IsDigit(s[i])) {
      if (exp < 1'000'000'000) exp = exp * 10 + (s[i] - '0');
      ++i;
    }
    if (eneg) exp = -exp;
  }
  if (i != s.size()) return FloatError(s, "invalid syntax");

  std::string_view body = s.substr(neg || s[0] == '+' ? 1 : 0);
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Out of range is overflow or underflow: tell them apart by the decimal
    // exponent of the first non-zero digit.
    int64_t first = -1;  // index among the mantissa digits
    int64_t idx = 0;
    for (size_t k = mantissa_start; k < mantissa_end; ++k) {
      if (s[k] == '.') continue;
      if (s[k] != '0') {
        first = idx;
        break;
      }
      ++idx;
    }
    const int64_t e10 = static_cast<int64_t>(int_digits) - 1 - first + exp;
    if (first >= 0 && e10 >= 0) return FloatError(s, "value out of range");
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return FloatError(s, "invalid syntax");
  }
  return neg ? -v : v;
}

bool ParseHexInt64(std::string_view s, int64_t* out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    const int d = numutil::HexDigitValue(c);
    if (d < 0) return false;
    if (v > (UINT64_MAX >> 4)) return false;
    v = (v << 4) | static_cast<uint64_t>(d);
    if (v > static_cast<uint64_t>(INT64_MAX) + (neg ? 1 : 0)) return false;
  }
  *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace dravo::bsonrw
