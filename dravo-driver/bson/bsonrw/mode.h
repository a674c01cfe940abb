// Positions of the value readers and writers, and the error returned for a call
// made in a position that does not allow it. Plain values; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::bsonrw {

// The kind of position a reader or writer is in. Values outside the named ones
// print as unknown.
enum class mode : int64_t {
  kNone = 0,           // an unset parent or destination
  mTopLevel = 1,       // the outermost position
  mDocument = 2,       // inside a document, between elements
  mArray = 3,          // inside an array, between values
  mValue = 4,          // on one value of an array
  mElement = 5,        // on one element (key and value) of a document
  mCodeWithScope = 6,  // inside the scope document of a code-with-scope value
  mSpacer = 7,         // filler frame of the binary writer below a scope document
};

// The name used by "incorrect mode" messages, e.g. "ElementMode".
std::string_view String(mode m);
// The name used inside transition errors, e.g. "Element".
std::string_view TypeString(mode m);

// A call made in a position that does not allow it. Nothing changed.
class TransitionError : public Error {
 public:
  TransitionError(std::string name, mode parent, mode current, mode destination,
                  std::vector<mode> modes, std::string action);

  const std::string& name() const { return name_; }
  mode parent() const { return parent_; }
  mode current() const { return current_; }
  mode destination() const { return destination_; }
  const std::vector<mode>& modes() const { return modes_; }
  const std::string& action() const { return action_; }

 private:
  std::string name_;
  mode parent_;
  mode current_;
  mode destination_;
  std::vector<mode> modes_;
  std::string action_;
};

// Builds the TransitionError status.
Status NewTransitionError(std::string name, mode parent, mode current, mode destination,
                          std::vector<mode> modes, std::string action);

}  // namespace dravo::bsonrw
