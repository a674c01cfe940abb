// Standard base64 (RFC 4648, "+" and "/", "=" padding), the one the system's
// text forms use (Extended JSON binary values, YAML binary scalars, SQL
// literals of bytes). Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::textfmt {

// Standard base64 with "=" padding.
std::string Base64Encode(std::span<const uint8_t> data);
// Decodes standard base64 into *out (replacing it); padding is required, CR and
// LF are skipped. Returns false on any other malformation.
bool Base64Decode(std::string_view text, std::vector<uint8_t>* out);

}  // namespace dravo::textfmt
