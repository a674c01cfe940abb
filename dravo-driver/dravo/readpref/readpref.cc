/*
 * Converts read modes to and from their names, builds read preferences and prints them. New sets
 * the mode, then runs the options in order on a local value that it returns only if all succeed,
 * so a later option replaces what an earlier one of its kind set.
 */
#include "dravo-driver/dravo/readpref/readpref.h"

#include "internal/numutil/ascii.h"
#include "internal/textfmt/duration.h"

namespace dravo::readpref {

std::string_view String(Mode m) {
  switch (m) {
    case Mode::PrimaryMode:
      return "primary";
    case Mode::PrimaryPreferredMode:
      return "primaryPreferred";
    case Mode::SecondaryMode:
      return "secondary";
    case Mode::SecondaryPreferredMode:
      return "secondaryPreferred";
    case Mode::NearestMode:
      return "nearest";
  }
  return "unknown";
}

bool IsValid(Mode m) {
  auto v = static_cast<uint8_t>(m);
  // Relies on the modes being numbered 1 to 5 without gaps, as does the loop in ModeFromString; a
  // new mode must extend both.
  return v >= 1 && v <= 5;
}

Result<Mode> ModeFromString(std::string_view s) {
  std::string lower = numutil::AsciiLower(s);
  for (uint8_t v = 1; v <= 5; ++v) {
    auto m = static_cast<Mode>(v);
    if (lower == numutil::AsciiLower(String(m))) return m;
  }
  return NewError("unknown read preference " + std::string(s));
}

Option WithTagSets(std::vector<tag::Set> sets) {
  return [sets = std::move(sets)](ReadPref* rp) {
    rp->tag_sets_ = sets;
    return Status::OK();
  };
}

Option WithMaxStaleness(std::chrono::nanoseconds d) {
  return [d](ReadPref* rp) {
    rp->max_staleness_ = d;
    rp->max_staleness_set_ = true;
    return Status::OK();
  };
}

Option WithHedgeEnabled(bool enabled) {
  return [enabled](ReadPref* rp) {
    rp->hedge_enabled_ = enabled;
    return Status::OK();
  };
}

Result<ReadPref> New(Mode mode, std::vector<Option> options) {
  ReadPref rp;
  rp.mode_ = mode;
  // The list's length is tested, not its effect, so even WithTagSets with no sets is refused.
  if (mode == Mode::PrimaryMode && !options.empty()) {
    return NewError("can not specify tags, max staleness, or hedge with mode primary");
  }
  for (const Option& opt : options) {
    Status s = opt(&rp);
    if (!s.ok()) return s;
  }
  return rp;
}

const ReadPref& Primary() {
  // The object is never deleted, so references to it stay valid during program exit.
  static const ReadPref* const primary = new ReadPref(*New(Mode::PrimaryMode));
  return *primary;
}

std::string ReadPref::String() const {
  std::string out(readpref::String(mode_));
  // Also records whether a part was printed: it stays "(" until then, so a bare mode gets no
  // parentheses, while one part gives "nearest(hedgeEnabled=true)".
  std::string_view sep = "(";
  if (max_staleness_set_) {
    out += sep;
    out += "maxStaleness=" + textfmt::FormatDuration(max_staleness_);
    sep = " ";
  }
  for (const tag::Set& s : tag_sets_) {
    out += sep;
    out += "tagSet=" + s.String();
    sep = " ";
  }
  if (hedge_enabled_.has_value()) {
    out += sep;
    out += *hedge_enabled_ ? "hedgeEnabled=true" : "hedgeEnabled=false";
    sep = " ";
  }
  if (sep == " ") out += ')';
  return out;
}

}  // namespace dravo::readpref
