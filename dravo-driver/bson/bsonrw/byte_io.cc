/*
 * Hands out a caller's bytes in order and appends written bytes to a vector.
 */
#include "dravo-driver/bson/bsonrw/byte_io.h"

#include <algorithm>
#include <cstring>

namespace dravo::bsonrw {

ByteSource::ReadResult MemorySource::Read(std::span<uint8_t> dst) {
  ReadResult r;
  const size_t n = std::min(dst.size(), data_.size() - pos_);
  if (n > 0) std::memcpy(dst.data(), data_.data() + pos_, n);
  pos_ += n;
  r.n = n;
  // The end is reported together with the last bytes, so use n before err.
  if (pos_ == data_.size()) r.err = ErrEOF();
  return r;
}

Result<size_t> SliceWriter::Write(std::span<const uint8_t> p) {
  bytes.insert(bytes.end(), p.begin(), p.end());
  return p.size();
}

}  // namespace dravo::bsonrw
