// The interpretation of Extended JSON wrapper objects: each operation checks the
// content the parser read for one wrapper ('{"$numberLong": "5"}', '{"$binary":
// {...}}') and turns it into the BSON value. Pure functions of their input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dravo-driver/bson/bsonrw/extjson_parser.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/status/status.h"

namespace dravo::bsonrw {

Result<primitive::Binary> parseBinary(const extJSONValue& v);
Result<primitive::DBPointer> parseDBPointer(const extJSONValue& v);
// Milliseconds since the Unix epoch.
Result<int64_t> parseDateTime(const extJSONValue& v);
// An RFC 3339 date and time with a zone ("Z", "+01:00" or "+0100"); a fraction
// below one millisecond moves the result to the earlier millisecond.
Result<int64_t> parseDatetimeString(std::string_view text);
Result<int64_t> parseDatetimeObject(const extJSONObject& obj);
Result<primitive::Decimal128> parseDecimal128(const extJSONValue& v);
Result<double> parseDouble(const extJSONValue& v);
Result<int32_t> parseInt32(const extJSONValue& v);
Result<int64_t> parseInt64(const extJSONValue& v);
Result<std::string> parseJavascript(const extJSONValue& v);
// minmax is "min" or "max".
Status parseMinMaxKey(const extJSONValue& v, std::string_view minmax);
Result<primitive::ObjectID> parseObjectID(const extJSONValue& v);
Result<primitive::Regex> parseRegex(const extJSONValue& v);
Result<std::string> parseSymbol(const extJSONValue& v);
Result<primitive::Timestamp> parseTimestamp(const extJSONValue& v);
Status parseUndefined(const extJSONValue& v);

}  // namespace dravo::bsonrw
