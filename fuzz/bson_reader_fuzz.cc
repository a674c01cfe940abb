// Arbitrary bytes as a BSON document for the binary value reader: walk every
// element (reading or skipping it), copy the document to Extended JSON and to
// BSON bytes, and read a lone value of every type from the bytes. Nothing may
// fault or read outside the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/extjson_writer.h"

namespace {

using namespace dravo::bsonrw;
using dravo::bsontype::Type;

// Reads every value below dr, alternating reads and skips.
void Walk(DocumentReader* dr, int* n) {
  for (int guard = 0; guard < 100000; ++guard) {
    auto el = dr->ReadElement();
    if (!el.ok()) return;
    ValueReader* v = el->value;
    if (++*n % 3 == 0) {
      (void)v->Skip();
      continue;
    }
    switch (v->Type()) {
      case Type::EmbeddedDocument: {
        auto d = v->ReadDocument();
        if (!d.ok()) return;
        Walk(*d, n);
        break;
      }
      case Type::Array: {
        auto a = v->ReadArray();
        if (!a.ok()) return;
        for (int k = 0; k < 100000; ++k) {
          auto item = (*a)->ReadValue();
          if (!item.ok()) break;
          std::vector<uint8_t> sink;
          if (!(*item)->AsBytesReader()->ReadValueBytes(&sink).ok()) return;
        }
        break;
      }
      case Type::CodeWithScope: {
        auto c = v->ReadCodeWithScope();
        if (!c.ok()) return;
        Walk(c->scope, n);
        break;
      }
      default: {
        std::vector<uint8_t> sink;
        if (!v->AsBytesReader()->ReadValueBytes(&sink).ok()) return;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  {
    auto vr = NewBSONDocumentReader(bytes);
    auto dr = vr->ReadDocument();
    int n = 0;
    if (dr.ok()) Walk(*dr, &n);
  }
  {
    static ExtJSONValueWriterPool* const pool = new ExtJSONValueWriterPool();
    SliceWriter sw;
    std::unique_ptr<ValueWriter> vw = pool->Get(&sw, size % 2 == 0, false);
    auto vr = NewBSONDocumentReader(bytes);
    (void)Copier().CopyDocument(*vw, *vr);
    pool->Put(vw);
  }
  {
    SliceWriter sw;
    BSONValueWriterPool pool;
    std::unique_ptr<ValueWriter> vw = pool.Get(&sw);
    (void)Copier().CopyDocumentFromBytes(*vw, bytes);
    pool.Put(vw);
  }
  if (size > 0) {
    // The first byte picks a type; the rest is one value of it.
    auto vr = NewBSONValueReader(static_cast<Type>(data[0]), bytes.subspan(1));
    (void)Copier().CopyValueToBytes(*vr);
  }
  return 0;
}
