// Expansion directives of the configuration file: a mapping of the words "__exec",
// "__rest", "type", "trim", "digest" and "digest_key" that says how to compute a value
// at start-up (run a program, fetch a URL) instead of holding it. Used by the file
// reader on the start-up path only; one directive runs at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "internal/config/config.h"
#include "internal/status/status.h"
#include "tarnyaml/value.h"

namespace dravo::config {

// How long a directive may take and how much it may produce. Fixed for the server:
// they apply while the file is read, before any setting could change them.
struct ExpansionBounds {
  std::chrono::milliseconds timeout{30000};
  size_t max_output = size_t{1} << 20;
};

struct ConfigExpander {
  EnabledExpansions enabled_expansions;
  bool is_root = false;           // evaluating the file's top-level mapping
  bool is_expanded_yaml = false;  // inside the output of the file's top-level directive
  ExpansionBounds bounds;

  // The value a directive computes (a text, or a mapping for type "yaml"); nullopt
  // when `value` is no directive and stands as written.
  Result<std::optional<tarnyaml::Value>> Evaluate(const tarnyaml::Value& value) const;
};

// Returns true iff `key` is one of the six directive words.
bool IsExpansionField(std::string_view key);

// Ok when the HMAC-SHA-256 of `value` under the hexadecimal `digest_key` is the
// lower-case hexadecimal `digest`; else "hashed result does not match digest" or the
// hexadecimal decoder's error.
Status CheckHash(const std::string& value, const std::string& digest,
                 const std::string& digest_key);

// ParseYaml with other bounds for the directives (tests).
Status ParseYamlBounded(Config& cfg, std::string bytes, const EnabledExpansions& enabled,
                        const ExpansionBounds& bounds);

}  // namespace dravo::config
