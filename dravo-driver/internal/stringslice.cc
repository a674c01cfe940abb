/*
 * Turns a BSON array into a vector of strings, stopping at the first problem without returning a
 * partial list. The element reader takes out key and value, then hands both to the value reader.
 */
#include "dravo-driver/internal/stringslice.h"

#include <fmt/format.h>

#include "dravo-driver/bson/bsontype/bsontype.h"

namespace dravo::internal {

Result<std::vector<std::string>> StringSliceFromRawValue(std::string_view name,
                                                         const bsoncore::Value& value) {
  std::optional<bsoncore::Document> arr = value.ArrayOK();
  if (!arr.has_value()) {
    return NewError(fmt::format("expected '{}' to be an array but it's a BSON {}", name,
                                bsontype::String(value.Type)));
  }
  std::vector<std::string> out;
  bsoncore::ElementCursor c(*arr);
  while (c.Next()) {
    std::optional<std::string> s = c.Value().StringValueOK();
    if (!s.has_value()) {
      return NewError(fmt::format("expected '{}' to be an array of strings, but found a BSON {}",
                                  name, bsontype::String(c.Type())));
    }
    out.push_back(std::move(*s));
  }
  // Next returns false at the end and on malformed bytes alike, so without this test a damaged
  // array would pass for a shorter one.
  if (c.Failed()) return c.status();
  return out;
}

Result<std::vector<std::string>> StringSliceFromRawElement(const bsoncore::Element& element) {
  Result<std::string> key = element.KeyErr();
  if (!key.ok()) return key.status();
  Result<bsoncore::Value> value = element.ValueErr();
  if (!value.ok()) return value.status();
  return StringSliceFromRawValue(*key, *value);
}

}  // namespace dravo::internal
