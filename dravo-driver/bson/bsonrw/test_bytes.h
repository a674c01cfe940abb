// Hex notation for byte sequences in tests: "0c 00 00 00" <-> bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// Documents nested n deep: {a: {a: ... {} ...}}.
inline std::vector<uint8_t> Nested(int n) {
  std::vector<uint8_t> doc = Bytes("05 00 00 00 00");
  for (int i = 1; i < n; ++i) {
    std::vector<uint8_t> outer = {0, 0, 0, 0, 0x03, 'a', 0};
    outer.insert(outer.end(), doc.begin(), doc.end());
    outer.push_back(0);
    const uint32_t len = static_cast<uint32_t>(outer.size());
    for (int k = 0; k < 4; ++k) outer[k] = static_cast<uint8_t>(len >> (8 * k));
    doc = std::move(outer);
  }
  return doc;
}

}  // namespace dravo::bsonrw::testing
