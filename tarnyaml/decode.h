// The YAML decoder: reads one YAML document per Decode call into a value of
// the program's own types (records through their field tables, maps, lists,
// fixed arrays, pointers, dynamic Values and the scalar kinds). Strict mode
// refuses mapping keys no record field takes; mappings decoded into lists of
// Key/Value records keep their order, down to every mapping inside them.
// A Decoder belongs to one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "internal/status/status.h"
#include "tarnyaml/typedesc.h"
#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml {

// Nesting of collections deeper than this fails the decode.
inline constexpr int kMaxDecodeDepth = 1000;
// Events that aliases may replay within one Decode call; more fail it.
inline constexpr int64_t kMaxAliasEvents = 100000;
// Bytes of scalars, tags and anchors that aliases may replay within one Decode
// call: kMinAliasBytes, or kAliasBytesPerInputByte times the input read so far
// when that is more. A small file aliasing a large scalar many times would
// otherwise take memory far beyond its size while staying under the event bound.
inline constexpr int64_t kMinAliasBytes = int64_t{10} << 20;
inline constexpr int64_t kAliasBytesPerInputByte = 100;

class Decoder {
 public:
  explicit Decoder(std::unique_ptr<ByteSource> source);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Refuses mapping keys that match no field of the record being filled.
  void StrictMode(bool on);
  // Keeps numbers of dynamic values as Number texts.
  void UseNumber();

  // Decodes the next document of the stream into *target. Every failure is
  // returned, whatever a hook throws or a lack of memory included; only an
  // InternalFault (a defect) is thrown on.
  template <typename T>
  Status Decode(T* target) {
    if (target == nullptr) return DecodeNull("<*" + TypeOf<T>()->name() + " Value>");
    return DecodeInto(TypeOf<T>(), target);
  }
  Status Decode(std::nullptr_t) { return DecodeNull("<invalid Value>"); }
  // The same for a described type; `target` points to a value of `type`.
  Status DecodeInto(const Type* type, void* target);

  class Impl;

 private:
  Status DecodeNull(const std::string& description);

  std::unique_ptr<Impl> impl_;
};

// A decoder over a byte source, and over bytes it keeps.
std::unique_ptr<Decoder> NewDecoder(std::unique_ptr<ByteSource> source);
std::unique_ptr<Decoder> NewDecoder(std::string bytes);

}  // namespace dravo::tarnyaml
