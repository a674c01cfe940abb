/*
 * Translates one-byte type codes to and from several name vocabularies, and orders lists of codes
 * to find their common type. One constant table holds a row per code; an index built at compile
 * time leads from a code to its row, and the functions that name a code each read one column of
 * it. Names lead back to codes by a linear scan, over the same table for printed names and over a
 * separate one for SQL names. The sorter keeps the widening order as bit sets that CheckedLess
 * tests; Less turns its errors into faults, while Sort and Widest pass them on.
 */
#include "evaluator/types/eval_type.h"

#include <array>
#include <string>
#include <utility>

#include "internal/status/fault.h"
#include "internal/textfmt/quote.h"

namespace dravo::types {
namespace {

// One row per code. An empty optional column is written nullptr.
struct Row {
  EvalType code;
  const char* name;        // printed name, also the key of EvalTypeFromString
  const char* bson_name;   // pipeline $type alias
  const char* sql_type;    // schema SQL type name, nullptr when none
  const char* dravo_type;  // schema document type name, nullptr when none
};

// Row order does not matter for lookups by code, because kIndex is built from the code column. An
// empty string is a real name and is returned as such, as for polymorphic; only nullptr makes a
// translation fault.
constexpr Row kRows[] = {
    {EvalPolymorphic, "polymorphic", "string", "", ""},
    {EvalDouble, "double", "double", "float", "float64"},
    {EvalString, "string", "string", "varchar", "string"},
    {EvalDocument, "document", "object", nullptr, "embedded document"},
    {EvalArray, "array", "array", nullptr, "array"},
    {EvalBinary, "binary", "binData", "uuid", "bson.UUID"},
    {EvalUndefined, "undefined", "undefined", nullptr, "undefined"},
    {EvalObjectID, "objectID", "objectId", "objectid", "bson.ObjectId"},
    {EvalBoolean, "boolean", "bool", "boolean", "bool"},
    {EvalDatetime, "datetime", "date", "timestamp", "date"},
    {EvalNull, "null", "null", "null", "null"},
    {EvalRegex, "regex", "regex", nullptr, "null"},
    {EvalDBPointer, "dbPointer", "dbPointer", nullptr, "null"},
    {EvalJSCode, "jsCode", "javascript", nullptr, "string"},
    {EvalSymbol, "symbol", "symbol", nullptr, "string"},
    {EvalJSCodeWScope, "jsCodeWScope", "javascriptWithScope", nullptr, "string"},
    {EvalInt32, "int32", "int", "int", "int"},
    {EvalTimestamp, "timestamp", "timestamp", nullptr, "timestamp"},
    {EvalInt64, "int64", "long", "int", "int64"},
    {EvalDecimal128, "decimal128", "decimal", "decimal", "bson.Decimal128"},
    {EvalMaxKey, "maxKey", "maxKey", nullptr, "null"},
    {EvalMinKey, "minKey", "minKey", nullptr, "null"},
    {EvalArrNumeric, "arrNumeric", "int", "numeric[]", "array"},
    {EvalNumber, "number", "double", nullptr, nullptr},
    {EvalCSharpUUID, "cSharpUUID", "binData", "uuid", "bson.UUID_CSharp_Legacy"},
    {EvalJavaUUID, "javaUUID", "binData", "uuid", "bson.UUID_Java_Legacy"},
    {EvalUint64, "uint64", "long", "uint", "int64"},
    {EvalUint32, "uint32", "int", nullptr, "int"},
    {EvalTime, "time", "date", "time", "date"},
    {EvalDate, "date", "date", "date", "date"},
};
// The count is compared with a literal, not with the enum: a new code without a row still
// compiles, and faults when it is looked up.
static_assert(std::size(kRows) == 30, "one row per EvalType code");

// The pointer to member lets one function count either optional column. It tests for nullptr only,
// so the "" entries of polymorphic are counted.
constexpr int CountNonNull(const char* Row::*column) {
  int n = 0;
  for (const Row& r : kRows) n += (r.*column != nullptr) ? 1 : 0;
  return n;
}
static_assert(CountNonNull(&Row::sql_type) == 17, "codes with an SQL type name");
static_assert(CountNonNull(&Row::dravo_type) == 29, "codes with a document type name");

// Index from code to row, -1 where the code has no row.
constexpr std::array<int8_t, 256> kIndex = [] {
  // With 256 entries every value of the one-byte code is a valid index, even one the enum does not
  // name. Row numbers end at 29, so int8_t holds them and leaves -1 free as the marker.
  std::array<int8_t, 256> index{};
  for (auto& i : index) i = -1;
  for (size_t i = 0; i < std::size(kRows); ++i) index[kRows[i].code] = static_cast<int8_t>(i);
  return index;
}();

// The reverse table from SQL type names; "time" deliberately has no entry.
constexpr std::pair<std::string_view, EvalType> kSQLTypeToEvalType[] = {
    {"", EvalPolymorphic},    {"float", EvalDouble},       {"numeric", EvalDouble},
    {"varchar", EvalString},  {"uuid", EvalBinary},        {"objectid", EvalObjectID},
    {"boolean", EvalBoolean}, {"timestamp", EvalDatetime}, {"null", EvalNull},
    {"int", EvalInt64},       {"decimal", EvalDecimal128}, {"numeric[]", EvalArrNumeric},
    {"uint", EvalUint64},     {"date", EvalDate},
};
static_assert(std::size(kSQLTypeToEvalType) == 14);

// Returns nullptr for a code without a row, such as 20; callers must test for it before reading a
// column.
const Row* Find(EvalType t) {
  int i = kIndex[t];
  return i < 0 ? nullptr : &kRows[i];
}

std::string Hex(unsigned v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Digits come out lowest first, so each goes in at the front: 247 gives "7", then "f7". The test
  // at the end makes 0 print as "0" instead of nothing.
  do {
    out.insert(out.begin(), kDigits[v % 16]);
    v /= 16;
  } while (v != 0);
  return out;
}

// Bit sets of codes: Less(t1, t2) is true exactly when t2 is in the set of t1.
struct CodeSet {
  uint64_t bits[4] = {};
  constexpr CodeSet(std::initializer_list<int> codes) {
    // Code 250 lands in word 3, bit 58 (250 = 3 * 64 + 58). Codes must stay below 256, the
    // capacity of the four words.
    for (int c : codes) bits[c / 64] |= uint64_t{1} << (c % 64);
  }
  constexpr bool Has(EvalType t) const { return (bits[t / 64] >> (t % 64)) & 1; }
};

// Each set down to kAboveDouble holds the ordered types wider than its own. None contains 0, so no
// type sorts below polymorphic, and a code outside the order is in no set.
const CodeSet kAboveObjectID{1, 2, 8, 9, 16, 18, 19, 250, 253};
const CodeSet kAboveBoolean{1, 2, 9, 16, 18, 19, 250, 253};
const CodeSet kAboveString{1, 9, 16, 18, 19, 250, 253};
const CodeSet kAboveDate{1, 9, 16, 18, 19, 250};
const CodeSet kAboveDatetime{1, 16, 18, 19, 250};
// Neither 16 nor 18 is listed, which makes int32 and int64 tie in both directions.
const CodeSet kAboveInt{1, 19, 250};
const CodeSet kAboveUint64{1, 19};
const CodeSet kAboveDouble{19};

}  // namespace

bool IsNumeric(EvalType t) {
  switch (t) {
    case EvalDouble:
    case EvalInt32:
    case EvalInt64:
    case EvalDecimal128:
    case EvalArrNumeric:
    case EvalNumber:
    case EvalUint64:
    case EvalUint32:
      return true;
    default:
      return false;
  }
}

bool IsDate(EvalType t) { return t == EvalDatetime || t == EvalTime || t == EvalDate; }

bool IsSignedInteger(EvalType t) { return t == EvalInt32 || t == EvalInt64 || t == EvalBoolean; }

std::string_view EvalTypeToString(EvalType t) {
  const Row* r = Find(t);
  if (r == nullptr) throw InternalFault("unknown EvalType in EvalTypeToString: 0x" + Hex(t));
  return r->name;
}

std::optional<EvalType> LookupEvalType(std::string_view name) {
  // The first match wins, so printed names must stay unique for a code to survive the round trip.
  for (const Row& r : kRows) {
    if (name == r.name) return r.code;
  }
  return std::nullopt;
}

EvalType EvalTypeFromString(std::string_view name) {
  if (std::optional<EvalType> code = LookupEvalType(name)) return *code;
  throw InternalFault("unknown EvalType name in EvalTypeFromtString: " + textfmt::Quote(name));
}

std::string_view EvalTypeToSQLType(EvalType t) {
  const Row* r = Find(t);
  // Both a code without a row and a row without an SQL name, such as document, end here.
  if (r == nullptr || r->sql_type == nullptr) {
    throw InternalFault("unknown EvalType in EvalTypeToSQLType: " + Hex(t));
  }
  return r->sql_type;
}

EvalType SQLTypeToEvalType(std::string_view sql_type) {
  // Several codes share an SQL name, and this table picks one: "int" gives int64 although int32
  // prints it too, and "uuid" gives binary.
  for (const auto& [name, code] : kSQLTypeToEvalType) {
    if (name == sql_type) return code;
  }
  throw InternalFault("unknown schema.SQLType in SQLTypeToEvalType: " + std::string(sql_type));
}

std::string_view EvalTypeToDravoType(EvalType t) {
  const Row* r = Find(t);
  if (r == nullptr || r->dravo_type == nullptr) {
    throw InternalFault("unknown EvalType in EvalTypeToDravoType: 0x" + Hex(t));
  }
  return r->dravo_type;
}

std::string_view EvalTypeToBSONName(EvalType t) {
  const Row* r = Find(t);
  if (r == nullptr) throw InternalFault("unknown EvalType in EvalTypeToBSONName: 0x" + Hex(t));
  return r->bson_name;
}

bool EvalTypeSorter::Less(size_t i, size_t j) const {
  Result<bool> less = CheckedLess(i, j);
  if (!less.ok()) throw InternalFault(less.status().ToString());
  return *less;
}

Result<bool> EvalTypeSorter::CheckedLess(size_t i, size_t j) const {
  EvalType t1 = Types.at(i);
  EvalType t2 = Types.at(j);
  // The string rule runs before the switch, so it also decides for a first operand outside the
  // order. Testing t1 first makes string against string false.
  if (VarcharHighPriority) {
    if (t1 == EvalString) return false;
    if (t2 == EvalString) return true;
  }
  switch (t1) {
    case EvalPolymorphic:
      // True even against another polymorphic, so the order is not strict.
      return true;
    case EvalObjectID:
      return kAboveObjectID.Has(t2);
    case EvalBoolean:
      return kAboveBoolean.Has(t2);
    case EvalString:
      return kAboveString.Has(t2);
    case EvalDate:
      return kAboveDate.Has(t2);
    case EvalDatetime:
      return kAboveDatetime.Has(t2);
    case EvalInt32:
    case EvalInt64:
      return kAboveInt.Has(t2);
    case EvalUint64:
      return kAboveUint64.Has(t2);
    case EvalDouble:
      return kAboveDouble.Has(t2);
    case EvalDecimal128:
      // Nothing is wider than decimal128 except string under VarcharHighPriority, which was
      // handled above.
      return false;
    default:
      return NewError("Should not have a SQLValue of type " + std::to_string(t1));
  }
}

void EvalTypeSorter::Swap(size_t i, size_t j) { std::swap(Types.at(i), Types.at(j)); }

Status EvalTypeSorter::Sort() {
  // Insertion sort: the lists are short (operands of one expression), and unlike
  // std::sort it stays in bounds with an order that is not strict.
  for (size_t i = 1; i < Len(); ++i) {
    // Moves entry i left past each wider neighbour. Stopping at the first "not less" keeps ties in
    // input order; j > 0 ends the walk even for polymorphic, which is less than itself.
    for (size_t j = i; j > 0; --j) {
      // An error leaves at once, with the swaps made so far still in Types.
      DRAVO_ASSIGN_OR_RETURN(bool less, CheckedLess(j, j - 1));
      if (!less) break;
      Swap(j, j - 1);
    }
  }
  return Status::OK();
}

Result<EvalType> EvalTypeSorter::Widest() {
  // Returning here keeps back() from being called on an empty vector.
  if (Types.empty()) return EvalPolymorphic;
  DRAVO_RETURN_IF_ERROR(Sort());
  return Types.back();
}

}  // namespace dravo::types
