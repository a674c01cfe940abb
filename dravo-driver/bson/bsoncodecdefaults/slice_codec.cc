/*
 * Converts sequences to and from BSON, with the element type choosing the form: bytes, pairs and
 * everything else each take their own route. Encoding hands the whole value to one helper for that
 * route. Decoding looks at the type under the reader first; null, undefined, binary and string are
 * finished inside the switch, while arrays and documents leave it and are decoded element by
 * element below. The target is resized, so what it held before does not remain after a successful
 * decode.
 */
#include "dravo-driver/bson/bsoncodecdefaults/slice_codec.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/default_value_decoders.h"
#include "dravo-driver/bson/bsoncodecdefaults/default_value_encoders.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"
#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::bsoncodec {

using BT = bsontype::Type;

std::shared_ptr<const SliceCodec> NewSliceCodec(
    const std::vector<const bsonoptions::SliceCodecOptions*>& opts) {
  bsonoptions::SliceCodecOptions o = bsonoptions::MergeSliceCodecOptions(opts);
  auto c = std::make_shared<SliceCodec>();
  // An option that was not set leaves the default of the class. The codec can be changed only
  // here, as callers get a pointer to const.
  if (o.EncodeNilAsEmpty) c->EncodeNilAsEmpty = *o.EncodeNilAsEmpty;
  return c;
}

Status SliceCodec::EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const {
  // The kind is checked first because the element type below is meaningful only for a sequence.
  if (val.kind() != Kind::kSlice) {
    return internal::EncoderRefusal("SliceEncodeValue", {}, {Kind::kSlice}, val);
  }
  const Type* elem = val.type()->elem();
  if (elem == TypeOf<uint8_t>()) return EncodeByteSequence(vw, val);
  if (elem == TypeOf<primitive::E>()) return EncodePairSequence(ec, vw, val);
  return EncodeSequenceElements(ec, vw, val);
}

namespace {

// Replaces the sequence's elements with `bytes` (element type uint8_t).
void FillBytes(const Value& val, std::span<const uint8_t> bytes) {
  // Resizing first makes each index below valid; empty input leaves an empty sequence.
  val.type()->Resize(val.ptr(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) val.Index(i).SetUint(bytes[i]);
}

}  // namespace

Status SliceCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const {
  if (!val.IsValid() || !val.CanSet() || val.kind() != Kind::kSlice) {
    return internal::DecoderRefusal("SliceDecodeValue", {}, {Kind::kSlice}, val);
  }
  const Type* elem = val.type()->elem();
  const bool is_pairs = elem == TypeOf<primitive::E>();
  // Document types are mapped to the embedded one, so a document needs a single case here.
  switch (DocumentAsEmbedded(vr.Type())) {
    case BT::Array:
      break;
    case BT::Null:
      val.type()->Resize(val.ptr(), 0);
      // The null still has to be read, or the reader would stay on this value.
      return vr.ReadNull();
    case BT::Undefined:
      val.type()->Resize(val.ptr(), 0);
      return vr.ReadUndefined();
    case BT::EmbeddedDocument:
      if (!is_pairs) {
        return NewError(fmt::format("cannot decode document into {}", val.type()->name()));
      }
      break;
    case BT::Binary: {
      // Checked before reading, so a refusal leaves both the reader and the target as they were.
      if (elem != TypeOf<uint8_t>()) {
        return NewError(fmt::format(
            "SliceDecodeValue can only decode a binary into a byte array, got {}", elem->name()));
      }
      DRAVO_ASSIGN_OR_RETURN(bsonrw::BinaryView b, vr.ReadBinary());
      if (b.subtype != bsontype::BinaryGeneric && b.subtype != bsontype::BinaryBinaryOld) {
        return NewError(fmt::format(
            "SliceDecodeValue can only be used to decode subtype 0x00 or 0x02 for {}, got {}",
            bsontype::String(BT::Binary), b.subtype));
      }
      // Copies out of the view byte by byte, so the target does not depend on the reader's memory.
      FillBytes(val, b.data);
      return Status::OK();
    }
    case BT::String: {
      if (elem != TypeOf<uint8_t>()) {
        return NewError(fmt::format(
            "SliceDecodeValue can only decode a string into a byte array, got {}", elem->name()));
      }
      DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadString());
      FillBytes(val,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
      return Status::OK();
    }
    default:
      return CannotDecode(vr.Type(), " into a slice");
  }
  if (is_pairs) {
    // dc is this call's own copy, so the caller's Ancestor is not changed.
    dc.Ancestor = val.type();
    DRAVO_ASSIGN_OR_RETURN(primitive::D pairs, decodeD(dc, vr));
    // Reached only once all pairs are decoded; an error above leaves the target untouched.
    val.type()->Resize(val.ptr(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
      *static_cast<primitive::E*>(val.Index(i).ptr()) = std::move(pairs[i]);
    }
    return Status::OK();
  }
  // The elements go straight into val, so only the status is passed on.
  return decodeDefault(dc, vr, val).status();
}

}  // namespace dravo::bsoncodec
