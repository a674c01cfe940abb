// Time helpers: the IANA name of a time's zone (found once and cached for the life of
// the process) and whole milliseconds since the Unix epoch.
// Thread-safe: the zone-name cache is written once under a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "internal/status/status.h"

namespace date {
class time_zone;
}  // namespace date

namespace dravo::dateutil {

using TimePoint = std::chrono::system_clock::time_point;

// The IANA name of a zone that matches `zone` at `t` (same abbreviation, observing
// daylight saving time exactly when `zone` does); `zone` nullptr means UTC. The first
// name found is cached and returned by every later call, whatever its arguments.
// Fails with "Invalid short timezone: <abbreviation>" for an abbreviation outside the
// table, with the load error of a candidate zone that cannot be loaded, and with
// "unable to get timezone info" when no candidate matches.
Result<std::string> GetIANATimezoneName(TimePoint t, const date::time_zone* zone);

// Returns true iff the UTC offsets of `zone` (UTC when nullptr) at 1 January and
// 1 July 00:00 local time of t's year differ.
bool observesDST(TimePoint t, const date::time_zone* zone);

// Whole milliseconds since 1970-01-01 00:00:00 UTC, rounded down.
int64_t UnixMillis(TimePoint t);

}  // namespace dravo::dateutil
