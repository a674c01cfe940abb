// Uint128: an unsigned 128-bit number as two 64-bit halves, with the multiply-xor-add
// step of the row hash that finds duplicate rows (UNION DISTINCT). Arithmetic is
// modulo 2^128. Not thread-safe: a hash belongs to the one task feeding it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace dravo::mathutil {

struct Uint128 {
  uint64_t H = 0;  // high half
  uint64_t L = 0;  // low half

  // L ^= b.
  void Xor(uint8_t b) { L ^= b; }
  // Adds m to L, carrying into H when L wraps.
  void Plus(uint64_t m);
  // Replaces the number by its product with m, modulo 2^128.
  void Mult(const Uint128& m);
  // One hash step: Mult by the FNV 128-bit prime, Xor the byte, Plus 191.
  void AddByteToHash(uint8_t b);
  void AddByteSliceToHash(std::span<const uint8_t> bytes);
  void AddByteSliceToHash(std::string_view bytes);

  friend bool operator==(const Uint128&, const Uint128&) = default;
};

// The 128-bit FNV prime 2^88 + 2^8 + 0x3b, and the constant added after each byte.
inline constexpr Uint128 kPrime{0x1000000, 0x13b};
inline constexpr uint64_t kPrimePlus = 191;
// The FNV 128-bit offset basis, where a row hash starts.
inline constexpr Uint128 kOffsetBasis{0x6c62272e07bb0142, 0x62b821756295c58d};

// The full 128-bit product x * y as {high half ("overflow"), low half ("result")}.
std::pair<uint64_t, uint64_t> mult(uint64_t x, uint64_t y);

}  // namespace dravo::mathutil
