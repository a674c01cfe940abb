// MySQL version codes: the five-character form ("50712" for "5.7.12") in which
// version-gated comments ("/*!50712 ...*/") carry their version. Two codes compare
// as texts in the numeric order of their versions. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::versionutil {

// One major digit, then the minor and the patch version as two digits each.
using MySQLFixedWidthVersionCode = std::string;

// The code of a version text "major.minor.patch" (major one digit, minor and
// patch one or two digits), or an error naming the malformed text.
Result<MySQLFixedWidthVersionCode> GetMySQLFixedWidthVersionCode(std::string_view version);

}  // namespace dravo::versionutil
