// EvalType: the one-byte type code carried by every SQL value, column and
// expression, its translations to the other type vocabularies (stored names, schema
// SQL and document type names, pipeline `$type` aliases) and the widening order that
// picks the common type of several operands.
// Thread-safe: all tables are immutable; every function may be called concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::types {

// The BSON element type numbers (1 to 19, 127, 255) plus the system's own codes.
enum EvalType : uint8_t {
  EvalPolymorphic = 0,
  EvalDouble = 1,
  EvalString = 2,
  EvalDocument = 3,
  EvalArray = 4,
  EvalBinary = 5,
  EvalUndefined = 6,
  EvalObjectID = 7,
  EvalBoolean = 8,
  EvalDatetime = 9,
  EvalNull = 10,
  EvalRegex = 11,
  EvalDBPointer = 12,
  EvalJSCode = 13,
  EvalSymbol = 14,
  EvalJSCodeWScope = 15,
  EvalInt32 = 16,
  EvalTimestamp = 17,
  EvalInt64 = 18,
  EvalDecimal128 = 19,
  EvalMaxKey = 127,
  EvalArrNumeric = 246,
  EvalNumber = 247,
  EvalCSharpUUID = 248,
  EvalJavaUUID = 249,
  EvalUint64 = 250,
  EvalUint32 = 251,
  EvalTime = 252,
  EvalDate = 253,
  EvalMinKey = 255,
};

// Anything that has a type code (the evaluator's expression nodes). The return type
// is written qualified because the operation shares the type's name.
class EvalTyper {
 public:
  virtual ~EvalTyper() = default;
  virtual ::dravo::types::EvalType EvalType() const = 0;
};

// True iff t is double, int32, int64, decimal128, numeric array, number, uint64 or uint32.
bool IsNumeric(EvalType t);
// True iff t is datetime, time or date.
bool IsDate(EvalType t);
// True iff t is int32, int64 or boolean: an integer of a signed type, which beside a
// uint64 makes a decimal (neither integer type holds both -1 and 2^64 - 1).
bool IsSignedInteger(EvalType t);

// The printed name ("int64"). A code without a name is a programming fault.
std::string_view EvalTypeToString(EvalType t);
// The code of a printed name. An unknown name is a programming fault.
EvalType EvalTypeFromString(std::string_view name);
// The code of a printed name, or nullopt: for names read from stored forms.
std::optional<EvalType> LookupEvalType(std::string_view name);
// The schema SQL type name ("int" for both int32 and int64). Faults when t has none.
std::string_view EvalTypeToSQLType(EvalType t);
// The code of a schema SQL type name; not the inverse of EvalTypeToSQLType.
// Faults on a name outside its table ("time" included).
EvalType SQLTypeToEvalType(std::string_view sql_type);
// The schema document type name. Faults for EvalNumber, the only code without one.
std::string_view EvalTypeToDravoType(EvalType t);
// The pipeline `$type` alias ("long" for int64). Faults when t has none.
std::string_view EvalTypeToBSONName(EvalType t);

// Sorts type codes narrowest first so that the last one is the common type:
// polymorphic < objectID < boolean < string < date < datetime < int32 = int64 < uint64 <
// double < decimal128. With VarcharHighPriority, string sorts above all others.
struct EvalTypeSorter {
  std::vector<EvalType> Types;
  bool VarcharHighPriority = false;

  size_t Len() const { return Types.size(); }
  // The widening order on Types[i] and Types[j]. A first operand outside the ten
  // ordered types is a programming fault (unless the string rule decides first).
  bool Less(size_t i, size_t j) const;
  // Like Less, but reports a first operand outside the order as an error: column
  // types come from schemas and databases, so Sort and Widest must not fault on them.
  Result<bool> CheckedLess(size_t i, size_t j) const;
  void Swap(size_t i, size_t j);

  // Sorts Types ascending by Less. Safe for this order although Less(0, 0) is true:
  // it never relies on Less being a strict ordering. Fails with "Should not have a
  // SQLValue of type %v" when it meets a type outside the order.
  Status Sort();
  // Sorts, then returns the last entry, or EvalPolymorphic for an empty list.
  Result<EvalType> Widest();
};

}  // namespace dravo::types
