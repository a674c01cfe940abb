#include "internal/mathutil/mathutil.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace dravo::mathutil {

double RoundToDecimalPlaces(int64_t places, double x) {
  // Left of the point the scale divides, so that 1234.5 to -2 places is 12.345 rounded
  // and multiplied back, with no inexact 0.01 in between. As a double, so that
  // negating the most negative count cannot overflow.
  const bool left = places < 0;
  const double p = std::pow(10.0, std::fabs(static_cast<double>(places)));
  // NaN and the infinities round to themselves. More places than a double carries
  // leave x as it is; rounding left of every digit a double can hold leaves nothing.
  if (!std::isfinite(x)) return x;
  if (std::isinf(p)) return left ? 0 : x;
  const double y = left ? x / p : x * p;
  if (std::isinf(y)) return x;
  double whole = 0;
  const double f = std::modf(y, &whole);  // the fraction keeps y's sign
  double r = 0;
  if (x > 0) {
    r = f >= 0.5 ? std::ceil(y) : std::floor(y);
  } else {
    r = std::fabs(f) >= 0.5 ? std::floor(y) : std::ceil(y);
  }
  return left ? r * p : r / p;
}

double Round(double x) {
  if (x < 0) return std::ceil(x - 0.5);
  return std::floor(x + 0.5);
}

int CompareInts(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int CompareFloats(double a, double b) {
  const double d = a - b;
  if (d < 0) return -1;
  if (d > 0) return 1;
  return 0;  // equal, or the difference is not a number
}

int CompareDecimal128(const Decimal& a, const Decimal& b) { return a.Cmp(b); }

uint32_t MaxUint32(uint32_t a, uint32_t b) { return a > b ? a : b; }

int64_t MinInt(int64_t a, int64_t b) { return a < b ? a : b; }

namespace mathutil_internal {
std::string ConversionError(std::string_view from, std::string_view to) {
  std::string out = "cannot convert ";
  out += from;
  out += " to ";
  out += to;
  return out;
}

std::string DemangledName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name != nullptr ? std::string(name.get()) : std::string(type.name());
}
}  // namespace mathutil_internal

}  // namespace dravo::mathutil
