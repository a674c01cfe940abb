// Conversions between Extended JSON text and BSON bytes for tests, through the
// readers, the writers and the copier.
#pragma once

#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/extjson_reader.h"
#include "dravo-driver/bson/bsonrw/extjson_writer.h"

namespace dravo::bsonrw::testing {

// The BSON bytes of the Extended JSON document `text`.
inline Result<std::vector<uint8_t>> ToBSON(const std::string& text, bool canonical = false) {
  MemorySource src(text);
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<ValueReader> vr, NewExtJSONValueReader(&src, canonical));
  return Copier().CopyDocumentToBytes(*vr);
}

// The Extended JSON text of the BSON document `doc`.
inline Result<std::string> ToExtJSON(const std::vector<uint8_t>& doc, bool canonical) {
  static ExtJSONValueWriterPool* const pool = new ExtJSONValueWriterPool();
  SliceWriter sw;
  std::unique_ptr<ValueWriter> vw = pool->Get(&sw, canonical, false);
  std::unique_ptr<ValueReader> vr = NewBSONDocumentReader(doc);
  Status err = Copier().CopyDocument(*vw, *vr);
  pool->Put(vw);
  DRAVO_RETURN_IF_ERROR(err);
  return std::string(sw.bytes.begin(), sw.bytes.end());
}

// Text in, canonical (or relaxed) text out, or "error: <message>".
inline std::string Convert(const std::string& text, bool canonical_out = true,
                           bool canonical_in = false) {
  Result<std::vector<uint8_t>> doc = ToBSON(text, canonical_in);
  if (!doc.ok()) return "error: " + doc.status().ToString();
  Result<std::string> out = ToExtJSON(*doc, canonical_out);
  if (!out.ok()) return "error: " + out.status().ToString();
  return *out;
}

}  // namespace dravo::bsonrw::testing
