// DateTime: a BSON UTC date-time, a signed count of milliseconds since the Unix
// epoch. A plain value type, safe to copy and share between threads.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::primitive {

// A point in time at millisecond precision; it covers every DateTime value.
using TimeMillis = std::chrono::sys_time<std::chrono::milliseconds>;

class DateTime {
 public:
  constexpr DateTime() = default;
  constexpr explicit DateTime(int64_t millis) : millis_(millis) {}

  constexpr int64_t Millis() const { return millis_; }
  constexpr explicit operator int64_t() const { return millis_; }

  // The same instant as a point in time (negative values lie before the epoch).
  TimeMillis Time() const { return TimeMillis(std::chrono::milliseconds(millis_)); }

  // The JSON string of Time() in RFC 3339 form with the process's local zone
  // offset ("Z" for UTC) and up to nine fraction digits, trailing zeros dropped.
  // Fails when the year lies outside 0 to 9999.
  Result<std::string> MarshalJSON() const;
  // null changes nothing; otherwise a JSON string holding an RFC 3339 date-time
  // (fraction optional), rounded down to the millisecond.
  Status UnmarshalJSON(std::string_view data);

  friend constexpr bool operator==(DateTime, DateTime) = default;
  friend constexpr auto operator<=>(DateTime, DateTime) = default;

 private:
  int64_t millis_ = 0;
};

// The time rounded down to the millisecond.
template <typename Duration>
DateTime NewDateTimeFromTime(std::chrono::sys_time<Duration> t) {
  return DateTime(std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count());
}

}  // namespace dravo::primitive
