/*
 * Checks the two-half arithmetic against the compiler's own 128-bit integer, with Wide and Narrow
 * converting between the two forms. The hash test repeats each step on that integer and compares
 * the final states.
 */
#include "internal/mathutil/uint128.h"

#include <gtest/gtest.h>

namespace dravo::mathutil {
namespace {

__extension__ typedef unsigned __int128 U128;  // the one extension the build allows

U128 Wide(const Uint128& v) { return (U128{v.H} << 64) | v.L; }
Uint128 Narrow(U128 v) { return {static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)}; }

TEST(Uint128Test, MultIsTheProductModulo2To128) {
  const Uint128 values[] = {{0, 0},
                            {0, 1},
                            {0, ~uint64_t{0}},
                            {~uint64_t{0}, ~uint64_t{0}},
                            {0x123456789abcdef0, 0x0fedcba987654321},
                            kPrime,
                            kOffsetBasis};
  for (const Uint128& a : values) {
    for (const Uint128& b : values) {
      Uint128 x = a;
      x.Mult(b);
      EXPECT_EQ(Wide(x), Wide(a) * Wide(b));
    }
  }
  // The largest square is (2^64 - 1)^2 = 2^128 - 2^65 + 1, so the high half is 2^64 - 2 and the
  // low half 1.
  auto [hi, lo] = mult(~uint64_t{0}, ~uint64_t{0});
  EXPECT_EQ(hi, ~uint64_t{0} - 1);
  EXPECT_EQ(lo, 1u);
}

TEST(Uint128Test, PlusCarriesIntoTheHighHalf) {
  Uint128 x{5, ~uint64_t{0}};
  // Adding 2 to 2^64 - 1 leaves 1 in the low half and carries one into the high.
  x.Plus(2);
  EXPECT_EQ(x, (Uint128{6, 1}));
}

TEST(Uint128Test, HashStepIsMultiplyXorAdd) {
  Uint128 h = kOffsetBasis;
  U128 ref = Wide(kOffsetBasis);
  const std::string bytes = "row\x00\xff";
  for (char c : bytes) {
    ref = ref * Wide(kPrime);
    ref ^= static_cast<uint8_t>(c);
    ref += kPrimePlus;
  }
  h.AddByteSliceToHash(bytes);
  EXPECT_EQ(h, Narrow(ref));

  Uint128 empty = kOffsetBasis;
  empty.AddByteSliceToHash(std::string_view());
  EXPECT_EQ(empty, kOffsetBasis);

  // The multiplication between bytes makes their order count.
  Uint128 a = kOffsetBasis, b = kOffsetBasis;
  a.AddByteSliceToHash(std::string_view("ab"));
  b.AddByteSliceToHash(std::string_view("ba"));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace dravo::mathutil
