// Reading and writing numbers as SQL values do it: the strict integer, double and
// decimal readings of a text (what does not read gives 0), half-away rounding of a
// double to an integer, and MySQL's shortest text of a double.
// Thread-safe: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/mathutil/decimal.h"

namespace dravo::values {

// The whole text must be [+-]digits; anything else gives 0; digits beyond the int64
// range give the nearest bound.
int64_t ParseIntegerText(std::string_view s);
// The whole text must be a floating-point literal: [+-] decimal digits with an
// optional point and e/E exponent, or 0x hexadecimal digits with a p exponent; an
// underscore may stand between two digits (or after 0x); or [+-]Inf / Infinity, or
// NaN, in any letter case. The nearest double; digits beyond the range the largest
// double of their sign (as MySQL reads them); any other text 0.
double ParseDoubleText(std::string_view s);
// Exact [+-]digits[.digits][(e|E)[+-]digits]; anything else (and a value beyond the
// decimal's bounds) gives 0.
mathutil::Decimal ParseDecimalText(std::string_view s);

// x rounded half away from zero in double precision: ceil(x - 0.5) for x < 0, else
// floor(x + 0.5) (so 0.49999999999999994 gives 1). Still a double: each caller decides
// what a result beyond its integer type gives.
double HalfAwayRoundedDouble(double x);
// HalfAwayRoundedDouble as an int64, the SQL values' conversion rule: a result out of
// range gives the nearer end of the range, NaN the int64 minimum.
int64_t HalfAwayRound(double x);
// The double's text as MySQL writes it, with the fewest digits that read back as it:
// fixed notation for first-digit exponents from -15 to 14, "2.86e22" beyond; "-0",
// "0.1", "NaN", "+Inf", "-Inf".
std::string DoubleText(double x);
// The same text appended to out.
void AppendDoubleText(std::string& out, double x);
// The decimal of a double's shortest text (integral doubles below 2^63 exactly).
// NaN gives 0 and the infinities the largest finite doubles of their signs.
mathutil::Decimal DecimalFromDouble(double x);

}  // namespace dravo::values
