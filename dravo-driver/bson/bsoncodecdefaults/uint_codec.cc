/*
 * Converts unsigned integers to and from BSON integers. NewUIntCodec folds option records into one
 * flag, which EncodeValue passes on with the value's width and the context's MinSize. DecodeValue
 * checks its target, lets decodeType read and range-check the number into a Box, and stores the
 * result only on success.
 */
#include "dravo-driver/bson/bsoncodecdefaults/uint_codec.h"

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"

namespace dravo::bsoncodec {

namespace {

// Named in each refusal this codec returns, so it has to match the case labels in EncodeValue and
// decodeType.
const std::vector<Kind> kUnsignedKinds = {Kind::kUint8, Kind::kUint16, Kind::kUint32, Kind::kUint64,
                                          Kind::kUint};

// The write goes through a raw pointer, so the boxed Type and the pointer type must agree; both
// come from the same T.
template <typename T>
Box BoxOf(T v) {
  Box b = Box::New(TypeOf<T>());
  *static_cast<T*>(b.value().ptr()) = v;
  return b;
}

}  // namespace

std::shared_ptr<const UIntCodec> NewUIntCodec(
    const std::vector<const bsonoptions::UIntCodecOptions*>& opts) {
  bsonoptions::UIntCodecOptions o = bsonoptions::MergeUIntCodecOptions(opts);
  auto c = std::make_shared<UIntCodec>();
  if (o.EncodeToMinSize) c->EncodeToMinSize = *o.EncodeToMinSize;
  return c;
}

Status UIntCodec::EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const {
  const Kind k = val.kind();
  switch (k) {
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64:
    case Kind::kUint:
      return WriteUnsignedValue(vw, val.Uint(), internal::KindBits(k), k == Kind::kUint64,
                                ec.MinSize, EncodeToMinSize);
    default:
      return internal::EncoderRefusal("UintEncodeValue", {}, kUnsignedKinds, val);
  }
}

DecodeResult UIntCodec::decodeType(DecodeContext dc, bsonrw::ValueReader& vr, const Type* t) const {
  auto fail = [](Status st) { return DecodeResult{Box(), std::move(st)}; };
  // The number is read before the target kind is looked at, so a read error takes precedence over
  // a refusal of the kind.
  Result<int64_t> i = ReadUnsignedIntermediate(vr, dc.Truncate);
  if (!i.ok()) return fail(i.status());
  switch (t->kind()) {
    case Kind::kUint8:
      // The check has to come before the narrowing cast: 300 cast to uint8_t would silently become
      // 300 - 256 = 44.
      if (Status st = CheckUnsignedRange(*i, 8, "uint8"); !st.ok()) return fail(st);
      return DecodeResult{BoxOf<uint8_t>(static_cast<uint8_t>(*i)), Status()};
    case Kind::kUint16:
      if (Status st = CheckUnsignedRange(*i, 16, "uint16"); !st.ok()) return fail(st);
      return DecodeResult{BoxOf<uint16_t>(static_cast<uint16_t>(*i)), Status()};
    case Kind::kUint32:
      if (Status st = CheckUnsignedRange(*i, 32, "uint32"); !st.ok()) return fail(st);
      return DecodeResult{BoxOf<uint32_t>(static_cast<uint32_t>(*i)), Status()};
    case Kind::kUint64:
      if (Status st = CheckUnsignedRange(*i, 64, "uint64"); !st.ok()) return fail(st);
      return DecodeResult{BoxOf<uint64_t>(static_cast<uint64_t>(*i)), Status()};
    case Kind::kUint:
      if (Status st = CheckUnsignedRange(*i, 64, "uint"); !st.ok()) return fail(st);
      return DecodeResult{BoxOf<uint64_t>(static_cast<uint64_t>(*i)), Status()};
    default:
      return fail(
          internal::DecoderRefusal("UintDecodeValue", {}, kUnsignedKinds, internal::ZeroOf(t)));
  }
}

Status UIntCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const {
  // An unusable target is refused before the reader is touched.
  if (!val.IsValid() || !val.CanSet()) {
    return internal::DecoderRefusal("UintDecodeValue", {}, kUnsignedKinds, val);
  }
  DecodeResult r = decodeType(dc, vr, val.type());
  if (!r.err.ok()) return r.err;
  // Reached only when decodeType succeeded, so a failed read or range check leaves val as it was.
  val.SetUint(r.value.value().Uint());
  return Status::OK();
}

}  // namespace dravo::bsoncodec
