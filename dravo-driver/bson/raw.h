// Raw, RawElement and RawValue: views of a BSON document, of one element and of
// one value, through which command replies and cursor batches are read without
// decoding them into records. Every read forwards to the raw layer (bsoncore)
// and only converts the result.
//
// A view either borrows bytes the caller keeps alive and unchanged, or shares an
// owned buffer (the form decoders produce); views taken from a view (lookups,
// elements, values, getters) share what their source had, so a view made from
// an owned Raw stays valid on its own. Any number of threads may read one view
// at once as long as nobody changes the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "dravo-driver/x/bsonx/bsoncore/value.h"
#include "internal/status/status.h"

namespace dravo::bson {

using bsoncore::ByteView;

// The storage a view keeps alive; null for borrowed bytes.
using RawOwner = std::shared_ptr<const std::vector<uint8_t>>;

class RawElement;
struct RawValue;

// The bytes of one document: int32 length, elements, 0x00.
class Raw {
 public:
  Raw() = default;
  // Borrows `bytes`; the caller keeps them alive and unchanged.
  explicit Raw(ByteView bytes) : bytes_(bytes) {}
  // Owns `bytes`.
  explicit Raw(std::vector<uint8_t> bytes);
  Raw(RawOwner owner, ByteView bytes) : owner_(std::move(owner)), bytes_(bytes) {}
  explicit Raw(bsoncore::Document d) : bytes_(d.Bytes()) {}

  ByteView Bytes() const { return bytes_; }
  bsoncore::Document AsDocument() const { return bsoncore::Document(bytes_); }
  const RawOwner& Owner() const { return owner_; }
  bool empty() const { return bytes_.empty(); }
  // No bytes: the zero value, which omitempty leaves out.
  bool IsZero() const { return bytes_.empty(); }

  Status Validate() const;

  // The value at a key path (each key after the first descends into the
  // document or array found by the one before; array keys are positions in
  // decimal). Lookup gives the zero RawValue on any failure.
  Result<RawValue> LookupErr(std::span<const std::string_view> keys) const;
  RawValue Lookup(std::span<const std::string_view> keys) const;
  template <typename... K>
  Result<RawValue> LookupErr(const K&... keys) const;
  template <typename... K>
  RawValue Lookup(const K&... keys) const;

  // Every element (value) in order, each validated; on failure *out holds the
  // ones read before it and the error is returned.
  Status Elements(std::vector<RawElement>* out) const;
  Status Values(std::vector<RawValue>* out) const;

  // The element at a zero-based position: "out of bounds" or the short-bytes
  // error. Index throws bsoncore::RawFault on those errors; for positions the
  // caller knows to exist.
  Result<RawElement> IndexErr(size_t index) const;
  RawElement Index(size_t index) const;

  // "{...}" of the raw layer; empty for malformed bytes.
  std::string String() const;

 private:
  RawOwner owner_;
  ByteView bytes_;
};

// The bytes of one element: type byte, key, 0x00, value.
class RawElement {
 public:
  RawElement() = default;
  explicit RawElement(ByteView bytes) : bytes_(bytes) {}
  RawElement(RawOwner owner, ByteView bytes) : owner_(std::move(owner)), bytes_(bytes) {}

  ByteView Bytes() const { return bytes_; }
  bsoncore::Element AsElement() const { return bsoncore::Element(bytes_); }

  // The key; empty when the element is malformed.
  std::string Key() const;
  // "element is missing type" / "element is missing key".
  Result<std::string> KeyErr() const;
  // The value; the zero RawValue when malformed.
  RawValue Value() const;
  Result<RawValue> ValueErr() const;
  Status Validate() const;

  // Canonical Extended JSON of a document holding only this element;
  // "<malformed>" when that fails.
  std::string String() const;
  std::string DebugString() const;

 private:
  RawOwner owner_;
  ByteView bytes_;
};

// One value: its type and its bytes (without type byte and key).
struct RawValue {
  bsontype::Type Type{};
  ByteView Value;

  RawValue() = default;
  RawValue(bsontype::Type t, ByteView v) : Type(t), Value(v) {}
  RawValue(bsontype::Type t, ByteView v, RawOwner owner)
      : Type(t), Value(v), owner_(std::move(owner)) {}
  // A value owning a copy of `bytes`.
  static RawValue Owning(bsontype::Type t, std::vector<uint8_t> bytes);

  // Conversions to and from the raw layer's value (without copying).
  explicit RawValue(bsoncore::Value v) : Type(v.Type), Value(v.Data) {}
  bsoncore::Value AsCore() const { return {Type, Value}; }
  const RawOwner& Owner() const { return owner_; }
  // The registry to unmarshal with; empty in every value the system makes.
  const bsoncodec::Registry* registry() const { return r_; }

  // Decodes this value into the pointee of `target` (a pointer value) with the
  // value's registry, or DefaultRegistry when it has none (always, here).
  Status UnmarshalValue(const bsoncodec::Value& target) const;
  // "Registry cannot be nil" for a null registry.
  Status UnmarshalWithRegistry(const bsoncodec::Registry* r, const bsoncodec::Value& target) const;
  // "DecodeContext cannot be nil" for a null context; its registry is used.
  Status UnmarshalWithContext(const bsoncodec::DecodeContext* dc,
                              const bsoncodec::Value& target) const;
  template <typename T>
  Status Unmarshal(T* out) const {
    return UnmarshalValue(bsoncodec::Value::Of(out));
  }

  // Same type and byte-for-byte equal bytes; the registry is not compared.
  bool Equal(const RawValue& other) const;
  // No type and no bytes: the zero value, which omitempty leaves out.
  bool IsZero() const { return Type == bsontype::Type{} && Value.empty(); }
  Status Validate() const;
  // Double, 32-bit and 64-bit integer, 128-bit decimal.
  bool IsNumber() const;
  std::string String() const;
  std::string DebugString() const;

  // Typed getters: the plain form throws bsoncore::RawFault on a type mismatch
  // or short bytes; the OK form gives nullopt instead.
  double Double() const;
  std::optional<double> DoubleOK() const;
  std::string StringValue() const;
  std::optional<std::string> StringValueOK() const;
  Raw Document() const;
  std::optional<Raw> DocumentOK() const;
  Raw Array() const;
  std::optional<Raw> ArrayOK() const;
  bsoncore::BinaryView Binary() const;
  std::optional<bsoncore::BinaryView> BinaryOK() const;
  primitive::ObjectID ObjectID() const;
  std::optional<primitive::ObjectID> ObjectIDOK() const;
  bool Boolean() const;
  std::optional<bool> BooleanOK() const;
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
  struct CodeWithScopeRaw {
    std::string Code;
    Raw Scope;
  };
  CodeWithScopeRaw CodeWithScope() const;
  std::optional<CodeWithScopeRaw> CodeWithScopeOK() const;
  int32_t Int32() const;
  std::optional<int32_t> Int32OK() const;
  int32_t AsInt32() const;
  std::optional<int32_t> AsInt32OK() const;
  primitive::Timestamp Timestamp() const;
  std::optional<primitive::Timestamp> TimestampOK() const;
  int64_t Int64() const;
  std::optional<int64_t> Int64OK() const;
  int64_t AsInt64() const;
  std::optional<int64_t> AsInt64OK() const;
  primitive::Decimal128 Decimal128() const;
  std::optional<primitive::Decimal128> Decimal128OK() const;

 private:
  RawOwner owner_;
  const bsoncodec::Registry* r_ = nullptr;
};

template <typename... K>
Result<RawValue> Raw::LookupErr(const K&... keys) const {
  if constexpr (sizeof...(K) == 0) {
    return LookupErr(std::span<const std::string_view>());
  } else {
    const std::string_view path[] = {std::string_view(keys)...};
    return LookupErr(std::span<const std::string_view>(path));
  }
}

template <typename... K>
RawValue Raw::Lookup(const K&... keys) const {
  Result<RawValue> r = LookupErr(keys...);
  return r.ok() ? *r : RawValue{};
}

}  // namespace dravo::bson
