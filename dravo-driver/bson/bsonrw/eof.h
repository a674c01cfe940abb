// The end-of-input error: one shared object for the whole BSON layer, compared
// by identity (status.Is(ErrEOF())).
#pragma once

#include "dravo-driver/x/bsonx/bsoncore/errors.h"

namespace dravo::bsonrw {

using bsoncore::ErrEOF;

}  // namespace dravo::bsonrw
