// The native value types that records may hold beside the BSON primitives: a
// point in time with its zone (Time), a parsed URL reference (URL) and a number
// kept as its JSON text (JSONNumber). Plain values; a value is used by one
// thread at a time, the functions are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::bsoncodec {

// A point in time: whole seconds since the Unix epoch and the nanoseconds of
// that second (always 0 to 999,999,999, also before the epoch), shown in a zone
// `offset` seconds east of UTC. The zero value is the start of January 1 of the
// year 1, UTC.
struct Time {
  static constexpr std::string_view kTypeName = "time.Time";
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;
  int32_t offset = 0;

  // The instant `ms` milliseconds after the epoch, in UTC.
  static Time FromUnixMilli(int64_t ms);
  static Time FromUnix(int64_t seconds, int64_t nanos);
  // Milliseconds since the epoch, sub-millisecond digits dropped toward the past.
  int64_t UnixMilli() const;
  // The same instant shown in UTC / in the process's local zone.
  Time UTC() const;
  Time Local() const;
  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }
  // The same instant, whatever the zone.
  bool Equal(const Time& o) const { return unix_seconds == o.unix_seconds && nanos == o.nanos; }
  friend bool operator==(const Time&, const Time&) = default;
};

// Reads "YYYY-MM-DDTh[h]:mm:ss[.f{1,9}](Z|±hh:mm)" with every field in its
// calendar and clock range; the result is shown in the zone the text gives.
// Errors name the text and the part that did not match.
Result<Time> ParseRFC3339(std::string_view text);

// A URL reference split into its parts (percent-escapes of the path decoded).
struct URL {
  static constexpr std::string_view kTypeName = "url.URL";

  std::string Scheme;
  std::string Opaque;  // the part after "scheme:" when it does not start with "/"
  std::string User;    // the user information before "@", as written
  std::string Host;
  std::string Path;
  std::string RawQuery;
  std::string Fragment;

  // The standard text form: scheme:opaque?query#fragment or
  // scheme://user@host/path?query#fragment with the path escaped again.
  std::string String() const;
  friend bool operator==(const URL&, const URL&) = default;
};

// Parses a URL reference (absolute or relative). Failures read
// "parse \"<text>\": <reason>".
Result<URL> ParseURL(std::string_view text);

// A number kept as the text it was written as in JSON.
struct JSONNumber {
  static constexpr std::string_view kTypeName = "json.Number";

  std::string text;

  friend bool operator==(const JSONNumber&, const JSONNumber&) = default;
};

}  // namespace dravo::bsoncodec
