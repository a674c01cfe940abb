// Strict base-10 integer text: digits with an optional sign (none for the unsigned
// form), no prefixes, underscores or blanks. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::textfmt {

// The errors quote the text and say whether its syntax or its range was wrong:
// "parsing \"x\": invalid syntax", "parsing \"9999999999999999999\": value out of range".
Result<int64_t> ParseInt64(std::string_view text);
Result<uint64_t> ParseUint64(std::string_view text);

}  // namespace dravo::textfmt
