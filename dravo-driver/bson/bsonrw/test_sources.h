// Byte sources for tests: one that delivers a single byte per read, and one that
// fails with a given error after some bytes.
#pragma once

#include <string>

#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/errors.h"

namespace dravo::bsonrw::testing {

// Delivers one byte per read; the end of input comes as a read of nothing with
// ErrEOF.
class OneByteSource : public ByteSource {
 public:
  explicit OneByteSource(std::string text) : text_(std::move(text)) {}
  ReadResult Read(std::span<uint8_t> dst) override {
    ReadResult r;
    if (pos_ >= text_.size()) {
      r.err = ErrEOF();
      return r;
    }
    if (dst.empty()) return r;
    dst[0] = static_cast<uint8_t>(text_[pos_++]);
    r.n = 1;
    return r;
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

// Delivers its text, then fails with `err` (not the end of input).
class FailingSource : public ByteSource {
 public:
  FailingSource(std::string text, Status err) : text_(std::move(text)), err_(std::move(err)) {}
  ReadResult Read(std::span<uint8_t> dst) override {
    ReadResult r;
    if (pos_ >= text_.size()) {
      r.err = err_;
      return r;
    }
    const size_t n = std::min(dst.size(), text_.size() - pos_);
    std::copy_n(text_.data() + pos_, n, dst.data());
    pos_ += n;
    r.n = n;
    return r;
  }

 private:
  std::string text_;
  Status err_;
  size_t pos_ = 0;
};

}  // namespace dravo::bsonrw::testing
