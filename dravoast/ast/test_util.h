// Raw values for tests of the pipeline tree, built with the BSON core.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/ast/raw_value.h"

namespace dravo::dravoast::ast::testing {

// Only the payload goes into the buffer, so the Append call a helper makes must match the type it
// gives to Own. I32(1) holds the bytes 01 00 00 00.
inline RawValue I32(int32_t v) {
  std::vector<uint8_t> b;
  bsoncore::AppendInt32(b, v);
  return RawValue::Own(bsontype::Type::Int32, std::move(b));
}
inline RawValue I64(int64_t v) {
  std::vector<uint8_t> b;
  bsoncore::AppendInt64(b, v);
  return RawValue::Own(bsontype::Type::Int64, std::move(b));
}
inline RawValue F64(double v) {
  std::vector<uint8_t> b;
  bsoncore::AppendDouble(b, v);
  return RawValue::Own(bsontype::Type::Double, std::move(b));
}
inline RawValue Str(std::string_view s) {
  std::vector<uint8_t> b;
  bsoncore::AppendString(b, s);
  return RawValue::Own(bsontype::Type::String, std::move(b));
}
// A BSON null has no payload, so the type alone makes the value.
inline RawValue Null() { return RawValue::Own(bsontype::Type::Null, {}); }
inline RawValue Bool(bool v) {
  std::vector<uint8_t> b;
  bsoncore::AppendBoolean(b, v);
  return RawValue::Own(bsontype::Type::Boolean, std::move(b));
}
// A document of one int32 element.
inline RawValue DocOf(std::string_view key, int32_t v) {
  std::vector<uint8_t> b;
  // AppendDocumentEnd fills in the length reserved at start, so the element must go in between.
  // The key "$merge" gives 4 + 1 + 7 + 4 + 1 = 17 bytes: length, type, key with its zero byte,
  // value, terminator.
  int32_t start = bsoncore::AppendDocumentStart(b);
  bsoncore::AppendInt32Element(b, key, v);
  (void)bsoncore::AppendDocumentEnd(b, start);
  return RawValue::Own(bsontype::Type::EmbeddedDocument, std::move(b));
}

}  // namespace dravo::dravoast::ast::testing
