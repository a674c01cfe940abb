#include "dravo-driver/bson/bsonrw/text_forms.h"

#include <cstdio>

#include "internal/textfmt/float.h"
#include "internal/textfmt/quote.h"

namespace dravo::bsonrw {
std::string QuoteText(std::string_view s) { return textfmt::Quote(s); }

std::string FormatFloatV(double f) { return textfmt::FormatG(f); }

std::string FormatISODate(int64_t ms) {
  // Floor division, so that instants before the epoch fall on the day before it.
  const int64_t secs = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  const int millis = static_cast<int>(ms % 1000 < 0 ? ms % 1000 + 1000 : ms % 1000);
  int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  const int sod = static_cast<int>(secs - days * 86400);
  // Civil date from days since 1970-01-01, counted in 400-year eras from 0000-03-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[48];
  // Years outside 0000-9999 take ISO 8601's expanded form with a sign.
  const char* year_format = year < 0 ? "-%04lld" : (year > 9999 ? "+%lld" : "%04lld");
  int n =
      std::snprintf(buf, sizeof buf, year_format, static_cast<long long>(year < 0 ? -year : year));
  n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "-%02d-%02dT%02d:%02d:%02d",
                     month, day, sod / 3600, sod / 60 % 60, sod % 60);
  std::string out(buf, static_cast<size_t>(n));
  if (millis != 0) {
    char frac[4];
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
