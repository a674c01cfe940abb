// Small helpers shared by the default codecs: refusal errors, the held value
// of an any-value slot, moving a decoded box into a slot. Internal to this
// directory.
#pragma once

#include <any>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "internal/status/status.h"

namespace dravo::bsoncodec::internal {

inline Status EncoderRefusal(std::string name, std::vector<const Type*> types,
                             std::vector<Kind> kinds, const Value& got) {
  return MakeError<ValueEncoderError>(std::move(name), std::move(types), std::move(kinds), got);
}
inline Status DecoderRefusal(std::string name, std::vector<const Type*> types,
                             std::vector<Kind> kinds, const Value& got) {
  return MakeError<ValueDecoderError>(std::move(name), std::move(types), std::move(kinds), got);
}
// The handle a type form names as received: a zero value of the requested type.
inline Value ZeroOf(const Type* t) { return Value(t, nullptr, false); }

// What an any-value slot holds, as a read-only handle; invalid for an empty
// slot. A value of a type that was never described fails with the encoder
// lookup's message naming its C++ type.
Result<Value> HeldValue(const std::any& slot);

// The value of a box moved into a std::any (copying only types it does not
// know how to move).
std::any MoveToAny(Box& box);

inline bool IsSignedKind(Kind k) {
  return k == Kind::kInt8 || k == Kind::kInt16 || k == Kind::kInt32 || k == Kind::kInt64 ||
         k == Kind::kInt;
}
inline bool IsUnsignedKind(Kind k) {
  return k == Kind::kUint8 || k == Kind::kUint16 || k == Kind::kUint32 || k == Kind::kUint64 ||
         k == Kind::kUint || k == Kind::kUintptr;
}
int KindBits(Kind k);

}  // namespace dravo::bsoncodec::internal
