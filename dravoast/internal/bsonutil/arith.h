// The arithmetic operators of the aggregation language over raw values: "$add",
// "$subtract", "$multiply", "$divide" and "$mod", with the result type picked by
// MaxNumberType, integers widened on overflow and dates counted in milliseconds.
// An error means the expression is left to the database. Pure functions; safe
// from any thread.
#pragma once

#include "dravoast/internal/bsonutil/values.h"

namespace dravo::dravoast::bsonutil {

Result<OwnedValue> Add(const Value& a, const Value& b);
Result<OwnedValue> Sub(const Value& a, const Value& b);
Result<OwnedValue> Mul(const Value& a, const Value& b);
Result<OwnedValue> Div(const Value& a, const Value& b);
Result<OwnedValue> Mod(const Value& a, const Value& b);

}  // namespace dravo::dravoast::bsonutil
