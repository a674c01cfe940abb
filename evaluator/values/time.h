// Time: the point in time that date and datetime SQL values hold, with nanosecond
// precision, over the whole proleptic Gregorian calendar (years far beyond 0001-9999
// and before year 0, which std::chrono's nanosecond clock cannot reach), shown at a
// fixed offset from UTC. Values of this package are built in the default locale,
// UTC (offset 0); a caller's time keeps its own offset.
// Thread-safe: a plain value type.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace dravo::values {

// The calendar and clock fields of a Time in its own zone.
struct CivilTime {
  int64_t year = 0;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint32_t nanosecond = 0;
};

class Time {
 public:
  // 1970-01-01 00:00:00 UTC.
  constexpr Time() = default;

  // The instant `seconds` (since 1970-01-01 00:00:00 UTC) plus `nanos`, shown at
  // `offset_minutes` east of UTC. REQUIRES: nanos < 1e9.
  static Time FromUnix(int64_t seconds, uint32_t nanos, int16_t offset_minutes = 0);
  // m milliseconds after (before, when negative) the epoch, in UTC.
  static Time FromUnixMillis(int64_t m);
  // A std::chrono time point, shown at the given offset.
  static Time FromSysTime(std::chrono::sys_time<std::chrono::nanoseconds> t,
                          int16_t offset_minutes = 0);
  // The wall-clock fields at the given offset, normalised by the calendar: month 0
  // is December of the year before, day 0 the last day of the month before, and so on.
  static Time FromCivil(int64_t year, int64_t month, int64_t day, int64_t hour = 0,
                        int64_t minute = 0, int64_t second = 0, uint32_t nanos = 0,
                        int16_t offset_minutes = 0);

  int64_t UnixSeconds() const { return seconds_; }
  uint32_t Nanos() const { return nanos_; }
  int16_t OffsetMinutes() const { return offset_minutes_; }
  // Whole milliseconds since the epoch, rounded down (saturating at the int64 range).
  int64_t UnixMillis() const;

  // The fields of the wall clock at the time's own offset.
  CivilTime Civil() const;
  // Midnight UTC of the calendar day the time shows in its own zone.
  Time DateCut() const;

  // Same instant and same offset (what the zero-date tests use).
  friend bool operator==(const Time&, const Time&) = default;
  // Instant order, ignoring the offset: -1, 0 or 1.
  int CompareInstant(const Time& other) const;

 private:
  constexpr Time(int64_t s, uint32_t n, int16_t off)
      : seconds_(s), nanos_(n), offset_minutes_(off) {}

  int64_t seconds_ = 0;
  uint32_t nanos_ = 0;
  int16_t offset_minutes_ = 0;
};

// The zero date: year -1, month 1, day 0 at midnight UTC, which the calendar makes
// 31 December of year -2. Dates and datetimes show it as 0000-00-00 on the wire.
Time NullDate();

// Text forms. A year is written with at least four digits, a negative one after "-".
// YYYY-MM-DD.
void AppendDate(std::string& out, const CivilTime& c);
// YYYY-MM-DD hh:mm:ss, then ".ffffff" (microseconds, cut) when `micros` is set.
void AppendDateTime(std::string& out, const CivilTime& c, bool micros);
// YYYY-MM-DD hh:mm:ss, then a point and the first `digits` digits of the fraction
// (cut) when `digits` (at most 6) is above 0: the text of a DATETIME(digits).
void AppendDateTimeDigits(std::string& out, const CivilTime& c, int digits);
// The digits of the fraction a TIME or datetime text is written with (those after its
// last point), at most six.
int32_t WrittenFractionDigits(std::string_view text);
// YYYY-MM-DDThh:mm:ss.fffZ (milliseconds, cut).
void AppendISODateTime(std::string& out, const CivilTime& c);
// YYYY-MM-DD hh:mm:ss.fff, the text a datetime becomes where SQL reads it as a text:
// stored datetimes hold milliseconds (a DATETIME(3) column), so always three digits,
// and six (microseconds, cut) when the value holds a finer fraction.
void AppendDateTimeText(std::string& out, const CivilTime& c);
// The $dateToString format that writes the same text for a stored datetime.
inline constexpr const char* kDateTimeTextFormat = "%Y-%m-%d %H:%M:%S.%L";

}  // namespace dravo::values
