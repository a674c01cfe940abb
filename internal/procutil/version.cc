#include "internal/procutil/version.h"

#include <limits>
#include <string>

#include "internal/textfmt/quote.h"

namespace dravo::procutil {
namespace {

// A signed decimal integer with an optional sign and nothing else; the error text
// quotes the text and says whether its syntax or its range was wrong.
Result<int64_t> ParseDecimal(std::string_view text) {
  auto syntax_error = [&] {
    return NewError("parsing " + textfmt::Quote(text) + ": invalid syntax");
  };
  auto range_error = [&] {
    return NewError("parsing " + textfmt::Quote(text) + ": value out of range");
  };
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return syntax_error();
  uint64_t magnitude = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return syntax_error();
    // An overflow is reported as soon as it happens, even if a bad character follows.
    if (magnitude > kMax / 10) return range_error();
    uint64_t next = magnitude * 10 + static_cast<uint64_t>(c - '0');
    if (next < magnitude * 10) return range_error();
    magnitude = next;
  }
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kLimit) return range_error();
    return static_cast<int64_t>(~magnitude + 1);  // two's complement, no signed overflow
  }
  if (magnitude >= kLimit) return range_error();
  return static_cast<int64_t>(magnitude);
}

}  // namespace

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
    Result<int64_t> number = ParseDecimal(part);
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

bool VersionExactly(const Version& current_version, const Version& required_version) {
  for (size_t i = 0; i < required_version.size(); ++i) {
    if (i >= current_version.size() || current_version[i] != required_version[i]) return false;
  }
  return true;
}

}  // namespace dravo::procutil
