/*
 * Turns numbers into text and text into comparable or numeric forms without reporting errors: odd
 * input yields a defined result instead. Case handling decodes UTF-8 to code points through
 * MapRunes and applies one ICU mapping to each, so two texts can be compared or encoded again. The
 * MySQL readers build on one another: MySQLCleanNumericString finds the sign, digits and point,
 * and the other two add an exponent by their own differing rules. No state is shared between
 * calls.
 */
#include "internal/strutil/strutil.h"

#include <unicode/uchar.h>

#include "internal/numutil/ascii.h"
#include "internal/numutil/utf8.h"
#include "internal/textfmt/float.h"

namespace dravo::strutil {

// The unit is chosen before rounding, so 1048575 is still below 1 MiB and shows as "1024KiB"
// (1023.999 rounded to one decimal).
std::string ByteString(uint64_t bytes) {
  if (bytes == 0) return "0B";
  struct Unit {
    uint64_t size;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{uint64_t{1} << 40, "TiB"},
                                    {uint64_t{1} << 30, "GiB"},
                                    {uint64_t{1} << 20, "MiB"},
                                    {uint64_t{1} << 10, "KiB"},
                                    {1, "B"}};
  const Unit* unit = &kUnits[std::size(kUnits) - 1];
  // The units run from largest to smallest, so the first that fits is the largest; reordering them
  // would break this.
  for (const Unit& u : kUnits) {
    if (bytes >= u.size) {
      unit = &u;
      break;
    }
  }
  // The quotient is taken in single precision, as the size lines have always shown it.
  float quotient = static_cast<float>(bytes) / static_cast<float>(unit->size);
  std::string text = textfmt::FormatFloat(quotient, 'f', 1, 32);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text + unit->name;
}

std::string FormatDecimal(const mathutil::Decimal& d) { return d.PlainString(); }

namespace {

template <typename F>
std::u32string MapRunes(std::string_view s, F f) {
  std::u32string out;
  // A rune takes at least one byte, so the byte count is enough room.
  out.reserve(s.size());
  while (!s.empty()) {
    numutil::DecodedRune d = numutil::DecodeRune(s);
    s.remove_prefix(static_cast<size_t>(d.size));
    out.push_back(f(d.rune));
  }
  return out;
}

// Simple folding maps one code point to one, so "ß" never equals "ss".
char32_t Fold(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}
char32_t Lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

bool IsASCII(std::string_view s) {
  // Read as unsigned, since a signed char would make bytes from 0x80 up negative and pass them as
  // ASCII.
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Unlike IsSpace, which takes the blank only. Form feed is left out, so "\f5" reads as "0".
bool IsNumericSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\n' || c == '\r'; }

std::string_view TrimLeadingSpace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsNumericSpace(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

bool CompareStrings(std::string_view a, std::string_view b, bool is_case_sensitive) {
  if (is_case_sensitive) return a == b;
  return MapRunes(a, Fold) == MapRunes(b, Fold);
}

std::string ToLower(std::string_view s) {
  if (IsASCII(s)) return numutil::AsciiLower(s);
  std::string out;
  out.reserve(s.size());
  for (char32_t r : MapRunes(s, Lower)) numutil::AppendRune(out, r);
  return out;
}

// Lower-casing is not folding: final sigma (U+03C2) and sigma (U+03C3) stay different here but are
// equal to CompareStrings.
bool CaseInsensitiveEquals(std::string_view a, std::string_view b) {
  return ToLower(a) == ToLower(b);
}

std::string MaybeToLower(std::string_view s, bool is_case_sensitive) {
  return is_case_sensitive ? std::string(s) : ToLower(s);
}

std::string_view Pluralize(int64_t amount, std::string_view singular, std::string_view plural) {
  return amount == 1 ? singular : plural;
}

bool IsNumeric(std::string_view s) {
  for (unsigned char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

bool IsPunct(uint8_t c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

bool IsSpace(uint8_t c) { return c == ' '; }

std::string MySQLCleanNumericString(std::string_view s) {
  s = TrimLeadingSpace(s);
  if (s.empty()) return "0";
  std::string out;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    out += s[0];
    i = 1;
  }
  // Only the first point is taken; a second one ends the number.
  bool seen_point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      out += c;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
      out += c;
    } else {
      break;
    }
  }
  if (out.empty() || out == "-") return "0";
  return out;
}

std::string MySQLDoublePrefix(std::string_view s) {
  std::string out = MySQLCleanNumericString(s);
  s = TrimLeadingSpace(s);
  // The cleaned text begins s exactly when s begins with a number (else it is "0").
  if (!s.starts_with(out) || out.find_first_of("0123456789") == std::string::npos) return out;
  const size_t e = out.size();
  // For "-2.5E-1x", e is 4, digits moves past the sign to 6 and end stops at 7, so "E-1" is
  // appended. Without a digit the whole exponent is dropped.
  if (e < s.size() && (s[e] == 'e' || s[e] == 'E')) {
    size_t digits = e + 1;
    if (digits < s.size() && (s[digits] == '+' || s[digits] == '-')) ++digits;
    size_t end = digits;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end > digits) out.append(s.substr(e, end - e));
  }
  return out;
}

std::string MySQLCleanScientificNotationString(std::string_view s) {
  s = TrimLeadingSpace(s);
  size_t first_e = s.find('e');
  std::string_view mantissa = s.substr(0, first_e);
  std::string_view exponent;
  if (first_e != std::string_view::npos) {
    std::string_view rest = s.substr(first_e + 1);
    exponent = rest.substr(0, rest.find('e'));
  }
  std::string cleaned = MySQLCleanNumericString(mantissa);
  // A mantissa that cleaning changes had trailing text or no number, so the exponent no longer
  // follows it and is ignored.
  if (cleaned != mantissa) return cleaned;
  // An empty exponent cleans to "0", which turns "12" into "12e0".
  return std::string(mantissa) + "e" + MySQLCleanNumericString(exponent);
}

std::vector<std::string_view> SplitAny(std::string_view text, std::string_view separators,
                                       bool drop_empty) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find_first_of(separators, start);
    std::string_view part =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!drop_empty || !part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    // After a trailing separator, start equals text.size(); the next round then adds a last empty
    // piece and ends.
    start = end + 1;
  }
  return parts;
}

}  // namespace dravo::strutil
