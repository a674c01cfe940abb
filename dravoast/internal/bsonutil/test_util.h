// Helpers shared by the tests of this directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/internal/bsonutil/values.h"

namespace dravo::dravoast::bsonutil {

// The decimal value a text spells.
inline OwnedValue Dec(const std::string& text) {
  Result<primitive::Decimal128> d = primitive::ParseDecimal128(text);
  EXPECT_TRUE(d.ok()) << text;
  std::vector<uint8_t> buf;
  return OwnedValue{Type::Decimal128,
                    bsoncore::AppendDecimal128(buf, d.ok() ? *d : primitive::Decimal128())};
}

inline OwnedValue Undefined() { return OwnedValue{Type::Undefined, {}}; }

// One row of a table of cases: a value and the text its outcome should show.
struct ValueCase {
  OwnedValue v;
  std::string want;
};

}  // namespace dravo::dravoast::bsonutil
