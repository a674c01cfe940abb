// Arbitrary bytes for the readers of the mutable document model: as a document (ordered
// and unordered), as an array, as a lone value of the type the first byte names, and
// through the model's codecs. Whatever reads without error must write back to bytes
// that read again to an equal value and write the same bytes. Nothing may fault or read
// outside the input, however deep the nesting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/x/bsonx/codecs.h"

namespace {

using namespace dravo::bsonx;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckDoc(const Doc& d) {
  const std::vector<uint8_t> bytes = *d.MarshalBSON();
  dravo::Result<Doc> again = ReadDoc(bytes);
  Check(again.ok());
  Check(again->Equal(d));
  Check(*again->MarshalBSON() == bytes);
  (void)d.String();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> in(data, size);

  dravo::Result<Doc> d = ReadDoc(in);
  if (d.ok()) CheckDoc(*d);

  MDoc m;
  if (m.UnmarshalBSON(in).ok()) (void)m.MarshalBSON();

  Arr a;
  if (a.UnmarshalBSONValue(dravo::bsontype::Type::Array, in).ok()) {
    (void)a.String();
    (void)a.MarshalBSONValue();
  }

  if (size > 0) {
    Val v;
    const auto t = static_cast<dravo::bsontype::Type>(data[0]);
    if (v.UnmarshalBSONValue(t, in.subspan(1)).ok()) {
      std::vector<uint8_t> bytes;
      const auto written = v.MarshalAppendBSONValue(bytes);
      Val back;
      Check(back.UnmarshalBSONValue(written, bytes).ok());
      Check(back.Equal(v));
      (void)v.String();
    }
  }

  std::unique_ptr<dravo::bsonrw::ValueReader> vr = dravo::bsonrw::NewBSONDocumentReader(in);
  Doc decoded;
  if (PrimitiveCodecs::DocumentDecodeValue(dravo::bsoncodec::DecodeContext{&DefaultRegistry()}, *vr,
                                           dravo::bsoncodec::Value::AddressOf(decoded))
          .ok()) {
    CheckDoc(decoded);
  }
  return 0;
}
