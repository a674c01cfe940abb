/*
 * Builds the fixed errors and the two nesting errors, which share one type so that a caller can
 * get the depth without parsing the message.
 */
#include "dravo-driver/bson/bsonrw/errors.h"

#include <fmt/format.h>

namespace dravo::bsonrw {

const Status& ErrEOD() {
  // Created on first use and never deleted, so the reference stays valid even while other static
  // objects are destroyed at exit.
  static const Status* const kErr = new Status(NewError("end of document"));
  return *kErr;
}

const Status& ErrEOA() {
  static const Status* const kErr = new Status(NewError("end of array"));
  return *kErr;
}

const Status& ErrInvalidJSON() {
  static const Status* const kErr = new Status(NewError("invalid JSON input"));
  return *kErr;
}

Status NewJSONNestingDepthError(int64_t depth, int64_t position) {
  return MakeError<NestingDepthError>(
      fmt::format("invalid JSON input; nesting too deep ({} levels) at position {}", depth,
                  position),
      depth);
}

Status NewNestingDepthError(int64_t depth) {
  return MakeError<NestingDepthError>(
      fmt::format("nesting too deep ({} levels, at most {} allowed)", depth, kMaxNestingDepth),
      depth);
}

}  // namespace dravo::bsonrw
