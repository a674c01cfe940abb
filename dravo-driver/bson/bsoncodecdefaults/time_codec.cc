/*
 * Converts the two time types to BSON date-times and back. Decoding always goes through Time:
 * decodeType reads one, converts it if the target is TimeMillis and returns it boxed, and
 * DecodeValue assigns that box to its target.
 */
#include "dravo-driver/bson/bsoncodecdefaults/time_codec.h"

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"
#include "dravo-driver/bson/primitive/datetime.h"

namespace dravo::bsoncodec {

std::shared_ptr<const TimeCodec> NewTimeCodec(
    const std::vector<const bsonoptions::TimeCodecOptions*>& opts) {
  bsonoptions::TimeCodecOptions o = bsonoptions::MergeTimeCodecOptions(opts);
  auto c = std::make_shared<TimeCodec>();
  if (o.UseLocalTimeZone) c->UseLocalTimeZone = *o.UseLocalTimeZone;
  return c;
}

namespace {

using primitive::TimeMillis;

// Names the accepted types in refusals; the type tests in decodeType and DecodeValue must stay in
// step with it.
std::vector<const Type*> TimeTypes() { return {TypeOf<Time>(), TypeOf<TimeMillis>()}; }

}  // namespace

Status TimeCodec::EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& val) const {
  // A date-time holds milliseconds, so anything finer in a Time is lost, and so is its offset.
  if (const Time* t = val.As<Time>()) return vw.WriteDateTime(t->UnixMilli());
  if (const TimeMillis* t = val.As<TimeMillis>()) {
    return vw.WriteDateTime(t->time_since_epoch().count());
  }
  return internal::EncoderRefusal("TimeEncodeValue", TimeTypes(), {}, val);
}

DecodeResult TimeCodec::decodeType(DecodeContext, bsonrw::ValueReader& vr, const Type* t) const {
  if (t != TypeOf<Time>() && t != TypeOf<TimeMillis>()) {
    return DecodeResult{
        Box(), internal::DecoderRefusal("TimeDecodeValue", TimeTypes(), {}, internal::ZeroOf(t))};
  }
  // The time zone flag affects only a Time result, since TimeMillis carries no offset.
  Result<Time> got = ReadTimeValue(vr, UseLocalTimeZone);
  if (!got.ok()) return DecodeResult{Box(), got.status()};
  // The box has exactly type t, which the untyped Assign in DecodeValue relies on.
  Box box = Box::New(t);
  if (t == TypeOf<Time>()) {
    *static_cast<Time*>(box.value().ptr()) = *got;
  } else {
    *static_cast<TimeMillis*>(box.value().ptr()) =
        TimeMillis(std::chrono::milliseconds(got->UnixMilli()));
  }
  return DecodeResult{std::move(box), Status()};
}

Status TimeCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const {
  if (!val.CanSet() || (val.type() != TypeOf<Time>() && val.type() != TypeOf<TimeMillis>())) {
    return internal::DecoderRefusal("TimeDecodeValue", TimeTypes(), {}, val);
  }
  DecodeResult r = decodeType(dc, vr, val.type());
  // An error returns before the assignment, so val keeps its old time.
  if (!r.err.ok()) return r.err;
  val.type()->Assign(val.ptr(), r.value.value().ptr());
  return Status::OK();
}

}  // namespace dravo::bsoncodec
