// Percent-decoding of URL query components: "%" and two hexadecimal digits stand
// for that byte and "+" for a blank. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::textfmt {

// The decoded text. A "%" not followed by two hexadecimal digits fails with
// `invalid URL escape "%zz"`, quoting the "%" and at most two bytes after it.
Result<std::string> QueryUnescape(std::string_view text);

}  // namespace dravo::textfmt
