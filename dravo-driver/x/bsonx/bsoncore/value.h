// Value: one raw BSON value, a type code and a view of exactly its bytes. A
// Value owns nothing and stays valid while the bytes it views are unchanged; any
// number of threads may read the same Value at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/bson/primitive/datetime.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "dravo-driver/x/bsonx/bsoncore/errors.h"

namespace dravo::bsoncore {

class Document;

// Binary data as the getters give it: a view into the value's bytes.
struct BinaryView {
  uint8_t Subtype = 0;
  ByteView Data;
};

// Code with scope as the getters give it: the code copied, the scope a view.
struct CodeWithScopeView;

// Every typed getter comes twice. The plain form (Int32) throws RawFault with an
// ElementTypeError when the type differs and with an InsufficientBytesError when
// the bytes cannot be read; the OK form (Int32OK) returns nullopt instead and
// never throws, building no error value. Texts are copies; documents, arrays,
// binary data and scopes are views into Data. Bytes of Data beyond what a getter
// reads are ignored.
struct Value {
  bsontype::Type Type{};
  ByteView Data;

  // An InsufficientBytesError when the length rule of Type finds no length or
  // more bytes than Data holds. Does not look inside containers.
  Status Validate() const;
  // True for double, 32-bit integer, 64-bit integer and 128-bit decimal.
  bool IsNumber() const;
  // Same type and the same bytes.
  bool Equal(const Value& other) const;

  // A double is cut toward zero; NaN, the infinities and values outside the
  // range give the range's minimum. A 64-bit integer keeps its low 32 bits. A
  // decimal counts as a number but is not converted (ElementTypeError).
  int32_t AsInt32() const;
  std::optional<int32_t> AsInt32OK() const;
  // As AsInt32 for the 64-bit range; a 32-bit integer is sign-extended.
  int64_t AsInt64() const;
  std::optional<int64_t> AsInt64OK() const;
  // Convert nothing: 0, and nullopt from the OK form, for every value.
  double AsFloat64() const;
  std::optional<double> AsFloat64OK() const;
  // Changes nothing and reports success.
  Status Add(const Value& other);

  double Double() const;
  std::optional<double> DoubleOK() const;
  std::string StringValue() const;
  std::optional<std::string> StringValueOK() const;
  bsoncore::Document Document() const;
  std::optional<bsoncore::Document> DocumentOK() const;
  // The array's bytes as a Document.
  bsoncore::Document Array() const;
  std::optional<bsoncore::Document> ArrayOK() const;
  BinaryView Binary() const;
  std::optional<BinaryView> BinaryOK() const;
  primitive::ObjectID ObjectID() const;
  std::optional<primitive::ObjectID> ObjectIDOK() const;
  // True only for the byte 0x01.
  bool Boolean() const;
  std::optional<bool> BooleanOK() const;
  // Milliseconds since the Unix epoch.
  int64_t DateTime() const;
  std::optional<int64_t> DateTimeOK() const;
  primitive::TimeMillis Time() const;
  std::optional<primitive::TimeMillis> TimeOK() const;
  primitive::Regex Regex() const;
  std::optional<primitive::Regex> RegexOK() const;
  primitive::DBPointer DBPointer() const;
  std::optional<primitive::DBPointer> DBPointerOK() const;
  std::string JavaScript() const;
  std::optional<std::string> JavaScriptOK() const;
  std::string Symbol() const;
  std::optional<std::string> SymbolOK() const;
  bsoncore::CodeWithScopeView CodeWithScope() const;
  std::optional<bsoncore::CodeWithScopeView> CodeWithScopeOK() const;
  int32_t Int32() const;
  std::optional<int32_t> Int32OK() const;
  // T (seconds) and I (increment); stored increment first.
  primitive::Timestamp Timestamp() const;
  std::optional<primitive::Timestamp> TimestampOK() const;
  int64_t Int64() const;
  std::optional<int64_t> Int64OK() const;
  primitive::Decimal128 Decimal128() const;
  std::optional<primitive::Decimal128> Decimal128OK() const;

  // Canonical Extended JSON text of the value; the empty text when its bytes
  // cannot be read.
  std::string String() const;
  // As String, with containers in their debug forms and "<malformed>" for
  // unreadable values.
  std::string DebugString() const;
};

// A Value that owns its bytes: what a value decoded for a caller who keeps it
// becomes.
struct OwnedValue {
  bsontype::Type Type{};
  std::vector<uint8_t> Data;

  static OwnedValue CopyOf(const Value& v) { return {v.Type, {v.Data.begin(), v.Data.end()}}; }
  bsoncore::Value View() const { return {Type, ByteView(Data)}; }
};

}  // namespace dravo::bsoncore

// The getters return Documents: users of Value get the full view types.
#include "dravo-driver/x/bsonx/bsoncore/document.h"  // IWYU pragma: export
