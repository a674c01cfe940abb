// Text helpers: byte counts for log lines, decimal text, list and set helpers,
// case-insensitive comparison, character classes and MySQL's lenient reading of the
// numeric prefix of a text. Thread-safe: pure functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/mathutil/decimal.h"

namespace dravo::strutil {

// A byte count with one decimal and a binary unit: "0B", "5B", "1.5KiB", "1MiB", "3TiB".
std::string ByteString(uint64_t bytes);
// Plain decimal notation with exactly as many fraction digits as the decimal's scale:
// 1500e-3 is "1.500", 12e2 is "1200", -150e-2 is "-1.50". The MySQL text protocol
// sends decimals in this form.
std::string FormatDecimal(const mathutil::Decimal& d);

// Returns true iff some element of `list` equals `value`.
template <typename Range, typename T>
bool SliceContains(const Range& list, const T& value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}
// An absent list contains nothing.
template <typename Range, typename T>
bool SliceContains(const Range* list, const T& value) {
  return list != nullptr && SliceContains(*list, value);
}

// The index of the first element equal (byte-wise) to s, or -1.
template <typename Range>
int64_t StringSliceIndex(const Range& list, std::string_view s) {
  int64_t i = 0;
  for (const auto& item : list) {
    if (std::string_view(item) == s) return i;
    ++i;
  }
  return -1;
}
template <typename Range>
bool StringSliceContains(const Range& list, std::string_view s) {
  return StringSliceIndex(list, s) != -1;
}
template <typename Range>
std::unordered_set<std::string> StringSliceToSet(const Range& list) {
  std::unordered_set<std::string> set;
  for (const auto& item : list) set.emplace(item);
  return set;
}

// Exact equality when case-sensitive, otherwise equality under Unicode simple case
// folding (invalid UTF-8 bytes read as U+FFFD).
bool CompareStrings(std::string_view a, std::string_view b, bool is_case_sensitive);
// Equality after lower-casing both texts.
bool CaseInsensitiveEquals(std::string_view a, std::string_view b);
// The text unchanged when case-sensitive, otherwise lower-cased (Unicode simple lower
// case; invalid UTF-8 bytes become U+FFFD).
std::string MaybeToLower(std::string_view s, bool is_case_sensitive);
// The Unicode lower case of s, as MaybeToLower does it.
std::string ToLower(std::string_view s);
// The singular when amount is 1, otherwise the plural.
std::string_view Pluralize(int64_t amount, std::string_view singular, std::string_view plural);

// The pieces of `text` between any of the `separators` bytes, in order; empty
// pieces are kept unless `drop_empty`. The views point into `text`.
std::vector<std::string_view> SplitAny(std::string_view text, std::string_view separators,
                                       bool drop_empty = false);

// Returns true iff every character is an ASCII digit (true for the empty text).
bool IsNumeric(std::string_view s);
// '0' to '9'.
bool IsDigit(uint8_t c);
// One of the 32 ASCII punctuation characters.
bool IsPunct(uint8_t c);
// The blank only.
bool IsSpace(uint8_t c);

// The numeric prefix MySQL reads from a text: leading blanks, tabs, vertical tabs,
// line feeds and carriage returns skipped, an optional sign, then digits and at most
// one point; "0" when nothing (or a lone "-") remains. "  12abc" -> "12", "1.2.3" ->
// "1.2", "+" -> "+", "abc" -> "0".
std::string MySQLCleanNumericString(std::string_view s);
// The same for a text that may carry an exponent after a lower-case "e": "1.5e3x" ->
// "1.5e3", "12" -> "12e0", "1x5e3" -> "1", "1E5" -> "1".
std::string MySQLCleanScientificNotationString(std::string_view s);
// The prefix MySQL reads from a text as a double: MySQLCleanNumericString's, with the
// exponent that follows it (e or E, an optional sign, at least one digit): "1e3x" ->
// "1e3", " -2.5E-1" -> "-2.5E-1", "1e" -> "1", "e5" -> "0".
std::string MySQLDoublePrefix(std::string_view s);

// Views of the same bytes, without copying. The caller keeps the bytes unchanged and
// alive while the view is in use.
inline std::string_view String(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline std::span<const uint8_t> Slice(std::string_view s) {
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace dravo::strutil
