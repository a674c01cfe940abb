// Server versions as at most three small numbers (major, minor, patch), and the
// comparisons behind every feature gate. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::procutil {

// Most significant first; each number is kept as its low eight bits.
using Version = std::vector<uint8_t>;

// Parses "4.0.1-rc0" into {4, 0, 1}. Text from the first "-" on is ignored; the rest
// is split at the first two dots only (so "3.6.4.1" has the parts 3, 6 and "4.1").
// Fails with "expected an integer, got %q: ..." naming the first part that is not a
// signed decimal integer. Numbers are not range-checked: 300 becomes 44.
Result<Version> VersionToSlice(std::string_view version_str);

// Returns true iff `current_version` is at or past `min_required_version`, compared
// number by number; a shorter current version fails a longer gate it equals so far.
// An empty requirement is always met.
bool VersionAtLeast(const Version& current_version, const Version& min_required_version);

// Returns true iff every number of `required_version` equals the number at the same
// position of `current_version`, which may be longer.
bool VersionExactly(const Version& current_version, const Version& required_version);

}  // namespace dravo::procutil
