// Conversions of number texts met in Extended JSON: base-10 integers, decimal
// floating-point texts and signed hexadecimal integers. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::bsonrw {

// An optional sign followed by decimal digits, as a signed 64-bit integer.
// Errors: "cannot parse %q as an integer: invalid syntax" or "...: value out of range".
Result<int64_t> ParseIntText(std::string_view s);

// An optional sign, digits with an optional fraction (".5" and "5." too) and an
// optional exponent, rounded to the nearest double. A magnitude beyond the
// double range fails ("cannot parse %q as a number: value out of range"); one
// below the smallest double becomes a zero of the same sign.
Result<double> ParseFloatText(std::string_view s);

// An optional sign followed by hexadecimal digits (no prefix), as a signed
// 64-bit integer. Returns false for anything else or a value beyond int64.
bool ParseHexInt64(std::string_view s, int64_t* out);

}  // namespace dravo::bsonrw
