// The pull contract of BSON values: a codec reads one value at a time from a
// ValueReader, whatever the representation under it (binary BSON or Extended
// JSON). A reader is used by one task at a time.
//
// Protocol: ReadDocument gives a DocumentReader; each ReadElement gives a key and
// a ValueReader on that element, and exactly one read (a typed read, Skip or
// ReadValueBytes) must consume the value before the next ReadElement; ErrEOD ends
// the document. Arrays: ReadArray, then ReadValue per value until ErrEOA. Code
// with scope: ReadCodeWithScope gives the code and a DocumentReader over the
// scope, read until ErrEOD. A call in the wrong position returns a
// TransitionError and changes nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/status/status.h"

namespace dravo::bsonrw {

class ArrayReader;
class BytesReader;
class DocumentReader;
class ValueReader;

// Binary data as read: a view valid until the next operation on the reader (for
// the binary reader, as long as its input bytes).
struct BinaryView {
  std::span<const uint8_t> data;
  uint8_t subtype = 0;
};

// The code of a code-with-scope value and the reader of its scope document.
struct CodeWithScopeReader {
  std::string code;
  DocumentReader* scope = nullptr;
};

// One element of a document: its key and the reader positioned on its value.
struct ElementReader {
  std::string key;
  ValueReader* value = nullptr;
};

class ValueReader {
 public:
  virtual ~ValueReader() = default;

  // The type of the current value; 0 outside elements and values.
  virtual bsontype::Type Type() const = 0;

  virtual Result<ArrayReader*> ReadArray() = 0;
  virtual Result<BinaryView> ReadBinary() = 0;
  virtual Result<bool> ReadBoolean() = 0;
  virtual Result<CodeWithScopeReader> ReadCodeWithScope() = 0;
  virtual Result<primitive::DBPointer> ReadDBPointer() = 0;
  // Milliseconds since the Unix epoch.
  virtual Result<int64_t> ReadDateTime() = 0;
  virtual Result<primitive::Decimal128> ReadDecimal128() = 0;
  virtual Result<DocumentReader*> ReadDocument() = 0;
  virtual Result<double> ReadDouble() = 0;
  virtual Result<int32_t> ReadInt32() = 0;
  virtual Result<int64_t> ReadInt64() = 0;
  virtual Result<std::string> ReadJavascript() = 0;
  virtual Status ReadMaxKey() = 0;
  virtual Status ReadMinKey() = 0;
  virtual Status ReadNull() = 0;
  virtual Result<primitive::ObjectID> ReadObjectID() = 0;
  virtual Result<primitive::Regex> ReadRegex() = 0;
  virtual Result<std::string> ReadString() = 0;
  virtual Result<std::string> ReadSymbol() = 0;
  virtual Result<primitive::Timestamp> ReadTimestamp() = 0;
  virtual Status ReadUndefined() = 0;
  // Passes over the current value.
  virtual Status Skip() = 0;

  // The raw-bytes contract, when this reader offers it; nullptr otherwise.
  virtual BytesReader* AsBytesReader() { return nullptr; }
};

class DocumentReader {
 public:
  virtual ~DocumentReader() = default;
  // The next element; ErrEOD after the last one.
  virtual Result<ElementReader> ReadElement() = 0;
};

class ArrayReader {
 public:
  virtual ~ArrayReader() = default;
  // A reader on the next value; ErrEOA after the last one.
  virtual Result<ValueReader*> ReadValue() = 0;
};

// Readers that can hand out the raw bytes of the value they stand on.
class BytesReader {
 public:
  virtual ~BytesReader() = default;
  // Appends the raw bytes of the current value to *dst and returns its type (0
  // for a whole top-level document). On error *dst is left as it was.
  virtual Result<bsontype::Type> ReadValueBytes(std::vector<uint8_t>* dst) = 0;
};

// "positioned on %s, but attempted to read %s": a read of the wrong type.
Status NewTypeMismatchError(bsontype::Type current, bsontype::Type wanted);

}  // namespace dravo::bsonrw
