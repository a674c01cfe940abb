/*
 * Encodes and decodes any-value slots, whose content type is known only at run time. Encoding
 * unwraps the slot and passes the content to the registry's encoder for its type. Decoding maps
 * the BSON type at the reader to a native type, lets that type's decoder build the value and moves
 * the result into a new slot, which DecodeValue then moves into the caller's target.
 */
#include "dravo-driver/bson/bsoncodecdefaults/empty_interface_codec.h"

#include <any>

#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::bsoncodec {

using BT = bsontype::Type;

std::shared_ptr<const EmptyInterfaceCodec> NewEmptyInterfaceCodec(
    const std::vector<const bsonoptions::EmptyInterfaceCodecOptions*>& opts) {
  bsonoptions::EmptyInterfaceCodecOptions o = bsonoptions::MergeEmptyInterfaceCodecOptions(opts);
  auto c = std::make_shared<EmptyInterfaceCodec>();
  // An option left unset keeps the codec's own default.
  if (o.DecodeBinaryAsSlice) c->DecodeBinaryAsSlice = *o.DecodeBinaryAsSlice;
  return c;
}

Status EmptyInterfaceCodec::EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                        const Value& val) const {
  if (val.type() != TypeOf<std::any>()) {
    return internal::EncoderRefusal("EmptyInterfaceEncodeValue", {TypeOf<std::any>()}, {}, val);
  }
  DRAVO_ASSIGN_OR_RETURN(Value held, internal::HeldValue(*static_cast<const std::any*>(val.ptr())));
  if (!held.IsValid()) return vw.WriteNull();
  DRAVO_ASSIGN_OR_RETURN(EncoderPtr enc, ec.LookupEncoder(held.type()));
  return enc->EncodeValue(ec, vw, held);
}

// The zero type counts as a document along with EmbeddedDocument. For both, an Ancestor type wins
// over the type map, so nested documents take the type set by their container. Without one, each
// falls back on the other's entry: if the map has only the zero type, an embedded document uses
// that entry. Other types get a single lookup.
Result<const Type*> getEmptyInterfaceDecodeType(const DecodeContext& dc, BT bt) {
  const bool is_doc = bt == BT{} || bt == BT::EmbeddedDocument;
  if (is_doc && dc.Ancestor != nullptr) return dc.Ancestor;
  Result<const Type*> t = dc.LookupTypeMapEntry(bt);
  if (t.ok() || !is_doc) return t;
  return dc.LookupTypeMapEntry(bt == BT{} ? BT::EmbeddedDocument : BT{});
}

DecodeResult EmptyInterfaceCodec::decodeType(DecodeContext dc, bsonrw::ValueReader& vr,
                                             const Type* t) const {
  const Type* any = TypeOf<std::any>();
  auto fail = [](Status st) { return DecodeResult{Box(), std::move(st)}; };
  if (t != any) {
    return fail(
        internal::DecoderRefusal("EmptyInterfaceDecodeValue", {any}, {}, internal::ZeroOf(t)));
  }
  Result<const Type*> native = getEmptyInterfaceDecodeType(dc, vr.Type());
  if (!native.ok()) {
    // Null needs no type map entry: it is consumed here and gives an empty slot. With an entry it
    // takes the normal path below.
    if (vr.Type() == BT::Null) {
      Box empty = Box::New(any);
      return DecodeResult{std::move(empty), vr.ReadNull()};
    }
    return fail(native.status());
  }
  Result<DecoderPtr> dec = dc.LookupDecoder(*native);
  if (!dec.ok()) return fail(dec.status());
  DecodeResult r = decodeTypeOrValue(**dec, dc, vr, *native);
  if (!r.err.ok()) return fail(r.err);
  Box slot = Box::New(any);
  auto* a = static_cast<std::any*>(slot.value().ptr());
  // Only these two subtypes become plain bytes. Any other stays a Binary, since a bare vector
  // would lose the subtype. The exact type test also makes the cast below valid.
  if (DecodeBinaryAsSlice && *native == TypeOf<primitive::Binary>()) {
    auto* bin = static_cast<primitive::Binary*>(r.value.value().ptr());
    if (bin->Subtype == bsontype::BinaryGeneric || bin->Subtype == bsontype::BinaryBinaryOld) {
      *a = std::move(bin->Data);
      return DecodeResult{std::move(slot), Status()};
    }
  }
  *a = internal::MoveToAny(r.value);
  return DecodeResult{std::move(slot), Status()};
}

Status EmptyInterfaceCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                        const Value& val) const {
  auto* target = val.MutableAs<std::any>();
  if (target == nullptr) {
    return internal::DecoderRefusal("EmptyInterfaceDecodeValue", {TypeOf<std::any>()}, {}, val);
  }
  // The value is built in a separate slot first, so a failed decode leaves the target as it was.
  DecodeResult r = decodeType(dc, vr, val.type());
  if (!r.err.ok()) return r.err;
  *target = std::move(*static_cast<std::any*>(r.value.value().ptr()));
  return Status::OK();
}

}  // namespace dravo::bsoncodec
