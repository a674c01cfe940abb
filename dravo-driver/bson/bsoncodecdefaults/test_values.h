// Test helpers: a reader on one BSON value, and a writer whose one written
// value can be read back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::bsoncodec::testing {

// Holds the bytes of one value and a reader positioned on it.
struct OneValue {
  // Declared before the reader built from it, so it is destroyed after the reader.
  bsoncore::Buffer bytes;
  std::unique_ptr<bsonrw::ValueReader> reader;

  bsonrw::ValueReader& operator*() { return *reader; }
};

// The bytes hold the bare value with no type byte or name, so the type goes to the reader
// separately. They must be complete before the reader is made; the helpers below keep the same
// order.
inline OneValue Int32V(int32_t v) {
  OneValue o;
  bsoncore::AppendInt32(o.bytes, v);
  o.reader = bsonrw::NewBSONValueReader(bsontype::Type::Int32, o.bytes);
  return o;
}
inline OneValue Int64V(int64_t v) {
  OneValue o;
  bsoncore::AppendInt64(o.bytes, v);
  o.reader = bsonrw::NewBSONValueReader(bsontype::Type::Int64, o.bytes);
  return o;
}
inline OneValue DoubleV(double v) {
  OneValue o;
  bsoncore::AppendDouble(o.bytes, v);
  o.reader = bsonrw::NewBSONValueReader(bsontype::Type::Double, o.bytes);
  return o;
}
inline OneValue BoolV(bool v) {
  OneValue o;
  bsoncore::AppendBoolean(o.bytes, v);
  o.reader = bsonrw::NewBSONValueReader(bsontype::Type::Boolean, o.bytes);
  return o;
}
inline OneValue StringV(std::string_view v) {
  OneValue o;
  bsoncore::AppendString(o.bytes, v);
  o.reader = bsonrw::NewBSONValueReader(bsontype::Type::String, o.bytes);
  return o;
}
inline OneValue BinaryV(uint8_t subtype, std::string_view data) {
  OneValue o;
  bsoncore::AppendBinary(o.bytes, subtype, bsoncore::AsBytes(data));
  o.reader = bsonrw::NewBSONValueReader(bsontype::Type::Binary, o.bytes);
  return o;
}
// The caller supplies the encoded value, and nothing here checks it against t. The empty default
// suits types without content, such as null.
inline OneValue TypedV(bsontype::Type t, bsoncore::Buffer bytes = {}) {
  OneValue o;
  o.bytes = std::move(bytes);
  o.reader = bsonrw::NewBSONValueReader(t, o.bytes);
  return o;
}

// A binary writer positioned on the element "v" of a document.
class OneValueWriter {
 public:
  // A BSON value has to sit in a document, so one is opened with a single element. Tests write
  // exactly one value through operator* and then call Written once.
  OneValueWriter() : pool_(bsonrw::NewBSONValueWriterPool()) {
    vw_ = pool_->Get(&out_);
    dw_ = *vw_->WriteDocument();
    elem_ = *dw_->WriteDocumentElement("v");
  }
  ~OneValueWriter() { pool_->Put(vw_); }
  bsonrw::ValueWriter& operator*() { return *elem_; }
  // The value written.
  bsoncore::OwnedValue Written() {
    // The document must be ended before its bytes can be searched; a failure gives an empty value.
    if (!dw_->WriteDocumentEnd().ok()) return {};
    // The copy lets the result outlive this writer.
    return bsoncore::OwnedValue::CopyOf(bsoncore::Document(out_.bytes).Lookup("v"));
  }

 private:
  std::unique_ptr<bsonrw::BSONValueWriterPool> pool_;
  // vw_ was given this object's address, so it is declared earlier and destroyed later.
  bsonrw::SliceWriter out_;
  std::unique_ptr<bsonrw::ValueWriter> vw_;
  bsonrw::DocumentWriter* dw_ = nullptr;
  bsonrw::ValueWriter* elem_ = nullptr;
};

}  // namespace dravo::bsoncodec::testing
