// Readers the driver shares between its descriptions and its handshake.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "internal/status/status.h"

namespace dravo::internal {

// The strings of a BSON array, in order. Not an array: "expected '<name>' to be an
// array but it's a BSON <type>"; a value that is not a string: "expected '<name>' to
// be an array of strings, but found a BSON <type>"; a malformed array: the reader's
// error unchanged.
Result<std::vector<std::string>> StringSliceFromRawValue(std::string_view name,
                                                         const bsoncore::Value& value);
// The same with the element's key as the name.
Result<std::vector<std::string>> StringSliceFromRawElement(const bsoncore::Element& element);

}  // namespace dravo::internal
