/*
 * Checks that a text is a TIME, then pads its fraction with zeros or cuts zeros off to reach the
 * wanted digits.
 */
#include "evaluator/values/time_digits.h"

#include <algorithm>

namespace dravo::values {

std::optional<std::string> TimeTextAtDigits(std::string_view text, int32_t digits) {
  if (digits < 0) return std::nullopt;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t at = text.starts_with('-') ? 1 : 0;
  const size_t hours = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  // The length test comes before the indexing, so at + 5 is in range.
  if (at == hours || text.size() < at + 6 || text[at] != ':' || !is_digit(text[at + 1]) ||
      !is_digit(text[at + 2]) || text[at + 3] != ':' || !is_digit(text[at + 4]) ||
      !is_digit(text[at + 5])) {
    return std::nullopt;
  }
  const size_t seconds_end = at + 6;
  std::string_view fraction;
  if (seconds_end < text.size()) {
    if (text[seconds_end] != '.') return std::nullopt;
    fraction = text.substr(seconds_end + 1);
    if (!std::all_of(fraction.begin(), fraction.end(), is_digit)) return std::nullopt;
  }
  const auto want = static_cast<size_t>(digits);
  // With no digits wanted, '10:20:30.' also has an empty fraction but must still lose its point.
  if (fraction.size() == want && (want > 0 || seconds_end == text.size())) return std::nullopt;
  // '10:20:30.120' can go to two digits, but not to one, which would lose the 2.
  if (fraction.size() > want && fraction.find_first_not_of('0', want) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string out(text.substr(0, seconds_end));
  if (want == 0) return out;
  out += '.';
  out += fraction.substr(0, want);
  out.append(want - std::min(want, fraction.size()), '0');
  return out;
}

}  // namespace dravo::values
