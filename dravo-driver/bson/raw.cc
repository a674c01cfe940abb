#include "dravo-driver/bson/raw.h"

#include <utility>

#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::bson {

namespace {

RawOwner Own(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// A value of the raw layer seen through the owner of the bytes it points into.
RawValue Share(const RawOwner& owner, const bsoncore::Value& v) {
  return RawValue(v.Type, v.Data, owner);
}

template <typename T>
std::optional<Raw> ShareDoc(const RawOwner& owner, const std::optional<T>& d) {
  if (!d) return std::nullopt;
  return Raw(owner, d->Bytes());
}

}  // namespace

// ---- Raw ----

Raw::Raw(std::vector<uint8_t> bytes) : owner_(Own(std::move(bytes))), bytes_(*owner_) {}

Status Raw::Validate() const { return AsDocument().Validate(); }

Result<RawValue> Raw::LookupErr(std::span<const std::string_view> keys) const {
  Result<bsoncore::Value> v = AsDocument().LookupErr(keys);
  if (!v.ok()) return v.status();
  return Share(owner_, *v);
}

RawValue Raw::Lookup(std::span<const std::string_view> keys) const {
  Result<RawValue> v = LookupErr(keys);
  return v.ok() ? *v : RawValue{};
}

Status Raw::Elements(std::vector<RawElement>* out) const {
  std::vector<bsoncore::Element> elems;
  Status st = AsDocument().Elements(&elems);
  out->reserve(out->size() + elems.size());
  for (const bsoncore::Element& e : elems) out->emplace_back(owner_, e.Bytes());
  return st;
}

Status Raw::Values(std::vector<RawValue>* out) const {
  std::vector<bsoncore::Value> vals;
  Status st = AsDocument().Values(&vals);
  out->reserve(out->size() + vals.size());
  for (const bsoncore::Value& v : vals) out->push_back(Share(owner_, v));
  return st;
}

Result<RawElement> Raw::IndexErr(size_t index) const {
  Result<bsoncore::Element> e = AsDocument().IndexErr(index);
  if (!e.ok()) return e.status();
  return RawElement(owner_, e->Bytes());
}

RawElement Raw::Index(size_t index) const {
  return RawElement(owner_, AsDocument().Index(index).Bytes());
}

std::string Raw::String() const { return AsDocument().String(); }

// ---- RawElement ----

std::string RawElement::Key() const { return AsElement().Key(); }

Result<std::string> RawElement::KeyErr() const { return AsElement().KeyErr(); }

RawValue RawElement::Value() const {
  Result<RawValue> v = ValueErr();
  return v.ok() ? *v : RawValue{};
}

Result<RawValue> RawElement::ValueErr() const {
  Result<bsoncore::Value> v = AsElement().ValueErr();
  if (!v.ok()) return v.status();
  return Share(owner_, *v);
}

Status RawElement::Validate() const { return AsElement().Validate(); }

std::string RawElement::String() const {
  bsoncore::Buffer doc;
  bsoncore::BuildDocument(doc, {bytes_});
  Raw alone{ByteView(doc)};
  Result<std::vector<uint8_t>> text = MarshalExtJSONWithRegistry(
      DefaultRegistry(), bsoncodec::Value::Of(alone), /*canonical=*/true, /*escapeHTML=*/false);
  if (!text.ok()) return "<malformed>";
  return std::string(text->begin(), text->end());
}

std::string RawElement::DebugString() const { return AsElement().DebugString(); }

// ---- RawValue ----

RawValue RawValue::Owning(bsontype::Type t, std::vector<uint8_t> bytes) {
  RawOwner owner = Own(std::move(bytes));
  ByteView view(*owner);
  return RawValue(t, view, std::move(owner));
}

Status RawValue::UnmarshalValue(const bsoncodec::Value& target) const {
  return UnmarshalWithRegistry(r_ != nullptr ? r_ : &DefaultRegistry(), target);
}

Status RawValue::UnmarshalWithRegistry(const bsoncodec::Registry* r,
                                       const bsoncodec::Value& target) const {
  if (r == nullptr) return NewError("Registry cannot be nil");
  bsoncodec::DecodeContext dc{r, false, nullptr};
  return UnmarshalWithContext(&dc, target);
}

Status RawValue::UnmarshalWithContext(const bsoncodec::DecodeContext* dc,
                                      const bsoncodec::Value& target) const {
  if (dc == nullptr) return NewError("DecodeContext cannot be nil");
  if (dc->Registry == nullptr) return NewError("Registry cannot be nil");
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONValueReader(Type, Value);
  if (target.kind() != bsoncodec::Kind::kPtr) {
    return NewError("argument to Unmarshal* must be a pointer to a type, but got " +
                    (target.IsValid() ? target.type()->name() : std::string("<nil>")));
  }
  if (target.IsNil()) return ErrDecodeToNil();
  bsoncodec::Value pointee = target.Elem();
  DRAVO_ASSIGN_OR_RETURN(bsoncodec::DecoderPtr dec, dc->LookupDecoder(pointee.type()));
  return dec->DecodeValue(*dc, *vr, pointee);
}

bool RawValue::Equal(const RawValue& other) const { return AsCore().Equal(other.AsCore()); }
Status RawValue::Validate() const { return AsCore().Validate(); }
bool RawValue::IsNumber() const { return AsCore().IsNumber(); }
std::string RawValue::String() const { return AsCore().String(); }
std::string RawValue::DebugString() const { return AsCore().DebugString(); }

double RawValue::Double() const { return AsCore().Double(); }
std::optional<double> RawValue::DoubleOK() const { return AsCore().DoubleOK(); }
std::string RawValue::StringValue() const { return AsCore().StringValue(); }
std::optional<std::string> RawValue::StringValueOK() const { return AsCore().StringValueOK(); }
Raw RawValue::Document() const { return Raw(owner_, AsCore().Document().Bytes()); }
std::optional<Raw> RawValue::DocumentOK() const { return ShareDoc(owner_, AsCore().DocumentOK()); }
Raw RawValue::Array() const { return Raw(owner_, AsCore().Array().Bytes()); }
std::optional<Raw> RawValue::ArrayOK() const { return ShareDoc(owner_, AsCore().ArrayOK()); }
bsoncore::BinaryView RawValue::Binary() const { return AsCore().Binary(); }
std::optional<bsoncore::BinaryView> RawValue::BinaryOK() const { return AsCore().BinaryOK(); }
primitive::ObjectID RawValue::ObjectID() const { return AsCore().ObjectID(); }
std::optional<primitive::ObjectID> RawValue::ObjectIDOK() const { return AsCore().ObjectIDOK(); }
bool RawValue::Boolean() const { return AsCore().Boolean(); }
std::optional<bool> RawValue::BooleanOK() const { return AsCore().BooleanOK(); }
int64_t RawValue::DateTime() const { return AsCore().DateTime(); }
std::optional<int64_t> RawValue::DateTimeOK() const { return AsCore().DateTimeOK(); }
primitive::TimeMillis RawValue::Time() const { return AsCore().Time(); }
std::optional<primitive::TimeMillis> RawValue::TimeOK() const { return AsCore().TimeOK(); }
primitive::Regex RawValue::Regex() const { return AsCore().Regex(); }
std::optional<primitive::Regex> RawValue::RegexOK() const { return AsCore().RegexOK(); }
primitive::DBPointer RawValue::DBPointer() const { return AsCore().DBPointer(); }
std::optional<primitive::DBPointer> RawValue::DBPointerOK() const { return AsCore().DBPointerOK(); }
std::string RawValue::JavaScript() const { return AsCore().JavaScript(); }
std::optional<std::string> RawValue::JavaScriptOK() const { return AsCore().JavaScriptOK(); }
std::string RawValue::Symbol() const { return AsCore().Symbol(); }
std::optional<std::string> RawValue::SymbolOK() const { return AsCore().SymbolOK(); }
RawValue::CodeWithScopeRaw RawValue::CodeWithScope() const {
  bsoncore::CodeWithScopeView c = AsCore().CodeWithScope();
  return {std::move(c.Code), Raw(owner_, c.Scope.Bytes())};
}
std::optional<RawValue::CodeWithScopeRaw> RawValue::CodeWithScopeOK() const {
  std::optional<bsoncore::CodeWithScopeView> c = AsCore().CodeWithScopeOK();
  if (!c) return std::nullopt;
  return CodeWithScopeRaw{std::move(c->Code), Raw(owner_, c->Scope.Bytes())};
}
int32_t RawValue::Int32() const { return AsCore().Int32(); }
std::optional<int32_t> RawValue::Int32OK() const { return AsCore().Int32OK(); }
int32_t RawValue::AsInt32() const { return AsCore().AsInt32(); }
std::optional<int32_t> RawValue::AsInt32OK() const { return AsCore().AsInt32OK(); }
primitive::Timestamp RawValue::Timestamp() const { return AsCore().Timestamp(); }
std::optional<primitive::Timestamp> RawValue::TimestampOK() const { return AsCore().TimestampOK(); }
int64_t RawValue::Int64() const { return AsCore().Int64(); }
std::optional<int64_t> RawValue::Int64OK() const { return AsCore().Int64OK(); }
int64_t RawValue::AsInt64() const { return AsCore().AsInt64(); }
std::optional<int64_t> RawValue::AsInt64OK() const { return AsCore().AsInt64OK(); }
primitive::Decimal128 RawValue::Decimal128() const { return AsCore().Decimal128(); }
std::optional<primitive::Decimal128> RawValue::Decimal128OK() const {
  return AsCore().Decimal128OK();
}

}  // namespace dravo::bson
