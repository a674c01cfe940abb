// The binding of the client-side encryption engine. The system is built without
// the engine: every entry point refuses with one fixed error, and only the text
// form of State works.
#pragma once

#include <cstdint>
#include <string_view>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "internal/status/status.h"

namespace dravo::dravocrypt {

// "client-side encryption not enabled. add the cse build tag to support".
const Status& ErrNotEnabled();

enum class State : int {
  StateError = 0,
  NeedDravoCollInfo = 1,
  NeedDravoMarkings = 2,
  NeedDravoKeys = 3,
  NeedKms = 4,
  Ready = 5,
  Done = 6,
};
// "NeedKms" and so on; "Unknown State" for values outside the table.
std::string_view String(State s);

// The engine handle. Every method refuses.
class DravoCrypt {
 public:
  Result<bsoncore::Buffer> Encrypt(std::string_view db, bsoncore::Document cmd);
  Result<bsoncore::Buffer> Decrypt(bsoncore::Document reply);
  Status Close();
};

}  // namespace dravo::dravocrypt
