// Hex notation for byte sequences in tests: "0c 00 00 00" <-> bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/test_util.h"

namespace dravo::bsonrw::testing {

// Bytes from hex digit pairs; blanks are ignored.
inline std::vector<uint8_t> Bytes(std::string_view hex) { return bsoncore::testing::Hex(hex); }

// Lower-case hex digit pairs separated by blanks.
inline std::string Hex(std::span<const uint8_t> b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[b[i] >> 4];
    out += kDigits[b[i] & 15];
  }
  return out;
}

}  // namespace dravo::bsonrw::testing
