#include "dravo-driver/bson/primitive_codecs.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/raw.h"

namespace dravo::bson {

using bsoncodec::TypeOf;
using bsoncodec::Value;

void PrimitiveCodecs::RegisterPrimitiveCodecs(bsoncodec::RegistryBuilder* rb) const {
  if (rb == nullptr) throw InternalFault("argument to RegisterPrimitiveCodecs must not be nil");
  rb->RegisterTypeEncoder(TypeOf<RawValue>(),
                          std::make_shared<const bsoncodec::ValueEncoderFunc>(RawValueEncodeValue))
      .RegisterTypeEncoder(TypeOf<Raw>(),
                           std::make_shared<const bsoncodec::ValueEncoderFunc>(RawEncodeValue))
      .RegisterTypeDecoder(TypeOf<RawValue>(),
                           std::make_shared<const bsoncodec::ValueDecoderFunc>(RawValueDecodeValue))
      .RegisterTypeDecoder(TypeOf<Raw>(),
                           std::make_shared<const bsoncodec::ValueDecoderFunc>(RawDecodeValue));
}

Status PrimitiveCodecs::RawValueEncodeValue(bsoncodec::EncodeContext, bsonrw::ValueWriter& vw,
                                            const Value& val) {
  const RawValue* rv = val.As<RawValue>();
  if (rv == nullptr) {
    return MakeError<bsoncodec::ValueEncoderError>(
        "RawValueEncodeValue", std::vector<const bsoncodec::Type*>{TypeOf<RawValue>()},
        std::vector<bsoncodec::Kind>{}, val);
  }
  // The zero RawValue has no type: writing it would give a 0x00 type byte.
  if (bsontype::String(rv->Type) == "invalid") {
    return NewError(fmt::format("the RawValue Type specifies an invalid BSON type: {:#x}",
                                static_cast<uint8_t>(rv->Type)));
  }
  return bsonrw::Copier().CopyValueFromBytes(vw, rv->Type, rv->Value);
}

Status PrimitiveCodecs::RawEncodeValue(bsoncodec::EncodeContext, bsonrw::ValueWriter& vw,
                                       const Value& val) {
  const Raw* r = val.As<Raw>();
  if (r == nullptr) {
    return MakeError<bsoncodec::ValueEncoderError>(
        "RawEncodeValue", std::vector<const bsoncodec::Type*>{TypeOf<Raw>()},
        std::vector<bsoncodec::Kind>{}, val);
  }
  return bsonrw::Copier().CopyDocumentFromBytes(vw, r->Bytes());
}

Status PrimitiveCodecs::RawValueDecodeValue(bsoncodec::DecodeContext, bsonrw::ValueReader& vr,
                                            const Value& val) {
  RawValue* target = val.MutableAs<RawValue>();
  if (target == nullptr) {
    return MakeError<bsoncodec::ValueDecoderError>(
        "RawValueDecodeValue", std::vector<const bsoncodec::Type*>{TypeOf<RawValue>()},
        std::vector<bsoncodec::Kind>{}, val);
  }
  DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueBytes vb, bsonrw::Copier().CopyValueToBytes(vr));
  *target = RawValue::Owning(vb.type, std::move(vb.data));
  return Status::OK();
}

Status PrimitiveCodecs::RawDecodeValue(bsoncodec::DecodeContext, bsonrw::ValueReader& vr,
                                       const Value& val) {
  Raw* target = val.MutableAs<Raw>();
  if (target == nullptr) {
    return MakeError<bsoncodec::ValueDecoderError>(
        "RawDecodeValue", std::vector<const bsoncodec::Type*>{TypeOf<Raw>()},
        std::vector<bsoncodec::Kind>{}, val);
  }
  // The decoded bytes never share storage with the input.
  std::vector<uint8_t> bytes;
  Status st = bsonrw::Copier().AppendDocumentBytes(&bytes, vr);
  *target = Raw(std::move(bytes));
  return st;
}

}  // namespace dravo::bson
