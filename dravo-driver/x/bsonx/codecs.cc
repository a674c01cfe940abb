/*
 * Moves the document model (Doc, Arr, ElemList, Val) to and from BSON through the bsonrw writers
 * and readers. Encoding switches on a Val's type; nested documents and arrays go back through the
 * registry of the encode context, so encoders registered there apply at depth too. Decoding does
 * not consult the registry: readValue, decodeDocument and decodeArray call one another and pass a
 * depth along that limits nesting. RegisterPrimitiveCodecs puts both directions into a builder,
 * which has to happen before Build, and DefaultRegistry keeps one finished registry for the
 * process.
 */
#include "dravo-driver/x/bsonx/codecs.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/marshal.h"

namespace dravo::bsonx {

using BT = bsontype::Type;
using bsoncodec::DecodeContext;
using bsoncodec::EncodeContext;
using bsoncodec::TypeOf;

namespace {

// Reports a value that does not hold a T. T is named as the one accepted type, the list of kinds
// stays empty, and the refused value goes along for the message.
template <typename T>
Status EncoderRefusal(std::string_view name, const bsoncodec::Value& val) {
  return MakeError<bsoncodec::ValueEncoderError>(std::string(name),
                                                 std::vector<const bsoncodec::Type*>{TypeOf<T>()},
                                                 std::vector<bsoncodec::Kind>{}, val);
}

// The decoding counterpart, returned when `val` gives no mutable T to decode into.
template <typename T>
Status DecoderRefusal(std::string_view name, const bsoncodec::Value& val) {
  return MakeError<bsoncodec::ValueDecoderError>(std::string(name),
                                                 std::vector<const bsoncodec::Type*>{TypeOf<T>()},
                                                 std::vector<bsoncodec::Kind>{}, val);
}

// Declared ahead because encodeValue and encodeDocument call each other: a code-with-scope value
// contains a document.
Status encodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Val& v);

// Elements are written in their stored order. An error returns at once without WriteDocumentEnd,
// so after a failure the writer is left in the middle of the document.
Status encodeDocument(EncodeContext ec, bsonrw::DocumentWriter& dw, const Doc& d) {
  for (const Elem& e : d.Elements()) {
    // The writer obtained here is for this element's value, which must be written before the next
    // element is asked for.
    DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueWriter * vw, dw.WriteDocumentElement(e.Key));
    DRAVO_RETURN_IF_ERROR(encodeValue(ec, *vw, e.Value));
  }
  return dw.WriteDocumentEnd();
}

// Through the encoder the context's registry gives for T.
template <typename T>
Status encodeThroughRegistry(EncodeContext ec, bsonrw::ValueWriter& vw, const T& v) {
  // With the codecs of RegisterPrimitiveCodecs in place this leads back to DocumentEncodeValue or
  // ArrayEncodeValue. If another encoder was registered for the type, nested values use that one,
  // and a failed lookup ends the encoding with its error.
  DRAVO_ASSIGN_OR_RETURN(bsoncodec::EncoderPtr enc, ec.LookupEncoder(TypeOf<T>()));
  return enc->EncodeValue(ec, vw, bsoncodec::Value::Of(v));
}

// Each getter is called only under the case of its own type, so the type is settled before a
// payload is taken out. Scalars go directly to the writer; only containers recurse.
Status encodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Val& v) {
  switch (v.Type()) {
    case BT::Double:
      return vw.WriteDouble(v.Double());
    case BT::String:
      return vw.WriteString(v.StringValue());
    case BT::EmbeddedDocument: {
      // DocumentEncodeValue writes a null Doc as BSON null, so without the replacement below an
      // embedded document would change its type when written.
      Doc d = v.Document();
      // A map without entries converts to a null Doc; it is still a document.
      if (d.IsNull()) d = Doc::Empty();
      return encodeThroughRegistry(ec, vw, d);
    }
    case BT::Array:
      return encodeThroughRegistry(ec, vw, v.Array());
    case BT::Binary: {
      const bsoncore::BinaryView b = v.Binary();
      return vw.WriteBinaryWithSubtype(b.Data, b.Subtype);
    }
    case BT::Undefined:
      return vw.WriteUndefined();
    case BT::ObjectID:
      return vw.WriteObjectID(v.ObjectID());
    case BT::Boolean:
      return vw.WriteBoolean(v.Boolean());
    case BT::DateTime:
      return vw.WriteDateTime(v.DateTime());
    case BT::Regex: {
      const primitive::Regex r = v.Regex();
      return vw.WriteRegex(r.Pattern, r.Options);
    }
    case BT::DBPointer: {
      const primitive::DBPointer p = v.DBPointer();
      return vw.WriteDBPointer(p.DB, p.Pointer);
    }
    case BT::JavaScript:
      return vw.WriteJavascript(v.JavaScript());
    case BT::Symbol:
      return vw.WriteSymbol(v.Symbol());
    case BT::CodeWithScope: {
      const CodeWithScopeValue cws = v.CodeWithScope();
      // WriteCodeWithScope has already opened the scope's document. The scope therefore goes
      // straight to encodeDocument, which also closes it, and does not pass through the registry
      // as an embedded document does.
      DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentWriter * dw, vw.WriteCodeWithScope(cws.Code));
      return encodeDocument(ec, *dw, cws.Scope);
    }
    case BT::Int32:
      return vw.WriteInt32(v.Int32());
    case BT::Timestamp: {
      const primitive::Timestamp ts = v.Timestamp();
      // Seconds first, then the increment, the reverse of their order in the stored bytes.
      return vw.WriteTimestamp(ts.T, ts.I);
    }
    case BT::Int64:
      return vw.WriteInt64(v.Int64());
    case BT::Decimal128:
      return vw.WriteDecimal128(v.Decimal128());
    case BT::MaxKey:
      return vw.WriteMaxKey();
    case BT::MinKey:
      return vw.WriteMinKey();
    default:
      // Null and a default-made value.
      return vw.WriteNull();
  }
}

// The readers bound nesting themselves; counting here too keeps a reader of any kind
// from driving these functions into unbounded recursion.
Status CheckNestingDepth(int depth) {
  // The limit itself is allowed: a container at level kMaxNestingDepth is read and one at the next
  // level is refused.
  if (depth > bsonrw::kMaxNestingDepth) return bsonrw::NewNestingDepthError(depth);
  return Status::OK();
}

// `depth` is the level of the container being read, 1 for the outermost. Its values are read with
// the same number, and readValue adds one when it opens a container inside. Declared ahead because
// these functions and readValue call one another.
Status decodeDocument(DecodeContext dc, bsonrw::DocumentReader& dr, Doc& target, int depth);
Status decodeArray(DecodeContext dc, bsonrw::ArrayReader& ar, Arr& target, int depth);

// Reads one value by the reader's type; `out` is set only once it was read whole.
Status readValue(DecodeContext dc, bsonrw::ValueReader& vr, Val& out, int depth) {
  // The mapped type, not the raw one from the reader, drives both the switch and the message for
  // an unknown type.
  const BT t = bsoncodec::DocumentAsEmbedded(vr.Type());
  switch (t) {
    case BT::Double: {
      // On failure the macro returns the reader's error from this function, before `out` is
      // touched. The other cases rely on the same order.
      DRAVO_ASSIGN_OR_RETURN(double f, vr.ReadDouble());
      out = Double(f);
      return Status::OK();
    }
    case BT::String: {
      DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadString());
      out = String(s);
      return Status::OK();
    }
    case BT::EmbeddedDocument: {
      // Checked before the document is opened, so a value that is too deep costs no further
      // recursion. From ValueDecodeValue, which starts at 0, an outermost document counts as level
      // 1, just as in DocumentDecodeValue.
      DRAVO_RETURN_IF_ERROR(CheckNestingDepth(depth + 1));
      DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentReader * dr, vr.ReadDocument());
      // Collected in a local, because decodeDocument fills its target step by step and a failure
      // halfway must not show in `out`.
      Doc d;
      DRAVO_RETURN_IF_ERROR(decodeDocument(dc, *dr, d, depth + 1));
      out = Document(d);
      return Status::OK();
    }
    case BT::Array: {
      // Arrays and documents share one count: a document in an array in a document is at level 3.
      DRAVO_RETURN_IF_ERROR(CheckNestingDepth(depth + 1));
      DRAVO_ASSIGN_OR_RETURN(bsonrw::ArrayReader * ar, vr.ReadArray());
      Arr a;
      DRAVO_RETURN_IF_ERROR(decodeArray(dc, *ar, a, depth + 1));
      out = Array(a);
      return Status::OK();
    }
    case BT::Binary: {
      DRAVO_ASSIGN_OR_RETURN(bsonrw::BinaryView b, vr.ReadBinary());
      // The bytes are copied out of the reader's view, so the finished value does not depend on
      // the reader's buffer.
      out = Binary(b.subtype, std::vector<uint8_t>(b.data.begin(), b.data.end()));
      return Status::OK();
    }
    case BT::Undefined:
      // There is no payload to take over, but the read can still fail, and `out` is set only after
      // it succeeded. Null, MaxKey and MinKey work the same way.
      DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
      out = Undefined();
      return Status::OK();
    case BT::ObjectID: {
      DRAVO_ASSIGN_OR_RETURN(primitive::ObjectID oid, vr.ReadObjectID());
      out = ObjectID(oid);
      return Status::OK();
    }
    case BT::Boolean: {
      DRAVO_ASSIGN_OR_RETURN(bool b, vr.ReadBoolean());
      out = Boolean(b);
      return Status::OK();
    }
    case BT::DateTime: {
      DRAVO_ASSIGN_OR_RETURN(int64_t dt, vr.ReadDateTime());
      out = DateTime(dt);
      return Status::OK();
    }
    case BT::Null:
      DRAVO_RETURN_IF_ERROR(vr.ReadNull());
      out = Null();
      return Status::OK();
    case BT::Regex: {
      DRAVO_ASSIGN_OR_RETURN(primitive::Regex r, vr.ReadRegex());
      out = Regex(std::move(r.Pattern), std::move(r.Options));
      return Status::OK();
    }
    case BT::DBPointer: {
      DRAVO_ASSIGN_OR_RETURN(primitive::DBPointer p, vr.ReadDBPointer());
      out = DBPointer(std::move(p.DB), p.Pointer);
      return Status::OK();
    }
    case BT::JavaScript: {
      DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadJavascript());
      out = JavaScript(s);
      return Status::OK();
    }
    case BT::Symbol: {
      DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadSymbol());
      out = Symbol(s);
      return Status::OK();
    }
    case BT::CodeWithScope: {
      // A scope counts as a level like any document. Otherwise code whose scope holds more code
      // with a scope could nest without reaching the limit.
      DRAVO_RETURN_IF_ERROR(CheckNestingDepth(depth + 1));
      DRAVO_ASSIGN_OR_RETURN(bsonrw::CodeWithScopeReader cws, vr.ReadCodeWithScope());
      Doc scope;
      DRAVO_RETURN_IF_ERROR(decodeDocument(dc, *cws.scope, scope, depth + 1));
      out = CodeWithScope(std::move(cws.code), scope);
      return Status::OK();
    }
    case BT::Int32: {
      DRAVO_ASSIGN_OR_RETURN(int32_t i, vr.ReadInt32());
      out = Int32(i);
      return Status::OK();
    }
    case BT::Timestamp: {
      DRAVO_ASSIGN_OR_RETURN(primitive::Timestamp ts, vr.ReadTimestamp());
      out = Timestamp(ts.T, ts.I);
      return Status::OK();
    }
    case BT::Int64: {
      DRAVO_ASSIGN_OR_RETURN(int64_t i, vr.ReadInt64());
      out = Int64(i);
      return Status::OK();
    }
    case BT::Decimal128: {
      DRAVO_ASSIGN_OR_RETURN(primitive::Decimal128 d, vr.ReadDecimal128());
      out = Decimal128(d);
      return Status::OK();
    }
    case BT::MaxKey:
      DRAVO_RETURN_IF_ERROR(vr.ReadMaxKey());
      out = MaxKey();
      return Status::OK();
    case BT::MinKey:
      DRAVO_RETURN_IF_ERROR(vr.ReadMinKey());
      out = MinKey();
      return Status::OK();
    // An unknown type code is an error and not a skipped value, so the enclosing document or array
    // fails with it.
    default:
      return NewError(fmt::format("Cannot read unknown BSON type {}", bsontype::String(t)));
  }
}

Status decodeDocument(DecodeContext dc, bsonrw::DocumentReader& dr, Doc& target, int depth) {
  // Old elements go first, so a reused target does not mix two documents. After a failure the
  // target holds the elements read up to that point, not its former content.
  target.MutableElements().clear();
  for (;;) {
    Result<bsonrw::ElementReader> er = dr.ReadElement();
    if (!er.ok()) {
      // ErrEOD is how the reader signals the regular end of a document; any other error is passed
      // on as it is.
      if (er.status().Is(bsonrw::ErrEOD())) return Status::OK();
      return er.status();
    }
    Val v;
    DRAVO_RETURN_IF_ERROR(readValue(dc, *er->value, v, depth));
    // Reached only after the value was read whole, so a failing element adds neither its key nor a
    // partial value.
    target.Append(std::move(er->key), std::move(v));
  }
}

Status decodeArray(DecodeContext dc, bsonrw::ArrayReader& ar, Arr& target, int depth) {
  // Works like decodeDocument: old values are dropped first, and a failure leaves those read so
  // far.
  target.MutableValues().clear();
  for (;;) {
    Result<bsonrw::ValueReader*> vr = ar.ReadValue();
    if (!vr.ok()) {
      // Arrays end with their own marker, ErrEOA, not with the ErrEOD of documents.
      if (vr.status().Is(bsonrw::ErrEOA())) return Status::OK();
      return vr.status();
    }
    Val v;
    DRAVO_RETURN_IF_ERROR(readValue(dc, **vr, v, depth));
    target.Append(std::move(v));
  }
}

}  // namespace

void PrimitiveCodecs::RegisterPrimitiveCodecs(bsoncodec::RegistryBuilder* rb) const {
  // Thrown, since the method returns nothing through which an error could be reported.
  if (rb == nullptr) throw InternalFault("argument to RegisterPrimitiveCodecs must not be nil");
  // Wraps a plain function in the shared, immutable encoder object that the builder takes; `dec`
  // does the same for decoders.
  auto enc = [](bsoncodec::EncodeFn f) {
    return std::make_shared<const bsoncodec::ValueEncoderFunc>(std::move(f));
  };
  auto dec = [](bsoncodec::DecodeFn f) {
    return std::make_shared<const bsoncodec::ValueDecoderFunc>(std::move(f));
  };
  // Four types, each with an encoder and a decoder. The Doc and Arr encoders are also what
  // encodeThroughRegistry looks up for nested values, so they matter beyond top-level calls.
  rb->RegisterTypeEncoder(TypeOf<Doc>(), enc(DocumentEncodeValue))
      .RegisterTypeEncoder(TypeOf<Arr>(), enc(ArrayEncodeValue))
      .RegisterTypeEncoder(TypeOf<ElemList>(), enc(ElementSliceEncodeValue))
      .RegisterTypeEncoder(TypeOf<Val>(), enc(ValueEncodeValue))
      .RegisterTypeDecoder(TypeOf<Doc>(), dec(DocumentDecodeValue))
      .RegisterTypeDecoder(TypeOf<Arr>(), dec(ArrayDecodeValue))
      .RegisterTypeDecoder(TypeOf<ElemList>(), dec(ElementSliceDecodeValue))
      .RegisterTypeDecoder(TypeOf<Val>(), dec(ValueDecodeValue));
}

Status PrimitiveCodecs::DocumentEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                            const bsoncodec::Value& val) {
  const Doc* d = val.As<Doc>();
  if (d == nullptr) return EncoderRefusal<Doc>("DocumentEncodeValue", val);
  // A null Doc and an empty one differ: the first becomes BSON null, the second a document without
  // elements.
  if (d->IsNull()) return vw.WriteNull();
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentWriter * dw, vw.WriteDocument());
  return encodeDocument(ec, *dw, *d);
}

Status PrimitiveCodecs::ArrayEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                         const bsoncodec::Value& val) {
  const Arr* a = val.As<Arr>();
  if (a == nullptr) return EncoderRefusal<Arr>("ArrayEncodeValue", val);
  // The same distinction as for documents: a null array is written as BSON null, one without
  // values as an empty array.
  if (a->IsNull()) return vw.WriteNull();
  DRAVO_ASSIGN_OR_RETURN(bsonrw::ArrayWriter * aw, vw.WriteArray());
  for (const Val& v : a->Values()) {
    // Array elements are requested without a key, and a new writer is fetched for each of them.
    DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueWriter * ew, aw->WriteArrayElement());
    DRAVO_RETURN_IF_ERROR(encodeValue(ec, *ew, v));
  }
  return aw->WriteArrayEnd();
}

Status PrimitiveCodecs::ElementSliceEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                                const bsoncodec::Value& val) {
  const ElemList* list = val.As<ElemList>();
  if (list == nullptr) return EncoderRefusal<ElemList>("ElementSliceEncodeValue", val);
  // Starts from an empty Doc, not a null one, so a list without elements is written as an empty
  // document instead of null.
  Doc d = Doc::Empty();
  d.MutableElements().assign(list->begin(), list->end());
  // Called directly, so an encoder registered for Doc is not consulted for this outer document,
  // only for documents nested in it.
  return DocumentEncodeValue(ec, vw, bsoncodec::Value::Of(d));
}

Status PrimitiveCodecs::ValueEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                         const bsoncodec::Value& val) {
  const Val* v = val.As<Val>();
  if (v == nullptr) return EncoderRefusal<Val>("ValueEncodeValue", val);
  return encodeValue(ec, vw, *v);
}

Status PrimitiveCodecs::DocumentDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                            const bsoncodec::Value& val) {
  Doc* target = val.MutableAs<Doc>();
  if (target == nullptr) return DecoderRefusal<Doc>("DocumentDecodeValue", val);
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentReader * dr, vr.ReadDocument());
  // The document just opened is level 1. It is decoded straight into the caller's object, which
  // therefore may be partly filled when an error comes back.
  return decodeDocument(dc, *dr, *target, 1);
}

Status PrimitiveCodecs::ArrayDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                         const bsoncodec::Value& val) {
  Arr* target = val.MutableAs<Arr>();
  if (target == nullptr) return DecoderRefusal<Arr>("ArrayDecodeValue", val);
  DRAVO_ASSIGN_OR_RETURN(bsonrw::ArrayReader * ar, vr.ReadArray());
  return decodeArray(dc, *ar, *target, 1);
}

Status PrimitiveCodecs::ElementSliceDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                                const bsoncodec::Value& val) {
  ElemList* target = val.MutableAs<ElemList>();
  if (target == nullptr) return DecoderRefusal<ElemList>("ElementSliceDecodeValue", val);
  // Cleared before anything is read. As the elements are gathered in a separate Doc, a failed read
  // leaves the list empty, never partly filled.
  target->clear();
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentReader * dr, vr.ReadDocument());
  Doc collected;
  DRAVO_RETURN_IF_ERROR(decodeDocument(dc, *dr, collected, 1));
  target->assign(collected.Elements().begin(), collected.Elements().end());
  return Status::OK();
}

Status PrimitiveCodecs::ValueDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                         const bsoncodec::Value& val) {
  Val* target = val.MutableAs<Val>();
  if (target == nullptr) return DecoderRefusal<Val>("ValueDecodeValue", val);
  // Decoded into a local first, so on failure the caller's value stays as it was. Depth starts at
  // 0 because no container is open yet: a scalar adds no level.
  Val v;
  DRAVO_RETURN_IF_ERROR(readValue(dc, vr, v, 0));
  *target = std::move(v);
  return Status::OK();
}

Status PrimitiveCodecs::DecodeDocument(DecodeContext dc, bsonrw::DocumentReader& dr, Doc* target) {
  // The reader is already open here, so only the target needs checking; a null one gives
  // ErrNilDocument before anything is read.
  if (target == nullptr) return ErrNilDocument();
  return decodeDocument(dc, dr, *target, 1);
}

bsoncodec::RegistryBuilder NewRegistryBuilder() {
  // The defaults and the raw-document codecs, then this model's, which take precedence
  // over the hooks the model's types also offer.
  bsoncodec::RegistryBuilder rb = bson::NewRegistryBuilder();
  PrimitiveCodecs().RegisterPrimitiveCodecs(&rb);
  return rb;
}

const bsoncodec::Registry& DefaultRegistry() {
  // Made first so that a failing lookup can compare against them at once.
  (void)ErrNilDocument();
  (void)ErrNilArray();
  // A function-local static: the first call builds the registry, concurrent first calls wait for
  // it, and later calls return the same object. Callers get a reference and do not own it.
  static const std::shared_ptr<bsoncodec::Registry> kRegistry = NewRegistryBuilder().Build();
  return *kRegistry;
}

}  // namespace dravo::bsonx
