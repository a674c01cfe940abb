/*
 * Fills a RegistryBuilder with the default codecs. NewRegistryBuilder makes an empty builder and
 * passes it to RegisterDefaultEncoders and then RegisterDefaultDecoders, which both describe the
 * default types first. Each adds entries at three levels: exact types, kinds for the types without
 * an entry of their own, and hook interfaces that a type may implement. The decoder side also
 * fills the type map, which names the native type for a BSON value when the target does not fix
 * one. Codecs from the default...Codec functions are shared by all builders, so they must hold no
 * state of a single registry.
 */
#include "dravo-driver/bson/bsoncodecdefaults/registry_defaults.h"

#include <any>

#include "dravo-driver/bson/bsoncodec/struct_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"

namespace dravo::bsoncodec {

using BT = bsontype::Type;
namespace p = primitive;

// The static is built on the first call, safely even if several threads make it together, and
// later calls return the same object. This codec serves bsoncore::Array; Kind::kArray is handled
// by ArrayEncodeValue and ArrayDecodeValue instead.
const std::shared_ptr<const ArrayCodec>& defaultArrayCodec() {
  static const auto kCodec = NewArrayCodec();
  return kCodec;
}
// Registered for the exact type std::vector<uint8_t> in both directions, apart from the codec that
// Kind::kSlice gets.
const std::shared_ptr<const ByteSliceCodec>& defaultByteSliceCodec() {
  static const auto kCodec = NewByteSliceCodec();
  return kCodec;
}
// Registered under the type std::any, not under a kind: neither list of kinds below has an entry
// for interfaces.
const std::shared_ptr<const EmptyInterfaceCodec>& defaultEmptyInterfaceCodec() {
  static const auto kCodec = NewEmptyInterfaceCodec();
  return kCodec;
}
// Built without options, so DecodeZerosMap is false and decoding adds to the entries a map already
// holds. A caller who wants other behavior needs a MapCodec of its own, as this one is shared.
const std::shared_ptr<const MapCodec>& defaultMapCodec() {
  static const auto kCodec = NewMapCodec();
  return kCodec;
}
const std::shared_ptr<const SliceCodec>& defaultSliceCodec() {
  static const auto kCodec = NewSliceCodec();
  return kCodec;
}
const std::shared_ptr<const StringCodec>& defaultStringCodec() {
  static const auto kCodec = NewStringCodec();
  return kCodec;
}
// One codec serves both Time and p::TimeMillis, so it has to tell them apart by the type of the
// value it is given.
const std::shared_ptr<const TimeCodec>& defaultTimeCodec() {
  static const auto kCodec = NewTimeCodec();
  return kCodec;
}
// Serves the five unsigned kinds in both directions; the width of the target has to come from the
// value, not from the registration.
const std::shared_ptr<const UIntCodec>& defaultUIntCodec() {
  static const auto kCodec = NewUIntCodec();
  return kCodec;
}

// Called at the start of both registration functions, so that these types are described before
// codecs are registered for them. The static makes the work happen once per process, however many
// builders are filled.
void DescribeDefaultTypes() {
  // The fundamental and primitive types are described when the codecs start.
  static const bool kDone = [] {
    // The results are dropped on purpose: the calls are made for their effect of describing each
    // type.
    TypeOf<bsoncore::Document>(), TypeOf<bsoncore::OwnedDocument>(), TypeOf<bsoncore::Array>();
    TypeOf<Time>(), TypeOf<URL>(), TypeOf<JSONNumber>();
    return true;
  }();
  (void)kDone;
}

namespace {

// Wraps a plain function or lambda as an encoder object, so that it can be registered like a codec
// class.
EncoderPtr Enc(EncodeFn fn) { return std::make_shared<const ValueEncoderFunc>(std::move(fn)); }
DecoderPtr Dec(DecodeFn fn) { return std::make_shared<const ValueDecoderFunc>(std::move(fn)); }

// The encoder of a primitive of exact type T: one writer call.
template <typename T, typename Write>
EncoderPtr ExactEncoder(const char* name, Write write) {
  // Only the pointer to the name is captured, not its text, so callers must pass a string that
  // outlives the registry; those below pass literals.
  return Enc([name, write](EncodeContext, bsonrw::ValueWriter& vw, const Value& val) -> Status {
    // As gives null when the value is not exactly a T, and the refusal then names T as the type
    // that was expected.
    const T* v = val.As<T>();
    if (v == nullptr) return internal::EncoderRefusal(name, {TypeOf<T>()}, {}, val);
    return write(vw, *v);
  });
}

// A C string (what a literal in a hand-built document may be held as) is
// written as its text; a null one as null. It is never a decoding target.
template <typename P>
EncoderPtr CStringEncoder() {
  return Enc([](EncodeContext, bsonrw::ValueWriter& vw, const Value& val) -> Status {
    // Two levels of null are told apart: p is null when the value is not of type P at all, which
    // is an error, while *p is null for a null C string, which is written as BSON null.
    const P* p = val.As<P>();
    if (p == nullptr) return internal::EncoderRefusal("CStringEncodeValue", {TypeOf<P>()}, {}, val);
    if (*p == nullptr) return vw.WriteNull();
    return vw.WriteString(*p);
  });
}

}  // namespace

// The entries go to the caller's builder in place. A null builder is a programming error and
// throws, instead of returning a Status like the encoders themselves.
void DefaultValueEncoders::RegisterDefaultEncoders(RegistryBuilder* rb) const {
  if (rb == nullptr) throw InternalFault("argument to RegisterDefaultEncoders must not be nil");
  DescribeDefaultTypes();
  using DVE = DefaultValueEncoders;
  // These entries are for exact types. A class that needs a BSON form of its own belongs here,
  // because the entries by kind further down see only its general shape. Each call returns the
  // builder, so the whole list is one chained statement.
  rb->RegisterTypeEncoder(TypeOf<std::vector<uint8_t>>(), defaultByteSliceCodec())
      .RegisterTypeEncoder(TypeOf<Time>(), defaultTimeCodec())
      .RegisterTypeEncoder(TypeOf<p::TimeMillis>(), defaultTimeCodec())
      .RegisterTypeEncoder(TypeOf<std::any>(), defaultEmptyInterfaceCodec())
      .RegisterTypeEncoder(TypeOf<const char*>(), CStringEncoder<const char*>())
      .RegisterTypeEncoder(TypeOf<char*>(), CStringEncoder<char*>())
      .RegisterTypeEncoder(TypeOf<bsoncore::Array>(), defaultArrayCodec())
      .RegisterTypeEncoder(
          TypeOf<p::ObjectID>(),
          ExactEncoder<p::ObjectID>(
              "ObjectIDEncodeValue",
              [](bsonrw::ValueWriter& vw, const p::ObjectID& v) { return vw.WriteObjectID(v); }))
      .RegisterTypeEncoder(
          TypeOf<p::Decimal128>(),
          ExactEncoder<p::Decimal128>("Decimal128EncodeValue",
                                      [](bsonrw::ValueWriter& vw, const p::Decimal128& v) {
                                        // The 128-bit value is passed to the writer whole, with no
                                        // conversion through a binary floating-point type, so no
                                        // digits are lost on the way.
                                        return vw.WriteDecimal128(v);
                                      }))
      .RegisterTypeEncoder(TypeOf<JSONNumber>(), Enc(&DVE::JSONNumberEncodeValue))
      .RegisterTypeEncoder(TypeOf<URL>(), Enc(&DVE::URLEncodeValue))
      .RegisterTypeEncoder(
          TypeOf<p::JavaScript>(),
          ExactEncoder<p::JavaScript>("JavaScriptEncodeValue",
                                      [](bsonrw::ValueWriter& vw, const p::JavaScript& v) {
                                        // The wrapper type is what separates code from ordinary
                                        // text: the same characters in a std::string would go to
                                        // the string codec.
                                        return vw.WriteJavascript(v.Value);
                                      }))
      .RegisterTypeEncoder(TypeOf<p::Symbol>(),
                           ExactEncoder<p::Symbol>("SymbolEncodeValue",
                                                   [](bsonrw::ValueWriter& vw, const p::Symbol& v) {
                                                     return vw.WriteSymbol(v.Value);
                                                   }))
      .RegisterTypeEncoder(TypeOf<p::Binary>(),
                           ExactEncoder<p::Binary>("BinaryEncodeValue",
                                                   [](bsonrw::ValueWriter& vw, const p::Binary& v) {
                                                     // The subtype is written along with the bytes, so a
                                                     // value of p::Binary keeps it; a
                                                     // std::vector<uint8_t> has no place for one.
                                                     return vw.WriteBinaryWithSubtype(v.Data,
                                                                                      v.Subtype);
                                                   }))
      .RegisterTypeEncoder(
          TypeOf<p::Undefined>(),
          ExactEncoder<p::Undefined>(
              "UndefinedEncodeValue",
              [](bsonrw::ValueWriter& vw, const p::Undefined&) { return vw.WriteUndefined(); }))
      .RegisterTypeEncoder(
          TypeOf<p::DateTime>(),
          ExactEncoder<p::DateTime>("DateTimeEncodeValue",
                                    [](bsonrw::ValueWriter& vw, const p::DateTime& v) {
                                      // The value is already a count of milliseconds, so it needs
                                      // none of the conversion that Time does.
                                      return vw.WriteDateTime(v.Millis());
                                    }))
      .RegisterTypeEncoder(
          TypeOf<p::Null>(),
          ExactEncoder<p::Null>("NullEncodeValue", [](bsonrw::ValueWriter& vw,
                                                      const p::Null&) { return vw.WriteNull(); }))
      .RegisterTypeEncoder(TypeOf<p::Regex>(),
                           ExactEncoder<p::Regex>("RegexEncodeValue",
                                                  [](bsonrw::ValueWriter& vw, const p::Regex& v) {
                                                    return vw.WriteRegex(v.Pattern, v.Options);
                                                  }))
      .RegisterTypeEncoder(
          TypeOf<p::DBPointer>(),
          ExactEncoder<p::DBPointer>("DBPointerEncodeValue",
                                     [](bsonrw::ValueWriter& vw, const p::DBPointer& v) {
                                       return vw.WriteDBPointer(v.DB, v.Pointer);
                                     }))
      .RegisterTypeEncoder(
          TypeOf<p::Timestamp>(),
          ExactEncoder<p::Timestamp>("TimestampEncodeValue",
                                     [](bsonrw::ValueWriter& vw, const p::Timestamp& v) {
                                       return vw.WriteTimestamp(v.T, v.I);
                                     }))
      .RegisterTypeEncoder(TypeOf<p::MinKey>(),
                           ExactEncoder<p::MinKey>("MinKeyEncodeValue",
                                                   [](bsonrw::ValueWriter& vw, const p::MinKey&) {
                                                     // The value carries no data, its type says
                                                     // everything, so the parameter has no name.
                                                     // Undefined, Null and MaxKey are handled in the same
                                                     // way.
                                                     return vw.WriteMinKey();
                                                   }))
      .RegisterTypeEncoder(TypeOf<p::MaxKey>(),
                           ExactEncoder<p::MaxKey>("MaxKeyEncodeValue",
                                                   [](bsonrw::ValueWriter& vw, const p::MaxKey&) {
                                                     return vw.WriteMaxKey();
                                                   }))
      .RegisterTypeEncoder(TypeOf<bsoncore::Document>(), Enc(&DVE::CoreDocumentEncodeValue))
      .RegisterTypeEncoder(TypeOf<bsoncore::OwnedDocument>(), Enc(&DVE::CoreDocumentEncodeValue))
      .RegisterTypeEncoder(TypeOf<p::CodeWithScope>(), Enc(&DVE::CodeWithScopeEncodeValue));

  // One encoder object is shared by the five signed kinds, and another by the two float kinds. The
  // function behind each must therefore find the width from the value it receives.
  EncoderPtr int_enc = Enc(&DVE::IntEncodeValue);
  EncoderPtr float_enc = Enc(&DVE::FloatEncodeValue);
  // Entries by kind cover types that have none of their own, such as a user's struct or enum-like
  // integer type. The pointer codec is made anew on each call of this function, so its cache is
  // shared only by the registries that come from this builder.
  rb->RegisterDefaultEncoder(Kind::kBool, Enc(&DVE::BooleanEncodeValue))
      .RegisterDefaultEncoder(Kind::kInt, int_enc)
      .RegisterDefaultEncoder(Kind::kInt8, int_enc)
      .RegisterDefaultEncoder(Kind::kInt16, int_enc)
      .RegisterDefaultEncoder(Kind::kInt32, int_enc)
      .RegisterDefaultEncoder(Kind::kInt64, int_enc)
      .RegisterDefaultEncoder(Kind::kUint, defaultUIntCodec())
      .RegisterDefaultEncoder(Kind::kUint8, defaultUIntCodec())
      .RegisterDefaultEncoder(Kind::kUint16, defaultUIntCodec())
      .RegisterDefaultEncoder(Kind::kUint32, defaultUIntCodec())
      .RegisterDefaultEncoder(Kind::kUint64, defaultUIntCodec())
      .RegisterDefaultEncoder(Kind::kFloat32, float_enc)
      .RegisterDefaultEncoder(Kind::kFloat64, float_enc)
      .RegisterDefaultEncoder(Kind::kArray, Enc(&DVE::ArrayEncodeValue))
      .RegisterDefaultEncoder(Kind::kMap, defaultMapCodec())
      .RegisterDefaultEncoder(Kind::kSlice, defaultSliceCodec())
      .RegisterDefaultEncoder(Kind::kString, defaultStringCodec())
      .RegisterDefaultEncoder(Kind::kStruct, NewDefaultStructCodec())
      .RegisterDefaultEncoder(Kind::kPtr, NewPointerCodec());

  // Each hook interface is tied to the function that calls it. Proxy appears only here: it has an
  // encoding side but no matching hook decoder.
  rb->RegisterHookEncoder(TypeOf<ValueMarshaler>(), Enc(&DVE::ValueMarshalerEncodeValue))
      .RegisterHookEncoder(TypeOf<Marshaler>(), Enc(&DVE::MarshalerEncodeValue))
      .RegisterHookEncoder(TypeOf<Proxy>(), Enc(&DVE::ProxyEncodeValue));
}

// Mirrors RegisterDefaultEncoders for the reading direction and, in addition, fills the type map.
// It does not depend on the encoders having been registered first.
void DefaultValueDecoders::RegisterDefaultDecoders(RegistryBuilder* rb) const {
  if (rb == nullptr) throw InternalFault("argument to RegisterDefaultDecoders must not be nil");
  DescribeDefaultTypes();
  using DVD = DefaultValueDecoders;
  // Most of the list matches the encoders. The differences are deliberate to keep in mind: p::D
  // has a decoder of its own here but no exact-type encoder above, and the two C string types have
  // an encoder only. bsoncore::OwnedDocument and bsoncore::Document share one function, which must
  // tell the two targets apart itself.
  rb->RegisterTypeDecoder(TypeOf<p::D>(), Dec(&DVD::DDecodeValue))
      .RegisterTypeDecoder(TypeOf<p::Binary>(), Primitive<p::Binary>())
      .RegisterTypeDecoder(TypeOf<p::Undefined>(), Primitive<p::Undefined>())
      .RegisterTypeDecoder(TypeOf<p::DateTime>(), Primitive<p::DateTime>())
      .RegisterTypeDecoder(TypeOf<p::Null>(), Primitive<p::Null>())
      .RegisterTypeDecoder(TypeOf<p::Regex>(), Primitive<p::Regex>())
      .RegisterTypeDecoder(TypeOf<p::DBPointer>(), Primitive<p::DBPointer>())
      .RegisterTypeDecoder(TypeOf<p::Timestamp>(), Primitive<p::Timestamp>())
      .RegisterTypeDecoder(TypeOf<p::MinKey>(), Primitive<p::MinKey>())
      .RegisterTypeDecoder(TypeOf<p::MaxKey>(), Primitive<p::MaxKey>())
      .RegisterTypeDecoder(TypeOf<p::JavaScript>(), Primitive<p::JavaScript>())
      .RegisterTypeDecoder(TypeOf<p::Symbol>(), Primitive<p::Symbol>())
      .RegisterTypeDecoder(TypeOf<std::vector<uint8_t>>(), defaultByteSliceCodec())
      .RegisterTypeDecoder(TypeOf<Time>(), defaultTimeCodec())
      .RegisterTypeDecoder(TypeOf<p::TimeMillis>(), defaultTimeCodec())
      .RegisterTypeDecoder(TypeOf<std::any>(), defaultEmptyInterfaceCodec())
      .RegisterTypeDecoder(TypeOf<bsoncore::Array>(), defaultArrayCodec())
      .RegisterTypeDecoder(TypeOf<p::ObjectID>(), Primitive<p::ObjectID>())
      .RegisterTypeDecoder(TypeOf<p::Decimal128>(), Primitive<p::Decimal128>())
      .RegisterTypeDecoder(TypeOf<JSONNumber>(), JSONNumberPair())
      .RegisterTypeDecoder(TypeOf<URL>(), URLPair())
      .RegisterTypeDecoder(TypeOf<bsoncore::OwnedDocument>(), Dec(&DVD::CoreDocumentDecodeValue))
      .RegisterTypeDecoder(TypeOf<bsoncore::Document>(), Dec(&DVD::CoreDocumentDecodeValue))
      .RegisterTypeDecoder(TypeOf<p::CodeWithScope>(), CodeWithScopePair());

  // Covers the same nineteen kinds as the encoder list. When a kind is added to one list, add it
  // to the other too, or its values can be written but not read back. The pointer codec here is a
  // different object from the one used for encoding, so this one only ever fills its decoder
  // cache.
  rb->RegisterDefaultDecoder(Kind::kBool, Boolean())
      .RegisterDefaultDecoder(Kind::kInt, Int())
      .RegisterDefaultDecoder(Kind::kInt8, Int())
      .RegisterDefaultDecoder(Kind::kInt16, Int())
      .RegisterDefaultDecoder(Kind::kInt32, Int())
      .RegisterDefaultDecoder(Kind::kInt64, Int())
      .RegisterDefaultDecoder(Kind::kUint, defaultUIntCodec())
      .RegisterDefaultDecoder(Kind::kUint8, defaultUIntCodec())
      .RegisterDefaultDecoder(Kind::kUint16, defaultUIntCodec())
      .RegisterDefaultDecoder(Kind::kUint32, defaultUIntCodec())
      .RegisterDefaultDecoder(Kind::kUint64, defaultUIntCodec())
      .RegisterDefaultDecoder(Kind::kFloat32, Float())
      .RegisterDefaultDecoder(Kind::kFloat64, Float())
      .RegisterDefaultDecoder(Kind::kArray, Dec(&DVD::ArrayDecodeValue))
      .RegisterDefaultDecoder(Kind::kMap, defaultMapCodec())
      .RegisterDefaultDecoder(Kind::kSlice, defaultSliceCodec())
      .RegisterDefaultDecoder(Kind::kString, defaultStringCodec())
      .RegisterDefaultDecoder(Kind::kStruct, NewDefaultStructCodec())
      .RegisterDefaultDecoder(Kind::kPtr, NewPointerCodec());

  // Decides what an any-value slot holds after decoding. A 32-bit integer becomes int32_t and is
  // not widened, and binary data becomes p::Binary, so its subtype is kept. BT{} is the zero value
  // of the enum and maps to p::D just as an embedded document does, which keeps the elements in
  // order. There is no entry for BT::Null.
  rb->RegisterTypeMapEntry(BT::Double, TypeOf<double>())
      .RegisterTypeMapEntry(BT::String, TypeOf<std::string>())
      .RegisterTypeMapEntry(BT::Array, TypeOf<p::A>())
      .RegisterTypeMapEntry(BT::Binary, TypeOf<p::Binary>())
      .RegisterTypeMapEntry(BT::Undefined, TypeOf<p::Undefined>())
      .RegisterTypeMapEntry(BT::ObjectID, TypeOf<p::ObjectID>())
      .RegisterTypeMapEntry(BT::Boolean, TypeOf<bool>())
      .RegisterTypeMapEntry(BT::DateTime, TypeOf<p::DateTime>())
      .RegisterTypeMapEntry(BT::Regex, TypeOf<p::Regex>())
      .RegisterTypeMapEntry(BT::DBPointer, TypeOf<p::DBPointer>())
      .RegisterTypeMapEntry(BT::JavaScript, TypeOf<p::JavaScript>())
      .RegisterTypeMapEntry(BT::Symbol, TypeOf<p::Symbol>())
      .RegisterTypeMapEntry(BT::CodeWithScope, TypeOf<p::CodeWithScope>())
      .RegisterTypeMapEntry(BT::Int32, TypeOf<int32_t>())
      .RegisterTypeMapEntry(BT::Int64, TypeOf<int64_t>())
      .RegisterTypeMapEntry(BT::Timestamp, TypeOf<p::Timestamp>())
      .RegisterTypeMapEntry(BT::Decimal128, TypeOf<p::Decimal128>())
      .RegisterTypeMapEntry(BT::MinKey, TypeOf<p::MinKey>())
      .RegisterTypeMapEntry(BT::MaxKey, TypeOf<p::MaxKey>())
      .RegisterTypeMapEntry(BT{}, TypeOf<p::D>())
      .RegisterTypeMapEntry(BT::EmbeddedDocument, TypeOf<p::D>());

  // Types that read themselves are handled through these two interfaces, one working on the value
  // reader and one on the value's bytes.
  rb->RegisterHookDecoder(TypeOf<ValueUnmarshaler>(), Dec(&DVD::ValueUnmarshalerDecodeValue))
      .RegisterHookDecoder(TypeOf<Unmarshaler>(), Dec(&DVD::UnmarshalerDecodeValue));
}

// Returns the filled builder by value, so each caller owns its own and can add or replace entries
// without touching another's. The shared default codecs inside it are still the same objects.
RegistryBuilder NewRegistryBuilder() {
  RegistryBuilder rb;
  // A local builder is passed, so the null checks in both functions cannot fail here.
  DefaultValueEncoders().RegisterDefaultEncoders(&rb);
  DefaultValueDecoders().RegisterDefaultDecoders(&rb);
  return rb;
}

}  // namespace dravo::bsoncodec
