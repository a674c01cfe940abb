/*
 * Builds, tests, converts and names database values held as a type tag with raw bytes. The
 * builders append to a fresh buffer and move it into an OwnedValue, so results do not depend on
 * the life of their inputs. The logical operators share one truth rule, CoerceToBoolean, and
 * answer with copies of two constants that are created once. Register ties Value and OwnedValue to
 * the codec layer, where raw bytes are copied through instead of being decoded, and Registry keeps
 * one registry with these codecs added.
 */
#include "dravoast/internal/bsonutil/values.h"

#include <array>
#include <string>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/text_forms.h"
#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/internal/decimalutil/decimalutil.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/value.h"

namespace dravo::dravoast::bsonutil {
namespace {

struct TypeName {
  Type type;
  std::string_view name;
};

// Serves both lookup directions by linear scan, so types and names must each stay unique. The
// array size has to follow the rows: too small does not compile, and too large leaves zeroed
// entries at the end.
constexpr std::array<TypeName, 21> kTypeNames = {{
    {Type::Double, "double"},
    {Type::String, "string"},
    {Type::EmbeddedDocument, "object"},
    {Type::Array, "array"},
    {Type::Binary, "binData"},
    {Type::Undefined, "undefined"},
    {Type::ObjectID, "objectId"},
    {Type::Boolean, "bool"},
    {Type::DateTime, "date"},
    {Type::Null, "null"},
    {Type::Regex, "regex"},
    {Type::DBPointer, "dbPointer"},
    {Type::JavaScript, "javascript"},
    {Type::Symbol, "symbol"},
    {Type::CodeWithScope, "javascriptWithScope"},
    {Type::Int32, "int"},
    {Type::Timestamp, "timestamp"},
    {Type::Int64, "long"},
    {Type::Decimal128, "decimal"},
    {Type::MaxKey, "maxKey"},
    {Type::MinKey, "minKey"},
}};

// Concat treats the two alike; Convert does not use this and lets only null through.
bool IsNullish(const Value& v) { return v.Type == Type::Null || v.Type == Type::Undefined; }

OwnedValue Build(Type t, std::vector<uint8_t> bytes) { return OwnedValue{t, std::move(bytes)}; }

// A value of type t made by one of the raw layer's appenders.
template <typename Append, typename Arg>
OwnedValue BuildWith(Type t, Append append, const Arg& arg) {
  std::vector<uint8_t> buf;
  append(buf, arg);
  return Build(t, std::move(buf));
}

// A BSON array is stored as a document whose keys are the positions "0", "1", "2" and so on, in
// order. An empty range gives a valid empty array.
template <typename Range>
OwnedValue BuildArray(const Range& values) {
  std::vector<uint8_t> buf;
  // Remembers where the length belongs; it is known only once the elements are written, and
  // AppendArrayEnd fills it in.
  int32_t start = bsoncore::AppendArrayStart(buf);
  size_t i = 0;
  for (const auto& v : values) {
    bsoncore::AppendValueElement(buf, std::to_string(i++), v);
  }
  // The start was reserved on this buffer just now, so closing cannot fail.
  bsoncore::AppendArrayEnd(buf, start).IgnoreError();
  return Build(Type::Array, std::move(buf));
}

Status UnsupportedConversion(Type from, Type to) {
  return NewError("unsupported conversion from " + std::string(TypeToString(from)) + " to " +
                  std::string(TypeToString(to)) + " with no onError value");
}

Status ConcatTypeError(Type t) {
  return NewError("$concat only supports strings, not " + std::string(TypeToString(t)));
}

// Registered for both value classes, so it has to try each. The tag and bytes go to the writer as
// they are, without building an intermediate object.
Status EncodeCoreValue(bsoncodec::EncodeContext, bsonrw::ValueWriter& vw,
                       const bsoncodec::Value& val) {
  if (const Value* v = val.As<Value>()) {
    return bsonrw::Copier().CopyValueFromBytes(vw, v->Type, v->Data);
  }
  if (const OwnedValue* v = val.As<OwnedValue>()) {
    return bsonrw::Copier().CopyValueFromBytes(vw, v->Type, v->Data);
  }
  return MakeError<bsoncodec::ValueEncoderError>(
      "bsoncoreValueEncodeValue", std::vector<const bsoncodec::Type*>{bsoncodec::TypeOf<Value>()},
      std::vector<bsoncodec::Kind>{}, val);
}

Status DecodeCoreValue(bsoncodec::DecodeContext, bsonrw::ValueReader& vr,
                       const bsoncodec::Value& val) {
  // An invalid value must not be asked for its content, so it is folded into the null case and
  // gets the same error as a wrong target type.
  OwnedValue* target = val.IsValid() ? val.MutableAs<OwnedValue>() : nullptr;
  if (target == nullptr) {
    return MakeError<bsoncodec::ValueDecoderError>(
        "bsoncoreValueDecodeValue",
        std::vector<const bsoncodec::Type*>{bsoncodec::TypeOf<OwnedValue>()},
        std::vector<bsoncodec::Kind>{}, val);
  }
  // Reads into a local buffer first: if the copy fails, the function returns before the assignment
  // and the target keeps its old value.
  std::vector<uint8_t> bytes;
  DRAVO_ASSIGN_OR_RETURN(Type t, bsonrw::Copier().AppendValueBytes(&bytes, vr));
  *target = OwnedValue{t, std::move(bytes)};
  return Status::OK();
}

}  // namespace

OwnedValue Boolean(bool b) { return BuildWith(Type::Boolean, bsoncore::AppendBoolean, b); }
OwnedValue String(std::string_view s) { return BuildWith(Type::String, bsoncore::AppendString, s); }
OwnedValue Double(double f) { return BuildWith(Type::Double, bsoncore::AppendDouble, f); }
OwnedValue Int32(int32_t i) { return BuildWith(Type::Int32, bsoncore::AppendInt32, i); }
OwnedValue Int64(int64_t i) { return BuildWith(Type::Int64, bsoncore::AppendInt64, i); }
OwnedValue DateTime(int64_t ms) { return BuildWith(Type::DateTime, bsoncore::AppendDateTime, ms); }

// Null has no payload; the tag alone is the value.
OwnedValue Null() { return OwnedValue{Type::Null, {}}; }

OwnedValue EmptyDocument() {
  // The smallest BSON document is five bytes: a little-endian 32-bit length, which counts itself,
  // and a closing zero byte.
  return Build(Type::EmbeddedDocument, {bsoncore::EmptyDocumentLength, 0, 0, 0, 0});
}

OwnedValue ArrayFromValues(std::span<const Value> values) { return BuildArray(values); }

OwnedValue ArrayFromValues(std::span<const OwnedValue> values) {
  // The views only borrow the bytes of the given values, which is enough because BuildArray copies
  // them before returning.
  std::vector<Value> views;
  views.reserve(values.size());
  for (const OwnedValue& v : values) views.push_back(v.View());
  return BuildArray(views);
}

OwnedValue ArrayFromValues(std::initializer_list<Value> values) {
  return BuildArray(std::span<const Value>(values.begin(), values.size()));
}

// Takes a flat list of alternating keys and values: "a", 1, "b", 2 becomes {a: 1, b: 2}. Order is
// kept and duplicate keys are not checked for. A malformed list is a programming error and throws
// instead of returning a status.
OwnedValue DocumentFromElements(std::span<const DocumentItem> items) {
  // Has to come first, since it is what keeps items[i + 1] inside the span.
  if (items.size() % 2 != 0) throw InternalFault("must have an even number of elems");
  std::vector<uint8_t> buf;
  int32_t start = bsoncore::AppendDocumentStart(buf);
  for (size_t i = 0; i < items.size(); i += 2) {
    const std::string_view* key = std::get_if<std::string_view>(&items[i]);
    if (key == nullptr) {
      throw InternalFault("interface conversion: interface {} is bsoncore.Value, not string");
    }
    const Value* value = std::get_if<Value>(&items[i + 1]);
    if (value == nullptr) {
      throw InternalFault("interface conversion: interface {} is string, not bsoncore.Value");
    }
    bsoncore::AppendValueElement(buf, *key, *value);
  }
  bsoncore::AppendDocumentEnd(buf, start).IgnoreError();
  return Build(Type::EmbeddedDocument, std::move(buf));
}

OwnedValue DocumentFromElements(std::initializer_list<DocumentItem> items) {
  return DocumentFromElements(std::span<const DocumentItem>(items.begin(), items.size()));
}

// Built on the first call, with initialization that the language makes thread-safe; the reference
// stays valid until program exit.
const OwnedValue& True() {
  static const OwnedValue kTrue = Boolean(true);
  return kTrue;
}

const OwnedValue& False() {
  static const OwnedValue kFalse = Boolean(false);
  return kFalse;
}

// False comes only from false, null, undefined and a numeric zero.
bool CoerceToBoolean(const Value& v) {
  switch (v.Type) {
    case Type::Double:
      // Negative zero compares equal to 0 and is false; NaN is unequal to it and is true.
      return v.Double() != 0;
    // Content is not looked at for these types, so an empty string or an empty array is true.
    case Type::String:
    case Type::EmbeddedDocument:
    case Type::Array:
    case Type::Binary:
    case Type::ObjectID:
    case Type::DateTime:
    case Type::Regex:
    case Type::DBPointer:
    case Type::JavaScript:
    case Type::Symbol:
    case Type::CodeWithScope:
    case Type::Timestamp:
    case Type::MaxKey:
    case Type::MinKey:
      return true;
    case Type::Undefined:
    case Type::Null:
      return false;
    case Type::Boolean:
      return v.Boolean();
    case Type::Int32:
      return v.Int32() != 0;
    case Type::Int64:
      return v.Int64() != 0;
    case Type::Decimal128:
      // Zero has many decimal encodings, such as 0, 0.00 and -0, so the bytes cannot simply be
      // compared with one of them.
      return !decimalutil::IsZero(decimalutil::FromPrimitive(v.Decimal128()));
  }
  // The switch has no default, so a tag outside the listed types lands here.
  throw InternalFault("unknown type " + std::string(bsontype::String(v.Type)) + " " +
                      std::to_string(static_cast<int>(v.Type)));
}

Result<OwnedValue> And(const Value& left, const Value& right) {
  // The right side is not examined when the left is false, so an unknown type there throws only
  // after a true left.
  return CoerceToBoolean(left) && CoerceToBoolean(right) ? True() : False();
}

Result<OwnedValue> Or(const Value& left, const Value& right) {
  return CoerceToBoolean(left) || CoerceToBoolean(right) ? True() : False();
}

Result<OwnedValue> Nor(const Value& left, const Value& right) {
  return CoerceToBoolean(left) || CoerceToBoolean(right) ? False() : True();
}

Result<OwnedValue> Not(const Value& v) { return CoerceToBoolean(v) ? False() : True(); }

// Null stays null here and does not become the text "null".
Result<OwnedValue> ToString(const Value& v) { return Convert(v, Type::String); }

Result<OwnedValue> Convert(const Value& input, Type to) {
  // Checked before the target, so null converts to null even for a target that is otherwise
  // unsupported. Undefined has no such exit and ends in an error.
  if (input.Type == Type::Null) return Null();
  if (to != Type::String) return UnsupportedConversion(input.Type, to);
  switch (input.Type) {
    case Type::Double:
      // Shortest digits and never an exponent: 1.0 gives "1" and 1e21 is written out with all its
      // zeros.
      return String(textfmt::FormatFloat(input.Double(), 'f', -1, 64));
    case Type::String:
      // The input is only a view, so the result needs its own copy of the bytes.
      return OwnedValue::CopyOf(input);
    case Type::ObjectID:
      return String(input.ObjectID().Hex());
    case Type::Boolean:
      return String(input.Boolean() ? "true" : "false");
    case Type::DateTime:
      return String(ISODateString(input));
    case Type::Int32:
      return String(textfmt::FormatInt(input.Int32()));
    case Type::Int64:
      return String(textfmt::FormatInt(input.Int64()));
    case Type::Decimal128:
      return String(input.Decimal128().String());
    default:
      return UnsupportedConversion(input.Type, to);
  }
}

bool IsImplementedConvertToType(Type t) {
  switch (t) {
    case Type::Double:
    case Type::ObjectID:
    case Type::Boolean:
    case Type::DateTime:
    case Type::Int32:
    case Type::Int64:
    case Type::Decimal128:
      return false;
    default:
      return true;
  }
}

// Reads the value as a date without checking the tag; Convert calls it only for dates.
std::string ISODateString(const Value& v) { return bsonrw::FormatISODate(v.DateTime()); }

// The left side decides first: null with 5 gives null without looking at the 5, while 5 with null
// is an error naming int. "x" with null gives null.
Result<OwnedValue> Concat(const Value& a, const Value& b) {
  if (a.Type == Type::String) {
    if (b.Type == Type::String) return String(a.StringValue() + b.StringValue());
    if (IsNullish(b)) return Null();
    return ConcatTypeError(b.Type);
  }
  if (IsNullish(a)) return Null();
  return ConcatTypeError(a.Type);
}

// An unknown tag gives "invalid" instead of a fault, so error messages can be built for any value.
std::string_view TypeToString(Type t) {
  for (const TypeName& n : kTypeNames) {
    if (n.type == t) return n.name;
  }
  return "invalid";
}

// The match is exact and case-sensitive; on failure the type is a mere placeholder, so the flag
// must be checked.
std::pair<Type, bool> StringToTypeOK(std::string_view name) {
  for (const TypeName& n : kTypeNames) {
    if (n.name == name) return {n.type, true};
  }
  return {Type{}, false};
}

std::pair<Type, bool> Int64ToTypeOK(int64_t n) {
  // BSON numbers its ordinary types 1 to 19 without gaps and sets maxKey at 127 and minKey at 255.
  // Inputs such as 0, 20 and -1 are refused before the cast.
  if ((n >= 1 && n <= 19) || n == 127 || n == 255) return {static_cast<Type>(n), true};
  return {Type{}, false};
}

void Register(bsoncodec::RegistryBuilder& rb) {
  auto decoder = std::make_shared<const bsoncodec::ValueDecoderFunc>(DecodeCoreValue);
  auto encoder = std::make_shared<const bsoncodec::ValueEncoderFunc>(EncodeCoreValue);
  // Only OwnedValue gets a decoder, because decoded bytes need an owner and a view has none. One
  // encoder object serves both classes.
  rb.RegisterDecoder(bsoncodec::TypeOf<OwnedValue>(), decoder)
      .RegisterEncoder(bsoncodec::TypeOf<Value>(), encoder)
      .RegisterEncoder(bsoncodec::TypeOf<OwnedValue>(), encoder);
}

const bsoncodec::Registry& Registry() {
  // Built once, on first use. The static pointer keeps the registry alive, which makes the
  // returned reference valid for later callers.
  static const std::shared_ptr<bsoncodec::Registry> kRegistry = [] {
    bsoncodec::RegistryBuilder rb = bson::NewRegistryBuilder();
    Register(rb);
    return rb.Build();
  }();
  return *kRegistry;
}

}  // namespace dravo::dravoast::bsonutil
