// The YAML encoder: walks one value of the program's own types and writes it
// as one YAML document through an emitter, choosing every node's style so
// that texts read back as texts. An Encoder writes exactly one document and
// belongs to one thread; Marshal makes a fresh one per call.
#pragma once

#include <memory>
#include <string>

#include "internal/status/status.h"
#include "tarnyaml/typedesc.h"
#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml {

class Encoder {
 public:
  // Sets up the emitter over `w` (which must outlive the encoder) and opens
  // the stream and the document.
  explicit Encoder(ByteSink* w);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Writes `value` as the document's root and closes the document and the
  // stream. A second call fails with "bad emit".
  template <typename T>
  Status Encode(const T& value) {
    return EncodeValue(TypeOf<T>(), &value);
  }
  Status EncodeValue(const Type* type, const void* value);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

std::unique_ptr<Encoder> NewEncoder(ByteSink* w);

// The YAML text of `value`.
template <typename T>
Result<std::string> Marshal(const T& value);
Result<std::string> MarshalValue(const Type* type, const void* value);

template <typename T>
Result<std::string> Marshal(const T& value) {
  return MarshalValue(TypeOf<T>(), &value);
}

}  // namespace dravo::tarnyaml
