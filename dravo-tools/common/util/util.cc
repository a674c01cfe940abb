/*
 * Parses date texts against a fixed list of layouts and converts numbers held in std::any to one
 * of three target types. A date goes through the layouts in order until one matches. A converter
 * refuses an empty value, then looks for the exact type held, and names both types in the error if
 * that type is not a supported number. The shared values are function-local statics, built once on
 * first use and only read afterwards, so references to them stay good until the program exits.
 */
#include "dravo-tools/common/util/util.h"

#include <cxxabi.h>
#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <optional>
#include <typeinfo>

#include "internal/dateutil/civil.h"

namespace dravo::util {
namespace {

// --- Date layouts -----------------------------------------------------------

const std::vector<dateutil::TimeLayout>& acceptedDateFormats() {
  using E = dateutil::TimeElem;
  // The order is part of the behaviour: FormatDate returns the first match and reports the last
  // failure, so the RFC 3339 layout has to stay at the end for its error to be the one seen.
  static const std::vector<dateutil::TimeLayout> layouts = [] {
    const dateutil::TimeLayout base = {E::kYear, E::kDash, E::kMonth, E::kDash,  E::kDay,
                                       E::kLitT, E::kHour, E::kColon, E::kMinute};
    auto with = [&](std::initializer_list<E> tail) {
      dateutil::TimeLayout l = base;
      l.insert(l.end(), tail);
      return l;
    };
    return std::vector<dateutil::TimeLayout>{
        with({E::kColon, E::kSecond, E::kMillis, E::kLitZ}),
        with({E::kColon, E::kSecond, E::kLitZ}),
        with({E::kLitZ}),
        with({E::kColon, E::kSecond, E::kMillis, E::kNumZone}),
        with({E::kColon, E::kSecond, E::kNumZone}),
        with({E::kNumZone}),
        dateutil::RFC3339Layout(),
    };
  }();
  return layouts;
}

// --- Number conversion ------------------------------------------------------

std::string TypeName(const std::type_info& t) {
  struct Known {
    const std::type_info& type;
    const char* name;
  };
  // The first match wins. Where int64_t and long long are one type, it is named "int"; where they
  // differ, long long gets its own name "int64".
  static const Known known[] = {
      {typeid(bool), "bool"},          {typeid(std::string), "string"},
      {typeid(const char*), "string"}, {typeid(std::string_view), "string"},
      {typeid(int8_t), "int8"},        {typeid(int16_t), "int16"},
      {typeid(int32_t), "int32"},      {typeid(int64_t), "int"},
      {typeid(long long), "int64"},    {typeid(uint8_t), "uint8"},
      {typeid(uint16_t), "uint16"},    {typeid(uint32_t), "uint32"},
      {typeid(uint64_t), "uint64"},    {typeid(unsigned long long), "uint64"},
      {typeid(float), "float32"},      {typeid(double), "float64"},
  };
  for (const Known& k : known) {
    if (k.type == t) return k.name;
  }
  int status = 0;
  // The demangler returns null on failure, in which case the raw name is used. The text is copied
  // into out before the buffer is released.
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && d != nullptr ? d : t.name();
  std::free(d);  // NOLINT: allocated by the demangler with malloc
  return out;
}

// The signed 64-bit value of a double cut toward zero, computed explicitly: NaN
// and values outside the range give the range's minimum.
int64_t TruncateToInt64(double f) {
  // 2^63 is exact as a double, while the largest int64_t is not, so the upper test is >= this
  // value. The lower test is a strict < because -2^63 itself fits.
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(f)) return std::numeric_limits<int64_t>::min();
  double t = std::trunc(f);
  if (t >= kTwo63 || t < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

// The pointer form of any_cast matches only the exact type held and gives null otherwise, so each
// source type needs its own line. A bool or a string matches none and yields nullopt.
template <typename Target>
std::optional<Target> Convert(const std::any& v) {
  auto from_int = [](auto x) { return static_cast<Target>(x); };
  auto from_float = [](double f) -> Target {
    if constexpr (std::is_floating_point_v<Target>) {
      return static_cast<Target>(f);
    } else {
      // Going through int64_t first keeps the narrowing defined: for uint32_t, -1.5 becomes -1 and
      // then 4294967295, while 1e300 becomes the minimum, whose low 32 bits are 0.
      return static_cast<Target>(TruncateToInt64(f));
    }
  };
  if (const auto* x = std::any_cast<int8_t>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<int16_t>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<int32_t>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<int64_t>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<long long>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<uint8_t>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<uint16_t>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<uint32_t>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<uint64_t>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<unsigned long long>(&v)) return from_int(*x);
  if (const auto* x = std::any_cast<float>(&v)) return from_float(*x);
  if (const auto* x = std::any_cast<double>(&v)) return from_float(*x);
  return std::nullopt;
}

}  // namespace

const Status& ErrTerminated() {
  static const Status s = NewError("received termination signal");
  return s;
}

int64_t Time::UnixMilli() const {
  // The nanoseconds count forward from the second even before 1970: -1 seconds with 500000000
  // nanos gives -1000 + 500 = -500.
  return seconds.time_since_epoch().count() * 1000 + nanos / 1000000;
}

Result<Time> FormatDate(std::string_view v) {
  Status last;
  for (const dateutil::TimeLayout& layout : acceptedDateFormats()) {
    Result<dateutil::ParsedTime> t = dateutil::ParseTimeLayout(v, layout);
    if (t.ok()) {
      Time out;
      out.seconds = std::chrono::sys_seconds(std::chrono::seconds(t->unix_seconds));
      out.nanos = t->nanos;
      out.offset = t->offset;
      return out;
    }
    last = t.status();
  }
  return last;
}

template <typename Target>
NumberConverter newNumberConverter() {
  return [](const std::any& v) -> Result<std::any> {
    // Tested first because an empty any reports its type as void, which would make a misleading
    // message.
    if (!v.has_value()) return NewError("cannot convert nil value");
    std::optional<Target> out = Convert<Target>(v);
    if (!out) {
      return NewError("cannot convert " + TypeName(v.type()) + " to " + TypeName(typeid(Target)));
    }
    return std::any(*out);
  };
}

// The template's body is visible only in this file, so other files can link to these three targets
// alone; a new target needs a line here.
template NumberConverter newNumberConverter<uint32_t>();
template NumberConverter newNumberConverter<int64_t>();
template NumberConverter newNumberConverter<double>();

const NumberConverter& uint32Converter() {
  static const NumberConverter c = newNumberConverter<uint32_t>();
  return c;
}
const NumberConverter& intConverter() {
  static const NumberConverter c = newNumberConverter<int64_t>();
  return c;
}
const NumberConverter& float64Converter() {
  static const NumberConverter c = newNumberConverter<double>();
  return c;
}

const re2::RE2& uriRedactionRE() {
  // The middle part cannot cross a slash or question mark, so an "@" in the path or query does not
  // match. Within the authority it runs to the last "@".
  static const re2::RE2 re("^([^:]+)://[^/?]*@");
  return re;
}

}  // namespace dravo::util
