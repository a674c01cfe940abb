// The push contract of BSON values: a codec writes one value at a time into a
// ValueWriter, whatever the representation it produces (binary BSON or Extended
// JSON). A writer is used by one task at a time.
//
// Protocol: WriteDocument gives a DocumentWriter; for each element
// WriteDocumentElement(key) gives a ValueWriter on which exactly one write is
// made (WriteDocument, WriteArray or WriteCodeWithScope there open a nested
// container), then WriteDocumentEnd. Arrays: WriteArray, then WriteArrayElement
// and one write per value, then WriteArrayEnd. WriteCodeWithScope(code) gives a
// DocumentWriter for the scope whose WriteDocumentEnd closes the scope and the
// code-with-scope value together. A call in the wrong position returns a
// TransitionError (or an "incorrect mode" error) and writes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "internal/status/status.h"

namespace dravo::bsonrw {

class ArrayWriter;
class BytesWriter;
class DocumentWriter;
class ValueWriter;

class ValueWriter {
 public:
  virtual ~ValueWriter() = default;

  virtual Result<ArrayWriter*> WriteArray() = 0;
  // Subtype 0.
  virtual Status WriteBinary(std::span<const uint8_t> b) = 0;
  virtual Status WriteBinaryWithSubtype(std::span<const uint8_t> b, uint8_t btype) = 0;
  virtual Status WriteBoolean(bool b) = 0;
  virtual Result<DocumentWriter*> WriteCodeWithScope(std::string_view code) = 0;
  virtual Status WriteDBPointer(std::string_view ns, const primitive::ObjectID& oid) = 0;
  // Milliseconds since the Unix epoch.
  virtual Status WriteDateTime(int64_t dt) = 0;
  virtual Status WriteDecimal128(primitive::Decimal128 d128) = 0;
  virtual Result<DocumentWriter*> WriteDocument() = 0;
  virtual Status WriteDouble(double f) = 0;
  virtual Status WriteInt32(int32_t i) = 0;
  virtual Status WriteInt64(int64_t i) = 0;
  virtual Status WriteJavascript(std::string_view code) = 0;
  virtual Status WriteMaxKey() = 0;
  virtual Status WriteMinKey() = 0;
  virtual Status WriteNull() = 0;
  virtual Status WriteObjectID(const primitive::ObjectID& oid) = 0;
  virtual Status WriteRegex(std::string_view pattern, std::string_view options) = 0;
  virtual Status WriteString(std::string_view s) = 0;
  virtual Status WriteSymbol(std::string_view symbol) = 0;
  virtual Status WriteTimestamp(uint32_t t, uint32_t i) = 0;
  virtual Status WriteUndefined() = 0;

  // The raw-bytes contract, when this writer offers it; nullptr otherwise.
  virtual BytesWriter* AsBytesWriter() { return nullptr; }
};

// A ValueWriter that delivers what it has written to its destination on Flush.
class ValueWriterFlusher : public ValueWriter {
 public:
  virtual Status Flush() = 0;
};

class DocumentWriter {
 public:
  virtual ~DocumentWriter() = default;
  // A writer for the value of the element `key`.
  virtual Result<ValueWriter*> WriteDocumentElement(std::string_view key) = 0;
  virtual Status WriteDocumentEnd() = 0;
};

class ArrayWriter {
 public:
  virtual ~ArrayWriter() = default;
  // A writer for the next value; its index key is implied.
  virtual Result<ValueWriter*> WriteArrayElement() = 0;
  virtual Status WriteArrayEnd() = 0;
};

// Writers that take raw value bytes.
class BytesWriter {
 public:
  virtual ~BytesWriter() = default;
  // Writes a value of type t whose raw BSON bytes are b. REQUIRES: b is one
  // well-formed value of type t.
  virtual Status WriteValueBytes(bsontype::Type t, std::span<const uint8_t> b) = 0;
};

}  // namespace dravo::bsonrw
