// Errors of the mutable document model. Error objects are immutable once made; the
// shared values are made once and compared by identity (Status::Is). Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/x/bsonx/bsoncore/errors.h"
#include "internal/status/status.h"

namespace dravo::bsonx {

// A typed getter called on a value of another type: the raw layer's error, carrying
// the getter's name ("bson.Value.Double") and the stored type code. The getters throw
// it inside a bsoncore::RawFault, as the raw layer's getters do.
using bsoncore::ElementTypeError;
using bsoncore::RawFault;

// A key-path lookup that failed. Key is the whole path, outermost first; Depth the
// position in Key of the key at which the lookup failed; Type the type of the value
// that could not be descended into (0 when the key was absent).
class KeyNotFound : public Error {
 public:
  KeyNotFound(std::vector<std::string> key, uint32_t depth, bsontype::Type type);

  std::vector<std::string> Key;
  uint32_t Depth = 0;
  bsontype::Type Type{};
};

// "document is nil" and "array is nil".
const Status& ErrNilDocument();
const Status& ErrNilArray();

}  // namespace dravo::bsonx
