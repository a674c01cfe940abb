// The front door of the codec layer: values to one BSON document or to
// Extended JSON text and back, through a codec registry. Every entry point may
// run in many threads at once (each call uses its own writer or reader; the
// registries are safe for concurrent lookups). An Encoder or Decoder used
// directly belongs to one thread.
//
// What the top level accepts: only values whose codec writes a document
// (records, maps, D and other sequences of pairs E, M, Raw, the raw core
// documents, values whose MarshalBSON gives document bytes, and pointers to
// any of these). Numbers, strings, arrays, RawValue, null pointers and values
// that marshal themselves as one value fail with the writer's transition error.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "dravo-driver/bson/bsonrw/value_reader.h"
#include "dravo-driver/bson/bsonrw/value_writer.h"
#include "internal/status/status.h"

namespace dravo::bson {

using bsoncodec::DecodeContext;
using bsoncodec::EncodeContext;
using bsoncodec::Registry;

// The registry of every default entry point: the default codecs plus those of
// Raw and RawValue. Built once, on first use, and never replaced.
const Registry& DefaultRegistry();

// A builder holding the default codecs and the Raw/RawValue codecs.
bsoncodec::RegistryBuilder NewRegistryBuilder();

// "cannot Decode to nil value".
const Status& ErrDecodeToNil();

// Handles on an argument: what a C++ call passes as "the value".
template <typename T>
bsoncodec::Value ValueOf(const T& v) {
  return bsoncodec::Value::Of(v);
}
// The target of an unmarshal: a pointer value (null gives ErrDecodeToNil).
template <typename T>
bsoncodec::Value TargetOf(T* const& p) {
  return bsoncodec::Value::Of(p);
}

class Encoder {
 public:
  Encoder(EncodeContext ec, bsonrw::ValueWriter* vw) : ec_(ec), vw_(vw) {}
  // Writes val (an invalid handle fails with "no encoder found for <nil>").
  Status Encode(const bsoncodec::Value& val) const;
  Status Reset(bsonrw::ValueWriter* vw) {
    vw_ = vw;
    return Status();
  }
  Status SetRegistry(const Registry* r) {
    ec_.Registry = r;
    return Status();
  }
  Status SetContext(EncodeContext ec) {
    ec_ = ec;
    return Status();
  }

 private:
  EncodeContext ec_;
  bsonrw::ValueWriter* vw_;
};

class Decoder {
 public:
  Decoder(DecodeContext dc, bsonrw::ValueReader* vr) : dc_(dc), vr_(vr) {}
  // Reads the reader's current value into val, which must be a pointer (its
  // pointee is the target) or a map.
  Status Decode(const bsoncodec::Value& val) const;
  Status Reset(bsonrw::ValueReader* vr) {
    vr_ = vr;
    return Status();
  }
  Status SetRegistry(const Registry* r) {
    dc_.Registry = r;
    return Status();
  }
  Status SetContext(DecodeContext dc) {
    dc_ = dc;
    return Status();
  }

 private:
  DecodeContext dc_;
  bsonrw::ValueReader* vr_;
};

// ---- Binary BSON ----

// Appends the document of val to dst and returns the whole buffer; no bytes on
// failure.
Result<std::vector<uint8_t>> MarshalAppendWithContext(EncodeContext ec, std::vector<uint8_t> dst,
                                                      const bsoncodec::Value& val);
Result<std::vector<uint8_t>> MarshalAppendWithRegistry(const Registry& r, std::vector<uint8_t> dst,
                                                       const bsoncodec::Value& val);
Result<std::vector<uint8_t>> MarshalWithRegistry(const Registry& r, const bsoncodec::Value& val);
Result<std::vector<uint8_t>> MarshalValue(const bsoncodec::Value& val);

template <typename T>
Result<std::vector<uint8_t>> Marshal(const T& val) {
  return MarshalValue(ValueOf(val));
}

// Decodes the one document in data into the target.
Status UnmarshalWithRegistry(const Registry& r, std::span<const uint8_t> data,
                             const bsoncodec::Value& target);
template <typename T>
Status Unmarshal(std::span<const uint8_t> data, T* val) {
  return UnmarshalWithRegistry(DefaultRegistry(), data, TargetOf(val));
}

// ---- Extended JSON ----

Result<std::vector<uint8_t>> MarshalExtJSONAppendWithContext(EncodeContext ec,
                                                             std::vector<uint8_t> dst,
                                                             const bsoncodec::Value& val,
                                                             bool canonical, bool escapeHTML);
Result<std::vector<uint8_t>> MarshalExtJSONWithRegistry(const Registry& r,
                                                        const bsoncodec::Value& val, bool canonical,
                                                        bool escapeHTML);
template <typename T>
Result<std::vector<uint8_t>> MarshalExtJSON(const T& val, bool canonical, bool escapeHTML) {
  return MarshalExtJSONWithRegistry(DefaultRegistry(), ValueOf(val), canonical, escapeHTML);
}

// Decodes the Extended JSON text in data (a document, an array or one value)
// into the target.
Status UnmarshalExtJSONWithRegistry(const Registry& r, std::span<const uint8_t> data,
                                    bool canonical, const bsoncodec::Value& target);
template <typename T>
Status UnmarshalExtJSON(std::string_view text, bool canonical, T* val) {
  return UnmarshalExtJSONWithRegistry(
      DefaultRegistry(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      canonical, TargetOf(val));
}

}  // namespace dravo::bson
