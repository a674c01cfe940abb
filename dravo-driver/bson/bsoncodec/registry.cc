/*
 * Collects codec registrations in a builder and resolves them per type in the registries it
 * builds. A lookup first consults the exact-type table, then the hook interfaces, then the kind
 * table, and stores what it found back into the exact-type table. Only that table changes after
 * Build, so the lock is held just for reading or storing an entry and the other tables are read
 * without it. A hook that only the address of a type offers yields a conditional codec, which
 * decides value by value.
 */
#include "dravo-driver/bson/bsoncodec/registry.h"

#include <atomic>
#include <mutex>
#include <string>

namespace dravo::bsoncodec {

ErrNoEncoder::ErrNoEncoder(const bsoncodec::Type* type)
    : Error("no encoder found for " + (type == nullptr ? std::string("<nil>") : type->name())),
      Type(type) {}

ErrNoEncoder::ErrNoEncoder(const std::any& held)
    : Error("no encoder found for " + HeldTypeName(held)), Type(nullptr) {}

ErrNoDecoder::ErrNoDecoder(const bsoncodec::Type* type)
    : Error("no decoder found for " + (type == nullptr ? std::string("<nil>") : type->name())),
      Type(type) {}

ErrNoTypeMapEntry::ErrNoTypeMapEntry(bsontype::Type type)
    : Error("no type map entry found for " + std::string(bsontype::String(type))), Type(type) {}

const Status& ErrNilType() {
  // A single static object serves every call, which is what makes comparison by identity work.
  static const Status kErr = NewError("cannot perform a decoder lookup on <nil>");
  return kErr;
}

namespace {

[[noreturn]] void NotAnInterface(std::string_view op, const Type* t) {
  std::string name = t == nullptr ? "<nil>" : t->name();
  std::string kind(KindName(t == nullptr ? Kind::kInvalid : t->kind()));
  throw InternalFault(std::string(op) + " can only register types of kind interface, got " + name +
                      " of kind " + kind);
}

// An interface without a hook is the any-value slot; it is registered like an exact type.
bool IsAnySlot(const Type* t) {
  return t != nullptr && t->kind() == Kind::kInterface && !InterfaceHook(t);
}

template <typename List, typename Ptr>
void AddHook(List& list, const Type* t, Ptr codec) {
  // A repeated registration keeps its position because the order of the list is the order in which
  // lookups try the hooks.
  for (auto& entry : list) {
    if (entry.i == t) {
      // The choice is made at compile time, since each entry struct has only one of the two
      // members.
      if constexpr (std::is_same_v<Ptr, EncoderPtr>)
        entry.ve = std::move(codec);
      else
        entry.vd = std::move(codec);
      return;
    }
  }
  list.push_back({t, std::move(codec)});
}

}  // namespace

RegistryBuilder& RegistryBuilder::RegisterCodec(const Type* t,
                                                const std::shared_ptr<const ValueCodec>& codec) {
  // Both tables share ownership of the same codec object.
  RegisterTypeEncoder(t, codec);
  RegisterTypeDecoder(t, codec);
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterTypeEncoder(const Type* t, EncoderPtr enc) {
  // A later registration replaces an earlier one. A null encoder stored here reads as "none" in
  // LookupEncoder, which then stops without trying hooks or the kind.
  typeEncoders_[t] = std::move(enc);
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterTypeDecoder(const Type* t, DecoderPtr dec) {
  typeDecoders_[t] = std::move(dec);
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterHookEncoder(const Type* t, EncoderPtr enc) {
  if (t == nullptr || t->kind() != Kind::kInterface) NotAnInterface("RegisterHookEncoder", t);
  AddHook(interfaceEncoders_, t, std::move(enc));
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterHookDecoder(const Type* t, DecoderPtr dec) {
  if (t == nullptr || t->kind() != Kind::kInterface) NotAnInterface("RegisterHookDecoder", t);
  AddHook(interfaceDecoders_, t, std::move(dec));
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterEncoder(const Type* t, EncoderPtr enc) {
  if (t == nullptr) throw InternalFault("RegisterEncoder of no type");
  // The kind alone does not decide the route: std::any also has kind interface but belongs in the
  // exact-type table.
  if (t->kind() == Kind::kInterface && !IsAnySlot(t)) {
    AddHook(interfaceEncoders_, t, std::move(enc));
  } else {
    typeEncoders_[t] = std::move(enc);
  }
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterDecoder(const Type* t, DecoderPtr dec) {
  if (t != nullptr && t->kind() == Kind::kInterface && !IsAnySlot(t)) {
    AddHook(interfaceDecoders_, t, std::move(dec));
  } else {
    typeDecoders_[t] = std::move(dec);
  }
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterDefaultEncoder(Kind k, EncoderPtr enc) {
  kindEncoders_[k] = std::move(enc);
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterDefaultDecoder(Kind k, DecoderPtr dec) {
  kindDecoders_[k] = std::move(dec);
  return *this;
}

RegistryBuilder& RegistryBuilder::RegisterTypeMapEntry(bsontype::Type bt, const Type* t) {
  // A null t is stored too, and LookupTypeMapEntry reports it as a missing entry.
  typeMap_[bt] = t;
  return *this;
}

std::shared_ptr<Registry> RegistryBuilder::Build() const {
  static std::atomic<uint64_t> next_id{1};
  // The constructor is private, so std::make_shared could not call it; the builder can, as a
  // friend.
  std::shared_ptr<Registry> r(new Registry());
  // Only uniqueness matters and no other data is published through the counter, so relaxed
  // ordering is enough. Numbering starts at 1, leaving 0 for a registry that was not built.
  r->id_ = next_id.fetch_add(1, std::memory_order_relaxed);
  r->typeEncoders_ = typeEncoders_;
  r->typeDecoders_ = typeDecoders_;
  r->interfaceEncoders_ = interfaceEncoders_;
  r->interfaceDecoders_ = interfaceDecoders_;
  r->kindEncoders_ = kindEncoders_;
  r->kindDecoders_ = kindDecoders_;
  r->typeMap_ = typeMap_;
  return r;
}

// Requires a non-null t. A null result means that no encoder is registered for the kind.
EncoderPtr Registry::KindEncoder(const Type* t) const {
  auto it = kindEncoders_.find(t->kind());
  return it == kindEncoders_.end() ? nullptr : it->second;
}

DecoderPtr Registry::KindDecoder(const Type* t) const {
  auto it = kindDecoders_.find(t->kind());
  return it == kindDecoders_.end() ? nullptr : it->second;
}

// Two threads resolving the same new type find equivalent answers; the first
// stored stays, so that codecs already handed out are never released.
EncoderPtr Registry::StoreEncoder(const Type* t, EncoderPtr enc) const {
  std::unique_lock lock(mu_);
  // emplace leaves an existing entry alone. If two threads each build a condAddrEncoder for one
  // type, the second object is dropped and both callers receive the first.
  return typeEncoders_.emplace(t, std::move(enc)).first->second;
}

DecoderPtr Registry::StoreDecoder(const Type* t, DecoderPtr dec) const {
  std::unique_lock lock(mu_);
  return typeDecoders_.emplace(t, std::move(dec)).first->second;
}

// Each hook is tested directly and then by address before the next one is tried. With hooks A then
// B, and a type that offers A only by address but B directly, the answer is a conditional encoder
// using A for addressable values and B for the others.
EncoderPtr Registry::lookupInterfaceEncoder(const Type* t, bool allow_addr) const {
  if (t == nullptr) return nullptr;
  for (const auto& entry : interfaceEncoders_) {
    if (Implements(t, entry.i)) return entry.ve;
    if (allow_addr && t->kind() != Kind::kPtr && AddressImplements(t, entry.i)) {
      // Only an address of t offers the hook: values that are not
      // addressable fall back to what t itself finds.
      EncoderPtr fallback = lookupInterfaceEncoder(t, false);
      // The kind may have no encoder either; the fallback then stays null and condAddrEncoder
      // refuses values that have no address.
      if (fallback == nullptr) fallback = KindEncoder(t);
      return std::make_shared<condAddrEncoder>(entry.ve, std::move(fallback));
    }
  }
  return nullptr;
}

// Works as its encoder twin does, except that the resulting codec chooses by CanSet instead of
// CanAddr.
DecoderPtr Registry::lookupInterfaceDecoder(const Type* t, bool allow_addr) const {
  if (t == nullptr) return nullptr;
  for (const auto& entry : interfaceDecoders_) {
    if (Implements(t, entry.i)) return entry.vd;
    if (allow_addr && t->kind() != Kind::kPtr && AddressImplements(t, entry.i)) {
      DecoderPtr fallback = lookupInterfaceDecoder(t, false);
      if (fallback == nullptr) fallback = KindDecoder(t);
      return std::make_shared<condAddrDecoder>(entry.vd, std::move(fallback));
    }
  }
  return nullptr;
}

Result<EncoderPtr> Registry::LookupEncoder(const Type* t) const {
  {
    // The block ends the shared lock before the slow path, because StoreEncoder takes the same
    // mutex exclusively and would otherwise deadlock.
    std::shared_lock lock(mu_);
    auto it = typeEncoders_.find(t);
    if (it != typeEncoders_.end()) {
      if (it->second != nullptr) return it->second;
      // A null entry is a remembered failure, so the hooks and kinds are not searched again.
      return MakeError<ErrNoEncoder>(t);
    }
  }
  if (EncoderPtr enc = lookupInterfaceEncoder(t, true)) return StoreEncoder(t, std::move(enc));
  // An absent type has to leave here, since KindEncoder dereferences t.
  if (t == nullptr) {
    if (EncoderPtr stored = StoreEncoder(t, nullptr)) return stored;
    return MakeError<ErrNoEncoder>(nullptr);
  }
  if (EncoderPtr enc = KindEncoder(t)) return StoreEncoder(t, std::move(enc));
  // StoreEncoder returns what the table holds, so a codec that another thread stored in the
  // meantime wins over this null.
  if (EncoderPtr stored = StoreEncoder(t, nullptr)) return stored;
  return MakeError<ErrNoEncoder>(t);
}

Result<DecoderPtr> Registry::LookupDecoder(const Type* t) const {
  // Tested before the table, so a decoder registered under a null type is never reached.
  if (t == nullptr) return ErrNilType();
  {
    std::shared_lock lock(mu_);
    auto it = typeDecoders_.find(t);
    if (it != typeDecoders_.end()) {
      if (it->second != nullptr) return it->second;
      return MakeError<ErrNoDecoder>(t);
    }
  }
  if (DecoderPtr dec = lookupInterfaceDecoder(t, true)) return StoreDecoder(t, std::move(dec));
  if (DecoderPtr dec = KindDecoder(t)) return StoreDecoder(t, std::move(dec));
  if (DecoderPtr stored = StoreDecoder(t, nullptr)) return stored;
  return MakeError<ErrNoDecoder>(t);
}

Result<const Type*> Registry::LookupTypeMapEntry(bsontype::Type bt) const {
  auto it = typeMap_.find(bt);
  if (it == typeMap_.end() || it->second == nullptr) return MakeError<ErrNoTypeMapEntry>(bt);
  return it->second;
}

Status condAddrEncoder::EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                    const Value& val) const {
  // The registry keeps one answer per type, while addressability differs from value to value, so
  // the choice has to wait until here.
  if (val.CanAddr()) return canAddrEnc->EncodeValue(ec, vw, val);
  if (elseEnc != nullptr) return elseEnc->EncodeValue(ec, vw, val);
  return MakeError<ErrNoEncoder>(val.type());
}

Status condAddrDecoder::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                    const Value& val) const {
  // Decoding writes into the value, so being settable is the condition here.
  if (val.CanSet()) return canAddrDec->DecodeValue(dc, vr, val);
  if (elseDec != nullptr) return elseDec->DecodeValue(dc, vr, val);
  return MakeError<ErrNoDecoder>(val.type());
}

}  // namespace dravo::bsoncodec
