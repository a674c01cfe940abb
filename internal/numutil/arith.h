// Integer arithmetic that never overflows silently, and conversions from double to
// integers that never reach undefined behaviour. Checked forms report overflow with
// an empty optional; wrapping forms give the two's-complement result; the caller
// picks the one its rule asks for. Pure functions; safe to call from any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <concepts>
#include <limits>
#include <optional>
#include <type_traits>

#include "internal/status/fault.h"

namespace dravo::numutil {

// 2^63: one past the largest int64 and the magnitude of the smallest; as a double, the
// first one above the int64 range ([-2^63, 2^63) holds every double an int64 takes).
inline constexpr uint64_t kTwo63 = uint64_t{1} << 63;
inline constexpr double kTwo63Double = static_cast<double>(kTwo63);

// Integer types these helpers accept: every standard integer type except bool.
template <typename T>
concept Integer = std::integral<T> && !std::same_as<std::remove_cv_t<T>, bool>;

namespace arith_internal {
// An unsigned type at least as wide as T and as unsigned int, so that wrapping
// arithmetic on narrow types does not promote into signed int and overflow there.
template <Integer T>
using Wide = std::conditional_t<(sizeof(T) < sizeof(unsigned)), unsigned, std::make_unsigned_t<T>>;
}  // namespace arith_internal

// a + b, or nullopt when the sum does not fit in T.
template <Integer T>
constexpr std::optional<T> CheckedAdd(T a, T b) {
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  if constexpr (std::is_signed_v<T>) {
    if ((b > 0 && a > kMax - b) || (b < 0 && a < kMin - b)) return std::nullopt;
  } else {
    if (a > kMax - b) return std::nullopt;
  }
  return static_cast<T>(a + b);
}

// a - b, or nullopt when the difference does not fit in T.
template <Integer T>
constexpr std::optional<T> CheckedSub(T a, T b) {
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  if constexpr (std::is_signed_v<T>) {
    if ((b < 0 && a > kMax + b) || (b > 0 && a < kMin + b)) return std::nullopt;
  } else {
    if (a < b) return std::nullopt;
  }
  return static_cast<T>(a - b);
}

// a * b, or nullopt when the product does not fit in T.
template <Integer T>
constexpr std::optional<T> CheckedMul(T a, T b) {
  constexpr T kMax = std::numeric_limits<T>::max();
  constexpr T kMin = std::numeric_limits<T>::min();
  if (a == 0 || b == 0) return T{0};
  if constexpr (std::is_signed_v<T>) {
    if (a > 0) {
      if (b > 0 ? a > kMax / b : b < kMin / a) return std::nullopt;
    } else {
      if (b > 0 ? a < kMin / b : a < kMax / b) return std::nullopt;
    }
  } else {
    if (a > kMax / b) return std::nullopt;
  }
  return static_cast<T>(a * b);
}

// -a, or nullopt when a is the most negative value of a signed T (or a is not 0 for
// an unsigned T).
template <Integer T>
constexpr std::optional<T> CheckedNeg(T a) {
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min()) return std::nullopt;
    return static_cast<T>(-a);
  } else {
    if (a != 0) return std::nullopt;
    return T{0};
  }
}

// a / b truncated toward zero, or nullopt when b is 0 or the quotient overflows
// (the most negative value divided by -1).
template <Integer T>
constexpr std::optional<T> CheckedDiv(T a, T b) {
  if (b == 0) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    if (a == std::numeric_limits<T>::min() && b == -1) return std::nullopt;
  }
  return static_cast<T>(a / b);
}

// The remainder of a / b (sign of a), or nullopt when b is 0. The most negative value
// modulo -1 is 0, as it is mathematically.
template <Integer T>
constexpr std::optional<T> CheckedRem(T a, T b) {
  if (b == 0) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return T{0};
  }
  return static_cast<T>(a % b);
}

// Two's-complement results: the low bits of the exact result.
template <Integer T>
constexpr T WrappingAdd(T a, T b) {
  using W = arith_internal::Wide<T>;
  return static_cast<T>(static_cast<W>(static_cast<W>(a) + static_cast<W>(b)));
}
template <Integer T>
constexpr T WrappingSub(T a, T b) {
  using W = arith_internal::Wide<T>;
  return static_cast<T>(static_cast<W>(static_cast<W>(a) - static_cast<W>(b)));
}
template <Integer T>
constexpr T WrappingMul(T a, T b) {
  using W = arith_internal::Wide<T>;
  return static_cast<T>(static_cast<W>(static_cast<W>(a) * static_cast<W>(b)));
}
template <Integer T>
constexpr T WrappingNeg(T a) {
  using W = arith_internal::Wide<T>;
  return static_cast<T>(static_cast<W>(W{0} - static_cast<W>(a)));
}
// a / b truncated toward zero; the most negative value divided by -1 is itself.
// REQUIRES: b != 0 (a programming fault otherwise: callers test for zero first).
template <Integer T>
constexpr T WrappingDiv(T a, T b) {
  if (b == 0) throw InternalFault("integer divide by zero");
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return WrappingNeg(a);
  }
  return static_cast<T>(a / b);
}
// The remainder of a / b; anything modulo -1 is 0. REQUIRES: b != 0.
template <Integer T>
constexpr T WrappingRem(T a, T b) {
  if (b == 0) throw InternalFault("integer divide by zero");
  return *CheckedRem(a, b);
}

// The integer part of v (truncated toward zero) as a T, or nullopt when v is NaN,
// infinite, or its integer part lies outside T's range.
template <Integer T>
std::optional<T> DoubleToInt(double v) {
  const double t = std::trunc(v);
  // 2^digits is exact in a double for every integer type up to 64 bits, and so is
  // -2^digits, the most negative value of a signed type.
  const double hi = std::ldexp(1.0, std::numeric_limits<T>::digits);
  const double lo = std::is_signed_v<T> ? -hi : 0.0;
  if (!(t >= lo && t < hi)) return std::nullopt;  // NaN fails both comparisons
  return static_cast<T>(t);
}

// The integer part of v clamped to T's range: NaN gives `nan_value`, values below the
// range (including -Inf) give T's minimum, values above (including +Inf) its maximum.
template <Integer T>
T SaturatingDoubleToInt(double v, T nan_value = T{0}) {
  if (std::isnan(v)) return nan_value;
  if (std::optional<T> in_range = DoubleToInt<T>(v)) return *in_range;
  return v < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

}  // namespace dravo::numutil
