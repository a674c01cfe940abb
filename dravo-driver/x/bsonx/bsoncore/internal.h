// Helpers shared by the raw layer's source files: fixed-width little-endian
// reads and the length rule of every type. Not part of the public interface.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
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

// The length rule of every type code as one table: a fixed size (0 to 16), or how the
// length is found (a length prefix plus a fixed part, or the regular expression's two
// terminators), or no rule at all.
enum LengthRule : int8_t {
  kRulePrefixed0 = -1,   // documents, arrays, code with scope: the prefix is the length
  kRulePrefixed4 = -2,   // strings, JavaScript, symbols: prefix + 4
  kRulePrefixed5 = -3,   // binary: prefix + 4 + subtype byte
  kRulePrefixed16 = -4,  // DB pointers: string + object id
  kRuleRegex = -5,
  kRuleNone = -6,
};

constexpr std::array<int8_t, 256> MakeLengthRules() {
  std::array<int8_t, 256> r{};
  for (int8_t& x : r) x = kRuleNone;
  r[0x01] = 8;                // double
  r[0x02] = kRulePrefixed4;   // string
  r[0x03] = kRulePrefixed0;   // embedded document
  r[0x04] = kRulePrefixed0;   // array
  r[0x05] = kRulePrefixed5;   // binary
  r[0x06] = 0;                // undefined
  r[0x07] = 12;               // object id
  r[0x08] = 1;                // boolean
  r[0x09] = 8;                // datetime
  r[0x0A] = 0;                // null
  r[0x0B] = kRuleRegex;       // regular expression
  r[0x0C] = kRulePrefixed16;  // DB pointer
  r[0x0D] = kRulePrefixed4;   // JavaScript
  r[0x0E] = kRulePrefixed4;   // symbol
  r[0x0F] = kRulePrefixed0;   // code with scope
  r[0x10] = 4;                // int32
  r[0x11] = 8;                // timestamp
  r[0x12] = 8;                // int64
  r[0x13] = 16;               // decimal128
  r[0x7F] = 0;                // max key
  r[0xFF] = 0;                // min key
  return r;
}
inline constexpr std::array<int8_t, 256> kLengthRules = MakeLengthRules();

// The number of value bytes of type code t at p (avail bytes there) by the type's
// rule, or -1 when the rule finds no length (unknown type, a prefix that is short,
// negative or too large, a regular expression without both terminators). The result
// may exceed avail; callers compare.
inline int64_t ValueLengthAt(const uint8_t* p, size_t avail, uint8_t t) {
  const int8_t rule = kLengthRules[t];
  if (rule >= 0) return rule;
  if (rule >= kRulePrefixed16) {
    if (avail < 4) return -1;
    const int32_t n = LoadI32(p);
    if (n < 0) return -1;
    constexpr int64_t kFixed[] = {0, 4, 5, 16};
    const int64_t len = static_cast<int64_t>(n) + kFixed[-rule - 1];
    // The sum is a signed 32-bit length: one beyond its range is refused.
    return len > std::numeric_limits<int32_t>::max() ? -1 : len;
  }
  if (rule == kRuleRegex) {
    const void* a = avail == 0 ? nullptr : std::memchr(p, 0, avail);
    if (a == nullptr) return -1;
    const size_t after = static_cast<size_t>(static_cast<const uint8_t*>(a) - p) + 1;
    const void* c = after >= avail ? nullptr : std::memchr(p + after, 0, avail - after);
    if (c == nullptr) return -1;
    return static_cast<const uint8_t*>(c) - p + 1;
  }
  return -1;
}

// The same as an optional, for a view.
inline std::optional<int64_t> valueLength(ByteView src, bsontype::Type t) {
  const int64_t n = ValueLengthAt(src.data(), src.size(), static_cast<uint8_t>(t));
  if (n < 0) return std::nullopt;
  return n;
}

// The first 0x00 at or after `from`, or npos.
inline size_t FindNul(ByteView src, size_t from) {
  if (from >= src.size()) return static_cast<size_t>(-1);
  const void* p = std::memchr(src.data() + from, 0, src.size() - from);
  return p == nullptr ? static_cast<size_t>(-1)
                      : static_cast<size_t>(static_cast<const uint8_t*>(p) - src.data());
}
inline constexpr size_t kNpos = static_cast<size_t>(-1);

// The position of the first 0x00 in p[from, avail), or avail when there is none. Keys
// are short: eight bytes are looked at a time (a zero byte shows in the word's bits as
// the lowest byte whose top bit survives (w - 0x01..) & ~w), and only long keys go on to
// memchr.
inline size_t FindNulFrom(const uint8_t* p, size_t from, size_t avail) {
  size_t k = from;
  for (int words = 0; words < 4 && k + 8 <= avail; ++words, k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    const uint64_t zero = (w - 0x0101010101010101ULL) & ~w & 0x8080808080808080ULL;
    if (zero != 0) {
      // Bytes in memory order are the word's bytes from the lowest on (little-endian).
      if constexpr (std::endian::native == std::endian::little) {
        return k + static_cast<size_t>(std::countr_zero(zero) >> 3);
      } else {
        while (p[k] != 0) ++k;
        return k;
      }
    }
  }
  if (k >= avail) return avail;
  const void* nul = std::memchr(p + k, 0, avail - k);
  return nul == nullptr ? avail : static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
}

}  // namespace dravo::bsoncore::internal
