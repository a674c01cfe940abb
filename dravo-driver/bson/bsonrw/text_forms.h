// Text forms shared by the Extended JSON reader and writer: double texts, string
// escaping, base64, the relaxed date text and option sorting. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::bsonrw {

// s between double quotes with Go-style escapes (%q), for error messages.
std::string QuoteText(std::string_view s);

// A double in its default text form (%v): shortest digits, exponent form with
// "e" when the decimal exponent is below -4 or at least 6 ("1e+06", "123456").
std::string FormatFloatV(double f);

// The text of a double inside "$numberDouble" and in relaxed output: "Infinity",
// "-Infinity", "NaN", otherwise the shortest digits in the upper-case general
// format ("1E+06", "0.0001"), with ".0" added when neither a point nor an E
// appears ("1.0", "-0.0").
std::string formatDouble(double f);

// Appends s to buf as a quoted JSON string. Bytes 0x20-0x7F copy unchanged except
// the quote and backslash (and <, >, & when escapeHTML); control bytes use the
// short escapes or \u00XX; invalid UTF-8 becomes \ufffd; U+2028 and U+2029 are
// always escaped.
void writeStringWithEscapes(std::string_view s, std::vector<uint8_t>* buf, bool escapeHTML);

// The characters of s (as code points; invalid bytes become U+FFFD) in ascending
// order.
std::string sortStringAlphebeticAscending(std::string_view s);

// Standard base64 with "=" padding.
std::string Base64Encode(std::span<const uint8_t> data);
// Decodes standard base64; padding is required, CR and LF are skipped. Returns
// false on any other malformation.
bool Base64Decode(std::string_view text, std::vector<uint8_t>* out);

// "YYYY-MM-DDTHH:MM:SS[.fff]Z" (trailing zeros of the fraction dropped) for any
// milliseconds since the epoch, before it too; years outside 0000-9999 are written
// with a sign and as many digits as they need ("-0001", "+10000").
std::string FormatISODate(int64_t ms);
// FormatISODate for milliseconds since the epoch whose UTC year is
// 1970 to 9999 (trailing zeros of the fraction dropped); nothing otherwise.
std::optional<std::string> FormatRelaxedDate(int64_t ms);

}  // namespace dravo::bsonrw
