// The text of a TIME with the fractional digits of its type.
// Thread-safe: a pure function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravo::values {

// A TIME text with exactly `digits` fractional digits, as MySQL writes a value of the
// TIME(digits) type ('10:20:30' at one is '10:20:30.0', '10:20:30.000' at none
// '10:20:30'); nullopt when the text is already so, is no TIME text, `digits` is
// negative, or only digits that are not zeros would go.
std::optional<std::string> TimeTextAtDigits(std::string_view text, int32_t digits);

}  // namespace dravo::values
