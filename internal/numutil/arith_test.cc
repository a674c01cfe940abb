/*
 * Pins the results of integer arithmetic and double-to-integer conversion at the edges of the
 * integer types. Checked forms are expected to give an empty optional when the exact result does
 * not fit. Wrapping forms keep the low bits instead, but throw InternalFault on a zero divisor.
 * Conversions drop the fraction before the range matters, and then either report a misfit or clamp
 * it. Most failing cases sit next to a neighbour that just fits, so a bound that is off by one
 * shows up on one side or the other.
 */
#include "internal/numutil/arith.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace dravo::numutil {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The signed range is lopsided: -kMin would be kMax + 1, which is why kMin recurs below as the
// awkward operand.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr uint64_t kUMax = std::numeric_limits<uint64_t>::max();

TEST(CheckedArithTest, Int64OverflowIsReported) {
  EXPECT_EQ(CheckedAdd(kMax, int64_t{1}), std::nullopt);
  EXPECT_EQ(CheckedAdd(kMin, int64_t{-1}), std::nullopt);
  EXPECT_EQ(CheckedAdd(kMax, int64_t{-1}), kMax - 1);
  EXPECT_EQ(CheckedAdd(kMin, kMax), int64_t{-1});
  EXPECT_EQ(CheckedSub(kMin, int64_t{1}), std::nullopt);
  // 0 - kMin is 2^63, one above kMax, while -1 - kMin is 2^63 - 1 and fits. Rewriting a - b as a +
  // (-b) would fail here, since kMin cannot be negated.
  EXPECT_EQ(CheckedSub(int64_t{0}, kMin), std::nullopt);
  EXPECT_EQ(CheckedSub(int64_t{-1}, kMin), kMax);
  EXPECT_EQ(CheckedSub(kMax, int64_t{-1}), std::nullopt);
  EXPECT_EQ(CheckedMul(kMin, int64_t{-1}), std::nullopt);
  EXPECT_EQ(CheckedMul(int64_t{-1}, kMin), std::nullopt);
  EXPECT_EQ(CheckedMul(int64_t{-1}, kMax), -kMax);
  // The allowed magnitude depends on the sign: 2^32 * 2^31 is 2^63 and overflows, but its negative
  // is exactly kMin. Both operand orders are tried so that a check treating the two sides
  // differently is caught.
  EXPECT_EQ(CheckedMul(int64_t{1} << 32, int64_t{1} << 31), std::nullopt);
  EXPECT_EQ(CheckedMul(-(int64_t{1} << 32), int64_t{1} << 31), kMin);
  EXPECT_EQ(CheckedMul(int64_t{1} << 31, -(int64_t{1} << 32)), kMin);
  EXPECT_EQ(CheckedMul(-(int64_t{1} << 32), -(int64_t{1} << 31)), std::nullopt);
  EXPECT_EQ(CheckedMul(int64_t{3}, int64_t{-4}), int64_t{-12});
  // A check that divides the limit by an operand needs a separate path for zero.
  EXPECT_EQ(CheckedMul(int64_t{0}, kMin), int64_t{0});
  EXPECT_EQ(CheckedNeg(kMin), std::nullopt);
  EXPECT_EQ(CheckedNeg(kMax), -kMax);
}

TEST(CheckedArithTest, Uint64OverflowIsReported) {
  EXPECT_EQ(CheckedAdd(kUMax, uint64_t{1}), std::nullopt);
  EXPECT_EQ(CheckedAdd(kUMax - 1, uint64_t{1}), kUMax);
  EXPECT_EQ(CheckedSub(uint64_t{0}, uint64_t{1}), std::nullopt);
  EXPECT_EQ(CheckedSub(uint64_t{5}, uint64_t{5}), uint64_t{0});
  EXPECT_EQ(CheckedMul(uint64_t{1} << 32, uint64_t{1} << 32), std::nullopt);
  // 2^32 * (2^32 - 1) is 2^64 - 2^32, the same as kUMax - 2^32 + 1, so this product of large
  // operands still fits.
  EXPECT_EQ(CheckedMul(uint64_t{1} << 32, (uint64_t{1} << 32) - 1),
            kUMax - (uint64_t{1} << 32) + 1);
  // An unsigned type has no value below zero, so negating 1 must be reported rather than wrapped
  // to kUMax.
  EXPECT_EQ(CheckedNeg(uint64_t{1}), std::nullopt);
}

// C++ computes int8_t and uint8_t operands as int, where 16 * 8 = 128 and 200 + 56 = 256 cause no
// overflow. The result must therefore be tested against the operand type: 128 is too big for
// int8_t, while -128 just fits.
TEST(CheckedArithTest, NarrowTypesDoNotOverflowThroughPromotion) {
  EXPECT_EQ(CheckedMul(int8_t{16}, int8_t{8}), std::nullopt);
  EXPECT_EQ(CheckedMul(int8_t{-16}, int8_t{8}), int8_t{-128});
  EXPECT_EQ(CheckedAdd(uint8_t{200}, uint8_t{56}), std::nullopt);
  EXPECT_EQ(CheckedAdd(int32_t{2147483647}, int32_t{1}), std::nullopt);
}

TEST(CheckedArithTest, DivisionByZeroAndMinOverMinusOne) {
  EXPECT_EQ(CheckedDiv(int64_t{7}, int64_t{0}), std::nullopt);
  EXPECT_EQ(CheckedDiv(kMin, int64_t{-1}), std::nullopt);
  // Division truncates toward zero, and the remainder takes the dividend's sign: -7 / 2 is -3 with
  // remainder -1, since -3 * 2 - 1 = -7.
  EXPECT_EQ(CheckedDiv(int64_t{-7}, int64_t{2}), int64_t{-3});
  EXPECT_EQ(CheckedRem(int64_t{7}, int64_t{0}), std::nullopt);
  // The remainder is 0 and fits although the quotient 2^63 does not. The built-in % is undefined
  // for this pair, so it has to be handled before the operator is reached.
  EXPECT_EQ(CheckedRem(kMin, int64_t{-1}), int64_t{0});
  EXPECT_EQ(CheckedRem(int64_t{-7}, int64_t{2}), int64_t{-1});
}

TEST(WrappingArithTest, GivesTwosComplementResults) {
  EXPECT_EQ(WrappingAdd(kMax, int64_t{1}), kMin);
  EXPECT_EQ(WrappingSub(kMin, int64_t{1}), kMax);
  EXPECT_EQ(WrappingMul(kMin, int64_t{-1}), kMin);
  // 2^62 * 4 is 2^64, whose low 64 bits are all zero.
  EXPECT_EQ(WrappingMul(int64_t{1} << 62, int64_t{4}), int64_t{0});
  EXPECT_EQ(WrappingNeg(kMin), kMin);
  EXPECT_EQ(WrappingAdd(kUMax, uint64_t{2}), uint64_t{1});
  EXPECT_EQ(WrappingSub(uint64_t{0}, uint64_t{1}), kUMax);
  // 65535 * 65535 overflows int, the type uint16_t promotes to.
  EXPECT_EQ(WrappingMul(uint16_t{65535}, uint16_t{65535}), uint16_t{1});
  // The true quotient 2^63 wraps to kMin. A zero divisor has no quotient to wrap, hence the throws
  // below.
  EXPECT_EQ(WrappingDiv(kMin, int64_t{-1}), kMin);
  EXPECT_EQ(WrappingRem(kMin, int64_t{-1}), int64_t{0});
  EXPECT_THROW(WrappingDiv(int64_t{1}, int64_t{0}), InternalFault);
  EXPECT_THROW(WrappingRem(int64_t{1}, int64_t{0}), InternalFault);
}

TEST(DoubleToIntTest, ReportsNaNInfinityAndOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(DoubleToInt<int64_t>(nan), std::nullopt);
  EXPECT_EQ(DoubleToInt<int64_t>(inf), std::nullopt);
  EXPECT_EQ(DoubleToInt<int64_t>(-inf), std::nullopt);
  // kMax has no exact double and rounds up to 2^63, so the upper bound must be exclusive; a test
  // against kMax converted to double would let 2^63 through. Doubles just below 2^63 are 1024
  // apart, which makes 2^63 - 1024 the largest one accepted.
  EXPECT_EQ(DoubleToInt<int64_t>(0x1p63), std::nullopt);
  EXPECT_EQ(DoubleToInt<int64_t>(-0x1p63), kMin);
  EXPECT_EQ(DoubleToInt<int64_t>(0x1p63 - 1024), int64_t{9223372036854774784});
  EXPECT_EQ(DoubleToInt<int64_t>(-1.9), int64_t{-1});
  EXPECT_EQ(DoubleToInt<int64_t>(1.9), int64_t{1});
  EXPECT_EQ(DoubleToInt<int64_t>(-0.9), int64_t{0});
  // Truncation gives 0, so a negative input above -1 is valid even for an unsigned target.
  EXPECT_EQ(DoubleToInt<uint64_t>(-0.5), uint64_t{0});
  EXPECT_EQ(DoubleToInt<uint64_t>(-1.0), std::nullopt);
  EXPECT_EQ(DoubleToInt<uint64_t>(0x1p64), std::nullopt);
  EXPECT_EQ(DoubleToInt<uint64_t>(0x1p64 - 2048), kUMax - 2047);
  // The truncated value is what must fit: 2147483647.9 becomes 2147483647, but 2147483648.0 is
  // already one too large.
  EXPECT_EQ(DoubleToInt<int32_t>(2147483647.9), int32_t{2147483647});
  EXPECT_EQ(DoubleToInt<int32_t>(-2147483648.9), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(DoubleToInt<int32_t>(2147483648.0), std::nullopt);
  EXPECT_EQ(DoubleToInt<uint8_t>(255.5), uint8_t{255});
  EXPECT_EQ(DoubleToInt<uint8_t>(256.0), std::nullopt);
}

TEST(DoubleToIntTest, SaturatingFormClampsAndNamesTheNaNResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN has no nearest integer to clamp to, so its result is 0 unless the second argument names
  // another.
  EXPECT_EQ(SaturatingDoubleToInt<int64_t>(nan), int64_t{0});
  EXPECT_EQ(SaturatingDoubleToInt<int64_t>(nan, kMin), kMin);
  EXPECT_EQ(SaturatingDoubleToInt<int64_t>(inf), kMax);
  EXPECT_EQ(SaturatingDoubleToInt<int64_t>(-inf), kMin);
  EXPECT_EQ(SaturatingDoubleToInt<int64_t>(1e300), kMax);
  EXPECT_EQ(SaturatingDoubleToInt<int64_t>(-1e300), kMin);
  EXPECT_EQ(SaturatingDoubleToInt<int64_t>(-12.7), int64_t{-12});
  EXPECT_EQ(SaturatingDoubleToInt<uint64_t>(-5.0), uint64_t{0});
  EXPECT_EQ(SaturatingDoubleToInt<uint32_t>(5e9), std::numeric_limits<uint32_t>::max());
}

}  // namespace
}  // namespace dravo::numutil
