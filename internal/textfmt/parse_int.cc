/*
 * Both parsers share Magnitude, which turns digits into an unsigned value; ParseInt64 strips one
 * sign first and then fits the magnitude to the signed range. Errors quote the full text, sign
 * included.
 */
#include "internal/textfmt/parse_int.h"

#include <limits>

#include "internal/textfmt/quote.h"

namespace dravo::textfmt {
namespace {

Status SyntaxError(std::string_view text) {
  return NewError("parsing " + Quote(text) + ": invalid syntax");
}
Status RangeError(std::string_view text) {
  return NewError("parsing " + Quote(text) + ": value out of range");
}

// The magnitude of a run of digits; an overflow is reported as soon as it happens,
// even if a bad character follows.
Result<uint64_t> Magnitude(std::string_view text, std::string_view digits) {
  if (digits.empty()) return SyntaxError(text);
  uint64_t magnitude = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return SyntaxError(text);
    // Guards the multiplication; the comparison after it catches a wrap from adding the digit. For
    // 18446744073709551616 the first passes, then 18446744073709551610 + 6 wraps to 0.
    if (magnitude > kMax / 10) return RangeError(text);
    uint64_t next = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (next < magnitude * 10) return RangeError(text);
    magnitude = next;
  }
  return magnitude;
}

}  // namespace

Result<int64_t> ParseInt64(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  DRAVO_ASSIGN_OR_RETURN(uint64_t magnitude, Magnitude(text, digits));
  // 2^63 is the magnitude of INT64_MIN, so it is allowed only with a minus sign.
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kLimit) return RangeError(text);
    return static_cast<int64_t>(~magnitude + 1);  // two's complement, no signed overflow
  }
  if (magnitude >= kLimit) return RangeError(text);
  return static_cast<int64_t>(magnitude);
}

// No sign is stripped, so "+1" fails as a non-digit.
Result<uint64_t> ParseUint64(std::string_view text) { return Magnitude(text, text); }

}  // namespace dravo::textfmt
