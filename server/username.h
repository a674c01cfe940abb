// The options a SQL client may append to its user name, URL-query style:
// name?source=db&mechanism=SCRAM-SHA-256.
#pragma once

#include <string>
#include <string_view>

#include "internal/config/config.h"
#include "internal/status/status.h"

namespace dravo::server {

struct ParsedUsername {
  std::string user;
  std::string mechanism;  // upper-cased
  std::string source;
};

// Errors: MySQL error 1043 `unknown authentication option "<key>"`, or a bad escape.
Result<ParsedUsername> parseUsername(std::string_view name, const config::Security& security);

// URL query-component unescaping: "+" is a blank, "%" and two hex digits a byte.
Result<std::string> QueryUnescape(std::string_view s);

}  // namespace dravo::server
