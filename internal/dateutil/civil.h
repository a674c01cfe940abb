// Civil (proleptic Gregorian) dates and the parsing of time texts by Go-style
// layouts ("2006-01-02T15:04:05Z07:00", RFC 3339 and the Extended JSON date
// forms): the one place the system turns calendar fields into instants and
// back. Pure functions and immutable tables; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::dateutil {

// Floor division and modulo (b > 0): the quotient rounds toward minus infinity.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
constexpr int64_t FloorMod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
}

bool IsLeapYear(int64_t year);
// Days of month m (1 to 12) of the year.
int DaysInMonth(int64_t year, int month);

// Days since 1970-01-01 of the date; month 1 to 12, any day (a day out of the
// month's range counts on into the next or back into the previous month).
int64_t DaysFromCivil(int64_t year, int month, int64_t day);

struct CivilDate {
  int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};
// The date `days` after 1970-01-01 (before it for negative days).
CivilDate CivilFromDays(int64_t days);

// The elements of a time layout, named in messages by their Go layout text.
enum class TimeElem {
  kYear,     // "2006": four digits
  kMonth,    // "01"
  kDay,      // "02"
  kHour,     // "15": one or two digits
  kMinute,   // "04"
  kSecond,   // "05", with an optional fraction of up to nine digits after it when
             // the layout has no kMillis next
  kMillis,   // ".000": a point and exactly three digits
  kLitT,     // "T"
  kLitZ,     // "Z": the letter, meaning UTC
  kDash,     // "-"
  kColon,    // ":"
  kNumZone,  // "-0700"
  kISOZone,  // "Z0700": Z or -0700
  kRFCZone,  // "Z07:00": Z or -07:00
};
using TimeLayout = std::vector<TimeElem>;

// "2006-01-02T15:04:05Z07:00".
const TimeLayout& RFC3339Layout();
// The layout's Go text, "2006-01-02T15:04:05Z07:00" for RFC3339Layout().
std::string LayoutText(const TimeLayout& layout);

// An instant read from text: seconds since the epoch, the nanoseconds of the
// second, and the offset east of UTC (in seconds) the text named.
struct ParsedTime {
  int64_t unix_seconds = 0;
  int32_t nanos = 0;
  int32_t offset = 0;
};

// Reads `text` by `layout`. Errors are Go's: `parsing time "<text>" as
// "<layout>": cannot parse "<rest>" as "<element>"`, `parsing time "<text>":
// extra text: "<rest>"`, `parsing time "<text>": <field> out of range` (month,
// day, hour, minute, second, time zone offset).
Result<ParsedTime> ParseTimeLayout(std::string_view text, const TimeLayout& layout);

}  // namespace dravo::dateutil
