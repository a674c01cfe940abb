// Helpers shared by the raw layer's source files: fixed-width little-endian
// reads and the length rule of every type. Not part of the public interface.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/x/bsonx/bsoncore/errors.h"

namespace dravo::bsoncore::internal {

inline int32_t LoadI32(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  return static_cast<int32_t>(v);
}
inline uint32_t LoadU32(const uint8_t* p) { return static_cast<uint32_t>(LoadI32(p)); }
inline uint64_t LoadU64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadU32(p)) | static_cast<uint64_t>(LoadU32(p + 4)) << 32;
}

// The number of value bytes of type t at the front of src by the type's rule,
// or nullopt when the rule finds no length (unknown type, a prefix that is short,
// negative or too large, a regular expression without both terminators). The
// result may exceed src.size(); callers compare.
std::optional<int64_t> valueLength(ByteView src, bsontype::Type t);

// The first 0x00 at or after `from`, or npos.
inline size_t FindNul(ByteView src, size_t from) {
  if (from >= src.size()) return static_cast<size_t>(-1);
  const void* p = std::memchr(src.data() + from, 0, src.size() - from);
  return p == nullptr ? static_cast<size_t>(-1)
                      : static_cast<size_t>(static_cast<const uint8_t*>(p) - src.data());
}
inline constexpr size_t kNpos = static_cast<size_t>(-1);

}  // namespace dravo::bsoncore::internal
