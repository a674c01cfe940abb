// Arbitrary text as Extended JSON: read it (relaxed and canonical), copy it to
// BSON bytes, write those back as canonical text and read that again. Nothing
// may fault, and once normalised, text and bytes must round-trip exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/extjson_reader.h"
#include "dravo-driver/bson/bsonrw/extjson_writer.h"

namespace {

using namespace dravo::bsonrw;

dravo::Result<std::vector<uint8_t>> ToBytes(std::string_view text, bool canonical) {
  MemorySource src(text);
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<ValueReader> vr, NewExtJSONValueReader(&src, canonical));
  if (vr->Type() == dravo::bsontype::Type::EmbeddedDocument) {
    return Copier().CopyDocumentToBytes(*vr);
  }
  DRAVO_ASSIGN_OR_RETURN(ValueBytes v, Copier().CopyValueToBytes(*vr));
  return std::move(v.data);
}

std::string ToText(const std::vector<uint8_t>& doc) {
  static ExtJSONValueWriterPool* const pool = new ExtJSONValueWriterPool();
  SliceWriter sw;
  std::unique_ptr<ValueWriter> vw = pool->Get(&sw, true, false);
  std::unique_ptr<ValueReader> vr = NewBSONDocumentReader(doc);
  const dravo::Status err = Copier().CopyDocument(*vw, *vr);
  pool->Put(vw);
  if (!err.ok()) std::abort();  // bytes we made ourselves must always print
  return std::string(sw.bytes.begin(), sw.bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ToBytes(text, true);
  dravo::Result<std::vector<uint8_t>> bytes = ToBytes(text, false);
  MemorySource probe(text);
  auto vr = NewExtJSONValueReader(&probe, false);
  if (!bytes.ok() || !vr.ok() || (*vr)->Type() != dravo::bsontype::Type::EmbeddedDocument) {
    return 0;
  }
  // First pass normalises (invalid UTF-8, NaN payloads, option order); after it
  // the canonical text and the bytes must agree exactly.
  const std::string text1 = ToText(*bytes);
  dravo::Result<std::vector<uint8_t>> bytes2 = ToBytes(text1, true);
  if (!bytes2.ok()) std::abort();
  const std::string text2 = ToText(*bytes2);
  dravo::Result<std::vector<uint8_t>> bytes3 = ToBytes(text2, true);
  if (!bytes3.ok() || *bytes3 != *bytes2 || ToText(*bytes3) != text2) std::abort();
  return 0;
}
