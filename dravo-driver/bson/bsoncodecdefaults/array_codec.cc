/*
 * Encodes a raw bsoncore::Array by handing its bytes to the copier, which writes them to the value
 * writer; decoding refuses every target and leaves the reader alone.
 */
#include "dravo-driver/bson/bsoncodecdefaults/array_codec.h"

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"

namespace dravo::bsoncodec {

std::shared_ptr<const ArrayCodec> NewArrayCodec() { return std::make_shared<ArrayCodec>(); }

Status ArrayCodec::EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& val) const {
  const auto* a = val.As<bsoncore::Array>();
  // Null means val offers no Array; the refusal is returned before anything reaches vw.
  if (a == nullptr) {
    return internal::EncoderRefusal("CoreArrayEncodeValue", {TypeOf<bsoncore::Array>()}, {}, val);
  }
  return bsonrw::Copier().CopyArrayFromBytes(vw, a->Bytes());
}

Status ArrayCodec::DecodeValue(DecodeContext, bsonrw::ValueReader&, const Value& val) const {
  return internal::DecoderRefusal("CoreArrayDecodeValue", {TypeOf<bsoncore::Array>()}, {}, val);
}

}  // namespace dravo::bsoncodec
