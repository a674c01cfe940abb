// StringCodec, TimeCodec and UIntCodec: texts, points in time (Time) and
// unsigned integers. Each holds one option fixed at construction and is
// shared by every thread.
#pragma once

#include <memory>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

namespace dravo::bsoncodec {

class StringCodec final : public ValueCodec, public typeDecoder {
 public:
  bool DecodeObjectIDAsHex = true;

  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;
  DecodeResult decodeType(DecodeContext dc, bsonrw::ValueReader& vr, const Type* t) const override;
};

std::shared_ptr<const StringCodec> NewStringCodec(
    const std::vector<const bsonoptions::StringCodecOptions*>& opts = {});

}  // namespace dravo::bsoncodec
