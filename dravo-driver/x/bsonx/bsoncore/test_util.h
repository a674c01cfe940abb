// Helpers for the raw layer's tests: byte literals from hex text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/numutil/ascii.h"

namespace dravo::bsoncore::testing {

// "02 61 00" -> {0x02, 0x61, 0x00}; blanks are ignored.
inline std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> out;
  int hi = -1;
  for (char c : text) {
    const int v = numutil::HexDigitValue(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

}  // namespace dravo::bsoncore::testing
