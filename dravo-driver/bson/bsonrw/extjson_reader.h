// extJSONValueReader: the ValueReader over Extended JSON text, canonical or
// relaxed. The parser peeks types, reads keys and whole values; the reader keeps
// the position (a stack of frames) so that each call is accepted or refused as
// the contract says and the end of every document and array is reported once.
// It does not hand out raw bytes, so the copier copies from it value by value.
// A reader belongs to one task at a time.
#pragma once

#include <memory>
#include <vector>

#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/extjson_parser.h"
#include "dravo-driver/bson/bsonrw/mode.h"
#include "dravo-driver/bson/bsonrw/value_reader.h"

namespace dravo::bsonrw {

// A reader over the text of r (which must outlive it). A top-level object is
// read as a document, a top-level array as an array, anything else as one value;
// empty input gives a reader standing on no value (Type 0). Fails only with
// ErrInvalidJSON. `canonical` refuses the relaxed forms of "$date".
Result<std::unique_ptr<ValueReader>> NewExtJSONValueReader(ByteSource* r, bool canonical);

class extJSONValueReader final : public ValueReader, public DocumentReader, public ArrayReader {
 public:
  struct ejvrState {
    mode m = mode::kNone;
    bsontype::Type vType{};
  };

  extJSONValueReader(ByteSource* r, bool canonical);
  // Peeks the first value and sets up the first frame.
  Status reset();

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

  Result<ElementReader> ReadElement() override;
  Result<ValueReader*> ReadValue() override;

 private:
  mode cur() const { return frame_ >= 0 ? stack_[static_cast<size_t>(frame_)].m : mode::kNone; }
  mode parent() const {
    return frame_ >= 1 ? stack_[static_cast<size_t>(frame_ - 1)].m : mode::kNone;
  }
  bsontype::Type curType() const {
    return frame_ >= 0 ? stack_[static_cast<size_t>(frame_)].vType : bsontype::Type{};
  }
  void advanceFrame();
  void push(mode m, bsontype::Type t = bsontype::Type{});
  void pop();
  Status ensureElementValue(bsontype::Type t, mode destination, const char* callerName,
                            std::vector<mode> addModes = {}) const;
  // Skips a document, array or code-with-scope value of type t by counting brackets.
  Status skipObject(bsontype::Type t);

  extJSONParser p_;
  std::vector<ejvrState> stack_;
  int64_t frame_ = 0;
  std::vector<uint8_t> binary_;  // the data of the last ReadBinary
};

}  // namespace dravo::bsonrw
