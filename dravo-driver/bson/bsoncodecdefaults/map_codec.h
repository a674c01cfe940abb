// MapCodec: maps (std::map, std::unordered_map and classes derived from them,
// M included) as documents. Keys become texts: strings as they are, integers in
// decimal, types with MarshalKey/UnmarshalKey through those. The element order
// of an encoded document is the map's own iteration order, which for hashed
// maps is not defined: commands and pipelines are built from ordered documents
// (D), never from maps. Immutable; shared by every thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

namespace dravo::bsoncodec {

class MapCodec final : public ValueCodec, public InlineMapEncoder {
 public:
  bool DecodeZerosMap = false;
  bool EncodeNilAsEmpty = false;
  bool EncodeKeysWithStringer = false;

  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;

  Status EncodeInlineMap(const EncodeContext& ec, bsonrw::DocumentWriter& dw, const Value& val,
                         const std::function<bool(std::string_view)>& collides) const override;

  Result<std::string> encodeKey(const Value& key) const;
  // A new key of type key_type read from text.
  Result<Box> decodeKey(std::string_view text, const Type* key_type) const;
};

std::shared_ptr<const MapCodec> NewMapCodec(
    const std::vector<const bsonoptions::MapCodecOptions*>& opts = {});

}  // namespace dravo::bsoncodec
