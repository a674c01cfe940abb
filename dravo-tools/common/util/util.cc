#include "dravo-tools/common/util/util.h"

#include <cxxabi.h>
#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <optional>
#include <typeinfo>

namespace dravo::util {
namespace {

// --- Date layouts -----------------------------------------------------------

// One element of a layout and how it is written in messages.
enum class Elem {
  kYear,     // "2006"
  kMonth,    // "01"
  kDay,      // "02"
  kHour,     // "15": one or two digits
  kMinute,   // "04"
  kSecond,   // "05", with an optional fraction after it when none is laid out
  kMillis,   // ".000": a point and exactly three digits
  kLitT,     // "T"
  kLitZ,     // "Z": the letter, meaning UTC
  kDash,     // "-"
  kColon,    // ":"
  kNumZone,  // "-0700"
  kRFCZone,  // "Z07:00"
};

const char* ElemText(Elem e) {
  switch (e) {
    case Elem::kYear:
      return "2006";
    case Elem::kMonth:
      return "01";
    case Elem::kDay:
      return "02";
    case Elem::kHour:
      return "15";
    case Elem::kMinute:
      return "04";
    case Elem::kSecond:
      return "05";
    case Elem::kMillis:
      return ".000";
    case Elem::kLitT:
      return "T";
    case Elem::kLitZ:
      return "Z";
    case Elem::kDash:
      return "-";
    case Elem::kColon:
      return ":";
    case Elem::kNumZone:
      return "-0700";
    case Elem::kRFCZone:
      return "Z07:00";
  }
  return "";
}

using Layout = std::vector<Elem>;

const std::vector<Layout>& acceptedDateFormats() {
  static const std::vector<Layout> layouts = [] {
    const Layout base = {Elem::kYear, Elem::kDash, Elem::kMonth, Elem::kDash,  Elem::kDay,
                         Elem::kLitT, Elem::kHour, Elem::kColon, Elem::kMinute};
    auto with = [&](std::initializer_list<Elem> tail) {
      Layout l = base;
      l.insert(l.end(), tail);
      return l;
    };
    return std::vector<Layout>{
        with({Elem::kColon, Elem::kSecond, Elem::kMillis, Elem::kLitZ}),
        with({Elem::kColon, Elem::kSecond, Elem::kLitZ}),
        with({Elem::kLitZ}),
        with({Elem::kColon, Elem::kSecond, Elem::kMillis, Elem::kNumZone}),
        with({Elem::kColon, Elem::kSecond, Elem::kNumZone}),
        with({Elem::kNumZone}),
        with({Elem::kColon, Elem::kSecond, Elem::kRFCZone}),
    };
  }();
  return layouts;
}

std::string LayoutText(const Layout& l) {
  std::string out;
  for (Elem e : l) out += ElemText(e);
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits; -1 when they are not there.
int Fixed(std::string_view s, size_t* p, size_t n) {
  if (*p + n > s.size()) return -1;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsDigit(s[*p + i])) return -1;
    v = v * 10 + (s[*p + i] - '0');
  }
  *p += n;
  return v;
}

Status ParseError(std::string_view value, const Layout& layout, std::string_view rest, Elem e) {
  return NewError("parsing time \"" + std::string(value) + "\" as \"" + LayoutText(layout) +
                  "\": cannot parse \"" + std::string(rest) + "\" as \"" + ElemText(e) + "\"");
}

Status RangeError(std::string_view value, const char* what) {
  return NewError("parsing time \"" + std::string(value) + "\": " + what + " out of range");
}

// Parses a zone "+hhmm" (colon false) or "+hh:mm" (colon true).
bool Zone(std::string_view s, size_t* p, bool colon, int32_t* offset) {
  if (*p >= s.size() || (s[*p] != '+' && s[*p] != '-')) return false;
  int sign = s[*p] == '-' ? -1 : 1;
  size_t q = *p + 1;
  int hh = Fixed(s, &q, 2);
  if (hh < 0) return false;
  if (colon) {
    if (q >= s.size() || s[q] != ':') return false;
    ++q;
  }
  int mm = Fixed(s, &q, 2);
  if (mm < 0) return false;
  *offset = sign * (hh * 3600 + mm * 60);
  *p = q;
  return true;
}

Result<Time> ParseLayout(std::string_view v, const Layout& layout) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
  int32_t offset = 0;
  size_t p = 0;
  for (size_t li = 0; li < layout.size(); ++li) {
    Elem e = layout[li];
    size_t start = p;
    bool ok = true;
    switch (e) {
      case Elem::kYear:
        ok = (year = Fixed(v, &p, 4)) >= 0;
        break;
      case Elem::kMonth:
        ok = (month = Fixed(v, &p, 2)) >= 0;
        break;
      case Elem::kDay:
        ok = (day = Fixed(v, &p, 2)) >= 0;
        break;
      case Elem::kMinute:
        ok = (minute = Fixed(v, &p, 2)) >= 0;
        break;
      case Elem::kHour: {
        if (p < v.size() && IsDigit(v[p])) {
          hour = v[p++] - '0';
          if (p < v.size() && IsDigit(v[p])) hour = hour * 10 + (v[p++] - '0');
        } else {
          ok = false;
        }
        break;
      }
      case Elem::kSecond: {
        ok = (second = Fixed(v, &p, 2)) >= 0;
        // A fraction the layout does not name is taken when digits follow the point.
        bool millis_next = li + 1 < layout.size() && layout[li + 1] == Elem::kMillis;
        if (ok && !millis_next && p + 1 < v.size() && v[p] == '.' && IsDigit(v[p + 1])) {
          ++p;
          int64_t scale = 100000000;
          while (p < v.size() && IsDigit(v[p])) {
            nanos += static_cast<int32_t>((v[p] - '0') * scale);
            scale /= 10;
            ++p;
          }
        }
        break;
      }
      case Elem::kMillis: {
        if (p < v.size() && v[p] == '.') {
          size_t q = p + 1;
          int ms = Fixed(v, &q, 3);
          if (ms >= 0 && (q >= v.size() || !IsDigit(v[q]))) {
            nanos = ms * 1000000;
            p = q;
            break;
          }
        }
        ok = false;
        break;
      }
      case Elem::kLitT:
        ok = p < v.size() && v[p] == 'T' && ++p;
        break;
      case Elem::kLitZ:
        ok = p < v.size() && v[p] == 'Z' && ++p;
        break;
      case Elem::kDash:
        ok = p < v.size() && v[p] == '-' && ++p;
        break;
      case Elem::kColon:
        ok = p < v.size() && v[p] == ':' && ++p;
        break;
      case Elem::kNumZone:
        ok = Zone(v, &p, false, &offset);
        break;
      case Elem::kRFCZone:
        if (p < v.size() && v[p] == 'Z') {
          ++p;
        } else {
          ok = Zone(v, &p, true, &offset);
        }
        break;
    }
    if (!ok) return ParseError(v, layout, v.substr(start), e);
  }
  if (p != v.size()) {
    return NewError("parsing time \"" + std::string(v) + "\": extra text: \"" +
                    std::string(v.substr(p)) + "\"");
  }
  if (month < 1 || month > 12) return RangeError(v, "month");
  std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                  std::chrono::day(day)};
  if (day < 1 || !ymd.ok()) return RangeError(v, "day");
  if (hour > 23) return RangeError(v, "hour");
  if (minute > 59) return RangeError(v, "minute");
  if (second > 59) return RangeError(v, "second");
  Time t;
  t.seconds = std::chrono::sys_seconds(std::chrono::sys_days(ymd)) +
              std::chrono::seconds(hour * 3600 + minute * 60 + second - offset);
  t.nanos = nanos;
  t.offset = offset;
  return t;
}

// --- Number conversion ------------------------------------------------------

std::string TypeName(const std::type_info& t) {
  struct Known {
    const std::type_info& type;
    const char* name;
  };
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
  char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && d != nullptr ? d : t.name();
  std::free(d);  // NOLINT: allocated by the demangler with malloc
  return out;
}

// The signed 64-bit value of a double cut toward zero, computed explicitly: NaN
// and values outside the range give the range's minimum.
int64_t TruncateToInt64(double f) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(f)) return std::numeric_limits<int64_t>::min();
  double t = std::trunc(f);
  if (t >= kTwo63 || t < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

template <typename Target>
std::optional<Target> Convert(const std::any& v) {
  auto from_int = [](auto x) { return static_cast<Target>(x); };
  auto from_float = [](double f) -> Target {
    if constexpr (std::is_floating_point_v<Target>) {
      return static_cast<Target>(f);
    } else {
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
  return seconds.time_since_epoch().count() * 1000 + nanos / 1000000;
}

Result<Time> FormatDate(std::string_view v) {
  Status last;
  for (const Layout& layout : acceptedDateFormats()) {
    Result<Time> t = ParseLayout(v, layout);
    if (t.ok()) return t;
    last = t.status();
  }
  return last;
}

template <typename Target>
NumberConverter newNumberConverter() {
  return [](const std::any& v) -> Result<std::any> {
    if (!v.has_value()) return NewError("cannot convert nil value");
    std::optional<Target> out = Convert<Target>(v);
    if (!out) {
      return NewError("cannot convert " + TypeName(v.type()) + " to " + TypeName(typeid(Target)));
    }
    return std::any(*out);
  };
}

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
  static const re2::RE2 re("^([^:]+)://[^/?]*@");
  return re;
}

}  // namespace dravo::util
