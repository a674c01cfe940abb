// PointerCodec: every pointer kind (std::unique_ptr, std::shared_ptr,
// std::optional, raw pointers). Null is BSON null; otherwise the pointee is
// encoded and decoded with its own type's codec, looked up once per registry
// and pointer type and cached (failures too) under a read/write lock.
#pragma once

#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/registry.h"

namespace dravo::bsoncodec {

class PointerCodec final : public ValueCodec {
 public:
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;

 private:
  // The codec is shared by every registry built from one builder: answers are
  // kept per registry (by id, holding the registry's codecs by raw pointer, as
  // the record codec does; nullptr is a failed lookup).
  mutable std::shared_mutex l_;
  mutable std::unordered_map<RegistryTypeKey, const ValueEncoder*, RegistryTypeKeyHash> ecache_;
  mutable std::unordered_map<RegistryTypeKey, const ValueDecoder*, RegistryTypeKeyHash> dcache_;
};

std::shared_ptr<PointerCodec> NewPointerCodec();

}  // namespace dravo::bsoncodec
