// UIntCodec: unsigned integers, written as the smallest BSON integer their
// kind and the options allow and read back with range checks. Immutable;
// shared by every thread.
#pragma once

#include <memory>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

namespace dravo::bsoncodec {

class UIntCodec final : public ValueCodec, public typeDecoder {
 public:
  bool EncodeToMinSize = false;

  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;
  DecodeResult decodeType(DecodeContext dc, bsonrw::ValueReader& vr, const Type* t) const override;
};

std::shared_ptr<const UIntCodec> NewUIntCodec(
    const std::vector<const bsonoptions::UIntCodecOptions*>& opts = {});

}  // namespace dravo::bsoncodec
