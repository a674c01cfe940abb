// Result and table columns: the column record every plan stage, the algebrizer, the
// catalog and the wire-protocol server share, its type, the builder that refuses a
// half-filled column, and the description of one raw result document field.
// Thread-safety: plain records. A column is not changed once it is shared; a stage
// that needs another select ID, table or registry name changes a Clone.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evaluator/types/eval_type.h"
#include "internal/status/status.h"

namespace dravo::evaluator {

// The digits of a DECIMAL(Precision, Scale) type; both -1 when unknown.
struct DecimalShape {
  int32_t Precision = -1;
  int32_t Scale = -1;
  bool Known() const { return Scale >= 0; }
  // The display width MySQL gives a signed DECIMAL(p, s): its digits, the point and
  // the sign. REQUIRES: Known().
  uint32_t DisplayLength() const {
    return static_cast<uint32_t>(Precision + (Scale > 0 ? 1 : 0) + 1);
  }
  friend bool operator==(const DecimalShape&, const DecimalShape&) = default;
};

// The declared type of a column.
struct ColumnType {
  types::EvalType EvalType = types::EvalPolymorphic;
  // The document type the column is read from ("bson.UUID_Java_Legacy"); empty for
  // the columns of the catalog's generated tables.
  std::string DravoType;
  // How a legacy (subtype 3) UUID of the column is decoded: EvalJavaUUID,
  // EvalCSharpUUID, or EvalBinary for the stored byte order.
  types::EvalType UUIDSubType = types::EvalBinary;
  // The precision and scale of a decimal column whose type fixes them (a CAST, a
  // literal, arithmetic over such): clients read them from the column definition, and
  // every value is written with exactly Scale places. -1 when the values keep their own.
  DecimalShape Decimal;
  // A datetime column of a type without fractional digits (a TIMESTAMP literal written
  // without them, MIN of one, ...): its values read back from the database are marked
  // so (NewSQLWholeSecondsTimestamp), so their text has no fraction, as in memory.
  bool WholeSeconds = false;
  // The decimals of a DOUBLE column whose MySQL type fixes them (a quotient of operands
  // with places, FLOOR(x) * 1.25): clients read them from the column definition, and
  // every value is written at exactly that many decimals (0.010001). -1 when the
  // values are written with all their digits.
  int32_t DoubleDecimals = -1;
  // A column of MySQL's TIME texts (IsTimeValued): beside a date in a union it makes
  // the column a DATETIME, as MySQL types it.
  bool Time = false;
  // The fractional digits of a column of TIMEs whose type fixes them (TIME '10:20:30'
  // beside TIME '23:59:59.5' is a TIME(1)): every value is written with exactly that
  // many (10:20:30.0). -1 when the values keep their own.
  int32_t TimeDigits = -1;
  // A column of MySQL's single-precision FLOAT type (IsSingleFloat): read by an outer
  // query, a CASE of it beside a DOUBLE or DECIMAL is a DOUBLE holding the float's value.
  bool Single = false;
  // A column of binary strings (IsBinaryString): they compare by bytes and UPPER and
  // LOWER leave them as they are, as the binary strings the column was made of.
  bool Binary = false;
  // A column of a text literal as written (a hexadecimal literal's too), which MySQL
  // lets yield its character set: a union of 0x41 and a text column is a text column,
  // though a binary string beside a text makes binary strings.
  bool Coercible = false;
  // The characters MySQL's type of the column holds where they are known from its
  // expression (a text literal's, a decimal's display width, a date's); -1 otherwise. A
  // union's text column is as long as its longest side, and a decimal side's value is
  // cut to that length, as MySQL stores it there (2.25 / 1.25 beside 'a' is 1.800000000).
  int32_t CharLength = -1;
  // A column of texts that may be longer than any VARCHAR (IsLongText): MySQL's LONGTEXT.
  bool Long = false;
  // A column of NULL as written that a derived table MySQL stores holds: it reads as a
  // text of no characters (COALESCE(d.c, 1.5) is '1.5'), yet a union takes it for the
  // NULL it was made of, so beside an integer side the union's column is an integer.
  bool StoredNull = false;
  // The fractional digits of a datetime column whose type fixes them from literals
  // written with them (TIMESTAMP '2024-01-01 00:00:00.5' is a DATETIME(1), and so is
  // MIN of it): every value is written with exactly that many. -1 when the values show
  // their own (a stored datetime its milliseconds).
  int32_t DatetimeDigits = -1;

  friend bool operator==(const ColumnType&, const ColumnType&) = default;
};

// A column type of the given types whose legacy UUIDs keep their stored order.
std::shared_ptr<ColumnType> NewColumnType(types::EvalType eval_type, std::string dravo_type);
// The legacy UUID byte order of a document type name (exact, case-sensitive).
types::EvalType UUIDSubTypeOf(std::string_view dravo_type);

// The stored form of a column type: the document {"sqlType", "dravoType",
// "uuidSubType"} of type names. A type without a name is a programming fault; a
// malformed document, or a name that is no type's, is an error.
Result<std::vector<uint8_t>> MarshalColumnTypeBSON(const ColumnType& t);
Result<ColumnType> UnmarshalColumnTypeBSON(std::span<const uint8_t> document);

// A result column of a plan or a catalog table.
struct Column {
  std::shared_ptr<evaluator::ColumnType> ColumnType;
  // The SELECT scope that produces the column.
  int64_t SelectID = 0;
  // The table name or alias under which the column is visible.
  std::string Table;
  std::string OriginalTable;
  std::string Database;
  // The visible name (alias) and the underlying name.
  std::string Name;
  std::string OriginalName;
  // The key under which a source stage's mapping registry knows the column.
  std::string MappingRegistryName;
  // The document field path the column is read from.
  std::string DravoName;
  bool PrimaryKey = false;
  std::string Comments;
  bool IsPolymorphic = false;
  bool HasAlteredType = false;
  bool Nullable = false;

  // A copy with a type record of its own: the copy shares nothing mutable.
  Column Clone() const;
  // The same as a new shared record.
  std::shared_ptr<Column> ClonePtr() const;
};

using ColumnPtr = std::shared_ptr<Column>;
// An ordered list of columns, shared by reference between stages.
using Columns = std::vector<ColumnPtr>;

// A column whose remaining fields are empty or false; its legacy UUID order follows
// from the document type.
ColumnPtr NewColumn(int64_t select_id, std::string table, std::string original_table,
                    std::string database, std::string name, std::string original_name,
                    std::string mapping_registry_name, types::EvalType eval_type,
                    std::string dravo_type, bool primary_key, bool nullable);

// Builds a column whose every field was set; Build faults otherwise, naming the
// missing fields. Used once.
class ColumnBuilder {
 public:
  ColumnBuilder& SetColumnType(std::shared_ptr<evaluator::ColumnType> t);
  ColumnBuilder& SetSelectID(int64_t id);
  ColumnBuilder& SetTable(std::string s);
  ColumnBuilder& SetOriginalTable(std::string s);
  ColumnBuilder& SetDatabase(std::string s);
  ColumnBuilder& SetName(std::string s);
  ColumnBuilder& SetOriginalName(std::string s);
  ColumnBuilder& SetMappingRegistryName(std::string s);
  ColumnBuilder& SetDravoName(std::string s);
  ColumnBuilder& SetPrimaryKey(bool b);
  ColumnBuilder& SetComments(std::string s);
  ColumnBuilder& SetIsPolymorphic(bool b);
  ColumnBuilder& SetHasAlteredType(bool b);
  ColumnBuilder& SetNullable(bool b);
  // REQUIRES: every setter was called ("could not Build values.Column as the
  // following fields have not been set: ...").
  ColumnPtr Build();

 private:
  Column column_;
  std::array<bool, 14> set_{};
};
inline ColumnBuilder NewColumnBuilder() { return ColumnBuilder(); }

// The Name of each column, in order.
std::vector<std::string> Names(const Columns& columns);
// The columns in order without any whose select ID, name, table and database (bytes)
// equal those of an earlier kept one.
Columns Unique(const Columns& columns);
// A new list holding a Clone of each column.
Columns CloneColumns(const Columns& columns);

// One field of a raw result document: its key, and how it converts to the result
// column it feeds.
struct ColumnInfo {
  std::string Field;
  types::EvalType Type = types::EvalPolymorphic;
  types::EvalType UUIDSubtype = types::EvalPolymorphic;
  // The places of every value of a decimal column, the decimals of every value of a
  // double column, or the fractional digits of every TIME or datetime, whose type fixes
  // them; -1 otherwise.
  int32_t DecimalScale = -1;
};

}  // namespace dravo::evaluator
