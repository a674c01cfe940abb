/*
 * Carries 128-bit sums and products across two 64-bit halves and builds the byte-by-byte hash on
 * them.
 */
#include "internal/mathutil/uint128.h"

namespace dravo::mathutil {
namespace {
__extension__ typedef unsigned __int128 U128;  // the one extension the build allows
}  // namespace

std::pair<uint64_t, uint64_t> mult(uint64_t x, uint64_t y) {
  U128 p = static_cast<U128>(x) * y;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
}

void Uint128::Plus(uint64_t m) {
  uint64_t old = L;
  L += m;
  // A sum below the old value means L wrapped.
  if (L < old) ++H;
}

void Uint128::Mult(const Uint128& m) {
  auto [high, low] = mult(L, m.L);
  // H is set first because it needs the old L; H * m.H would only add multiples of 2^128.
  H = high + H * m.L + L * m.H;  // unsigned: wraps modulo 2^64
  L = low;
}

void Uint128::AddByteToHash(uint8_t b) {
  Mult(kPrime);
  Xor(b);
  Plus(kPrimePlus);
}

void Uint128::AddByteSliceToHash(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) AddByteToHash(b);
}

void Uint128::AddByteSliceToHash(std::string_view bytes) {
  for (char c : bytes) AddByteToHash(static_cast<uint8_t>(c));
}

}  // namespace dravo::mathutil
