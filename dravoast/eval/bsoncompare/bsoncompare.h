// The total order of raw BSON values that folded comparisons use: values of
// different kinds order by a canonical rank of their types, values of one rank by
// content, numbers of all four numeric types against each other (decimals
// exactly). Texts compare byte for byte; no collation applies. Pure; safe from
// any thread.
#pragma once

#include "dravo-driver/x/bsonx/bsoncore/value.h"
#include "internal/status/status.h"

namespace dravo::dravoast::bsoncompare {

// -1, 0 or 1 as a orders before, with or after b. Pairs of one rank that have no
// order (a string and a symbol, undefined and minKey) give "cannot compare %s to
// %s". NaN equals NaN of any numeric type and orders below every other number.
// A type code that is not a BSON type is a programming fault.
Result<int> Compare(const bsoncore::Value& a, const bsoncore::Value& b);

}  // namespace dravo::dravoast::bsoncompare
