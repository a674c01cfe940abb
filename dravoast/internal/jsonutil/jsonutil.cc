/*
 * Turns Extended JSON text into one BSON value that owns its bytes. ParseJSONErr reads the text
 * once and, if the result is a document whose first key starts with "$", reads it again inside an
 * array to see whether it is a type wrapper. ParseJSON turns any error into an exception.
 */
#include "dravoast/internal/jsonutil/jsonutil.h"

#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/extjson_reader.h"
#include "internal/status/fault.h"

namespace dravo::dravoast::jsonutil {

namespace {

Result<bsoncore::OwnedValue> ReadFirstValue(std::string_view text) {
  bsonrw::MemorySource src(text);
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<bsonrw::ValueReader> vr,
                         bsonrw::NewExtJSONValueReader(&src, false));
  // A reader without a type has no value to copy, as with an empty text.
  if (vr->Type() == bsontype::Type{}) return bsonrw::ErrInvalidJSON();
  std::vector<uint8_t> bytes;
  DRAVO_ASSIGN_OR_RETURN(bsontype::Type type, bsonrw::Copier().AppendValueBytes(&bytes, *vr));
  return bsoncore::OwnedValue{type, std::move(bytes)};
}

}  // namespace

Result<bsoncore::OwnedValue> ParseJSONErr(std::string_view text) {
  DRAVO_ASSIGN_OR_RETURN(bsoncore::OwnedValue v, ReadFirstValue(text));
  // The reader takes every top-level object as a document; a lone type wrapper
  // ({"$numberLong": "3"}) is that one value, which it reads as such inside an
  // array.
  if (v.Type != bsontype::Type::EmbeddedDocument) return v;
  // An empty document has no first element and is returned as it is.
  Result<bsoncore::Element> first = v.View().Document().IndexErr(0);
  if (!first.ok() || !first->Key().starts_with("$")) return v;
  std::string wrapped = "[" + std::string(text) + "]";
  Result<bsoncore::OwnedValue> in_array = ReadFirstValue(wrapped);
  // The second read is only a probe: if it fails, the document from the first read stands.
  if (!in_array.ok() || in_array->Type != bsontype::Type::Array) return v;
  Result<bsoncore::Value> element = bsoncore::Array(in_array->View().Array()).IndexErr(0);
  // Still a document inside the array, so the "$" key was an ordinary field name and not a
  // wrapper.
  if (!element.ok() || element->Type == bsontype::Type::EmbeddedDocument) return v;
  // The result needs bytes of its own, because in_array ends with this call.
  return bsoncore::OwnedValue::CopyOf(*element);
}

bsoncore::OwnedValue ParseJSON(std::string_view text) {
  Result<bsoncore::OwnedValue> v = ParseJSONErr(text);
  if (!v.ok()) throw InternalFault(v.status().ToString());
  return std::move(v).value();
}

}  // namespace dravo::dravoast::jsonutil
