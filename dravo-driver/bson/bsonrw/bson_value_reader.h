// valueReader reads binary BSON in place, one value at a time. It offers
// ValueReader, DocumentReader, ArrayReader and BytesReader. The input is a view
// of the caller's bytes, which must stay alive and unchanged while the reader is
// used and while binary data it returned is held. A reader is used by one task
// at a time; the module-wide pool is safe for concurrent use.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/mode.h"
#include "dravo-driver/bson/bsonrw/pool.h"
#include "dravo-driver/bson/bsonrw/value_reader.h"

namespace dravo::bsonrw {

// A reader over the bytes of one whole document, opened with ReadDocument.
std::unique_ptr<ValueReader> NewBSONDocumentReader(std::span<const uint8_t> b);
// A reader over the bytes of one value of type t (without type byte or key),
// read with the read operation of its type.
std::unique_ptr<ValueReader> NewBSONValueReader(bsontype::Type t, std::span<const uint8_t> val);

class valueReader final : public ValueReader,
                          public DocumentReader,
                          public ArrayReader,
                          public BytesReader {
 public:
  struct vrState {
    mode m = mode::kNone;
    bsontype::Type vType{};
    int64_t end = 0;  // just past a container's terminating zero byte
  };

  valueReader() = default;

  // Prepares the reader over b: one mTopLevel frame at read position 0.
  // `depth` is the count of containers already open around b (for the copier).
  void reset(std::span<const uint8_t> b, int depth = 0);
  // Advances to an mElement frame standing on a value of type t.
  void pushElement(bsontype::Type t);
  // Prepares the reader over the bytes of one value of type t: one mValue frame.
  void resetValue(bsontype::Type t, std::span<const uint8_t> val);

  bsontype::Type Type() const override;
  Result<ArrayReader*> ReadArray() override;
  Result<BinaryView> ReadBinary() override;
  Result<bool> ReadBoolean() override;
  Result<CodeWithScopeReader> ReadCodeWithScope() override;
  Result<primitive::DBPointer> ReadDBPointer() override;
  Result<int64_t> ReadDateTime() override;
  Result<primitive::Decimal128> ReadDecimal128() override;
  Result<DocumentReader*> ReadDocument() override;
  Result<double> ReadDouble() override;
  Result<int32_t> ReadInt32() override;
  Result<int64_t> ReadInt64() override;
  Result<std::string> ReadJavascript() override;
  Status ReadMaxKey() override;
  Status ReadMinKey() override;
  Status ReadNull() override;
  Result<primitive::ObjectID> ReadObjectID() override;
  Result<primitive::Regex> ReadRegex() override;
  Result<std::string> ReadString() override;
  Result<std::string> ReadSymbol() override;
  Result<primitive::Timestamp> ReadTimestamp() override;
  Status ReadUndefined() override;
  Status Skip() override;
  BytesReader* AsBytesReader() override { return this; }

  Result<ElementReader> ReadElement() override;
  Result<ValueReader*> ReadValue() override;
  Result<bsontype::Type> ReadValueBytes(std::vector<uint8_t>* dst) override;

 private:
  mode cur() const { return frame_ >= 0 ? stack_[static_cast<size_t>(frame_)].m : mode::kNone; }
  mode parent() const {
    return frame_ >= 1 ? stack_[static_cast<size_t>(frame_ - 1)].m : mode::kNone;
  }
  vrState& top() { return stack_[static_cast<size_t>(frame_)]; }
  void advanceFrame();
  void pop();
  Status invalidTransition(const char* name, mode destination, std::vector<mode> modes) const;
  // Checks the position of a typed read (mElement or mValue) and the type.
  Status checkValue(const char* name, bsontype::Type t, mode destination = mode::kNone) const;
  Status checkDepth() const;

  Status readByte(uint8_t* b);
  Status readLength(int32_t* l);
  Status readu32(uint32_t* v);
  Status readi64(int64_t* v);
  Status readu64(uint64_t* v);
  Status peekLength(int32_t* l) const;
  Status readBytes(int32_t length, std::span<const uint8_t>* out);
  Status readCString(std::string* s);
  Status readString(std::string* s);
  Status pushDocument();
  Status pushArray();
  Status pushCodeWithScope(int64_t* length);
  Result<int64_t> nextElementLength() const;

  int64_t offset_ = 0;
  std::span<const uint8_t> d_;
  std::vector<vrState> stack_;
  int64_t frame_ = 0;
  int depth_ = 0;  // documents, arrays and scopes open
};

// The module-wide pool of binary readers (used by the copier).
FreeList<valueReader>& vrPool();

}  // namespace dravo::bsonrw
