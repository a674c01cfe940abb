/*
 * Converts between instants and calendar fields, and writes those fields as text. An instant is
 * held as whole seconds rounded down plus a fraction that counts forward, so times before 1970
 * need no special case when compared or split. The factories bring their input to that form, and
 * Civil applies the offset and splits it again. The text writers take the fields from Civil, build
 * date, clock and fraction in a local buffer, and append once.
 */
#include "evaluator/values/time.h"

#include <algorithm>
#include <limits>

#include "internal/dateutil/civil.h"
#include "internal/numutil/arith.h"

namespace dravo::values {
namespace {

using dateutil::FloorDiv;

// The text forms are written into a small buffer and appended once: a datetime is
// written for every datetime of every row.
char* WritePadded(char* o, int64_t v, int width) {
  char buf[24];
  int n = 0;
  // Negates in unsigned arithmetic, because the smallest int64 has no positive counterpart.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  // The sign is not counted in the width: year -2 at width 4 becomes -0002.
  if (v < 0) *o++ = '-';
  for (int i = n; i < width; ++i) *o++ = '0';
  while (n > 0) *o++ = buf[--n];
  return o;
}

// REQUIRES: 0 <= v <= 99; other values give characters that are not digits.
char* Write2(char* o, int v) {
  o[0] = static_cast<char>('0' + v / 10);
  o[1] = static_cast<char>('0' + v % 10);
  return o + 2;
}

// YYYY-MM-DD: at most 1 + 19 + 6 characters.
char* WriteDate(char* o, const CivilTime& c) {
  o = WritePadded(o, c.year, 4);
  *o++ = '-';
  o = Write2(o, c.month);
  *o++ = '-';
  return Write2(o, c.day);
}

// hh:mm:ss after the separator.
char* WriteClock(char* o, char separator, const CivilTime& c) {
  *o++ = separator;
  o = Write2(o, c.hour);
  *o++ = ':';
  o = Write2(o, c.minute);
  *o++ = ':';
  return Write2(o, c.second);
}

// The longest text is 42 characters: 26 for the date, 9 for the clock with its separator, and 7
// for a point and six digits.
constexpr size_t kTextBuffer = 64;

}  // namespace

Time Time::FromUnix(int64_t seconds, uint32_t nanos, int16_t offset_minutes) {
  return Time(seconds, nanos % 1000000000u, offset_minutes);
}

Time Time::FromUnixMillis(int64_t m) {
  int64_t ms = m % 1000;  // s * 1000 itself may not fit
  // The remainder takes the sign of m, so -1 gives -1, then 999, to go with the rounded-down
  // second -1.
  if (ms < 0) ms += 1000;
  return Time(FloorDiv(m, 1000), static_cast<uint32_t>(ms) * 1000000u, 0);
}

Time Time::FromSysTime(std::chrono::sys_time<std::chrono::nanoseconds> t, int16_t offset_minutes) {
  const int64_t ns = t.time_since_epoch().count();
  int64_t rem = ns % 1000000000;
  if (rem < 0) rem += 1000000000;
  return Time(FloorDiv(ns, 1000000000), static_cast<uint32_t>(rem), offset_minutes);
}

Time Time::FromCivil(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                     int64_t second, uint32_t nanos, int16_t offset_minutes) {
  using numutil::WrappingAdd;
  using numutil::WrappingMul;
  const int64_t m0 = month - 1;
  const int64_t y = WrappingAdd(year, FloorDiv(m0, 12));
  // Month 0 gives m0 = -1, which floors to one year back and month 12. Days are then counted from
  // the first of that month, so day 0 or 32 runs into its neighbour.
  const int m = static_cast<int>(m0 - FloorDiv(m0, 12) * 12) + 1;
  const int64_t days = WrappingAdd(dateutil::DaysFromCivil(y, m, 1), day - 1);
  int64_t secs = WrappingMul<int64_t>(days, 86400);
  secs = WrappingAdd(secs, WrappingMul<int64_t>(hour, 3600));
  secs = WrappingAdd(secs, WrappingMul<int64_t>(minute, 60));
  secs = WrappingAdd(secs, second);
  // A zone east of UTC reaches a wall-clock time earlier, so its offset is subtracted; Civil adds
  // it back.
  secs = WrappingAdd<int64_t>(secs, -int64_t{offset_minutes} * 60);
  return Time(secs, nanos % 1000000000u, offset_minutes);
}

int64_t Time::UnixMillis() const {
  const std::optional<int64_t> ms = numutil::CheckedMul<int64_t>(seconds_, 1000);
  if (!ms)
    return seconds_ < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  // The fraction is never negative, so this sum can only overflow upwards.
  return numutil::CheckedAdd<int64_t>(*ms, nanos_ / 1000000)
      .value_or(std::numeric_limits<int64_t>::max());
}

CivilTime Time::Civil() const {
  const int64_t local = numutil::WrappingAdd<int64_t>(seconds_, int64_t{offset_minutes_} * 60);
  // Rounding down keeps the second of the day in 0..86399: local second -1 is day -1 at 23:59:59.
  const int64_t days = FloorDiv(local, 86400);
  const int64_t sod = local - days * 86400;
  CivilTime c;
  const dateutil::CivilDate date = dateutil::CivilFromDays(days);
  c.year = date.year;
  c.month = date.month;
  c.day = date.day;
  c.hour = static_cast<int>(sod / 3600);
  c.minute = static_cast<int>(sod / 60 % 60);
  c.second = static_cast<int>(sod % 60);
  c.nanosecond = nanos_;
  return c;
}

Time Time::DateCut() const {
  const CivilTime c = Civil();
  return Time(numutil::WrappingMul<int64_t>(dateutil::DaysFromCivil(c.year, c.month, c.day), 86400),
              0, 0);
}

int Time::CompareInstant(const Time& other) const {
  if (seconds_ != other.seconds_) return seconds_ < other.seconds_ ? -1 : 1;
  if (nanos_ != other.nanos_) return nanos_ < other.nanos_ ? -1 : 1;
  return 0;
}

Time NullDate() {
  static const Time kNullDate = Time::FromCivil(-1, 1, 0);
  return kNullDate;
}

void AppendDate(std::string& out, const CivilTime& c) {
  char buf[kTextBuffer];
  out.append(buf, WriteDate(buf, c));
}

void AppendDateTime(std::string& out, const CivilTime& c, bool micros) {
  char buf[kTextBuffer];
  char* o = WriteClock(WriteDate(buf, c), ' ', c);
  if (micros) {
    *o++ = '.';
    o = WritePadded(o, c.nanosecond / 1000, 6);
  }
  out.append(buf, o);
}

int32_t WrittenFractionDigits(std::string_view text) {
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return 0;
  int32_t n = 0;
  // The bounds test comes first, so a text ending in its point gives 0.
  while (dot + 1 + static_cast<size_t>(n) < text.size() && n < 6 &&
         text[dot + 1 + static_cast<size_t>(n)] >= '0' &&
         text[dot + 1 + static_cast<size_t>(n)] <= '9') {
    ++n;
  }
  return n;
}

void AppendDateTimeDigits(std::string& out, const CivilTime& c, int digits) {
  char buf[kTextBuffer];
  char* o = WriteClock(WriteDate(buf, c), ' ', c);
  if (digits > 0) {
    *o++ = '.';
    int64_t part = c.nanosecond / 1000;
    // Drops digits from the right, so the fraction is cut and not rounded: 123456 at 3 digits
    // becomes 123. WritePadded restores leading zeros, as in 005.
    for (int i = std::min(digits, 6); i < 6; ++i) part /= 10;
    o = WritePadded(o, part, std::min(digits, 6));
  }
  out.append(buf, o);
}

void AppendDateTimeText(std::string& out, const CivilTime& c) {
  char buf[kTextBuffer];
  char* o = WriteClock(WriteDate(buf, c), ' ', c);
  *o++ = '.';
  const uint32_t micros = c.nanosecond / 1000;
  // 120000 microseconds are written as 120, and 120500 as 120500.
  o = micros % 1000 == 0 ? WritePadded(o, micros / 1000, 3) : WritePadded(o, micros, 6);
  out.append(buf, o);
}

void AppendISODateTime(std::string& out, const CivilTime& c) {
  char buf[kTextBuffer];
  char* o = WriteClock(WriteDate(buf, c), 'T', c);
  *o++ = '.';
  // The Z is written whatever the fields' zone, so callers must pass UTC fields.
  o = WritePadded(o, c.nanosecond / 1000000, 3);
  *o++ = 'Z';
  out.append(buf, o);
}

}  // namespace dravo::values
