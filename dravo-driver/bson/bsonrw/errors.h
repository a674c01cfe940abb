// The fixed errors of the value readers and writers. The end markers are single
// objects compared by identity: status.Is(ErrEOD()).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dravo-driver/bson/bsonrw/eof.h"
#include "internal/status/status.h"

namespace dravo::bsonrw {

// "end of document": ReadElement after the last element of a document or scope.
const Status& ErrEOD();
// "end of array": ReadValue after the last value of an array.
const Status& ErrEOA();
// "invalid JSON input": malformed Extended JSON text.
const Status& ErrInvalidJSON();

// The most documents, arrays and scopes open at once in any reader or copy.
// Input nested deeper is refused rather than risking the stack of callers that
// recurse per level.
inline constexpr int kMaxNestingDepth = 200;

// Input nested deeper than kMaxNestingDepth. The JSON parser reports it with the
// byte position of the bracket that went too deep.
class NestingDepthError : public Error {
 public:
  NestingDepthError(std::string message, int64_t depth)
      : Error(std::move(message)), depth_(depth) {}
  int64_t depth() const { return depth_; }

 private:
  int64_t depth_;
};

// "invalid JSON input; nesting too deep (%d levels) at position %d"
Status NewJSONNestingDepthError(int64_t depth, int64_t position);
// "nesting too deep (%d levels, at most 200 allowed)": binary readers and the copier.
Status NewNestingDepthError(int64_t depth);

}  // namespace dravo::bsonrw
