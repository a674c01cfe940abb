// Text forms shared by the Extended JSON reader and writer: double texts, string
// escaping, base64, the relaxed date text and option sorting. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/text_forms.h"
#include "internal/textfmt/base64.h"

namespace dravo::bsonrw {

// s between double quotes with Go-style escapes (%q), for error messages.
std::string QuoteText(std::string_view s);

// A double in its default text form (%v): shortest digits, exponent form with
// "e" when the decimal exponent is below -4 or at least 6 ("1e+06", "123456").
std::string FormatFloatV(double f);

// The string escaper, the double text, the option sort and base64 are the
// raw layer's and the shared runtime's, used here under their names.
using bsoncore::formatDouble;
using bsoncore::sortStringAlphebeticAscending;
using bsoncore::writeStringWithEscapes;
using textfmt::Base64Decode;
using textfmt::Base64Encode;

// "YYYY-MM-DDTHH:MM:SS[.fff]Z" (trailing zeros of the fraction dropped) for any
// milliseconds since the epoch, before it too; years outside 0000-9999 are written
// with a sign and as many digits as they need ("-0001", "+10000").
std::string FormatISODate(int64_t ms);
// FormatISODate for milliseconds since the epoch whose UTC year is
// 1970 to 9999 (trailing zeros of the fraction dropped); nothing otherwise.
std::optional<std::string> FormatRelaxedDate(int64_t ms);

}  // namespace dravo::bsonrw
