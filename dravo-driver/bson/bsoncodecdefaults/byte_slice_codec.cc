/*
 * Writes byte vectors as binary and reads them back from several BSON types. decodeType does all
 * the reading and returns the bytes in a new Box; DecodeValue checks the target, calls it and
 * moves the result over. The target is assigned only after success, so a failed read leaves its
 * old contents in place.
 */
#include "dravo-driver/bson/bsoncodecdefaults/byte_slice_codec.h"

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"

namespace dravo::bsoncodec {

using BT = bsontype::Type;
using Bytes = std::vector<uint8_t>;

std::shared_ptr<const ByteSliceCodec> NewByteSliceCodec(
    const std::vector<const bsonoptions::ByteSliceCodecOptions*>& opts) {
  bsonoptions::ByteSliceCodecOptions o = bsonoptions::MergeByteSliceCodecOptions(opts);
  auto c = std::make_shared<ByteSliceCodec>();
  // An option left unset keeps the member's own default, false.
  if (o.EncodeNilAsEmpty) c->EncodeNilAsEmpty = *o.EncodeNilAsEmpty;
  return c;
}

Status ByteSliceCodec::EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& val) const {
  const Bytes* b = val.As<Bytes>();
  if (b == nullptr) {
    return internal::EncoderRefusal("ByteSliceEncodeValue", {TypeOf<Bytes>()}, {}, val);
  }
  // A sequence here has no null state of its own (a null one is a null
  // pointer to it), so every value is written as binary.
  return vw.WriteBinary(*b);
}

DecodeResult ByteSliceCodec::decodeType(DecodeContext, bsonrw::ValueReader& vr,
                                        const Type* t) const {
  // Failures carry an empty Box, so callers must test err before they touch the value.
  auto fail = [](Status st) { return DecodeResult{Box(), std::move(st)}; };
  // Checked before any read, so a refused type leaves vr where it was.
  if (t != TypeOf<Bytes>()) {
    return fail(internal::DecoderRefusal("ByteSliceDecodeValue", {TypeOf<Bytes>()}, {},
                                         internal::ZeroOf(t)));
  }
  Bytes out;
  switch (vr.Type()) {
    case BT::String: {
      Result<std::string> s = vr.ReadString();
      if (!s.ok()) return fail(s.status());
      out.assign(s->begin(), s->end());
      break;
    }
    case BT::Symbol: {
      Result<std::string> s = vr.ReadSymbol();
      if (!s.ok()) return fail(s.status());
      out.assign(s->begin(), s->end());
      break;
    }
    case BT::Binary: {
      Result<bsonrw::BinaryView> b = vr.ReadBinary();
      if (!b.ok()) return fail(b.status());
      // A plain vector has no place for a subtype, so only 0x00 and 0x02 are accepted; subtype 3,
      // for example, is an error. The value has already been read by then.
      if (b->subtype != bsontype::BinaryGeneric && b->subtype != bsontype::BinaryBinaryOld) {
        return fail(NewDecodeBinaryError(b->subtype, TypeOf<Bytes>()->name()));
      }
      out.assign(b->data.begin(), b->data.end());
      break;
    }
    // Undefined and null leave out empty, so decoding either one clears the target instead of
    // keeping its old bytes.
    case BT::Undefined:
      if (Status st = vr.ReadUndefined(); !st.ok()) return fail(st);
      break;
    case BT::Null:
      if (Status st = vr.ReadNull(); !st.ok()) return fail(st);
      break;
    default:
      return fail(CannotDecode(vr.Type(), " into a " + TypeOf<Bytes>()->name()));
  }
  Box box = Box::New(TypeOf<Bytes>());
  *static_cast<Bytes*>(box.value().ptr()) = std::move(out);
  return DecodeResult{std::move(box), Status()};
}

Status ByteSliceCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                   const Value& val) const {
  // Null for a target of another type or one that may not be written.
  Bytes* target = val.MutableAs<Bytes>();
  if (target == nullptr) {
    return internal::DecoderRefusal("ByteSliceDecodeValue", {TypeOf<Bytes>()}, {}, val);
  }
  DecodeResult r = decodeType(dc, vr, val.type());
  if (!r.err.ok()) return r.err;
  *target = std::move(*static_cast<Bytes*>(r.value.value().ptr()));
  return Status::OK();
}

}  // namespace dravo::bsoncodec
