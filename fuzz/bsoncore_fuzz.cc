// Arbitrary bytes as a BSON document, an array and a document sequence: every
// validating, iterating, looking-up and printing operation must stay inside the
// bytes and end without a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/document_sequence.h"

namespace {

using dravo::bsoncore::Array;
using dravo::bsoncore::ByteView;
using dravo::bsoncore::Document;
using dravo::bsoncore::DocumentSequence;
using dravo::bsoncore::Element;
using dravo::bsoncore::Value;

void TouchValue(const Value& v) {
  (void)v.Validate();
  (void)v.AsInt32OK();
  (void)v.AsInt64OK();
  (void)v.DoubleOK();
  (void)v.StringValueOK();
  (void)v.BinaryOK();
  (void)v.RegexOK();
  (void)v.DBPointerOK();
  (void)v.CodeWithScopeOK();
  (void)v.TimestampOK();
  (void)v.Decimal128OK();
  (void)v.String();
  (void)v.DebugString();
  if (auto d = v.DocumentOK()) (void)d->Validate();
  if (auto a = v.ArrayOK()) (void)Array(*a).Validate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so that any read past the end is reported.
  std::vector<uint8_t> bytes(data, data + size);
  ByteView view(bytes);
  Document doc(view);
  (void)doc.Validate();
  (void)Array(view).Validate();
  std::vector<Element> elems;
  (void)doc.Elements(&elems);
  for (const Element& e : elems) {
    (void)e.Key();
    (void)e.String();
    (void)e.DebugString();
    TouchValue(e.Value());
  }
  std::vector<Value> values;
  (void)doc.Values(&values);
  (void)doc.Lookup("a");
  (void)doc.Lookup("a", "b", "0");
  (void)doc.IndexErr(3);
  (void)doc.String();
  (void)doc.DebugString();
  (void)Array(view).String();
  (void)Array(view).DebugString();
  for (uint32_t style : {dravo::bsoncore::SequenceStyle, dravo::bsoncore::ArrayStyle}) {
    DocumentSequence seq{style, view, 0};
    (void)seq.DocumentCount();
    (void)seq.Empty();
    std::vector<Document> docs;
    (void)seq.Documents(&docs);
    for (int i = 0; i < 64; ++i) {
      dravo::Result<Document> next = seq.Next();
      if (!next.ok() && next.status().Is(dravo::bsoncore::ErrEOF())) break;
      if (next.ok()) (void)next->Validate();
    }
  }
  return 0;
}
