// PointerCodec: every pointer kind (std::unique_ptr, std::shared_ptr,
// std::optional, raw pointers). Null is BSON null; otherwise the pointee is
// encoded and decoded with its own type's codec, looked up once per pointer
// type and cached (failures too) under a read/write lock.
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
  mutable std::shared_mutex l_;
  mutable std::unordered_map<const Type*, EncoderPtr> ecache_;
  mutable std::unordered_map<const Type*, DecoderPtr> dcache_;
};

std::shared_ptr<PointerCodec> NewPointerCodec();

}  // namespace dravo::bsoncodec
