// Val: one BSON value of any type in the mutable document model, a small fixed record
// of its type code, 15 bytes of inline storage and one slot for a held object. Numbers,
// booleans, datetimes, timestamps, identifiers and texts of up to 14 bytes live inline;
// longer texts, documents, arrays, binary data, regular expressions, DB pointers, codes
// with scope and decimals are held. A Val is copied by value; a copy shares the held
// object (a document taken from a value is the very list it holds). Reading a value
// from several threads is safe; whoever changes a held container coordinates that.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/bson/primitive/datetime.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "dravo-driver/x/bsonx/bsoncore/value.h"
#include "dravo-driver/x/bsonx/document.h"

namespace dravo::bsonx {

// What the CodeWithScope getters give: the code and the scope as a Doc.
struct CodeWithScopeValue {
  std::string Code;
  Doc Scope;
};

class Val {
 public:
  // A default-made value: stored code 0, read as null everywhere.
  Val() = default;
  // A value of one of the four types without a value (undefined, null, min key, max
  // key). REQUIRES: t is one of them (InternalFault otherwise).
  static Val Marker(bsontype::Type t);

  // The stored code, with 0 read as null.
  bsontype::Type Type() const;
  // True for a stored 0 or null.
  bool IsZero() const;
  // True for double, 32-bit integer, 64-bit integer and 128-bit decimal.
  bool IsNumber() const;

  // Typed getters. Each plain form throws RawFault carrying an ElementTypeError (the
  // getter's name, "bson.Value.<Name>", and the stored code) when the stored code is
  // not its type's; the OK form returns nullopt (or false) instead and never throws.
  double Double() const;
  std::optional<double> DoubleOK() const;
  std::string StringValue() const;
  std::optional<std::string> StringValueOK() const;
  // The held Doc itself; a held MDoc converted into a new Doc in its iteration order
  // (an empty MDoc gives a null Doc).
  bsonx::Doc Document() const;
  std::optional<bsonx::Doc> DocumentOK() const;
  // The held MDoc itself; a held Doc converted (a later equal key wins).
  bsonx::MDoc MDocument() const;
  std::optional<bsonx::MDoc> MDocumentOK() const;
  bsonx::Arr Array() const;
  std::optional<bsonx::Arr> ArrayOK() const;
  // The held bytes, valid while this value or a copy of it holds them.
  bsoncore::BinaryView Binary() const;
  std::optional<bsoncore::BinaryView> BinaryOK() const;
  void Undefined() const;
  bool UndefinedOK() const;
  primitive::ObjectID ObjectID() const;
  std::optional<primitive::ObjectID> ObjectIDOK() const;
  bool Boolean() const;
  std::optional<bool> BooleanOK() const;
  int64_t DateTime() const;
  std::optional<int64_t> DateTimeOK() const;
  primitive::TimeMillis Time() const;
  std::optional<primitive::TimeMillis> TimeOK() const;
  // A stored 0 counts as null.
  void Null() const;
  bool NullOK() const;
  primitive::Regex Regex() const;
  std::optional<primitive::Regex> RegexOK() const;
  primitive::DBPointer DBPointer() const;
  std::optional<primitive::DBPointer> DBPointerOK() const;
  std::string JavaScript() const;
  std::optional<std::string> JavaScriptOK() const;
  std::string Symbol() const;
  std::optional<std::string> SymbolOK() const;
  // A scope held as an MDoc is converted as by Document(); an Arr scope becomes a Doc
  // keyed by position; no scope gives a null Doc.
  CodeWithScopeValue CodeWithScope() const;
  std::optional<CodeWithScopeValue> CodeWithScopeOK() const;
  int32_t Int32() const;
  std::optional<int32_t> Int32OK() const;
  // T is the time, I the increment.
  primitive::Timestamp Timestamp() const;
  std::optional<primitive::Timestamp> TimestampOK() const;
  int64_t Int64() const;
  std::optional<int64_t> Int64OK() const;
  primitive::Decimal128 Decimal128() const;
  std::optional<primitive::Decimal128> Decimal128OK() const;
  void MinKey() const;
  bool MinKeyOK() const;
  void MaxKey() const;
  bool MaxKeyOK() const;

  // The value as a native value: double, std::string (also for JavaScript and
  // symbols), the held Doc, MDoc or Arr, primitive::Binary, the marker records,
  // ObjectID, bool, int64_t milliseconds for a datetime, primitive::Regex, DBPointer,
  // CodeWithScope (scope held as its container), int32_t, Timestamp, int64_t,
  // Decimal128.
  std::any Interface() const;
  // The default text form of the native value.
  std::string String() const;
  // Same type (0 and null alike) and equal by the type's rule: bit patterns for
  // doubles, bytes for texts, order for Docs, none for MDocs.
  bool Equal(const Val& other) const;

  // Binary BSON of the value alone (no type byte or key). Writing never fails.
  Result<bsoncodec::MarshaledValue> MarshalBSONValue() const;
  // Appends the value's bytes to dst and returns its type (that of the held container
  // for documents and arrays).
  bsontype::Type MarshalAppendBSONValue(Buffer& dst) const;
  // Replaces this value with the one read from the front of data. A type outside BSON
  // fails with "invalid BSON type invalid" and leaves the value unchanged; short bytes
  // leave the type's zero value and fail with an InsufficientBytesError.
  Status UnmarshalBSONValue(bsontype::Type t, std::span<const uint8_t> data);

 private:
  friend Val Double(double);
  friend Val String(std::string_view);
  friend Val Document(const IDoc*);
  friend Val Array(const Arr&);
  friend Val Binary(uint8_t, std::vector<uint8_t>);
  friend Val ObjectID(const primitive::ObjectID&);
  friend Val Boolean(bool);
  friend Val DateTime(int64_t);
  friend Val Regex(std::string, std::string);
  friend Val DBPointer(std::string, const primitive::ObjectID&);
  friend Val JavaScript(std::string_view);
  friend Val Symbol(std::string_view);
  friend Val CodeWithScope(std::string, const IDoc*);
  friend Val Int32(int32_t);
  friend Val Timestamp(uint32_t, uint32_t);
  friend Val Int64(int64_t);
  friend Val Decimal128(const primitive::Decimal128&);
  friend struct ValAccess;

  // The scope of a code with scope: any document of the model, or none.
  using Scope = std::variant<std::monostate, Doc, MDoc, Arr>;
  struct HeldCodeWithScope {
    std::string code;
    Scope scope;
  };
  using Held = std::variant<std::monostate, std::shared_ptr<const std::string>, Doc, MDoc, Arr,
                            std::shared_ptr<const primitive::Binary>,
                            std::shared_ptr<const primitive::Regex>,
                            std::shared_ptr<const primitive::DBPointer>,
                            std::shared_ptr<const HeldCodeWithScope>, primitive::Decimal128>;

  static Val WithText(bsontype::Type t, std::string_view s);
  std::string_view Text() const;
  [[noreturn]] void Mismatch(const char* method) const;
  bool Is(bsontype::Type t) const { return t_ == t; }
  template <typename T>
  T Inline() const;
  template <typename T>
  void SetInline(T v);
  Status ReadFrom(bsontype::Type t, std::span<const uint8_t> data, int depth);
  static Doc ScopeAsDoc(const Scope& s);
  static std::string ScopeText(const Scope& s);
  static const IDoc* ScopeDoc(const Scope& s);

  bsontype::Type t_{};
  std::array<uint8_t, 15> bootstrap_{};
  Held primitive_;
};

// One key/value pair of a Doc.
struct Elem {
  std::string Key;
  Val Value;

  // Keys byte-for-byte equal and values equal.
  bool Equal(const Elem& other) const;
  // bson.Element{"<key>": <value text>}
  std::string String() const;
};

// The plain list of elements, a list type of its own for the codecs (a C++ sequence:
// empty, never null).
class ElemList : public std::vector<Elem> {
 public:
  using std::vector<Elem>::vector;
  ElemList() = default;
};

// Constructors.
Val Double(double f);
Val String(std::string_view s);
// A document value holding a non-null Doc or MDoc (an empty one counts); a null value
// for anything else: no document, a null Doc or MDoc, or an Arr.
Val Document(const IDoc* doc);
inline Val Document(const Doc& d) { return Document(static_cast<const IDoc*>(&d)); }
inline Val Document(const MDoc& m) { return Document(static_cast<const IDoc*>(&m)); }
// An array value holding a non-null Arr (an empty one counts), else a null value.
Val Array(const Arr& a);
Val Binary(uint8_t subtype, std::vector<uint8_t> data);
Val ObjectID(const primitive::ObjectID& oid);
Val Boolean(bool b);
// Milliseconds since the Unix epoch.
Val DateTime(int64_t millis);
Val Regex(std::string pattern, std::string options);
Val DBPointer(std::string ns, const primitive::ObjectID& oid);
Val JavaScript(std::string_view code);
Val Symbol(std::string_view symbol);
Val CodeWithScope(std::string code, const IDoc* scope);
inline Val CodeWithScope(std::string code, const Doc& scope) {
  return CodeWithScope(std::move(code), static_cast<const IDoc*>(&scope));
}
Val Int32(int32_t i);
// Time t, increment i.
Val Timestamp(uint32_t t, uint32_t i);
Val Int64(int64_t i);
Val Decimal128(const primitive::Decimal128& d);
inline Val Undefined() { return Val::Marker(bsontype::Type::Undefined); }
inline Val Null() { return Val::Marker(bsontype::Type::Null); }
inline Val MinKey() { return Val::Marker(bsontype::Type::MinKey); }
inline Val MaxKey() { return Val::Marker(bsontype::Type::MaxKey); }

template <typename... K>
requires(std::convertible_to<const K&, std::string_view>&&...) Result<Val> Doc::LookupErr(
    const K&... keys)
const {
  const std::string_view path[sizeof...(K) + 1] = {std::string_view(keys)..., {}};
  return LookupErr(std::span<const std::string_view>(path, sizeof...(K)));
}
template <typename... K>
requires(std::convertible_to<const K&, std::string_view>&&...) Val Doc::Lookup(const K&... keys)
const {
  const std::string_view path[sizeof...(K) + 1] = {std::string_view(keys)..., {}};
  return Lookup(std::span<const std::string_view>(path, sizeof...(K)));
}
template <typename... K>
requires(std::convertible_to<const K&, std::string_view>&&...) Result<Val> MDoc::LookupErr(
    const K&... keys)
const {
  const std::string_view path[sizeof...(K) + 1] = {std::string_view(keys)..., {}};
  return LookupErr(std::span<const std::string_view>(path, sizeof...(K)));
}
template <typename... K>
requires(std::convertible_to<const K&, std::string_view>&&...) Val MDoc::Lookup(const K&... keys)
const {
  const std::string_view path[sizeof...(K) + 1] = {std::string_view(keys)..., {}};
  return Lookup(std::span<const std::string_view>(path, sizeof...(K)));
}

}  // namespace dravo::bsonx
