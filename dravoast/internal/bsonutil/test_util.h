// Helpers shared by the tests of this directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/internal/bsonutil/values.h"
#include "internal/textfmt/float.h"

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

// "int 5", "long 5", "double 1.5", "decimal 3.30", "date 1", "bool true", "null",
// "string x", or "error: <text>": the type and the content of an outcome.
inline std::string Show(const Result<OwnedValue>& r) {
  if (!r.ok()) return "error: " + r.status().ToString();
  Value v = r->View();
  switch (v.Type) {
    case Type::Int32:
      return "int " + std::to_string(v.Int32());
    case Type::Int64:
      return "long " + std::to_string(v.Int64());
    case Type::Double:
      return "double " + textfmt::FormatG(v.Double());
    case Type::Decimal128:
      return "decimal " + v.Decimal128().String();
    case Type::DateTime:
      return "date " + std::to_string(v.DateTime());
    case Type::Boolean:
      return v.Boolean() ? "bool true" : "bool false";
    case Type::Null:
      return "null";
    case Type::String:
      return "string " + v.StringValue();
    default:
      return v.DebugString();
  }
}

}  // namespace dravo::dravoast::bsonutil
