/*
 * Splits a dotted version on its dots, then checks and pads the parts from left to right, so the
 * first rule that fails decides the error text.
 */
#include "internal/versionutil/versionutil.h"

#include <vector>

#include "internal/textfmt/quote.h"

namespace dravo::versionutil {

namespace {

// True for an empty text too, so the callers test the length as well.
bool IsNumeric(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Empty parts are kept: "5.7." gives "5", "7" and "", and an empty text gives one empty part. The
// views point into the caller's text.
std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

Result<MySQLFixedWidthVersionCode> GetMySQLFixedWidthVersionCode(std::string_view version) {
  // The version is quoted only for an error: the server reads it every statement.
  const auto quoted = [&] { return textfmt::Quote(version); };
  const std::vector<std::string_view> parts = SplitDots(version);
  if (parts.size() != 3) {
    return NewError("valid version string must contain major, minor, and patch parts, but got " +
                    quoted());
  }
  if (parts[0].size() != 1 || !IsNumeric(parts[0])) {
    return NewError("version major must be 1 numeric character, got " + quoted());
  }
  MySQLFixedWidthVersionCode code(parts[0]);
  for (size_t i = 1; i < 3; ++i) {
    const std::string_view part = parts[i];
    if (part.empty() || part.size() > 2 || !IsNumeric(part)) {
      return NewError("valid version string parts must be 1 or 2 numeric characters, but got " +
                      quoted());
    }
    // The zero keeps each part two digits wide: "5.7.1" grows from "5" to "507" to "50701".
    if (part.size() == 1) code.push_back('0');
    code.append(part);
  }
  return code;
}

}  // namespace dravo::versionutil
