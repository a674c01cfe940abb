// Small numeric helpers: MySQL-style rounding of doubles, three-way comparisons and
// the conversion of loosely typed values to numbers.
// Thread-safe: pure functions.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>

#include "internal/mathutil/decimal.h"
#include "internal/numutil/arith.h"
#include "internal/status/status.h"

namespace dravo::mathutil {

// x rounded to `places` decimal places (negative places round left of the point),
// halves away from zero, computed on the double x * 10^places: so 1.005 to 2 places
// is 1 because that product is 100.49999999999999.
double RoundToDecimalPlaces(int64_t places, double x);
// x rounded to the nearest integer, halves away from zero (-0.5 -> -1, 0.5 -> 1).
double Round(double x);

int CompareInts(int64_t a, int64_t b);
// The sign of a - b; 0 when the difference is not a number.
int CompareFloats(double a, double b);
// Exact three-way comparison of two decimals.
int CompareDecimal128(const Decimal& a, const Decimal& b);

uint32_t MaxUint32(uint32_t a, uint32_t b);
int64_t MinInt(int64_t a, int64_t b);

namespace mathutil_internal {
std::string ConversionError(std::string_view from, std::string_view to);
// The readable name of a C++ type.
std::string DemangledName(const std::type_info& type);
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVariant : std::false_type {};
template <typename... T>
struct IsVariant<std::variant<T...>> : std::true_type {};
template <typename T>
std::string TypeName() {
  if constexpr (std::is_same_v<T, bool>) return "bool";
  if constexpr (std::is_convertible_v<T, std::string_view>) return "string";
  return DemangledName(typeid(T));
}
template <typename T>
constexpr const char* TargetName() {
  if constexpr (std::is_same_v<T, double>) return "float64";
  if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
  return "int";
}
}  // namespace mathutil_internal

// The number converter for target type Target (int64_t "int", double "float64",
// uint32_t "uint32"): any integer or floating-point value converts by the ordinary
// numeric conversion (integers as a cast does; a floating value loses its fraction,
// is clamped to the target's range, and NaN gives 0); an absent value (std::nullopt,
// nullptr, an empty std::optional or a std::monostate) fails with "cannot convert
// nil value"; a value of any other type fails with "cannot convert <type> to
// <target>". std::optional and std::variant arguments are looked through.
template <typename Target, typename V>
Result<Target> ConvertNumber(const V& v) {
  using U = std::remove_cvref_t<V>;
  if constexpr (std::is_same_v<U, std::nullopt_t> || std::is_same_v<U, std::nullptr_t> ||
                std::is_same_v<U, std::monostate>) {
    return NewError("cannot convert nil value");
  } else if constexpr (mathutil_internal::IsOptional<U>::value) {
    if (!v.has_value()) return NewError("cannot convert nil value");
    return ConvertNumber<Target>(*v);
  } else if constexpr (mathutil_internal::IsVariant<U>::value) {
    return std::visit([](const auto& x) { return ConvertNumber<Target>(x); }, v);
  } else if constexpr (numutil::Integer<U>) {
    return static_cast<Target>(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    if constexpr (std::is_floating_point_v<Target>) {
      return static_cast<Target>(v);
    } else {
      return numutil::SaturatingDoubleToInt<Target>(static_cast<double>(v));
    }
  } else {
    return NewError(mathutil_internal::ConversionError(mathutil_internal::TypeName<U>(),
                                                       mathutil_internal::TargetName<Target>()));
  }
}

// ConvertNumber to a signed integer: 3.9 gives 3; a text fails.
template <typename V>
Result<int64_t> ToInt(const V& v) {
  return ConvertNumber<int64_t>(v);
}

}  // namespace dravo::mathutil
