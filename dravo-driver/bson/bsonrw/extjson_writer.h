// extJSONValueWriter: the ValueWriter that produces Extended JSON text, canonical
// (every number and date as a wrapper naming its BSON type) or relaxed (integers
// and finite doubles as plain numbers, dates of the years 1970 to 9999 as ISO
// text). The output has no white space. Text is built in one buffer and handed
// to the destination when the top-level document ends. A writer is used by one
// task at a time; the pool is safe for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/mode.h"
#include "dravo-driver/bson/bsonrw/pool.h"
#include "dravo-driver/bson/bsonrw/value_writer.h"

namespace dravo::bsonrw {

class extJSONValueWriter final : public ValueWriter, public DocumentWriter, public ArrayWriter {
 public:
  extJSONValueWriter() = default;

  // Binds the writer to w with the two flags: one mTopLevel frame; with a
  // SliceWriter the text is built straight after its bytes.
  void reset(ByteSink* w, bool canonical, bool escapeHTML);
  ByteSink* destination() const { return w_; }
  // Drops the destination and any hold on its bytes.
  void release();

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

  Result<ValueWriter*> WriteDocumentElement(std::string_view key) override;
  Status WriteDocumentEnd() override;
  Result<ValueWriter*> WriteArrayElement() override;
  Status WriteArrayEnd() override;

 private:
  mode cur() const { return stack_[static_cast<size_t>(frame_)].m; }
  mode parent() const {
    return frame_ >= 1 ? stack_[static_cast<size_t>(frame_ - 1)].m : mode::kNone;
  }
  void push(mode m);
  void pop();
  Status ensureElementValue(mode destination, const char* callerName,
                            std::vector<mode> addmodes = {}) const;
  void append(std::string_view s) { buf_->insert(buf_->end(), s.begin(), s.end()); }
  void appendEscaped(std::string_view s);
  // {"$key":value} with value quoted or bare; value is not escaped.
  void writeExtendedSingleValue(std::string_view key, std::string_view value, bool quotes);
  // Ends a scalar: the comma that follows every value, then the pop.
  Status endValue();

  struct ejvwState {
    mode m = mode::kNone;
  };

  ByteSink* w_ = nullptr;
  std::vector<uint8_t> own_;
  std::vector<uint8_t>* buf_ = &own_;
  size_t base_ = 0;  // where this writer's text starts in *buf_
  std::vector<ejvwState> stack_;
  int64_t frame_ = 0;
  bool canonical_ = false;
  bool escapeHTML_ = false;
};

class ExtJSONValueWriterPool {
 public:
  ExtJSONValueWriterPool() = default;
  // A writer at the top level bound to w.
  std::unique_ptr<ValueWriter> Get(ByteSink* w, bool canonical, bool escapeHTML);
  // Takes vw back when it is an Extended JSON writer (vw becomes empty) and
  // returns true; leaves it alone and returns false otherwise.
  template <typename W>
  bool Put(std::unique_ptr<W>& vw) {
    auto* ew = dynamic_cast<extJSONValueWriter*>(vw.get());
    if (ew == nullptr) return false;
    vw.release();
    PutWriter(std::unique_ptr<extJSONValueWriter>(ew));
    return true;
  }

 private:
  void PutWriter(std::unique_ptr<extJSONValueWriter> w);

  FreeList<extJSONValueWriter> pool_;
};

std::unique_ptr<ExtJSONValueWriterPool> NewExtJSONValueWriterPool();

}  // namespace dravo::bsonrw
