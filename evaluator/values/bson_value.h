// BSON values read from the database becoming SQL values, and the byte orders of
// binary UUIDs (the standard order and the Java and C# legacy orders).
// Thread-safe: pure functions (NormalizeUUID changes only the bytes it is given).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "evaluator/types/eval_type.h"
#include "evaluator/values/value.h"
#include "internal/status/status.h"

namespace dravo::values {

// One BSON element value (its type byte as `eval_type`, its bytes as `data`) as an
// SQL value of `kind`. `uuid_subtype` is the byte order of the column's legacy
// (subtype 3) UUIDs: EvalJavaUUID, EvalCSharpUUID, or anything else for the stored
// order. Types without an SQL form (documents, arrays, regexes, ...) and binary
// subtypes other than 3 and 4 give NULL. Malformed bytes fail ("corrupted string
// field: ...", "corrupted binary field", "corrupted <type> field: too few bytes"),
// as do non-finite 128-bit decimals ("can't convert NaN to decimal"); the value
// never reads past `data`.
Result<SQLValue> BSONValueToSQLValue(SQLValueKind kind, ::dravo::types::EvalType eval_type,
                                     ::dravo::types::EvalType uuid_subtype,
                                     std::span<const uint8_t> data);

// Reorders 16 UUID bytes in place between the stored order of a UUID column's
// document type and the standard order (each reordering is its own inverse).
// Fails with "expected UUID bytes to be 16, not %d" and "unrecognized UUID type: %v".
Status NormalizeUUID(std::string_view dravo_type, std::span<uint8_t> bytes);

// The first 16 bytes as lower-case 8-4-4-4-12 UUID text. REQUIRES: 16 bytes or more.
std::string uuidEncode(std::span<const uint8_t> bytes);
// Reverses `length` bytes from `start`, in place. REQUIRES: within the span.
void reverseByteArray(std::span<uint8_t> bytes, size_t start, size_t length);

}  // namespace dravo::values
