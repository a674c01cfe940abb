/*
 * Translates type names between the SQL, document and JSON-schema vocabularies by exact text
 * comparison with constant tables. The public functions search them linearly through Lookup or
 * Contains and return either their own copy of the text or an error carrying the rejected name.
 * Reading a validator's bsonType chains two tables: it finds the SQL type first and hands that to
 * GetDravoTypeFromSQLType. No state changes between calls, so their order is free.
 */
#include "schema/types.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "internal/textfmt/quote.h"

namespace dravo::schema {

namespace {

struct Pair {
  std::string_view from;
  std::string_view to;
};

constexpr std::array<std::string_view, 15> kSQLTypes = {
    kSQLNone, kSQLBoolean,   kSQLDate,    kSQLDecimal128, kSQLFloat,
    kSQLInt,  kSQLNull,      kSQLNumeric, kSQLArrNumeric, kSQLObjectID,
    kSQLTime, kSQLTimestamp, kSQLUint,    kSQLUUID,       kSQLVarchar,
};

// No alias is also an entry of kSQLTypes, so a name is either rewritten or kept. The integer
// aliases lose their width: int32 and int64 both become int.
constexpr std::array<Pair, 10> kSQLTypeAliases = {{
    {"decimal128", kSQLDecimal128},
    {"float64", kSQLFloat},
    {"int32", kSQLInt},
    {"int64", kSQLInt},
    {"sqluint", kSQLUint},
    {"sqluint32", kSQLUint},
    {"sqluint64", kSQLUint},
    {"string", kSQLVarchar},
    {"uint32", kSQLUint},
    {"uint64", kSQLUint},
}};

constexpr std::array<std::string_view, 21> kDravoTypes = {
    kDravoNone,
    kDravoArray,
    kDravoBool,
    kDravoDecimal128,
    kDravoObjectID,
    kDravoUUID,
    kDravoUUIDCSharp,
    kDravoUUIDJava,
    kDravoUUIDOld,
    kDravoDate,
    kDravoEmbeddedDocument,
    kDravoFloat64,
    kDravoGeo2D,
    kDravoInt,
    kDravoInt64,
    kDravoFilter,
    kDravoNull,
    kDravoNumber,
    kDravoString,
    kDravoTimestamp,
    kDravoUndefined,
};

// The count in the array type has to match the rows: spare elements would be pairs of empty views,
// and Lookup would match an empty key instead of reporting it.
constexpr std::array<Pair, 10> kDravoTypeOfSQLType = {{
    {kSQLInt, kDravoInt64},
    {kSQLUint, kDravoInt64},
    {kSQLDate, kDravoDate},
    {kSQLTimestamp, kDravoDate},
    {kSQLFloat, kDravoFloat64},
    {kSQLNumeric, kDravoFloat64},
    {kSQLDecimal128, kDravoDecimal128},
    {kSQLBoolean, kDravoBool},
    {kSQLVarchar, kDravoString},
    {kSQLNull, kDravoNull},
}};

// Several SQL types share a bsonType, so kSQLTypeOfJSONSchemaType cannot restore them: uint goes
// out as long and comes back as int, date comes back as timestamp, numeric as decimal.
constexpr std::array<Pair, 9> kJSONSchemaTypeOfSQLType = {{
    {kSQLInt, "long"},
    {kSQLUint, "long"},
    {kSQLDate, "date"},
    {kSQLTimestamp, "date"},
    {kSQLFloat, "double"},
    {kSQLNumeric, "decimal"},
    {kSQLDecimal128, "decimal"},
    {kSQLVarchar, "string"},
    {kSQLBoolean, "bool"},
}};

// Each SQL type on the right needs a row in kDravoTypeOfSQLType, or reading its bsonType ends in
// that lookup's error.
constexpr std::array<Pair, 7> kSQLTypeOfJSONSchemaType = {{
    {"long", kSQLInt},
    {"bool", kSQLBoolean},
    {"null", kSQLNull},
    {"date", kSQLTimestamp},
    {"double", kSQLFloat},
    {"string", kSQLVarchar},
    {"decimal", kSQLDecimal128},
}};

// Returns the first row whose from equals key, or null. The pointer refers into the table, so the
// table must outlive its use; the ones here are namespace constants.
template <size_t N>
const Pair* Lookup(const std::array<Pair, N>& table, std::string_view key) {
  for (const Pair& p : table) {
    if (p.from == key) return &p;
  }
  return nullptr;
}

template <size_t N>
bool Contains(const std::array<std::string_view, N>& table, std::string_view key) {
  return std::find(table.begin(), table.end(), key) != table.end();
}

}  // namespace

Result<SQLType> GetSQLType(std::string_view name) {
  if (const Pair* alias = Lookup(kSQLTypeAliases, name)) return SQLType(alias->to);
  if (Contains(kSQLTypes, name)) return SQLType(name);
  return NewError(fmt::format("invalid SQL type \"{}\"", name));
}

Result<DravoType> GetDravoType(std::string_view name) {
  if (Contains(kDravoTypes, name)) return DravoType(name);
  return NewError(fmt::format("invalid Dravo type \"{}\"", name));
}

Result<DravoType> GetDravoTypeFromSQLType(std::string_view sql_type) {
  // Statements bring SQL types outside the table (TIME, YEAR, BINARY through
  // ALTER TABLE): an error for their caller to report, not a crash.
  if (const Pair* p = Lookup(kDravoTypeOfSQLType, sql_type)) return DravoType(p->to);
  return NewError(fmt::format("no dravoType mapping for sqlType {}", textfmt::Quote(sql_type)));
}

Result<std::string> GetJSONSchemaTypeFromColumnType(std::string_view sql_type) {
  if (const Pair* p = Lookup(kJSONSchemaTypeOfSQLType, sql_type)) return std::string(p->to);
  return NewError(fmt::format("unsupported type '{}' for jsonSchema validator", sql_type));
}

Result<std::pair<SQLType, DravoType>> GetSQLTypeAndDravoTypeFromJSONSchemaType(
    std::string_view bson_type) {
  const Pair* p = Lookup(kSQLTypeOfJSONSchemaType, bson_type);
  if (p == nullptr) {
    return NewError(fmt::format(
        "unsupported bsonType '{}' for writeMode jsonSchema validator property", bson_type));
  }
  DRAVO_ASSIGN_OR_RETURN(DravoType dravo_type, GetDravoTypeFromSQLType(p->to));
  return std::make_pair(SQLType(p->to), std::move(dravo_type));
}

}  // namespace dravo::schema
