// The type vocabulary the relational schema shares: the SQL type names with
// their aliases, the document type names a column reads, the type a new column
// of a SQL type is written as, the JSON-schema types of write mode's validator
// and back, and the zone every date and datetime value is built in.
//
// The tables are constant data built at compile time: every function here may
// run in any number of threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "internal/status/status.h"

namespace dravo::schema {

// A text naming a column's SQL type ("varchar", "int", ...).
using SQLType = std::string;
// A text naming the document type a column reads ("string", "int64", ...).
using DravoType = std::string;

inline constexpr std::string_view kSQLNone = "";
inline constexpr std::string_view kSQLBoolean = "boolean";
inline constexpr std::string_view kSQLDate = "date";
inline constexpr std::string_view kSQLDecimal128 = "decimal";
inline constexpr std::string_view kSQLFloat = "float";
inline constexpr std::string_view kSQLInt = "int";
inline constexpr std::string_view kSQLNull = "null";
inline constexpr std::string_view kSQLNumeric = "numeric";
inline constexpr std::string_view kSQLArrNumeric = "numeric[]";
inline constexpr std::string_view kSQLObjectID = "objectid";
inline constexpr std::string_view kSQLTime = "time";
inline constexpr std::string_view kSQLTimestamp = "timestamp";
inline constexpr std::string_view kSQLUint = "uint";
inline constexpr std::string_view kSQLUUID = "uuid";
inline constexpr std::string_view kSQLVarchar = "varchar";

inline constexpr std::string_view kDravoNone = "";
inline constexpr std::string_view kDravoArray = "array";
inline constexpr std::string_view kDravoBool = "bool";
inline constexpr std::string_view kDravoDecimal128 = "bson.Decimal128";
inline constexpr std::string_view kDravoObjectID = "bson.ObjectId";
inline constexpr std::string_view kDravoUUID = "bson.UUID";
inline constexpr std::string_view kDravoUUIDCSharp = "bson.UUID_CSharp_Legacy";
inline constexpr std::string_view kDravoUUIDJava = "bson.UUID_Java_Legacy";
inline constexpr std::string_view kDravoUUIDOld = "bson.UUID_Old";
inline constexpr std::string_view kDravoDate = "date";
inline constexpr std::string_view kDravoEmbeddedDocument = "embedded document";
inline constexpr std::string_view kDravoFloat64 = "float64";
inline constexpr std::string_view kDravoGeo2D = "geo.2darray";
inline constexpr std::string_view kDravoInt = "int";
inline constexpr std::string_view kDravoInt64 = "int64";
inline constexpr std::string_view kDravoFilter = "dravo.Filter";
inline constexpr std::string_view kDravoNull = "null";
inline constexpr std::string_view kDravoNumber = "number";
inline constexpr std::string_view kDravoString = "string";
inline constexpr std::string_view kDravoTimestamp = "timestamp";
inline constexpr std::string_view kDravoUndefined = "undefined";

// The SQL type a name stands for: an alias ("string", "int64", "sqluint") or
// one of the SQL type names, matched exactly (case-sensitive). Otherwise
// `invalid SQL type "x"`.
Result<SQLType> GetSQLType(std::string_view name);

// The name itself when it is one of the document type names; otherwise
// `invalid Dravo type "x"`.
Result<DravoType> GetDravoType(std::string_view name);

// The document type written for a new column of a SQL type: int and uint give
// int64, date and timestamp date, float and numeric float64, decimal
// bson.Decimal128, boolean bool, varchar string, null null. Any other SQL type
// (objectid, uuid, time, numeric[], the empty type) gives the error
// `no dravoType mapping for sqlType "x"`.
Result<DravoType> GetDravoTypeFromSQLType(std::string_view sql_type);

// The bsonType of write mode's JSON-schema validator for a column of a SQL
// type; "unsupported type 'x' for jsonSchema validator" for the others.
Result<std::string> GetJSONSchemaTypeFromColumnType(std::string_view sql_type);

// A validator's bsonType read back: the SQL type and the document type written
// for it; "unsupported bsonType 'x' for writeMode jsonSchema validator
// property" for names other than long, bool, null, date, double, string and
// decimal.
Result<std::pair<SQLType, DravoType>> GetSQLTypeAndDravoTypeFromJSONSchemaType(
    std::string_view bson_type);

// The zone in which every date and datetime value of the system is built.
struct Locale {
  std::string_view name;
  int32_t offset_seconds;  // east of UTC
};
inline constexpr Locale DefaultLocale{"UTC", 0};

}  // namespace dravo::schema
