// ArrayCodec: the raw layer's Array, copied as bytes. The raw Array is a view,
// so it is only encoded; decoding needs an owner of the bytes and is refused.
// Immutable; shared by every thread.
#pragma once

#include <memory>

#include "dravo-driver/bson/bsoncodec/codec.h"

namespace dravo::bsoncodec {

class ArrayCodec final : public ValueCodec {
 public:
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;
};

std::shared_ptr<const ArrayCodec> NewArrayCodec();

}  // namespace dravo::bsoncodec
