// Byte sources the Extended JSON reader pulls text from, and byte sinks the
// writers hand their output to. A source or sink is used by one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsonrw/eof.h"
#include "internal/status/status.h"

namespace dravo::bsonrw {

// Something that fills a buffer with the next bytes of an input.
class ByteSource {
 public:
  struct ReadResult {
    size_t n = 0;  // bytes delivered into the buffer
    Status err;    // ErrEOF() at the end of the input; may come with n > 0
  };
  virtual ~ByteSource() = default;
  // Delivers at most dst.size() bytes into dst.
  virtual ReadResult Read(std::span<uint8_t> dst) = 0;
};

// A source over bytes the caller owns and keeps alive while it is read.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> data) : data_(data) {}
  explicit MemorySource(std::string_view text)
      : data_(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}
  ReadResult Read(std::span<uint8_t> dst) override;

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// Something that takes bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of p; returns the count taken, or an error.
  virtual Result<size_t> Write(std::span<const uint8_t> p) = 0;
};

// A growable byte sequence owned by whoever made it. Pooled writers bound to a
// SliceWriter append straight into its bytes.
class SliceWriter : public ByteSink {
 public:
  SliceWriter() = default;
  explicit SliceWriter(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
  // Appends p; never fails.
  Result<size_t> Write(std::span<const uint8_t> p) override;

  std::vector<uint8_t> bytes;
};

}  // namespace dravo::bsonrw
