// Small helpers of the command-line tools tree: the Extended JSON date layouts,
// exit codes, a termination error, number converters and a pattern for URIs with
// credentials. Pure functions and immutable values; safe from any thread.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace re2 {
class RE2;
}

namespace dravo::util {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;

// "received termination signal"; a value of its own (compare with Status::Is).
const Status& ErrTerminated();

// A point in time read from text: the UTC instant (whole seconds and the
// nanoseconds of the second) and the offset east of UTC, in seconds, of the zone
// the text named (0 for UTC).
struct Time {
  std::chrono::sys_seconds seconds{};
  int32_t nanos = 0;
  int32_t offset = 0;

  // Milliseconds since the Unix epoch, rounded down.
  int64_t UnixMilli() const;
  friend bool operator==(const Time&, const Time&) = default;
};

// Reads an Extended JSON date text by trying seven layouts in turn, all
// "YYYY-MM-DDTh:mm" followed by: ":ss.fffZ", ":ssZ", "Z", ":ss.fff+hhmm",
// ":ss+hhmm", "+hhmm", and the RFC 3339 ":ss(Z|+hh:mm)". A fraction after the
// seconds is accepted (to the nanosecond) where the layout has none. Without a
// match, the error of the RFC 3339 attempt, naming the input and the element that
// did not match.
Result<Time> FormatDate(std::string_view v);

// Converts a held number to the target numeric type, or fails with "cannot
// convert nil value" (empty) or "cannot convert <type> to <target>".
// Floating-point to integer cuts toward zero; NaN and values outside the signed
// 64-bit range become its minimum first (then narrowed like any integer); a
// wider integer keeps its low bits.
using NumberConverter = std::function<Result<std::any>(const std::any&)>;

template <typename Target>
NumberConverter newNumberConverter();

// To uint32_t, to the 64-bit signed integer, to double.
const NumberConverter& uint32Converter();
const NumberConverter& intConverter();
const NumberConverter& float64Converter();

// "^([^:]+)://[^/?]*@": a URI's scheme with its user information up to the "@".
const re2::RE2& uriRedactionRE();

}  // namespace dravo::util
