// ByteSliceCodec: byte sequences (std::vector<uint8_t>) as BSON binary of
// subtype 0x00, read back from binary (0x00, 0x02), strings, symbols, null and
// undefined. Immutable after construction; shared by every thread.
#pragma once

#include <memory>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

namespace dravo::bsoncodec {

class ByteSliceCodec final : public ValueCodec, public typeDecoder {
 public:
  bool EncodeNilAsEmpty = false;

  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;
  DecodeResult decodeType(DecodeContext dc, bsonrw::ValueReader& vr, const Type* t) const override;
};

std::shared_ptr<const ByteSliceCodec> NewByteSliceCodec(
    const std::vector<const bsonoptions::ByteSliceCodecOptions*>& opts = {});

}  // namespace dravo::bsoncodec
