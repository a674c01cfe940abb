// The mathematical operators of the aggregation language over raw values:
// "$abs", "$ceil", "$floor", "$exp", "$ln", "$log10", "$sqrt", "$log", "$pow" and
// "$trunc". Null or undefined operands give null; other non-numbers and values
// outside a function's domain give errors, which leave the expression to the
// database. Pure functions; safe from any thread.
#pragma once

#include "dravoast/internal/bsonutil/values.h"

namespace dravo::dravoast::bsonutil {

Result<OwnedValue> Abs(const Value& v);
Result<OwnedValue> Ceil(const Value& v);
Result<OwnedValue> Floor(const Value& v);
Result<OwnedValue> Exp(const Value& v);
Result<OwnedValue> Ln(const Value& v);
Result<OwnedValue> Log10(const Value& v);
Result<OwnedValue> Sqrt(const Value& v);
// The logarithm of a to the base b.
Result<OwnedValue> Log(const Value& a, const Value& b);
// a to the power b.
Result<OwnedValue> Pow(const Value& a, const Value& b);
// a truncated to b digits after the point (a multiple of 10^-b for a negative b).
Result<OwnedValue> Trunc(const Value& a, const Value& b);

}  // namespace dravo::dravoast::bsonutil
