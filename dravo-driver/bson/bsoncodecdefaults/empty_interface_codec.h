// EmptyInterfaceCodec: the any-value slot (std::any). Encoding writes what the
// slot holds through its own encoder (BSON null for an empty slot); decoding
// picks the native type of each BSON type from the registry's type map, or the
// context's Ancestor for documents. Immutable; shared by every thread.
#pragma once

#include <memory>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

namespace dravo::bsoncodec {

class EmptyInterfaceCodec final : public ValueCodec, public typeDecoder {
 public:
  bool DecodeBinaryAsSlice = false;

  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;
  // The result is a box of the any-value type holding the decoded value.
  DecodeResult decodeType(DecodeContext dc, bsonrw::ValueReader& vr, const Type* t) const override;
};

// The native type for BSON type bt in an any-value slot.
Result<const Type*> getEmptyInterfaceDecodeType(const DecodeContext& dc, bsontype::Type bt);

std::shared_ptr<const EmptyInterfaceCodec> NewEmptyInterfaceCodec(
    const std::vector<const bsonoptions::EmptyInterfaceCodecOptions*>& opts = {});

}  // namespace dravo::bsoncodec
