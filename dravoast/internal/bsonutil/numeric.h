// Numeric conversions of raw values, the result-type rule of the arithmetic and
// the builders of 128-bit decimal values. Each conversion family comes in three
// forms: asX gives the value or an error, AsX gives the value or throws an
// InternalFault carrying the error's text (for operands already checked to be
// numbers of a fitting kind), AsXOK gives the value and a success flag. Pure
// functions; safe from any thread.
#pragma once

#include <cstdint>
#include <utility>

#include "dravoast/internal/bsonutil/decimal.h"
#include "dravoast/internal/bsonutil/values.h"

namespace dravo::dravoast::bsonutil {

// A double converts when integral and within range ("converting %f to an int32
// would require truncation", "%f overflows int32"); an int64 within range ("%d
// overflows int32"); a decimal when integral within 64 bits and then within range
// ("cannot convert decimal %v to an int32", "%d overflows int32"); any other type
// gives "cannot convert %v to an int32" with the value's Extended JSON text.
Result<int32_t> asInt32(const Value& v);
int32_t AsInt32(const Value& v);
std::pair<int32_t, bool> AsInt32OK(const Value& v);

// As asInt32 over the 64-bit range ([-2^63, 2^63) for doubles).
Result<int64_t> asInt64(const Value& v);
int64_t AsInt64(const Value& v);
std::pair<int64_t, bool> AsInt64OK(const Value& v);

// A double exactly, an integer with exponent 0, a decimal as it is; any other type
// gives "cannot convert %v to a Decimal128".
Result<Decimal> asDecimal(const Value& v);
Decimal AsDecimal(const Value& v);

// A double itself, an int32 exactly, an int64 to the nearest double, a decimal by
// Decimal::Float64 ("cannot convert decimal %v to a float64" when inexact); any
// other type gives "cannot convert %v to a Float64".
Result<double> asFloat64(const Value& v);
double AsFloat64(const Value& v);
std::pair<double, bool> AsFloat64OK(const Value& v);

// The type an operation on a and b works in: between numbers the wider in the
// order int32, int64, double, decimal; a number and a non-number give the
// non-number's type; a non-number on the left gives its own type.
Type MaxNumberType(Type a, Type b);

// A decimal value holding d's coefficient and exponent (trailing zeros kept).
OwnedValue Decimal128(const Decimal& d);
// A decimal value of the shortest digits that read back as f, with the exponent
// its general-format text shows (1000000 is 1E+6, 100000 stays 100000).
OwnedValue Decimal128FromFloat64(double f);

}  // namespace dravo::dravoast::bsonutil
