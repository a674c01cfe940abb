// The codec registry: for a native type, the encoder and the decoder of its
// values. A RegistryBuilder collects registrations (one thread fills it); Build
// freezes copies of its tables into a Registry, which is shared by every thread
// that encodes or decodes. Lookups go by exact type, then by the hook
// interfaces in registration order, then by kind, and every answer (failures
// included) is remembered under a read/write lock, so each type is resolved
// once per registry.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "dravo-driver/bson/bsontype/bsontype.h"
#include "internal/status/status.h"

namespace dravo::bsoncodec {

// "no encoder found for <type name>"; "no encoder found for <nil>" with no type.
class ErrNoEncoder : public Error {
 public:
  explicit ErrNoEncoder(const bsoncodec::Type* type);
  // For a value held in an any-value slot whose type was never described:
  // names the C++ type, with Type null.
  explicit ErrNoEncoder(const std::any& held);
  const bsoncodec::Type* Type = nullptr;
};

// "no decoder found for <type name>".
class ErrNoDecoder : public Error {
 public:
  explicit ErrNoDecoder(const bsoncodec::Type* type);
  const bsoncodec::Type* Type = nullptr;
};

// "no type map entry found for <BSON type name>".
class ErrNoTypeMapEntry : public Error {
 public:
  explicit ErrNoTypeMapEntry(bsontype::Type type);
  bsontype::Type Type{};
};

// "cannot perform a decoder lookup on <nil>", compared by identity.
const Status& ErrNilType();

using EncoderPtr = std::shared_ptr<const ValueEncoder>;
using DecoderPtr = std::shared_ptr<const ValueDecoder>;

struct interfaceValueEncoder {
  const bsoncodec::Type* i = nullptr;
  EncoderPtr ve;
};
struct interfaceValueDecoder {
  const bsoncodec::Type* i = nullptr;
  DecoderPtr vd;
};

class Registry;

// The key of a cache of answers per type that a codec shared by several
// registries keeps: answers (codecs) belong to the registry that gave them,
// so the cache is keyed by the registry's id() as well as by the type.
struct RegistryTypeKey {
  uint64_t registry;
  const Type* type;
  bool operator==(const RegistryTypeKey&) const = default;
};
struct RegistryTypeKeyHash {
  size_t operator()(const RegistryTypeKey& k) const {
    return std::hash<const Type*>()(k.type) ^ (std::hash<uint64_t>()(k.registry) * 31);
  }
};

class RegistryBuilder {
 public:
  RegistryBuilder() = default;

  // The exact-type encoder and decoder of t.
  RegistryBuilder& RegisterCodec(const Type* t, const std::shared_ptr<const ValueCodec>& codec);
  // The exact-type entry of t, whatever its kind.
  RegistryBuilder& RegisterTypeEncoder(const Type* t, EncoderPtr enc);
  RegistryBuilder& RegisterTypeDecoder(const Type* t, DecoderPtr dec);
  // The hook entry of the interface t: replaced in place when t is already in
  // the list, else appended. A t of another kind is a programming fault.
  RegistryBuilder& RegisterHookEncoder(const Type* t, EncoderPtr enc);
  RegistryBuilder& RegisterHookDecoder(const Type* t, DecoderPtr dec);
  // Routed by t: the any-value slot to the exact-type table, other interfaces
  // to the hook list, every other type to the exact-type table. t must be
  // present for encoders; a decoder under no type is stored and never found.
  RegistryBuilder& RegisterEncoder(const Type* t, EncoderPtr enc);
  RegistryBuilder& RegisterDecoder(const Type* t, DecoderPtr dec);
  // The codec of every type of kind k.
  RegistryBuilder& RegisterDefaultEncoder(Kind k, EncoderPtr enc);
  RegistryBuilder& RegisterDefaultDecoder(Kind k, DecoderPtr dec);
  // The native type into which an untyped value of BSON type bt is decoded.
  RegistryBuilder& RegisterTypeMapEntry(bsontype::Type bt, const Type* t);

  // A new registry holding copies of the tables; later registrations do not
  // reach it. Codec objects are shared, not copied.
  std::shared_ptr<Registry> Build() const;

 private:
  std::unordered_map<const Type*, EncoderPtr> typeEncoders_;
  std::vector<interfaceValueEncoder> interfaceEncoders_;
  std::map<Kind, EncoderPtr> kindEncoders_;
  std::unordered_map<const Type*, DecoderPtr> typeDecoders_;
  std::vector<interfaceValueDecoder> interfaceDecoders_;
  std::map<Kind, DecoderPtr> kindDecoders_;
  std::map<bsontype::Type, const Type*> typeMap_;
};

class Registry {
 public:
  // The encoder of t, or ErrNoEncoder (with no type for an absent t).
  Result<EncoderPtr> LookupEncoder(const Type* t) const;
  // The decoder of t, ErrNoDecoder, or ErrNilType for an absent t.
  Result<DecoderPtr> LookupDecoder(const Type* t) const;
  // The native type registered for bt, or ErrNoTypeMapEntry.
  Result<const Type*> LookupTypeMapEntry(bsontype::Type bt) const;

  // A number no other registry of the process has, for caches of codecs that
  // keep answers per registry.
  uint64_t id() const { return id_; }

 private:
  friend class RegistryBuilder;
  Registry() = default;

  EncoderPtr lookupInterfaceEncoder(const Type* t, bool allow_addr) const;
  DecoderPtr lookupInterfaceDecoder(const Type* t, bool allow_addr) const;
  EncoderPtr KindEncoder(const Type* t) const;
  DecoderPtr KindDecoder(const Type* t) const;
  EncoderPtr StoreEncoder(const Type* t, EncoderPtr enc) const;
  DecoderPtr StoreDecoder(const Type* t, DecoderPtr dec) const;

  uint64_t id_ = 0;
  // Guards the two exact-type tables, which also remember lookup answers (a
  // null entry records that the type has none); an answer once stored is never
  // replaced, so a codec a lookup returned lives as long as the registry. The
  // other tables never change after Build and are read without it.
  mutable std::shared_mutex mu_;
  mutable std::unordered_map<const Type*, EncoderPtr> typeEncoders_;
  mutable std::unordered_map<const Type*, DecoderPtr> typeDecoders_;
  std::vector<interfaceValueEncoder> interfaceEncoders_;
  std::vector<interfaceValueDecoder> interfaceDecoders_;
  std::map<Kind, EncoderPtr> kindEncoders_;
  std::map<Kind, DecoderPtr> kindDecoders_;
  std::map<bsontype::Type, const Type*> typeMap_;
};

// Chooses by addressability: an addressable value goes to canAddrEnc, any
// other to elseEnc, or fails with ErrNoEncoder when there is none.
class condAddrEncoder final : public ValueEncoder {
 public:
  condAddrEncoder(EncoderPtr can_addr, EncoderPtr else_enc)
      : canAddrEnc(std::move(can_addr)), elseEnc(std::move(else_enc)) {}
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override;

  EncoderPtr canAddrEnc;
  EncoderPtr elseEnc;
};

class condAddrDecoder final : public ValueDecoder {
 public:
  condAddrDecoder(DecoderPtr can_addr, DecoderPtr else_dec)
      : canAddrDec(std::move(can_addr)), elseDec(std::move(else_dec)) {}
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override;

  DecoderPtr canAddrDec;
  DecoderPtr elseDec;
};

}  // namespace dravo::bsoncodec
