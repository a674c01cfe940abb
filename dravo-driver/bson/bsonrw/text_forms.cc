#include "dravo-driver/bson/bsonrw/text_forms.h"

#include <cstdio>

#include "internal/dateutil/civil.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/quote.h"

namespace dravo::bsonrw {
std::string QuoteText(std::string_view s) { return textfmt::Quote(s); }

std::string FormatFloatV(double f) { return textfmt::FormatG(f); }

std::string FormatISODate(int64_t ms) {
  // Floor division, so that instants before the epoch fall on the day before it.
  const int64_t secs = dateutil::FloorDiv(ms, 1000);
  const int millis = static_cast<int>(dateutil::FloorMod(ms, 1000));
  const int64_t days = dateutil::FloorDiv(secs, 86400);
  const int sod = static_cast<int>(secs - days * 86400);
  const dateutil::CivilDate date = dateutil::CivilFromDays(days);
  const int64_t year = date.year;
  const int month = date.month;
  const int day = date.day;
  char buf[48];
  // Years outside 0000-9999 take ISO 8601's expanded form with a sign.
  const char* year_format = year < 0 ? "-%04lld" : (year > 9999 ? "+%lld" : "%04lld");
  int n =
      std::snprintf(buf, sizeof buf, year_format, static_cast<long long>(year < 0 ? -year : year));
  n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "-%02d-%02dT%02d:%02d:%02d",
                     month, day, sod / 3600, sod / 60 % 60, sod % 60);
  std::string out(buf, static_cast<size_t>(n));
  if (millis != 0) {
    char frac[16];  // millis is 1 to 999: three digits
    std::snprintf(frac, sizeof frac, "%03d", millis);
    std::string_view f(frac, 3);
    while (f.back() == '0') f.remove_suffix(1);
    out += '.';
    out += f;
  }
  out += 'Z';
  return out;
}

std::optional<std::string> FormatRelaxedDate(int64_t ms) {
  // The last millisecond of 9999-12-31 in UTC.
  constexpr int64_t kMaxMs = 253402300799999;
  if (ms < 0 || ms > kMaxMs) return std::nullopt;
  return FormatISODate(ms);
}

}  // namespace dravo::bsonrw
