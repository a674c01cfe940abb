// The codecs of Raw and RawValue, so that records may hold raw documents and
// raw values as fields: a Raw is written as an embedded document and a
// RawValue as the value it holds; both decode into bytes of their own.
// Stateless; shared by every thread.
#pragma once

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/registry.h"

namespace dravo::bson {

class PrimitiveCodecs {
 public:
  // Registers the RawValue and Raw encoders, then their decoders (exact types).
  // REQUIRES: rb is not null (an InternalFault otherwise).
  void RegisterPrimitiveCodecs(bsoncodec::RegistryBuilder* rb) const;

  static Status RawValueEncodeValue(bsoncodec::EncodeContext ec, bsonrw::ValueWriter& vw,
                                    const bsoncodec::Value& val);
  static Status RawEncodeValue(bsoncodec::EncodeContext ec, bsonrw::ValueWriter& vw,
                               const bsoncodec::Value& val);
  static Status RawValueDecodeValue(bsoncodec::DecodeContext dc, bsonrw::ValueReader& vr,
                                    const bsoncodec::Value& val);
  static Status RawDecodeValue(bsoncodec::DecodeContext dc, bsonrw::ValueReader& vr,
                               const bsoncodec::Value& val);
};

}  // namespace dravo::bson
