// The end-of-input error: one shared object, compared by identity.
#pragma once

#include "internal/status/status.h"

namespace dravo::bsonrw {

// Text "EOF". Returned when an input ends inside a value or before a document's end.
const Status& ErrEOF();

}  // namespace dravo::bsonrw
