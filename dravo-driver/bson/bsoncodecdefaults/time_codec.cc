#include "dravo-driver/bson/bsoncodecdefaults/time_codec.h"

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"

namespace dravo::bsoncodec {

std::shared_ptr<const TimeCodec> NewTimeCodec(
    const std::vector<const bsonoptions::TimeCodecOptions*>& opts) {
  bsonoptions::TimeCodecOptions o = bsonoptions::MergeTimeCodecOptions(opts);
  auto c = std::make_shared<TimeCodec>();
  if (o.UseLocalTimeZone) c->UseLocalTimeZone = *o.UseLocalTimeZone;
  return c;
}

Status TimeCodec::EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& val) const {
  const Time* t = val.As<Time>();
  if (t == nullptr) return internal::EncoderRefusal("TimeEncodeValue", {TypeOf<Time>()}, {}, val);
  return vw.WriteDateTime(t->UnixMilli());
}

DecodeResult TimeCodec::decodeType(DecodeContext, bsonrw::ValueReader& vr, const Type* t) const {
  if (t != TypeOf<Time>()) {
    return DecodeResult{Box(), internal::DecoderRefusal("TimeDecodeValue", {TypeOf<Time>()}, {},
                                                        internal::ZeroOf(t))};
  }
  Result<Time> got = ReadTimeValue(vr, UseLocalTimeZone);
  if (!got.ok()) return DecodeResult{Box(), got.status()};
  Box box = Box::New(TypeOf<Time>());
  *static_cast<Time*>(box.value().ptr()) = *got;
  return DecodeResult{std::move(box), Status()};
}

Status TimeCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const {
  Time* target = val.MutableAs<Time>();
  if (target == nullptr) {
    return internal::DecoderRefusal("TimeDecodeValue", {TypeOf<Time>()}, {}, val);
  }
  DecodeResult r = decodeType(dc, vr, val.type());
  if (!r.err.ok()) return r.err;
  *target = *static_cast<Time*>(r.value.value().ptr());
  return Status::OK();
}

}  // namespace dravo::bsoncodec
