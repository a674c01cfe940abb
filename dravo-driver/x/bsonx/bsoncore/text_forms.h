// The text forms of BSON values that both the raw layer's printer and the
// Extended JSON writer produce: the quoted, escaped string, the text of a
// double, and the sorted options of a regular expression. Pure functions;
// safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::bsoncore {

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
void writeStringWithEscapes(std::string_view s, std::string* buf, bool escapeHTML);

// The characters of s (as code points; invalid bytes become U+FFFD) in ascending
// order, so that the options "xmi" print as "imx".
std::string sortStringAlphebeticAscending(std::string_view s);

}  // namespace dravo::bsoncore
