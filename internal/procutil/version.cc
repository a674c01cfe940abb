/*
 * Turns version text into up to three numeric parts and compares such lists from the most
 * significant part down. The length of the required version sets how many parts a comparison looks
 * at.
 */
#include "internal/procutil/version.h"

#include <string>

#include "internal/textfmt/parse_int.h"
#include "internal/textfmt/quote.h"

namespace dravo::procutil {

// Text from the first dash on is dropped: "4.2.0-rc1" gives 4, 2, 0, and "5" gives the single part
// 5.
Result<Version> VersionToSlice(std::string_view version_str) {
  if (size_t dash = version_str.find('-'); dash != std::string_view::npos) {
    version_str = version_str.substr(0, dash);
  }
  Version version;
  for (int part_index = 0; part_index < 3; ++part_index) {
    std::string_view part = version_str;
    bool last = part_index == 2;
    size_t dot = last ? std::string_view::npos : version_str.find('.');
    if (dot != std::string_view::npos) {
      part = version_str.substr(0, dot);
      version_str.remove_prefix(dot + 1);
    }
    Result<int64_t> number = textfmt::ParseInt64(part);
    if (!number.ok()) {
      return NewError("expected an integer, got " + textfmt::Quote(part) + ": " +
                      number.status().ToString());
    }
    version.push_back(static_cast<uint8_t>(static_cast<uint64_t>(*number)));
    if (dot == std::string_view::npos) break;
  }
  return version;
}

bool VersionAtLeast(const Version& current_version, const Version& min_required_version) {
  for (size_t i = 0; i < min_required_version.size(); ++i) {
    if (i >= current_version.size()) return false;
    if (current_version[i] != min_required_version[i]) {
      return current_version[i] > min_required_version[i];
    }
  }
  return true;
}

// Matches a prefix: 4.2.5 is exactly 4.2, but 4 is not. An empty requirement matches everything.
bool VersionExactly(const Version& current_version, const Version& required_version) {
  for (size_t i = 0; i < required_version.size(); ++i) {
    if (i >= current_version.size() || current_version[i] != required_version[i]) return false;
  }
  return true;
}

}  // namespace dravo::procutil
