// Text forms of floating-point numbers: the exact layouts of 'e', 'E', 'f', 'g' and
// 'G' formatting, and the shortest text that reads back as the same number.
// Pure functions; safe from any thread.
#pragma once

#include <string>

namespace dravo::textfmt {

// `v` as text in format `fmt`:
//   'e', 'E'  -d.dddde±dd (at least two exponent digits, three when needed);
//   'f'       -ddd.dddd, no exponent;
//   'g', 'G'  'e'/'E' for large or small exponents, 'f' otherwise, without
//             trailing zeros.
// `prec` is the number of digits after the point for 'e', 'E' and 'f', and the
// number of significant digits for 'g' and 'G' (0 counts as 1); -1 takes the
// fewest digits that read back as exactly v. 'g' uses the exponent form when the
// decimal exponent is below -4 or at least the precision (6 for -1).
// `bitsize` is 64 for a double or 32 to round v to a float first and take the
// shortest digits of that float. Infinities are "+Inf" and "-Inf", NaN is "NaN";
// negative zero keeps its sign. An unknown `fmt` gives "%" followed by it.
// REQUIRES: bitsize is 32 or 64 (a programming fault otherwise).
std::string FormatFloat(double v, char fmt, int prec, int bitsize);

// The default text of a double (%v and %g): FormatFloat(v, 'g', -1, 64),
// so 1e+06, 123456, 0.0001, 1e-05, 1.5, +Inf.
std::string FormatG(double v);
// The default text of a float: FormatFloat(v, 'g', -1, 32).
std::string FormatG(float v);

// FormatFloat(v, 'f', -1, 64) appended to out: the fewest digits that read back as v,
// in fixed notation ("1000000000000000000000", "0.0000001", "-0", "NaN", "+Inf").
void AppendShortestFixed(std::string& out, double v);

// The text MySQL gives a double: the fewest digits that read back as v, in fixed
// notation when the first digit's decimal exponent is from -15 to 14, otherwise as
// d.ddd followed by "e" and the exponent without a plus sign or leading zeros
// ("2.86e22", "1e15", "1e-16", "0.000012345"); a zero is "0", of either sign. NaN and
// the infinities as AppendShortestFixed writes them.
void AppendMySQLDouble(std::string& out, double v);

// The text MySQL gives a FLOAT: at most six significant digits (v rounded to them), in
// fixed notation when that fits in twelve characters (eleven after a minus sign),
// otherwise in AppendMySQLDouble's exponent form ("1234570000", "0.0000123457",
// "1.70407e12", "1.23457e-6"); a zero is "0". NaN and the infinities as
// AppendShortestFixed writes them.
void AppendMySQLFloat(std::string& out, double v);

// The text MySQL gives a double of a type with fixed decimals: fixed notation with
// exactly `decimals` digits after the point, rounded to nearest ("0.010001",
// "142.50", "12"); a value that rounds to zero has no sign. NaN and the infinities as
// AppendShortestFixed writes them.
// REQUIRES: 0 <= decimals.
void AppendFixedMySQLDouble(std::string& out, double v, int decimals);

}  // namespace dravo::textfmt
