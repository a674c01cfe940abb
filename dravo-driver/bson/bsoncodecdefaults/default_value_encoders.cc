/*
 * Encodes values by checking their kind or exact type and then driving a value writer. Containers,
 * code with scope and proxies ask the registry in the EncodeContext for the encoders of what they
 * hold, so control passes from here to the registry's encoders and may come back for nested
 * values. The hook encoders first settle whether the value can take the call, then copy the
 * returned bytes or encode the returned substitute. A document or array that was opened is ended
 * after its last element, while a failure returns at once and leaves it open. Shared state is
 * limited to one error status and two pools.
 */
#include "dravo-driver/bson/bsoncodecdefaults/default_value_encoders.h"

#include <any>

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/empty_interface_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/map_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"
#include "dravo-driver/bson/bsoncodecdefaults/string_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/time_codec.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/pool.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"

namespace dravo::bsoncodec {

using internal::EncoderRefusal;

// Container code tests for this status with Is, to tell an empty slot, which becomes null, from a
// lookup failure, which ends the encoding.
const Status& errInvalidValue() {
  static const Status kErr = NewError("cannot encode invalid element");
  return kErr;
}

// Callers must look at err before using enc, which is null after a failure. A concrete element
// passed without an encoder also comes back with a null enc but an OK status, so the caller has to
// rule that case out beforehand, as WriteElementsAsArray does. For example, a slot holding the
// int32 5 with no encoder given yields the int32 encoder and a value for the 5 itself, not for the
// slot.
ElementEncoder lookupElementEncoder(const EncodeContext& ec, EncoderPtr enc, const Value& val) {
  if (enc != nullptr || val.kind() != Kind::kInterface) return {std::move(enc), val, Status()};
  if (InterfaceHook(val.type())) {
    // A hook interface slot has no held value of its own in this layer.
    return {nullptr, Value(), errInvalidValue()};
  }
  // The cast depends on the hook test above: an interface slot that gets past it is taken to be a
  // std::any.
  Result<Value> held = internal::HeldValue(*static_cast<const std::any*>(val.ptr()));
  if (!held.ok()) return {nullptr, Value(), held.status()};
  if (!held->IsValid()) return {nullptr, Value(), errInvalidValue()};
  Result<EncoderPtr> found = ec.LookupEncoder(held->type());
  if (!found.ok()) return {nullptr, *held, found.status()};
  return {*found, *held, Status()};
}

// The key is written before the value is examined, so a value whose type has no encoder fails with
// its key already out. The caller has to give up the whole document then, not skip the pair.
Status encodeElement(const EncodeContext& ec, bsonrw::DocumentWriter& dw, const primitive::E& e) {
  DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueWriter * vw, dw.WriteDocumentElement(e.Key));
  DRAVO_ASSIGN_OR_RETURN(Value held, internal::HeldValue(e.Value));
  if (!held.IsValid()) return vw->WriteNull();
  DRAVO_ASSIGN_OR_RETURN(EncoderPtr enc, ec.LookupEncoder(held.type()));
  return enc->EncodeValue(ec, *vw, held);
}

// The loop strips every pointer level to find the type that offers the hook, but the null test
// looks at the outermost pointer alone. With T offering the hook, a null T* gives true, while a
// non-null T** that points to a null T* gives false. An invalid value has no type and gives false.
bool isImplementationNil(const Value& val, const Type* iface) {
  const Type* base = val.type();
  if (base == nullptr || !InterfaceHook(iface)) return false;
  while (base->kind() == Kind::kPtr) base = base->elem();
  return Offers(base, *InterfaceHook(iface)) != Offer::kNone && val.kind() == Kind::kPtr &&
         val.IsNil();
}

// ---- Kind encoders ----

Status DefaultValueEncoders::BooleanEncodeValue(EncodeContext, bsonrw::ValueWriter& vw,
                                                const Value& val) {
  if (val.kind() != Kind::kBool) {
    return EncoderRefusal("BooleanEncodeValue", {}, {Kind::kBool}, val);
  }
  return vw.WriteBoolean(val.Bool());
}

Status DefaultValueEncoders::IntEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                            const Value& val) {
  // The kind is reduced to a width class, which goes with MinSize to WriteSignedValue. Plain int
  // has a class of its own and is not merged with int64. Unsigned kinds end in the refusal.
  switch (val.kind()) {
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
      return WriteSignedValue(vw, val.Int(), SignedWidth::kSmall, ec.MinSize);
    case Kind::kInt:
      return WriteSignedValue(vw, val.Int(), SignedWidth::kNative, ec.MinSize);
    case Kind::kInt64:
      return WriteSignedValue(vw, val.Int(), SignedWidth::kInt64, ec.MinSize);
    default:
      return EncoderRefusal("IntEncodeValue", {},
                            {Kind::kInt8, Kind::kInt16, Kind::kInt32, Kind::kInt64, Kind::kInt},
                            val);
  }
}

Status DefaultValueEncoders::FloatEncodeValue(EncodeContext, bsonrw::ValueWriter& vw,
                                              const Value& val) {
  // BSON has no 32-bit binary float, so both kinds are written as a double.
  if (val.kind() != Kind::kFloat32 && val.kind() != Kind::kFloat64) {
    return EncoderRefusal("FloatEncodeValue", {}, {Kind::kFloat32, Kind::kFloat64}, val);
  }
  return vw.WriteDouble(val.Float());  // a float widens exactly
}

namespace {

// Writes the elements of an array or sequence value as a BSON array, each
// through its own encoder (the element type's, or the held value's for
// any-value elements; empty slots become null).
Status WriteElementsAsArray(const EncodeContext& ec, bsonrw::ValueWriter& vw, const Value& val) {
  DRAVO_ASSIGN_OR_RETURN(bsonrw::ArrayWriter * aw, vw.WriteArray());
  const Type* elem = val.type()->elem();
  EncoderPtr elem_enc;
  // One lookup serves all elements when the element type has an encoder. If it has none, a
  // concrete type ends the encoding here, but for an interface type elem_enc stays null and
  // lookupElementEncoder resolves each slot by what it holds.
  Result<EncoderPtr> found = ec.LookupEncoder(elem);
  if (found.ok()) {
    elem_enc = *found;
  } else if (elem->kind() != Kind::kInterface) {
    return found.status();
  }
  const size_t n = val.Len();
  const bool addressable = val.type()->addressable_elems();
  for (size_t i = 0; i < n; ++i) {
    // Elements without an address of their own are encoded from a copy.
    Box copy;
    // The box is declared in the loop body and not inside this branch because the value taken from
    // it is still in use when EncodeValue runs below.
    if (!addressable) copy = Box(elem, val.type()->CopyElem(val.ptr(), i));
    ElementEncoder ee =
        lookupElementEncoder(ec, elem_enc, addressable ? val.Index(i) : copy.value());
    // A real failure returns before WriteArrayElement, so no element is begun for it. An empty
    // slot must go on, because it still takes a place in the array: the any-values 1, empty, 3
    // become 1, null, 3, and the 3 keeps index 2.
    if (!ee.err.ok() && !ee.err.Is(errInvalidValue())) return ee.err;
    DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueWriter * ev, aw->WriteArrayElement());
    if (ee.err.Is(errInvalidValue())) {
      DRAVO_RETURN_IF_ERROR(ev->WriteNull());
      continue;
    }
    DRAVO_RETURN_IF_ERROR(ee.enc->EncodeValue(ec, *ev, ee.val));
  }
  return aw->WriteArrayEnd();
}

// The cast below requires the element type to be exactly E, which the callers in this class test
// first. Pairs go out in their stored order with no check here for repeated keys, and a length of
// zero gives an empty document.
Status WritePairsAsDocument(const EncodeContext& ec, bsonrw::ValueWriter& vw, const Value& val) {
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentWriter * dw, vw.WriteDocument());
  const size_t n = val.Len();
  for (size_t i = 0; i < n; ++i) {
    const auto* e = static_cast<const primitive::E*>(val.Index(i).ptr());
    DRAVO_RETURN_IF_ERROR(encodeElement(ec, *dw, *e));
  }
  return dw->WriteDocumentEnd();
}

// Gathers the bytes through Index, which works for fixed arrays and sequences alike, and then
// writes them in one call. The elements must be of an unsigned kind, and a length of zero gives an
// empty binary.
Status WriteBytesOf(bsonrw::ValueWriter& vw, const Value& val) {
  std::vector<uint8_t> bytes(val.Len());
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(val.Index(i).Uint());
  }
  return vw.WriteBinary(bytes);
}

}  // namespace

Status DefaultValueEncoders::ArrayEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                              const Value& val) {
  if (val.kind() != Kind::kArray) {
    return EncoderRefusal("ArrayEncodeValue", {}, {Kind::kArray}, val);
  }
  // The two special forms need an exact element type, so signed bytes do not count as bytes: an
  // array of uint8_t {1, 2, 3} becomes a binary of three bytes, while the same numbers as int8_t
  // become a BSON array of three integers.
  const Type* elem = val.type()->elem();
  if (elem == TypeOf<primitive::E>()) return WritePairsAsDocument(ec, vw, val);
  if (elem == TypeOf<uint8_t>()) return WriteBytesOf(vw, val);
  return WriteElementsAsArray(ec, vw, val);
}

// Exported for the sequence codec.
Status EncodeSequenceElements(const EncodeContext& ec, bsonrw::ValueWriter& vw, const Value& val) {
  // The three forwarders check nothing about val. The caller must have picked the form that fits
  // its element type, since the pair form casts each element to E.
  return WriteElementsAsArray(ec, vw, val);
}
Status EncodePairSequence(const EncodeContext& ec, bsonrw::ValueWriter& vw, const Value& val) {
  return WritePairsAsDocument(ec, vw, val);
}
Status EncodeByteSequence(bsonrw::ValueWriter& vw, const Value& val) {
  return WriteBytesOf(vw, val);
}

// ---- Exact-type encoders ----

Status DefaultValueEncoders::JSONNumberEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                                   const Value& val) {
  const JSONNumber* n = val.As<JSONNumber>();
  if (n == nullptr) {
    return EncoderRefusal("JSONNumberEncodeValue", {TypeOf<JSONNumber>()}, {}, val);
  }
  // The text is passed on unparsed, so a text that is no number can be rejected only in
  // WriteJSONNumber.
  return WriteJSONNumber(vw, n->text, ec.MinSize);
}

Status DefaultValueEncoders::URLEncodeValue(EncodeContext, bsonrw::ValueWriter& vw,
                                            const Value& val) {
  const URL* u = val.As<URL>();
  if (u == nullptr) return EncoderRefusal("URLEncodeValue", {TypeOf<URL>()}, {}, val);
  return vw.WriteString(u->String());
}

Status DefaultValueEncoders::CoreDocumentEncodeValue(EncodeContext, bsonrw::ValueWriter& vw,
                                                     const Value& val) {
  // Both document types already hold encoded BSON, so their bytes are copied to the writer without
  // looking up an encoder for any element.
  if (const auto* d = val.As<bsoncore::Document>()) {
    return bsonrw::Copier().CopyDocumentFromBytes(vw, d->Bytes());
  }
  if (const auto* o = val.As<bsoncore::OwnedDocument>()) {
    return bsonrw::Copier().CopyDocumentFromBytes(vw, o->Bytes());
  }
  return EncoderRefusal("CoreDocumentEncodeValue", {TypeOf<bsoncore::Document>()}, {}, val);
}

namespace {

// The pool is built on the first call, and C++ guarantees that concurrent first calls build it
// once.
bsonrw::FreeList<bsonrw::SliceWriter>& ScratchPool() {
  static bsonrw::FreeList<bsonrw::SliceWriter> pool;
  return pool;
}

bsonrw::BSONValueWriterPool& ScopeWriterPool() {
  static std::unique_ptr<bsonrw::BSONValueWriterPool> pool = bsonrw::NewBSONValueWriterPool();
  return *pool;
}

}  // namespace

// WriteCodeWithScope returns a document writer that is already open, but the scope's encoder needs
// a value writer. The scope is therefore encoded as a document of its own into a scratch buffer,
// and the elements in that buffer are then copied into the open document.
Status DefaultValueEncoders::CodeWithScopeEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                                      const Value& val) {
  const auto* cws = val.As<primitive::CodeWithScope>();
  if (cws == nullptr) {
    return EncoderRefusal("CodeWithScopeEncodeValue", {TypeOf<primitive::CodeWithScope>()}, {},
                          val);
  }
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentWriter * dw, vw.WriteCodeWithScope(cws->Code.Value));
  std::unique_ptr<bsonrw::SliceWriter> scratch = ScratchPool().Get();
  // A pooled buffer may still hold the bytes of an earlier scope. The copy below reads the whole
  // buffer, so leftovers would end up in this document.
  scratch->bytes.clear();
  std::unique_ptr<bsonrw::ValueWriter> sw = ScopeWriterPool().Get(scratch.get());
  // The macros return from the lambda and not from the method, so the writer and buffer go back to
  // their pools after a failure too.
  Status st = [&]() -> Status {
    DRAVO_ASSIGN_OR_RETURN(Value scope, internal::HeldValue(cws->Scope));
    // An empty scope has no type, so the registry is asked for a null one, and its answer decides
    // how the encoding ends.
    DRAVO_ASSIGN_OR_RETURN(EncoderPtr enc,
                           ec.LookupEncoder(scope.IsValid() ? scope.type() : nullptr));
    DRAVO_RETURN_IF_ERROR(enc->EncodeValue(ec, *sw, scope));
    DRAVO_RETURN_IF_ERROR(bsonrw::Copier().CopyBytesToDocumentWriter(*dw, scratch->bytes));
    return dw->WriteDocumentEnd();
  }();
  // The writer was set up over the scratch buffer, so it goes back first. In the other order,
  // another thread could take the buffer while this writer still refers to it.
  ScopeWriterPool().Put(sw);
  ScratchPool().Put(std::move(scratch));
  return st;
}

// ---- Hook encoders ----

namespace {

// The receiver of a hook call, or how the call ends without one.
enum class Receiver : uint8_t { kCall, kNull, kRefuse };

// A type that implements the hook itself is tried first, and a null pointer there ends as BSON
// null because there is no object to call. A type that implements it only through its address
// needs a value that has one, so a temporary of such a type is refused. The validity test comes
// first because an invalid value has no type to ask about.
Receiver ChooseReceiver(const Value& val, const Type* iface) {
  if (!val.IsValid()) return Receiver::kRefuse;
  if (Implements(val.type(), iface)) {
    return isImplementationNil(val, iface) ? Receiver::kNull : Receiver::kCall;
  }
  if (AddressImplements(val.type(), iface) && val.CanAddr()) return Receiver::kCall;
  return Receiver::kRefuse;
}

}  // namespace

Status DefaultValueEncoders::ValueMarshalerEncodeValue(EncodeContext, bsonrw::ValueWriter& vw,
                                                       const Value& val) {
  const Type* iface = TypeOf<ValueMarshaler>();
  switch (ChooseReceiver(val, iface)) {
    case Receiver::kRefuse:
      return EncoderRefusal("ValueMarshalerEncodeValue", {iface}, {}, val);
    case Receiver::kNull:
      return vw.WriteNull();
    case Receiver::kCall:
      break;
  }
  DRAVO_ASSIGN_OR_RETURN(MarshaledValue mv, HooksOf(val.type()).CallMarshalBSONValue(val.ptr()));
  // The hook returns the type apart from the data, and the copier needs both to know how to read
  // the bytes.
  return bsonrw::Copier().CopyValueFromBytes(vw, mv.type, mv.data);
}

Status DefaultValueEncoders::MarshalerEncodeValue(EncodeContext, bsonrw::ValueWriter& vw,
                                                  const Value& val) {
  const Type* iface = TypeOf<Marshaler>();
  switch (ChooseReceiver(val, iface)) {
    case Receiver::kRefuse:
      return EncoderRefusal("MarshalerEncodeValue", {iface}, {}, val);
    case Receiver::kNull:
      return vw.WriteNull();
    case Receiver::kCall:
      break;
  }
  DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> doc, HooksOf(val.type()).CallMarshalBSON(val.ptr()));
  // This hook returns a whole document and no type, so the type is fixed here. A value of another
  // BSON type has to come from a ValueMarshaler.
  return bsonrw::Copier().CopyValueFromBytes(vw, bsontype::Type::EmbeddedDocument, doc);
}

Status DefaultValueEncoders::ProxyEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                              const Value& val) {
  const Type* iface = TypeOf<Proxy>();
  switch (ChooseReceiver(val, iface)) {
    case Receiver::kRefuse:
      return EncoderRefusal("ProxyEncodeValue", {iface}, {}, val);
    case Receiver::kNull:
      return vw.WriteNull();
    case Receiver::kCall:
      break;
  }
  DRAVO_ASSIGN_OR_RETURN(std::any substitute, HooksOf(val.type()).CallProxyBSON(val.ptr()));
  // The held value is a view into substitute, which must stay alive until EncodeValue returns. The
  // substitute goes through the registry like any other value, so its type may have a hook of its
  // own. An empty one is looked up with a null type.
  DRAVO_ASSIGN_OR_RETURN(Value held, internal::HeldValue(substitute));
  DRAVO_ASSIGN_OR_RETURN(EncoderPtr enc, ec.LookupEncoder(held.IsValid() ? held.type() : nullptr));
  return enc->EncodeValue(ec, vw, held);
}

// ---- Operations the registrations do not install ----

Status DefaultValueEncoders::UintEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                             const Value& val) {
  // Uintptr needs its own test because IsUnsignedKind covers it as well, yet it is not among the
  // kinds accepted here.
  const Kind k = val.kind();
  if (!internal::IsUnsignedKind(k) || k == Kind::kUintptr) {
    return EncoderRefusal("UintEncodeValue", {},
                          {Kind::kUint8, Kind::kUint16, Kind::kUint32, Kind::kUint64, Kind::kUint},
                          val);
  }
  // The small form only under MinSize, whatever the kind.
  return WriteUnsignedValue(vw, val.Uint(), internal::KindBits(k), true, ec.MinSize, false);
}

Status DefaultValueEncoders::StringEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                               const Value& val) {
  // A default codec is made for this call, as in the time, any-value and map forms below, so
  // options set on a registered codec have no effect here.
  return StringCodec().EncodeValue(ec, vw, val);
}

Status DefaultValueEncoders::TimeEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                             const Value& val) {
  return TimeCodec().EncodeValue(ec, vw, val);
}

Status DefaultValueEncoders::ByteSliceEncodeValue(EncodeContext, bsonrw::ValueWriter& vw,
                                                  const Value& val) {
  // Only this exact vector type is accepted, which lets the bytes be written straight from it
  // without the element-by-element copy of WriteBytesOf.
  const auto* b = val.As<std::vector<uint8_t>>();
  if (b == nullptr) {
    return EncoderRefusal("ByteSliceEncodeValue", {TypeOf<std::vector<uint8_t>>()}, {}, val);
  }
  return vw.WriteBinary(*b);
}

Status DefaultValueEncoders::SliceEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                              const Value& val) {
  if (val.kind() != Kind::kSlice) {
    return EncoderRefusal("SliceEncodeValue", {}, {Kind::kSlice}, val);
  }
  // There is no byte case here, unlike in ArrayEncodeValue: a vector of the bytes 1 and 2 becomes
  // an array of two elements. ByteSliceEncodeValue gives the binary form.
  if (val.type()->elem() == TypeOf<primitive::E>()) return WritePairsAsDocument(ec, vw, val);
  return WriteElementsAsArray(ec, vw, val);
}

Status DefaultValueEncoders::EmptyInterfaceEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                                       const Value& val) {
  return EmptyInterfaceCodec().EncodeValue(ec, vw, val);
}

Status DefaultValueEncoders::MapEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                            const Value& val) {
  // The kind is tested first because only a map type has a key type to ask for.
  if (val.kind() != Kind::kMap || val.type()->key()->kind() != Kind::kString) {
    return EncoderRefusal("MapEncodeValue", {}, {Kind::kMap}, val);
  }
  return MapCodec().EncodeValue(ec, vw, val);
}

}  // namespace dravo::bsoncodec
