// MySQL column definitions: the Field record, its packet encoding, the choice of
// column type from a column's evaluation type, and the fixed empty result sets.
// Thread-safety: plain values and free functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/results/column.h"
#include "evaluator/types/eval_type.h"
#include "evaluator/values/value.h"
#include "internal/status/status.h"

namespace dravo::collation {
class Charset;
}  // namespace dravo::collation
namespace dravo::variable {
class Container;
}  // namespace dravo::variable

namespace dravo::server {

inline constexpr uint8_t MySQLTypeTiny = 1;
inline constexpr uint8_t MySQLTypeFloat = 4;
inline constexpr uint8_t MySQLTypeDouble = 5;
inline constexpr uint8_t MySQLTypeNull = 6;
inline constexpr uint8_t MySQLTypeLongLong = 8;
inline constexpr uint8_t MySQLTypeDate = 10;
inline constexpr uint8_t MySQLTypeTime = 11;
inline constexpr uint8_t MySQLTypeDatetime = 12;
inline constexpr uint8_t MySQLTypeNewDecimal = 246;
inline constexpr uint8_t MySQLTypeLongBlob = 251;
inline constexpr uint8_t MySQLTypeVarString = 253;

inline constexpr uint16_t UnsignedFlag = 0x20;
inline constexpr uint16_t BinaryFlag = 0x80;

// The character set id MySQL gives every column that is not text: numbers, dates and
// NULL are "binary" (63), whatever the session's result character set.
inline constexpr uint16_t BinaryCharsetID = 63;

// One column definition.
struct Field {
  std::string Data;  // a ready-made encoding; never filled by the server itself
  std::string Schema;
  std::string Table;
  std::string OriginalTable;
  std::string Name;
  std::string OriginalName;
  uint16_t Charset = 0;
  uint32_t ColumnLength = 0;
  uint8_t Type = 0;
  uint16_t Flag = 0;
  uint8_t Decimal = 0;
  uint64_t DefaultValueLength = 0;
  std::optional<std::string> DefaultValue;

  // The column-definition payload (no packet header), texts in `cs`. A field list's
  // definition ends with the default value (0xFB when there is none).
  Result<std::string> Dump(const collation::Charset& cs, bool field_list) const;
};

// Sets the type, flags, decimals and length of `f` from a sample value (the zero
// value of the column's evaluation type), as MySQL describes a column of that type, and
// the binary character set for a column that is not text; nullopt describes a column
// with no value.
Status formatHeaderField(const variable::Container& vars, Field& f,
                         const std::optional<values::SQLValue>& sample);
// formatHeaderField from the zero value of `t` in the session's value kind.
Status formatHeaderFieldForType(const variable::Container& vars, Field& f, types::EvalType t);
// formatHeaderFieldForType of the column's type; a decimal whose type fixes its
// precision and scale gets MySQL's length and decimals for them, a column of TIME texts
// is a TIME, one of binary strings a binary text, and a datetime shows the fractional
// digits its values are written with.
Status formatHeaderFieldForColumnType(const variable::Container& vars, Field& f,
                                      const evaluator::ColumnType& t);

// The value kind the session's type_conversion_mode selects ("mysql" or "dravosql");
// any other text is a fault.
values::SQLValueKind GetSQLValueKind(const variable::Container& vars);

// A result set as the fixed answers build it: definitions and finished row payloads.
struct Resultset {
  std::vector<Field> Fields;
  std::vector<std::string> RowDatas;
};

// The id of the default collation of the session's character_set_results.
Result<uint16_t> ResultsCollationID(const variable::Container& vars);

// Columns named `names` of the schema SQL types `sql_types` ("varchar", "int",
// "boolean", "float", "timestamp") and no rows.
Result<Resultset> buildEmptyResultset(const variable::Container& vars,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::string>& sql_types);

}  // namespace dravo::server
