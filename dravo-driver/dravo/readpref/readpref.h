// Mode and ReadPref: which members of a deployment may serve a read. A ReadPref is
// built once by New and is immutable afterwards, so it may be shared between tasks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravo-driver/tag/tag.h"
#include "internal/status/status.h"

namespace dravo::readpref {

enum class Mode : uint8_t {
  PrimaryMode = 1,
  PrimaryPreferredMode = 2,
  SecondaryMode = 3,
  SecondaryPreferredMode = 4,
  NearestMode = 5,
};

// The mode's name ("primaryPreferred"); "unknown" for values outside the five.
std::string_view String(Mode m);
bool IsValid(Mode m);
// Case-insensitive; any other text gives mode 0 and "unknown read preference <text>".
Result<Mode> ModeFromString(std::string_view s);

class ReadPref;
// Changes the read preference under construction, or refuses.
using Option = std::function<Status(ReadPref*)>;

class ReadPref {
 public:
  // (maxStaleness, whether it was given).
  std::pair<std::chrono::nanoseconds, bool> MaxStaleness() const {
    return {max_staleness_, max_staleness_set_};
  }
  Mode GetMode() const { return mode_; }
  const std::vector<tag::Set>& TagSets() const { return tag_sets_; }
  std::optional<bool> HedgeEnabled() const { return hedge_enabled_; }

  // "secondary(tagSet=dc=ny maxStaleness=...)"; see the .cc for the layout.
  std::string String() const;

 private:
  friend Result<ReadPref> New(Mode mode, std::vector<Option> options);
  friend Option WithTagSets(std::vector<tag::Set> sets);
  friend Option WithMaxStaleness(std::chrono::nanoseconds d);
  friend Option WithHedgeEnabled(bool enabled);

  std::chrono::nanoseconds max_staleness_{0};
  bool max_staleness_set_ = false;
  Mode mode_{};
  std::vector<tag::Set> tag_sets_;
  std::optional<bool> hedge_enabled_;
};

// Replaces the tag sets; never fails.
Option WithTagSets(std::vector<tag::Set> sets);
// The programs set neither of these two; selection and printing honour them, and
// the tests set them to reach those paths.
Option WithMaxStaleness(std::chrono::nanoseconds d);
Option WithHedgeEnabled(bool enabled);
// The mode is not validated. Any option with the primary mode is refused.
Result<ReadPref> New(Mode mode, std::vector<Option> options = {});
// The process-wide primary read preference; never modified.
const ReadPref& Primary();

}  // namespace dravo::readpref
