// valueWriter produces binary BSON one value at a time into one growing buffer.
// It reserves four bytes for the length of every document, array and
// code-with-scope value when it opens it and patches them when it closes it. It
// offers ValueWriterFlusher, DocumentWriter, ArrayWriter and BytesWriter. A
// writer is used by one task at a time; the pools are safe for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/mode.h"
#include "dravo-driver/bson/bsonrw/pool.h"
#include "dravo-driver/bson/bsonrw/value_writer.h"

namespace dravo::bsonrw {

// "document size (%d) is larger than the max int32": a container closed with
// more than 2147483647 bytes in the buffer.
class MaxDocumentSizeExceededError : public Error {
 public:
  explicit MaxDocumentSizeExceededError(int64_t size);
  int64_t size() const { return size_; }

 private:
  int64_t size_;
};

class valueWriter final : public ValueWriterFlusher,
                          public DocumentWriter,
                          public ArrayWriter,
                          public BytesWriter {
 public:
  static constexpr int64_t maxSize = 2147483647;

  struct vwState {
    mode m = mode::kNone;
    std::string key;     // mElement: the key of the element to be written
    int64_t arrkey = 0;  // mArray: the next index; mValue: this value's index
    int64_t start = 0;   // position in the buffer of a container's reserved length
  };

  // A writer at the top level appending to its own buffer (as reset(nullptr)).
  valueWriter() { reset(nullptr); }

  // Prepares the writer to append to *b: one mTopLevel frame, no destination.
  // b must outlive the writer's use; nullptr appends to the writer's own buffer.
  void reset(std::vector<uint8_t>* b);
  // Binds the destination Flush delivers to (nullptr: none).
  void setDestination(ByteSink* w) { w_ = w; }
  ByteSink* destination() const { return w_; }
  // Advances to a new frame of mode m (reserving a length for containers).
  void push(mode m);
  // Releases the private buffer's storage when its capacity exceeds max_capacity.
  void shrinkOwnBuffer(size_t max_capacity);
  // The bytes written so far.
  std::vector<uint8_t>& buf() { return *buf_; }

  Result<ArrayWriter*> WriteArray() override;
  Status WriteBinary(std::span<const uint8_t> b) override;
  Status WriteBinaryWithSubtype(std::span<const uint8_t> b, uint8_t btype) override;
  Status WriteBoolean(bool b) override;
  Result<DocumentWriter*> WriteCodeWithScope(std::string_view code) override;
  Status WriteDBPointer(std::string_view ns, const primitive::ObjectID& oid) override;
  Status WriteDateTime(int64_t dt) override;
  Status WriteDecimal128(primitive::Decimal128 d128) override;
  Result<DocumentWriter*> WriteDocument() override;
  Status WriteDouble(double f) override;
  Status WriteInt32(int32_t i) override;
  Status WriteInt64(int64_t i) override;
  Status WriteJavascript(std::string_view code) override;
  Status WriteMaxKey() override;
  Status WriteMinKey() override;
  Status WriteNull() override;
  Status WriteObjectID(const primitive::ObjectID& oid) override;
  Status WriteRegex(std::string_view pattern, std::string_view options) override;
  Status WriteString(std::string_view s) override;
  Status WriteSymbol(std::string_view symbol) override;
  Status WriteTimestamp(uint32_t t, uint32_t i) override;
  Status WriteUndefined() override;
  BytesWriter* AsBytesWriter() override { return this; }
  Status Flush() override;

  Result<ValueWriter*> WriteDocumentElement(std::string_view key) override;
  Status WriteDocumentEnd() override;
  Result<ValueWriter*> WriteArrayElement() override;
  Status WriteArrayEnd() override;
  Status WriteValueBytes(bsontype::Type t, std::span<const uint8_t> b) override;

 private:
  mode cur() const { return stack_[static_cast<size_t>(frame_)].m; }
  mode parent() const {
    return frame_ >= 1 ? stack_[static_cast<size_t>(frame_ - 1)].m : mode::kNone;
  }
  vwState& top() { return stack_[static_cast<size_t>(frame_)]; }
  void pop();
  void reserveLength();
  Status writeElementHeader(bsontype::Type t, mode destination, const char* name,
                            bool allow_top_level = false);
  Status writeLength();
  void appendString(std::string_view s);

  ByteSink* w_ = nullptr;
  // True between the top-level document's WriteDocument and its end: its
  // length is patched at stack_[0].start, which only that call reserves.
  bool top_open_ = false;
  std::vector<uint8_t> own_;
  std::vector<uint8_t>* buf_ = &own_;
  std::vector<vwState> stack_;
  int64_t frame_ = 0;
};

// Writers bound to a byte sink. With a SliceWriter the writer appends straight
// into its bytes; with another sink the bytes are written to it on Flush and at
// the end of the top-level document.
class BSONValueWriterPool {
 public:
  BSONValueWriterPool() = default;
  // A writer at the top level writing for w.
  std::unique_ptr<ValueWriter> Get(ByteSink* w);
  // A writer positioned on one element with an empty key: the next write
  // appends its type byte, a zero byte and the value; Flush delivers them.
  std::unique_ptr<ValueWriterFlusher> GetAtModeElement(ByteSink* w);
  // Takes vw back when it is a binary writer (vw becomes empty) and returns
  // true; leaves it alone and returns false otherwise.
  template <typename W>
  bool Put(std::unique_ptr<W>& vw) {
    auto* bw = dynamic_cast<valueWriter*>(vw.get());
    if (bw == nullptr) return false;
    vw.release();
    PutWriter(std::unique_ptr<valueWriter>(bw));
    return true;
  }

 private:
  std::unique_ptr<valueWriter> GetWriter(ByteSink* w);
  void PutWriter(std::unique_ptr<valueWriter> w);

  FreeList<valueWriter> pool_;
};

// New BSONValueWriterPool.
std::unique_ptr<BSONValueWriterPool> NewBSONValueWriterPool();

// The module-wide pool of binary writers (used by the copier).
FreeList<valueWriter>& vwPool();

}  // namespace dravo::bsonrw
