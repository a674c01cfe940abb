/*
 * Encodes and decodes pointers by passing the pointee to the codec of its own type. Both
 * directions settle null first, then look in a cache under a shared lock and ask the registry only
 * on a miss, storing the answer under an exclusive lock. The two caches are the only state, and
 * both are guarded by the same mutex.
 */
#include "dravo-driver/bson/bsoncodecdefaults/pointer_codec.h"

#include <mutex>

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"

namespace dravo::bsoncodec {

using BT = bsontype::Type;

std::shared_ptr<PointerCodec> NewPointerCodec() { return std::make_shared<PointerCodec>(); }

Status PointerCodec::EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                 const Value& val) const {
  if (val.kind() != Kind::kPtr) {
    // A Value that holds nothing at all is written as null; only a real value of another kind is
    // refused.
    if (!val.IsValid()) return vw.WriteNull();
    return internal::EncoderRefusal("PointerCodec.EncodeValue", {}, {Kind::kPtr}, val);
  }
  if (val.IsNil()) return vw.WriteNull();
  const Type* t = val.type();
  if (ec.Registry == nullptr) throw InternalFault("EncodeContext without a registry");
  const RegistryTypeKey key{ec.Registry->id(), t};
  const ValueEncoder* enc = nullptr;
  // A separate flag is needed because a stored nullptr is an answer too: it records a lookup that
  // failed.
  bool cached = false;
  {
    std::shared_lock lock(l_);
    if (auto it = ecache_.find(key); it != ecache_.end()) {
      cached = true;
      enc = it->second;
    }
  }
  if (cached) {
    if (enc == nullptr) return MakeError<ErrNoEncoder>(t);
  } else {
    // No lock is held during the lookup. Two threads may both miss and look up the same type; each
    // then stores its own answer.
    Result<EncoderPtr> found = ec.LookupEncoder(t->elem());
    {
      std::unique_lock lock(l_);
      ecache_[key] = found.ok() ? found->get() : nullptr;
    }
    if (!found.ok()) return found.status();
    enc = found->get();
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
  // A null pointer gets a new pointee before decoding. One that already points somewhere keeps its
  // pointee, which is decoded into in place.
  if (val.IsNil() && t->SetNew(val.ptr()) == nullptr) {
    // A raw pointer cannot own a new pointee.
    return internal::DecoderRefusal("PointerCodec.DecodeValue", {}, {Kind::kPtr}, val);
  }
  if (dc.Registry == nullptr) throw InternalFault("DecodeContext without a registry");
  const RegistryTypeKey key{dc.Registry->id(), t};
  const ValueDecoder* dec = nullptr;
  bool cached = false;
  {
    std::shared_lock lock(l_);
    if (auto it = dcache_.find(key); it != dcache_.end()) {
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
      // Failures are stored as well, so a later call for this registry and type fails without
      // another lookup.
      dcache_[key] = found.ok() ? found->get() : nullptr;
    }
    if (!found.ok()) return found.status();
    dec = found->get();
  }
  return dec->DecodeValue(dc, vr, val.Elem());
}

}  // namespace dravo::bsoncodec
