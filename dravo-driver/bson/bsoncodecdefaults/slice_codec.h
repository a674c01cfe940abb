// SliceCodec: sequences (std::vector and classes derived from it). A sequence
// of pairs E (D included) is a document, a sequence of bytes of a named type is
// binary, any other sequence an array. Immutable; shared by every thread.
#pragma once

#include <memory>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

namespace dravo::bsoncodec {

class SliceCodec final : public ValueCodec {
 public:
  // Sequences have no null state in this system (a null one is a null pointer
  // to it, written by the pointer codec), so the option has nothing to change.
  bool EncodeNilAsEmpty = false;

  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;
};

std::shared_ptr<const SliceCodec> NewSliceCodec(
    const std::vector<const bsonoptions::SliceCodecOptions*>& opts = {});

}  // namespace dravo::bsoncodec
