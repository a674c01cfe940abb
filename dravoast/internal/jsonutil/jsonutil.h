// Reading one BSON value from Extended JSON text, the one way the pipeline
// readers take text. Pure functions; safe from any thread.
#pragma once

#include <string_view>

#include "dravo-driver/x/bsonx/bsoncore/value.h"
#include "internal/status/status.h"

namespace dravo::dravoast::jsonutil {

// The first Extended JSON value of the text (a document, an array or any other
// value; relaxed and canonical wrappers both accepted) as BSON bytes of its own,
// or the reader's error ("invalid JSON input" for an empty text).
Result<bsoncore::OwnedValue> ParseJSONErr(std::string_view text);
// The same; throws InternalFault with the error. For texts known to be well formed.
bsoncore::OwnedValue ParseJSON(std::string_view text);

}  // namespace dravo::dravoast::jsonutil
