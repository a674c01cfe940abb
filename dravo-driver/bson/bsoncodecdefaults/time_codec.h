// TimeCodec: points in time (Time, and primitive::TimeMillis, what a raw
// date-time value gives) as BSON date-times of milliseconds since
// the epoch, read back from date-times, int64, timestamps and RFC 3339 texts.
// Immutable; shared by every thread.
#pragma once

#include <memory>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

namespace dravo::bsoncodec {

class TimeCodec final : public ValueCodec, public typeDecoder {
 public:
  bool UseLocalTimeZone = false;

  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;
  DecodeResult decodeType(DecodeContext dc, bsonrw::ValueReader& vr, const Type* t) const override;
};

std::shared_ptr<const TimeCodec> NewTimeCodec(
    const std::vector<const bsonoptions::TimeCodecOptions*>& opts = {});

}  // namespace dravo::bsoncodec
