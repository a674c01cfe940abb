#include "internal/mathutil/mathutil.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace dravo::mathutil {

double RoundToDecimalPlaces(int64_t places, double x) {
  const double p = std::pow(10.0, static_cast<double>(places));
  const double y = x * p;
  // NaN and the infinities round to themselves. More places than a double carries
  // leave x as it is; rounding far left of the point leaves nothing. Both would
  // otherwise divide infinity or zero by itself.
  if (!std::isfinite(x) || std::isinf(p) || std::isinf(y)) return x;
  if (p == 0) return 0;
  double whole = 0;
  const double f = std::modf(y, &whole);  // the fraction keeps y's sign
  if (x > 0) {
    return (f >= 0.5 ? std::ceil(y) : std::floor(y)) / p;
  }
  return (std::fabs(f) >= 0.5 ? std::floor(y) : std::ceil(y)) / p;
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
