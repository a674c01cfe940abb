// Comparison of SQL values: the three-way comparison behind the comparison
// operators, ORDER BY, MIN, MAX, GREATEST and LEAST evaluated in memory, and its
// form for row values. Numbers, dates and datetimes compare as exact decimals
// (through each value's own decimal conversion, so the MySQL family compares dates
// by their digits; datetimes the decimal cannot tell apart by their instants),
// strings and object ids under the collation, and a date or datetime on the left
// reads a string on the right as a date.
// Thread-safe: pure functions.
#pragma once

#include <span>

#include "evaluator/values/value.h"
#include "internal/status/status.h"

namespace dravo::collation {
class Collation;
}  // namespace dravo::collation

namespace dravo::values {

// -1, 0 or 1 as left is less than, equal to or greater than right; NULL is less
// than everything. Fails with "Illegal mix of collations %T and %T" for a string on
// the left of a date or datetime, and with MySQL error 1105 when the two values
// belong to different families (a value of the catalog or a variable compared with
// one of the statement without being converted first).
Result<int> CompareTo(const SQLValue& left, const SQLValue& right, const collation::Collation& c);

// The first unequal pair decides; lists of different lengths fail with
// "different number of values on each side (left: %v, right: %v)".
Result<int> CompareToPairwise(std::span<const SQLValue> left, std::span<const SQLValue> right,
                              const collation::Collation& c);

}  // namespace dravo::values
