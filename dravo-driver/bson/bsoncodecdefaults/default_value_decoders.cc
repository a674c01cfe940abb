/*
 * Turns BSON values pulled from a ValueReader into C++ objects reached through a run-time Value or
 * built new in a Box. Scalars and primitives come as DecoderPairs with two entries: a type
 * function that reads a value into a new Box, and a value function that calls it and stores the
 * result in an existing target. Containers look up a decoder for their element type in the
 * DecodeContext and run it once per element, so nested values recurse through that context. The
 * context is passed by value, and its Ancestor field carries down which type nested documents
 * should take when the target is a std::any. Errors travel back as a Status, and element errors
 * are wrapped with the index or key where they arose in the shared element loops.
 */
#include "dravo-driver/bson/bsoncodecdefaults/default_value_decoders.h"

#include <fmt/format.h>

#include <any>
#include <optional>

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"

namespace dravo::bsoncodec {

using BT = bsontype::Type;
using internal::DecoderRefusal;
using internal::ZeroOf;
using TypeDesc = bsoncodec::Type;

namespace {

// The Box is created from the descriptor of T, which is what makes the cast of its storage to T
// valid. Creating it from any other descriptor would write through a wrongly typed pointer.
template <typename T>
Box MakeBox(T v) {
  Box b = Box::New(TypeOf<T>());
  *static_cast<T*>(b.value().ptr()) = std::move(v);
  return b;
}

// A failed result carries an empty Box, so callers have to test err before they touch value.
DecodeResult Fail(Status st) { return DecodeResult{Box(), std::move(st)}; }

template <typename T>
DecodeResult Ok(T v) {
  return DecodeResult{MakeBox<T>(std::move(v)), Status()};
}

// The zero type counts as a document next to EmbeddedDocument. Null does not, so callers that
// accept null must handle it before they get here.
bool IsDocumentType(BT t) { return t == BT{} || t == BT::EmbeddedDocument; }

}  // namespace

// ---- Element routines ----

Result<size_t> decodeDefault(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) {
  const TypeDesc* list = val.type();
  const TypeDesc* elem = list->elem();
  const bool is_slice = list->kind() == Kind::kSlice;
  DRAVO_ASSIGN_OR_RETURN(bsonrw::ArrayReader * ar, vr.ReadArray());
  DRAVO_ASSIGN_OR_RETURN(DecoderPtr dec, dc.LookupDecoder(elem));
  // Old elements are dropped before the first read, so an empty BSON array gives an empty slice.
  // An error later on leaves the slice with the elements reached so far, not with its former
  // content.
  if (is_slice) list->Resize(val.ptr(), 0);
  const size_t fixed_len = is_slice ? 0 : val.Len();
  size_t i = 0;
  for (;; ++i) {
    Result<bsonrw::ValueReader*> next = ar->ReadValue();
    if (!next.ok()) {
      // End of array is reported as an error status and is the normal way out of the loop; other
      // statuses are real failures.
      if (next.status().Is(bsonrw::ErrEOA())) break;
      return next.status();
    }
    // Surplus elements are skipped, not decoded, so that the reader moves on and the loop can
    // still count them.
    if (!is_slice && i >= fixed_len) {
      DRAVO_RETURN_IF_ERROR((*next)->Skip());
      continue;
    }
    // The slice grows before Index(i) is taken, because growth may move the storage and an address
    // taken earlier would dangle.
    if (is_slice) list->Resize(val.ptr(), i + 1);
    Status st;
    // Elements with an address are decoded in place. The others are decoded into a separate Box
    // and copied in by StoreElem, and only after success.
    if (list->addressable_elems()) {
      st = dec->DecodeValue(dc, **next, val.Index(i));
    } else {
      Box fresh = Box::New(elem);
      st = dec->DecodeValue(dc, **next, fresh.value());
      if (st.ok()) list->StoreElem(val.ptr(), i, fresh.value().ptr());
    }
    // The index becomes part of the error path, so a failure in the third element is reported
    // under "2".
    if (!st.ok()) return WrapDecodeError(st, std::to_string(i));
  }
  return i;
}

// Reads the remaining elements of an open document into key and value pairs. Pairs are appended in
// reading order and repeated keys are kept, since nothing here looks a key up. The caller gets
// either the whole document or an error, not a partial one.
Result<primitive::D> decodeElemsFromDocumentReader(DecodeContext dc, bsonrw::DocumentReader& dr) {
  const TypeDesc* any = TypeOf<std::any>();
  DRAVO_ASSIGN_OR_RETURN(DecoderPtr dec, dc.LookupDecoder(any));
  primitive::D out;
  for (;;) {
    Result<bsonrw::ElementReader> el = dr.ReadElement();
    if (!el.ok()) {
      if (el.status().Is(bsonrw::ErrEOD())) break;
      return el.status();
    }
    // A new slot for every element is needed because its content is moved out into the pair below.
    Box slot = Box::New(any);
    Status st = dec->DecodeValue(dc, *el->value, slot.value());
    if (!st.ok()) return WrapDecodeError(st, el->key);
    out.emplace_back(std::move(el->key), internal::MoveToAny(slot));
  }
  return out;
}

// Checks the type before opening the document, so an array or a null is refused with nothing read.
// The context goes on unchanged, which means a caller that wants a certain Ancestor must set it
// first.
Result<primitive::D> decodeD(DecodeContext dc, bsonrw::ValueReader& vr) {
  if (!IsDocumentType(vr.Type())) return CannotDecode(vr.Type(), " into a D");
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentReader * dr, vr.ReadDocument());
  return decodeElemsFromDocumentReader(dc, *dr);
}

// ---- The ordered document ----

Status DefaultValueDecoders::DDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                          const Value& val) {
  primitive::D* target = val.MutableAs<primitive::D>();
  if (target == nullptr) return DecoderRefusal("DDecodeValue", {}, {Kind::kSlice}, val);
  switch (DocumentAsEmbedded(vr.Type())) {
    case BT::EmbeddedDocument: {
      // Nested documents that land in a std::any look at Ancestor when the type map has no entry,
      // so setting it to D keeps inner documents ordered too. The change is made to this call's
      // own copy of the context and does not reach the caller.
      dc.Ancestor = TypeOf<primitive::D>();
      DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentReader * dr, vr.ReadDocument());
      const TypeDesc* any = TypeOf<std::any>();
      DRAVO_ASSIGN_OR_RETURN(DecoderPtr dec, dc.LookupDecoder(any));
      // The cast is made once for the whole loop and gives null when the decoder has no
      // typeDecoder side. The pointer borrows from dec, which must stay alive as long as td is
      // used.
      const auto* td = dynamic_cast<const typeDecoder*>(dec.get());
      // Clearing waits until the document is open and the decoder found, so a failure in those
      // steps leaves the old content. A failure inside the loop leaves the elements decoded before
      // it.
      target->clear();
      for (;;) {
        Result<bsonrw::ElementReader> el = dr->ReadElement();
        if (!el.ok()) {
          if (el.status().Is(bsonrw::ErrEOD())) break;
          return el.status();
        }
        DecodeResult r = decodeTypeOrValueWithInfo(*dec, td, dc, *el->value, any, false);
        if (!r.err.ok()) return r.err;
        target->emplace_back(std::move(el->key), internal::MoveToAny(r.value));
      }
      return Status::OK();
    }
    // Null empties the target before the reader consumes it, so the target is empty even if that
    // read fails.
    case BT::Null:
      *target = primitive::D();
      return vr.ReadNull();
    default:
      return CannotDecode(vr.Type(), " into a primitive.D");
  }
}

// ---- Scalars ----

namespace {

// Ties the kinds a decoder accepts to the refusal it reports, so the test and the error text draw
// on one list.
struct KindAccepts {
  const char* name;
  std::vector<Kind> kinds;
  bool operator()(const TypeDesc* t) const {
    for (Kind k : kinds) {
      if (t->kind() == k) return true;
    }
    return false;
  }
  Status Refuse(const Value& v) const { return DecoderRefusal(name, {}, kinds, v); }
};

// Used for the error text only; the switch in intDecodeType decides what is accepted. A kind added
// to one has to be added to the other.
const std::vector<Kind> kSignedKinds = {Kind::kInt8, Kind::kInt16, Kind::kInt32, Kind::kInt64,
                                        Kind::kInt};

// The kind is checked before reading, so a refusal leaves the BSON value unread. The result is a
// plain bool even when t is another type of bool kind; the value entry stores it through SetBool.
DecodeResult booleanDecodeType(DecodeContext, bsonrw::ValueReader& vr, const TypeDesc* t) {
  if (t->kind() != Kind::kBool) {
    return Fail(DecoderRefusal("BooleanDecodeValue", {}, {Kind::kBool}, ZeroOf(t)));
  }
  Result<bool> b = ReadBooleanValue(vr);
  if (!b.ok()) return Fail(b.status());
  return Ok<bool>(*b);
}

// The value is read first and the target kind examined after, so a refused kind has already
// consumed the value. The number travels as int64_t until the width of the target is known.
DecodeResult intDecodeType(DecodeContext dc, bsonrw::ValueReader& vr, const TypeDesc* t) {
  Result<int64_t> i = ReadSignedValue(vr, dc.Truncate);
  if (!i.ok()) return Fail(i.status());
  switch (t->kind()) {
    case Kind::kInt8:
      // The range check has to come before the cast, which would drop high bits silently: 300 cast
      // to int8_t becomes 44.
      if (Status st = CheckSignedRange(*i, 8); !st.ok()) return Fail(st);
      return Ok<int8_t>(static_cast<int8_t>(*i));
    case Kind::kInt16:
      if (Status st = CheckSignedRange(*i, 16); !st.ok()) return Fail(st);
      return Ok<int16_t>(static_cast<int16_t>(*i));
    case Kind::kInt32:
      if (Status st = CheckSignedRange(*i, 32); !st.ok()) return Fail(st);
      return Ok<int32_t>(static_cast<int32_t>(*i));
    // Both kinds are boxed as int64_t with no range check, since the value already has that width.
    case Kind::kInt64:
    case Kind::kInt:
      return Ok<int64_t>(*i);
    default:
      return Fail(DecoderRefusal("IntDecodeValue", {}, kSignedKinds, ZeroOf(t)));
  }
}

// Reads a double first, then narrows it only for a float32 target. As with integers, the value is
// consumed before an unsuitable kind is refused.
DecodeResult floatDecodeType(DecodeContext dc, bsonrw::ValueReader& vr, const TypeDesc* t) {
  Result<double> d = ReadFloatValue(vr);
  if (!d.ok()) return Fail(d.status());
  switch (t->kind()) {
    case Kind::kFloat32: {
      // Narrowing can fail, with dc.Truncate passed along to decide how strict it is, so its
      // status is checked before boxing.
      Result<float> f = NarrowToFloat32(*d, dc.Truncate);
      if (!f.ok()) return Fail(f.status());
      return Ok<float>(*f);
    }
    case Kind::kFloat64:
      return Ok<double>(*d);
    default:
      return Fail(
          DecoderRefusal("FloatDecodeValue", {}, {Kind::kFloat32, Kind::kFloat64}, ZeroOf(t)));
  }
}

}  // namespace

// The pair is built on the first call and shared afterwards; initialization of a local static is
// thread-safe in C++. The two functions are the value entry and the type entry of the same
// decoder.
DecoderPair DefaultValueDecoders::Boolean() {
  static const DecoderPair kPair = std::make_shared<const decodeAdapter>(
      [](DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) -> Status {
        KindAccepts acc{"BooleanDecodeValue", {Kind::kBool}};
        // IsValid comes first so that type() is not asked of an invalid Value. booleanDecodeType
        // repeats the kind test, but only this one can put the real target into the refusal.
        if (!val.IsValid() || !val.CanSet() || !acc(val.type())) return acc.Refuse(val);
        DecodeResult r = booleanDecodeType(dc, vr, val.type());
        if (!r.err.ok()) return r.err;
        val.SetBool(r.value.value().Bool());
        return Status::OK();
      },
      booleanDecodeType);
  return kPair;
}

DecoderPair DefaultValueDecoders::Int() {
  static const DecoderPair kPair = std::make_shared<const decodeAdapter>(
      [](DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) -> Status {
        // Only validity and writability are tested here; the kind is left to intDecodeType. The
        // setter below is reached only when the kind was one of the signed ones.
        if (!val.IsValid() || !val.CanSet()) {
          return DecoderRefusal("IntDecodeValue", {}, kSignedKinds, val);
        }
        DecodeResult r = intDecodeType(dc, vr, val.type());
        if (!r.err.ok()) return r.err;
        val.SetInt(r.value.value().Int());
        return Status::OK();
      },
      intDecodeType);
  return kPair;
}

DecoderPair DefaultValueDecoders::Float() {
  static const DecoderPair kPair = std::make_shared<const decodeAdapter>(
      [](DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) -> Status {
        if (!val.IsValid() || !val.CanSet()) {
          return DecoderRefusal("FloatDecodeValue", {}, {Kind::kFloat32, Kind::kFloat64}, val);
        }
        // The target is written only after the whole conversion succeeded, so a failed read or
        // narrowing leaves the old number in place.
        DecodeResult r = floatDecodeType(dc, vr, val.type());
        if (!r.err.ok()) return r.err;
        val.SetFloat(r.value.value().Float());
        return Status::OK();
      },
      floatDecodeType);
  return kPair;
}

// ---- Primitives ----

namespace {

// One primitive member: its names, its own BSON type and reader, the further
// types it accepts, and its message for any other type.
template <typename T>
struct PrimitiveSpec;

// The body of Read is the last macro argument and arrives through __VA_ARGS__, because braces do
// not stop the preprocessor from splitting it at commas. Further returns nullopt, so these types
// accept only their own BSON type plus the null and undefined that PrimitiveDecodeType handles for
// all primitives.
#define DRAVO_SIMPLE_PRIMITIVE(T, NAME, OWN, MESSAGE, ...)              \
  template <>                                                           \
  struct PrimitiveSpec<T> {                                             \
    static constexpr const char* kName = NAME;                          \
    static constexpr BT kOwn = OWN;                                     \
    static constexpr const char* kMessage = MESSAGE;                    \
    static Result<T> Read(bsonrw::ValueReader& vr) __VA_ARGS__          \
        static std::optional<Result<T>> Further(bsonrw::ValueReader&) { \
      return std::nullopt;                                              \
    }                                                                   \
  };

// Each body reads exactly the type named as OWN and passes reader errors on. The one for Binary
// copies the viewed bytes into a vector, so the result owns its data and does not depend on the
// reader's memory.
DRAVO_SIMPLE_PRIMITIVE(primitive::JavaScript, "JavaScriptDecodeValue", BT::JavaScript,
                       " into a primitive.JavaScript", {
                         DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadJavascript());
                         return primitive::JavaScript{std::move(s)};
                       })
DRAVO_SIMPLE_PRIMITIVE(primitive::Binary, "BinaryDecodeValue", BT::Binary, " into a Binary", {
  DRAVO_ASSIGN_OR_RETURN(bsonrw::BinaryView b, vr.ReadBinary());
  return primitive::Binary{b.subtype, std::vector<uint8_t>(b.data.begin(), b.data.end())};
})
DRAVO_SIMPLE_PRIMITIVE(primitive::DateTime, "DateTimeDecodeValue", BT::DateTime, " into a DateTime",
                       {
                         DRAVO_ASSIGN_OR_RETURN(int64_t ms, vr.ReadDateTime());
                         return primitive::DateTime(ms);
                       })
DRAVO_SIMPLE_PRIMITIVE(primitive::Regex, "RegexDecodeValue", BT::Regex, " into a Regex",
                       { return vr.ReadRegex(); })
DRAVO_SIMPLE_PRIMITIVE(primitive::DBPointer, "DBPointerDecodeValue", BT::DBPointer,
                       " into a DBPointer", { return vr.ReadDBPointer(); })
DRAVO_SIMPLE_PRIMITIVE(primitive::Timestamp, "TimestampDecodeValue", BT::Timestamp,
                       " into a Timestamp", { return vr.ReadTimestamp(); })
DRAVO_SIMPLE_PRIMITIVE(primitive::MinKey, "MinKeyDecodeValue", BT::MinKey, " into a MinKey", {
  DRAVO_RETURN_IF_ERROR(vr.ReadMinKey());
  return primitive::MinKey{};
})
DRAVO_SIMPLE_PRIMITIVE(primitive::MaxKey, "MaxKeyDecodeValue", BT::MaxKey, " into a MaxKey", {
  DRAVO_RETURN_IF_ERROR(vr.ReadMaxKey());
  return primitive::MaxKey{};
})
DRAVO_SIMPLE_PRIMITIVE(primitive::Decimal128, "Decimal128DecodeValue", BT::Decimal128,
                       " into a primitive.Decimal128", { return vr.ReadDecimal128(); })
// Undefined and Null take each other as their own (null and undefined are
// consumed by the shared pattern, which gives the same single value).
DRAVO_SIMPLE_PRIMITIVE(primitive::Undefined, "UndefinedDecodeValue", BT::Undefined,
                       " into an Undefined", {
                         DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
                         return primitive::Undefined{};
                       })
DRAVO_SIMPLE_PRIMITIVE(primitive::Null, "NullDecodeValue", BT::Null, " into a Null", {
  DRAVO_RETURN_IF_ERROR(vr.ReadNull());
  return primitive::Null{};
})

#undef DRAVO_SIMPLE_PRIMITIVE

template <>
struct PrimitiveSpec<primitive::Symbol> {
  static constexpr const char* kName = "SymbolDecodeValue";
  static constexpr BT kOwn = BT::Symbol;
  static constexpr const char* kMessage = " into a primitive.Symbol";
  static Result<primitive::Symbol> Read(bsonrw::ValueReader& vr) {
    DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadSymbol());
    return primitive::Symbol{std::move(s)};
  }
  // The two layers of the result mean different things: nullopt says that the BSON type is not
  // accepted and nothing was read, while an error inside the Result says that it was accepted but
  // the value could not be used.
  static std::optional<Result<primitive::Symbol>> Further(bsonrw::ValueReader& vr) {
    if (vr.Type() == BT::String) {
      Result<std::string> s = vr.ReadString();
      if (!s.ok()) return Result<primitive::Symbol>(s.status());
      return Result<primitive::Symbol>(primitive::Symbol{std::move(*s)});
    }
    if (vr.Type() == BT::Binary) {
      Result<bsonrw::BinaryView> b = vr.ReadBinary();
      if (!b.ok()) return Result<primitive::Symbol>(b.status());
      // Only the generic and old binary subtypes are taken as text. The subtype is known only
      // after the read, so a refused binary value has been consumed.
      if (b->subtype != bsontype::BinaryGeneric && b->subtype != bsontype::BinaryBinaryOld) {
        return Result<primitive::Symbol>(NewDecodeBinaryError(b->subtype, "primitive.Symbol"));
      }
      return Result<primitive::Symbol>(
          primitive::Symbol{std::string(b->data.begin(), b->data.end())});
    }
    return std::nullopt;
  }
};

template <>
struct PrimitiveSpec<primitive::ObjectID> {
  static constexpr const char* kName = "ObjectIDDecodeValue";
  static constexpr BT kOwn = BT::ObjectID;
  static constexpr const char* kMessage = " into an ObjectID";
  static Result<primitive::ObjectID> Read(bsonrw::ValueReader& vr) { return vr.ReadObjectID(); }
  // Accepts a string whose bytes are the ObjectID itself, not its hexadecimal spelling. A
  // 24-character hex string is therefore refused with "got 24".
  static std::optional<Result<primitive::ObjectID>> Further(bsonrw::ValueReader& vr) {
    if (vr.Type() != BT::String) return std::nullopt;
    Result<std::string> s = vr.ReadString();
    if (!s.ok()) return Result<primitive::ObjectID>(s.status());
    // This check also keeps the copy loop below within the string, which it indexes from 0 to 11.
    if (s->size() != 12) {
      return Result<primitive::ObjectID>(NewError(
          fmt::format("an ObjectID string must be exactly 12 bytes long (got {})", s->size())));
    }
    primitive::ObjectID oid;
    for (size_t i = 0; i < 12; ++i) oid.bytes[i] = static_cast<uint8_t>((*s)[i]);
    return Result<primitive::ObjectID>(oid);
  }
};

// Common type entry for the primitives. It tries the type's own BSON type, then null, then
// undefined, then the extra types of the PrimitiveSpec, and refuses whatever is left. Own type
// comes first so that Null and Undefined go through their own Read.
template <typename T>
DecodeResult PrimitiveDecodeType(DecodeContext, bsonrw::ValueReader& vr, const TypeDesc* t) {
  using Spec = PrimitiveSpec<T>;
  // Types are compared by descriptor address, so this relies on TypeOf giving the same descriptor
  // for the same type.
  if (t != TypeOf<T>()) {
    return Fail(DecoderRefusal(Spec::kName, {TypeOf<T>()}, {}, ZeroOf(t)));
  }
  const BT bt = vr.Type();
  if (bt == Spec::kOwn) {
    Result<T> v = Spec::Read(vr);
    if (!v.ok()) return Fail(v.status());
    return Ok<T>(std::move(*v));
  }
  // Null and undefined are consumed and give a default-constructed T, so the caller cannot tell
  // them from a stored value equal to that default.
  if (bt == BT::Null) {
    if (Status st = vr.ReadNull(); !st.ok()) return Fail(st);
    return Ok<T>(T{});
  }
  if (bt == BT::Undefined) {
    if (Status st = vr.ReadUndefined(); !st.ok()) return Fail(st);
    return Ok<T>(T{});
  }
  // The condition tests the optional, not the Result inside it, which is why ok() is checked
  // separately. The double dereference below goes through both layers.
  if (std::optional<Result<T>> v = Spec::Further(vr)) {
    if (!v->ok()) return Fail(v->status());
    return Ok<T>(std::move(**v));
  }
  return Fail(CannotDecode(bt, Spec::kMessage));
}

// Builds a pair for a target that must be exactly T, in contrast to the scalar pairs, which go by
// kind. The value entry runs type_fn into a temporary Box and moves the content over on success,
// so an error leaves the target unchanged.
template <typename T>
DecoderPair MakeExactPair(const char* name, TypeDecodeFn type_fn) {
  // The lambda copies type_fn while the last argument only casts it to an rvalue. The actual move
  // happens inside make_shared, after the lambda exists, so the order in which the arguments are
  // evaluated does not matter.
  return std::make_shared<const decodeAdapter>(
      [name, type_fn](DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) -> Status {
        T* target = val.MutableAs<T>();
        if (target == nullptr) return DecoderRefusal(name, {TypeOf<T>()}, {}, val);
        // The exact descriptor is passed, so the type check inside type_fn passes on this path; it
        // matters for callers that use the type entry directly.
        DecodeResult r = type_fn(dc, vr, TypeOf<T>());
        if (!r.err.ok()) return r.err;
        *target = std::move(*static_cast<T*>(r.value.value().ptr()));
        return Status::OK();
      },
      std::move(type_fn));
}

}  // namespace

// Every T gets its own static pair, built on first use from PrimitiveSpec<T>.
template <typename T>
DecoderPair DefaultValueDecoders::Primitive() {
  static const DecoderPair kPair =
      MakeExactPair<T>(PrimitiveSpec<T>::kName, &PrimitiveDecodeType<T>);
  return kPair;
}

// The template body is defined in this source file, so other files can link only against the
// instantiations listed here. A new primitive needs both a PrimitiveSpec and a line in this list.
template DecoderPair DefaultValueDecoders::Primitive<primitive::JavaScript>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::Symbol>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::Binary>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::Undefined>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::ObjectID>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::DateTime>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::Null>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::Regex>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::DBPointer>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::Timestamp>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::MinKey>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::MaxKey>();
template DecoderPair DefaultValueDecoders::Primitive<primitive::Decimal128>();

// There is no switch over BSON types here: ReadJSONNumberText decides which types are accepted,
// and its error is returned as it is.
DecoderPair DefaultValueDecoders::JSONNumberPair() {
  static const DecoderPair kPair = MakeExactPair<JSONNumber>(
      "JSONNumberDecodeValue",
      [](DecodeContext, bsonrw::ValueReader& vr, const TypeDesc* t) -> DecodeResult {
        if (t != TypeOf<JSONNumber>()) {
          return Fail(
              DecoderRefusal("JSONNumberDecodeValue", {TypeOf<JSONNumber>()}, {}, ZeroOf(t)));
        }
        Result<std::string> s = ReadJSONNumberText(vr, JSONNumber::kTypeName);
        if (!s.ok()) return Fail(s.status());
        return Ok<JSONNumber>(JSONNumber{std::move(*s)});
      });
  return kPair;
}

// A string is parsed into a URL, and a parse failure is reported after the string has been
// consumed. Null and undefined give an empty URL.
DecoderPair DefaultValueDecoders::URLPair() {
  static const DecoderPair kPair = MakeExactPair<URL>(
      "URLDecodeValue",
      [](DecodeContext, bsonrw::ValueReader& vr, const TypeDesc* t) -> DecodeResult {
        if (t != TypeOf<URL>()) {
          return Fail(DecoderRefusal("URLDecodeValue", {TypeOf<URL>()}, {}, ZeroOf(t)));
        }
        switch (vr.Type()) {
          case BT::String: {
            Result<std::string> s = vr.ReadString();
            if (!s.ok()) return Fail(s.status());
            Result<URL> u = ParseURL(*s);
            if (!u.ok()) return Fail(u.status());
            return Ok<URL>(std::move(*u));
          }
          case BT::Null:
            if (Status st = vr.ReadNull(); !st.ok()) return Fail(st);
            return Ok<URL>(URL{});
          case BT::Undefined:
            if (Status st = vr.ReadUndefined(); !st.ok()) return Fail(st);
            return Ok<URL>(URL{});
          default:
            return Fail(CannotDecode(vr.Type(), " into a *url.URL"));
        }
      });
  return kPair;
}

DecoderPair DefaultValueDecoders::CodeWithScopePair() {
  static const DecoderPair kPair = MakeExactPair<primitive::CodeWithScope>(
      "CodeWithScopeDecodeValue",
      [](DecodeContext dc, bsonrw::ValueReader& vr, const TypeDesc* t) -> DecodeResult {
        const TypeDesc* cws = TypeOf<primitive::CodeWithScope>();
        if (t != cws) return Fail(DecoderRefusal("CodeWithScopeDecodeValue", {cws}, {}, ZeroOf(t)));
        switch (vr.Type()) {
          case BT::CodeWithScope: {
            Result<bsonrw::CodeWithScopeReader> r = vr.ReadCodeWithScope();
            if (!r.ok()) return Fail(r.status());
            // The scope is read with the caller's context, so Ancestor is not changed here and
            // nested documents follow whatever the surrounding container set. The code string
            // stays in r until the scope has succeeded.
            Result<primitive::D> scope = decodeElemsFromDocumentReader(dc, *r->scope);
            if (!scope.ok()) return Fail(scope.status());
            primitive::CodeWithScope out;
            out.Code = primitive::JavaScript{std::move(r->code)};
            out.Scope = std::move(*scope);
            return Ok<primitive::CodeWithScope>(std::move(out));
          }
          case BT::Null:
            if (Status st = vr.ReadNull(); !st.ok()) return Fail(st);
            return Ok<primitive::CodeWithScope>({});
          case BT::Undefined:
            if (Status st = vr.ReadUndefined(); !st.ok()) return Fail(st);
            return Ok<primitive::CodeWithScope>({});
          default:
            return Fail(CannotDecode(vr.Type(), " into a primitive.CodeWithScope"));
        }
      });
  return kPair;
}

// ---- Containers ----

Status DefaultValueDecoders::ArrayDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                              const Value& val) {
  // Elements are written in place, so the array itself must be writable.
  if (!val.IsValid() || val.kind() != Kind::kArray || !val.CanSet()) {
    return DecoderRefusal("ArrayDecodeValue", {}, {Kind::kArray}, val);
  }
  const TypeDesc* elem = val.type()->elem();
  const size_t len = val.Len();
  const std::string& name = val.type()->name();
  // Binary, null and undefined are finished inside the switch. Array and document break out of it
  // to the shared code below, with nothing read from the value yet.
  switch (vr.Type()) {
    case BT::Array:
      break;
    case BT::EmbeddedDocument:
      // A document can only fill an array of E, because each slot then holds a key along with its
      // value.
      if (elem != TypeOf<primitive::E>()) {
        return NewError(fmt::format("cannot decode document into {}", name));
      }
      break;
    case BT::Binary: {
      if (elem != TypeOf<uint8_t>()) {
        return NewError(fmt::format(
            "ArrayDecodeValue can only be used to decode binary into a byte array, got {}",
            bsontype::String(vr.Type())));
      }
      DRAVO_ASSIGN_OR_RETURN(bsonrw::BinaryView b, vr.ReadBinary());
      // For bytes, the subtypes 0x00 and 0x02 are both accepted, which is wider than in
      // ByteSliceDecodeValue.
      if (b.subtype != bsontype::BinaryGeneric && b.subtype != bsontype::BinaryBinaryOld) {
        return NewError(fmt::format(
            "ArrayDecodeValue can only be used to decode subtype 0x00 or 0x02 for {}, got {}",
            bsontype::String(BT::Binary), b.subtype));
      }
      // The size is checked before any write, so too much data leaves the array untouched: five
      // bytes for an array of four are refused. Three bytes are accepted and set slots 0 to 2.
      if (b.data.size() > len) {
        return NewError(
            fmt::format("more elements returned in array than can fit inside {}", name));
      }
      for (size_t i = 0; i < b.data.size(); ++i) val.Index(i).SetUint(b.data[i]);
      return Status::OK();
    }
    // An array cannot shrink to show that it is empty, so null sets each slot to zero instead.
    case BT::Null:
      for (size_t i = 0; i < len; ++i) val.Index(i).SetZero();
      return vr.ReadNull();
    case BT::Undefined:
      for (size_t i = 0; i < len; ++i) val.Index(i).SetZero();
      return vr.ReadUndefined();
    default:
      return CannotDecode(vr.Type(), " into an array");
  }
  // Pairs are collected in a temporary document first, so the length check happens before a slot
  // is written. decodeD takes documents only, so a BSON array is refused here even though the
  // switch let it through.
  if (elem == TypeOf<primitive::E>()) {
    DRAVO_ASSIGN_OR_RETURN(primitive::D pairs, decodeD(dc, vr));
    if (pairs.size() > len) {
      return NewError(
          fmt::format("more elements returned in array than can fit inside {}, got {} elements",
                      name, pairs.size()));
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
      *static_cast<primitive::E*>(val.Index(i).ptr()) = std::move(pairs[i]);
    }
    return Status::OK();
  }
  DRAVO_ASSIGN_OR_RETURN(size_t count, decodeDefault(dc, vr, val));
  // In contrast to the pairs above, the slots are already filled by the time the count is known,
  // so this error comes with a modified array.
  if (count > len) {
    return NewError(fmt::format(
        "more elements returned in array than can fit inside {}, got {} elements", name, count));
  }
  return Status::OK();
}

Status DefaultValueDecoders::CoreDocumentDecodeValue(DecodeContext, bsonrw::ValueReader& vr,
                                                     const Value& val) {
  // The raw layer's Document is a view; decoded bytes need an owner.
  auto* target = val.MutableAs<bsoncore::OwnedDocument>();
  if (target == nullptr) {
    return DecoderRefusal("CoreDocumentDecodeValue", {TypeOf<bsoncore::OwnedDocument>()}, {}, val);
  }
  // Takes the old buffer out of the target and clears it, which lets its capacity be used again
  // for the new bytes.
  std::vector<uint8_t> bytes = std::move(*target).Release();
  bytes.clear();
  Status st = bsonrw::Copier().AppendDocumentBytes(&bytes, vr);
  *target = bsoncore::OwnedDocument(std::move(bytes));
  // The buffer is handed back before the status is returned, so the target owns it again after a
  // failed copy as well.
  return st;
}

// ---- Hooks ----

namespace {

// Shared path for types that decode themselves. All checks on the target come before the value is
// copied out of the reader, so a refusal consumes nothing; call then runs the hook on the raw
// bytes.
template <typename Call>
Status HookDecode(const char* name, const TypeDesc* iface, bsonrw::ValueReader& vr,
                  const Value& val, Call call) {
  if (!val.IsValid() || !(Implements(val.type(), iface) || AddressImplements(val.type(), iface))) {
    return DecoderRefusal(name, {iface}, {}, val);
  }
  // A nil pointer has no object to run the hook on, so a new one is allocated first, which
  // requires a writable pointer.
  if (val.kind() == Kind::kPtr && val.IsNil()) {
    if (!val.CanSet() || val.type()->SetNew(val.ptr()) == nullptr) {
      return DecoderRefusal(name, {iface}, {}, val);
    }
  }
  // When only the address of the type implements the hook, the value itself must be addressable
  // for the call to have an object.
  if (!Implements(val.type(), iface) && !val.CanAddr()) {
    return DecoderRefusal(name, {iface}, {}, val);
  }
  DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueBytes vb, bsonrw::Copier().CopyValueToBytes(vr));
  return call(val, vb);
}

}  // namespace

Status DefaultValueDecoders::ValueUnmarshalerDecodeValue(DecodeContext, bsonrw::ValueReader& vr,
                                                         const Value& val) {
  // This hook receives the BSON type along with the bytes, so it can tell apart values of
  // different types.
  return HookDecode("ValueUnmarshalerDecodeValue", TypeOf<ValueUnmarshaler>(), vr, val,
                    [](const Value& v, const bsonrw::ValueBytes& vb) {
                      return HooksOf(v.type()).CallUnmarshalBSONValue(v.ptr(), vb.type, vb.data);
                    });
}

Status DefaultValueDecoders::UnmarshalerDecodeValue(DecodeContext, bsonrw::ValueReader& vr,
                                                    const Value& val) {
  // Only the bytes are passed on, so this hook is not told the BSON type.
  return HookDecode("UnmarshalerDecodeValue", TypeOf<Unmarshaler>(), vr, val,
                    [](const Value& v, const bsonrw::ValueBytes& vb) {
                      return HooksOf(v.type()).CallUnmarshalBSON(v.ptr(), vb.data);
                    });
}

// ---- Operations the registrations do not install ----

namespace {

const std::vector<Kind> kUintKinds = {Kind::kUint8, Kind::kUint16, Kind::kUint32, Kind::kUint64,
                                      Kind::kUint};

}  // namespace

// Values pass through int64_t, so the largest number that can be stored is the int64_t maximum,
// even in a uint64 target. Reading comes first, which means a refused target has already consumed
// the value.
Status DefaultValueDecoders::UintDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                             const Value& val) {
  DRAVO_ASSIGN_OR_RETURN(int64_t i, ReadUintDecodeValueIntermediate(vr, dc.Truncate));
  const Kind k = val.kind();
  if (!val.CanSet() || !internal::IsUnsignedKind(k) || k == Kind::kUintptr) {
    return DecoderRefusal("UintDecodeValue", {}, kUintKinds, val);
  }
  const char* name = k == Kind::kUint8    ? "uint8"
                     : k == Kind::kUint16 ? "uint16"
                     : k == Kind::kUint32 ? "uint32"
                     : k == Kind::kUint64 ? "uint64"
                                          : "uint";
  // The check must come before the cast to uint64_t, which would turn -1 into
  // 18446744073709551615.
  DRAVO_RETURN_IF_ERROR(CheckUnsignedRange(i, internal::KindBits(k), name));
  val.SetUint(static_cast<uint64_t>(i));
  return Status::OK();
}

Status DefaultValueDecoders::StringDecodeValue(DecodeContext, bsonrw::ValueReader& vr,
                                               const Value& val) {
  // A wrong BSON type is refused before reading, but an unsuitable target is noticed only after
  // the string has been consumed.
  if (vr.Type() != BT::String) return CannotDecode(vr.Type(), " into a string type");
  DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadString());
  if (!val.CanSet() || val.kind() != Kind::kString) {
    return DecoderRefusal("StringDecodeValue", {}, {Kind::kString}, val);
  }
  val.SetString(std::move(s));
  return Status::OK();
}

Status DefaultValueDecoders::TimeDecodeValue(DecodeContext, bsonrw::ValueReader& vr,
                                             const Value& val) {
  if (vr.Type() != BT::DateTime) {
    return CannotDecode(vr.Type(), fmt::format(" into a {}", Time::kTypeName));
  }
  // BSON date-times count milliseconds from the Unix epoch, so 1500 stands for one and a half
  // seconds after it.
  DRAVO_ASSIGN_OR_RETURN(int64_t ms, vr.ReadDateTime());
  Time* target = val.MutableAs<Time>();
  if (target == nullptr) return DecoderRefusal("TimeDecodeValue", {TypeOf<Time>()}, {}, val);
  *target = Time::FromUnixMilli(ms);
  return Status::OK();
}

Status DefaultValueDecoders::ByteSliceDecodeValue(DecodeContext, bsonrw::ValueReader& vr,
                                                  const Value& val) {
  using Bytes = std::vector<uint8_t>;
  if (vr.Type() != BT::Binary && vr.Type() != BT::Null) {
    return CannotDecode(vr.Type(), " into a " + TypeOf<Bytes>()->name());
  }
  Bytes* target = val.MutableAs<Bytes>();
  if (target == nullptr) {
    return DecoderRefusal("ByteSliceDecodeValue", {TypeOf<Bytes>()}, {}, val);
  }
  // Null leaves an empty vector, the same result as a binary value of length zero.
  if (vr.Type() == BT::Null) {
    target->clear();
    return vr.ReadNull();
  }
  DRAVO_ASSIGN_OR_RETURN(bsonrw::BinaryView b, vr.ReadBinary());
  // Only the generic subtype is accepted. The check precedes assign, so a refused value leaves the
  // old bytes in the target.
  if (b.subtype != bsontype::BinaryGeneric) {
    return NewError(
        fmt::format("ByteSliceDecodeValue can only be used to decode subtype 0x00 for {}, got {}",
                    bsontype::String(BT::Binary), b.subtype));
  }
  target->assign(b.data.begin(), b.data.end());
  return Status::OK();
}

// Adds the document's entries to the map. Only null clears it first, so keys already present that
// the document does not mention stay. An error midway leaves the entries stored before it.
Status DefaultValueDecoders::MapDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                            const Value& val) {
  if (!val.CanSet() || val.kind() != Kind::kMap || val.type()->key()->kind() != Kind::kString) {
    return DecoderRefusal("MapDecodeValue", {}, {Kind::kMap}, val);
  }
  const TypeDesc* mt = val.type();
  switch (DocumentAsEmbedded(vr.Type())) {
    case BT::EmbeddedDocument:
      break;
    case BT::Null:
      mt->MapClear(val.ptr());
      return vr.ReadNull();
    default:
      return CannotDecode(vr.Type(), " into a " + mt->name());
  }
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentReader * dr, vr.ReadDocument());
  const TypeDesc* elem = mt->elem();
  DRAVO_ASSIGN_OR_RETURN(DecoderPtr dec, dc.LookupDecoder(elem));
  // With std::any values, nested documents take this same map type where the type map has no
  // entry. Other element types leave Ancestor as the caller set it.
  if (elem == TypeOf<std::any>()) dc.Ancestor = mt;
  for (;;) {
    Result<bsonrw::ElementReader> el = dr->ReadElement();
    if (!el.ok()) {
      if (el.status().Is(bsonrw::ErrEOD())) return Status::OK();
      return el.status();
    }
    // A new Box per element keeps data of one entry from showing up in the next when a decoder
    // fills only part of its target.
    Box v = Box::New(elem);
    DRAVO_RETURN_IF_ERROR(dec->DecodeValue(dc, *el->value, v.value()));
    // The key is built as the map's own key type, which may be any type of string kind, and filled
    // through SetString.
    Box k = Box::New(mt->key());
    k.value().SetString(std::move(el->key));
    mt->MapStore(val.ptr(), k.value().ptr(), v.value().ptr());
  }
}

Status DefaultValueDecoders::SliceDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                              const Value& val) {
  if (!val.CanSet() || val.kind() != Kind::kSlice) {
    return DecoderRefusal("SliceDecodeValue", {}, {Kind::kSlice}, val);
  }
  const TypeDesc* elem = val.type()->elem();
  const bool pairs = elem == TypeOf<primitive::E>();
  switch (DocumentAsEmbedded(vr.Type())) {
    case BT::Array:
      break;
    case BT::EmbeddedDocument:
      // Only slices of E can hold a document, since other element types have no place for the
      // keys.
      if (!pairs) {
        return NewError(fmt::format("cannot decode document into {}", val.type()->name()));
      }
      break;
    case BT::Null:
      val.type()->Resize(val.ptr(), 0);
      return vr.ReadNull();
    default:
      return CannotDecode(vr.Type(), " into a slice");
  }
  if (pairs) {
    // Nested documents that go into a std::any then take the slice's own type, not plain D, unless
    // the type map says otherwise.
    dc.Ancestor = val.type();
    DRAVO_ASSIGN_OR_RETURN(primitive::D d, decodeD(dc, vr));
    // Resizing after decodeD has succeeded keeps the old content when the document is bad. The
    // decodeDefault path below empties the slice before it reads elements.
    val.type()->Resize(val.ptr(), d.size());
    for (size_t i = 0; i < d.size(); ++i) {
      *static_cast<primitive::E*>(val.Index(i).ptr()) = std::move(d[i]);
    }
    return Status::OK();
  }
  // The count is dropped because the slice has already been resized to match it.
  return decodeDefault(dc, vr, val).status();
}

// Chooses a concrete type from the BSON type, decodes into a Box of it and moves that into the
// std::any. The target is replaced only after decoding succeeded.
Status DefaultValueDecoders::EmptyInterfaceDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                                       const Value& val) {
  auto* target = val.MutableAs<std::any>();
  if (target == nullptr) {
    return DecoderRefusal("EmptyInterfaceDecodeValue", {TypeOf<std::any>()}, {}, val);
  }
  // The type map has priority, and the fallbacks apply only when it has no entry. For {a: {b: 1}}
  // read into a map of std::any, MapDecodeValue has set Ancestor to that map type, so the inner
  // document becomes the same kind of map; without an Ancestor it becomes a D.
  Result<const TypeDesc*> native = dc.LookupTypeMapEntry(vr.Type());
  if (!native.ok()) {
    if (vr.Type() == BT::EmbeddedDocument) {
      native = dc.Ancestor != nullptr ? dc.Ancestor : TypeOf<primitive::D>();
    } else if (vr.Type() == BT::Null) {
      // Null without a type map entry gives an empty std::any. With an entry, null goes to the
      // decoder of the mapped type like other values.
      target->reset();
      return vr.ReadNull();
    } else {
      return native.status();
    }
  }
  DRAVO_ASSIGN_OR_RETURN(DecoderPtr dec, dc.LookupDecoder(*native));
  Box v = Box::New(*native);
  DRAVO_RETURN_IF_ERROR(dec->DecodeValue(dc, vr, v.value()));
  *target = internal::MoveToAny(v);
  return Status::OK();
}

}  // namespace dravo::bsoncodec
