#include "dravo-driver/bson/bsoncodecdefaults/pointer_codec.h"

#include <mutex>

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"

namespace dravo::bsoncodec {

using BT = bsontype::Type;

std::shared_ptr<PointerCodec> NewPointerCodec() { return std::make_shared<PointerCodec>(); }

Status PointerCodec::EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                 const Value& val) const {
  if (val.kind() != Kind::kPtr) {
    if (!val.IsValid()) return vw.WriteNull();
    return internal::EncoderRefusal("PointerCodec.EncodeValue", {}, {Kind::kPtr}, val);
  }
  if (val.IsNil()) return vw.WriteNull();
  const Type* t = val.type();
  EncoderPtr enc;
  bool cached = false;
  {
    std::shared_lock lock(l_);
    if (auto it = ecache_.find(t); it != ecache_.end()) {
      cached = true;
      enc = it->second;
    }
  }
  if (cached) {
    if (enc == nullptr) return MakeError<ErrNoEncoder>(t);
  } else {
    Result<EncoderPtr> found = ec.LookupEncoder(t->elem());
    {
      std::unique_lock lock(l_);
      ecache_[t] = found.ok() ? *found : nullptr;
    }
    if (!found.ok()) return found.status();
    enc = *found;
  }
  return enc->EncodeValue(ec, vw, val.Elem());
}

Status PointerCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                 const Value& val) const {
  if (!val.IsValid() || !val.CanSet() || val.kind() != Kind::kPtr) {
    return internal::DecoderRefusal("PointerCodec.DecodeValue", {}, {Kind::kPtr}, val);
  }
  if (vr.Type() == BT::Null) {
    val.SetZero();
    return vr.ReadNull();
  }
  if (vr.Type() == BT::Undefined) {
    val.SetZero();
    return vr.ReadUndefined();
  }
  const Type* t = val.type();
  if (val.IsNil() && t->SetNew(val.ptr()) == nullptr) {
    // A raw pointer cannot own a new pointee.
    return internal::DecoderRefusal("PointerCodec.DecodeValue", {}, {Kind::kPtr}, val);
  }
  DecoderPtr dec;
  bool cached = false;
  {
    std::shared_lock lock(l_);
    if (auto it = dcache_.find(t); it != dcache_.end()) {
      cached = true;
      dec = it->second;
    }
  }
  if (cached) {
    if (dec == nullptr) return MakeError<ErrNoDecoder>(t);
  } else {
    Result<DecoderPtr> found = dc.LookupDecoder(t->elem());
    {
      std::unique_lock lock(l_);
      dcache_[t] = found.ok() ? *found : nullptr;
    }
    if (!found.ok()) return found.status();
    dec = *found;
  }
  return dec->DecodeValue(dc, vr, val.Elem());
}

}  // namespace dravo::bsoncodec
