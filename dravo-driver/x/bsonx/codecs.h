// The codecs of the mutable document model for the codec registry: an encoder and a
// decoder each for Doc, Arr, Val and the element list, the registration of them, and a
// registry holding them beside the defaults. The codecs stream (values go straight
// between the containers and the reader or writer) and keep no state, so any number of
// threads may use them; the registry is built once and then only read.
#pragma once

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/x/bsonx/document.h"

namespace dravo::bsonx {

class PrimitiveCodecs {
 public:
  // Enters the four encoders and the four decoders under their exact types, replacing
  // earlier entries. REQUIRES: rb is not null (an InternalFault, "argument to
  // RegisterPrimitiveCodecs must not be nil", otherwise).
  void RegisterPrimitiveCodecs(bsoncodec::RegistryBuilder* rb) const;

  // A null Doc or Arr writes null; nested documents and arrays go through the
  // encoders the context's registry gives for Doc and Arr.
  static Status DocumentEncodeValue(bsoncodec::EncodeContext ec, bsonrw::ValueWriter& vw,
                                    const bsoncodec::Value& val);
  static Status ArrayEncodeValue(bsoncodec::EncodeContext ec, bsonrw::ValueWriter& vw,
                                 const bsoncodec::Value& val);
  // The list as a document.
  static Status ElementSliceEncodeValue(bsoncodec::EncodeContext ec, bsonrw::ValueWriter& vw,
                                        const bsoncodec::Value& val);
  static Status ValueEncodeValue(bsoncodec::EncodeContext ec, bsonrw::ValueWriter& vw,
                                 const bsoncodec::Value& val);

  // Decoding replaces what the target held. Nested documents, arrays and scopes are
  // read by this model's own operations, never through the registry.
  static Status DocumentDecodeValue(bsoncodec::DecodeContext dc, bsonrw::ValueReader& vr,
                                    const bsoncodec::Value& val);
  static Status ArrayDecodeValue(bsoncodec::DecodeContext dc, bsonrw::ValueReader& vr,
                                 const bsoncodec::Value& val);
  // Nothing is appended to the list unless the whole document was read.
  static Status ElementSliceDecodeValue(bsoncodec::DecodeContext dc, bsonrw::ValueReader& vr,
                                        const bsoncodec::Value& val);
  static Status ValueDecodeValue(bsoncodec::DecodeContext dc, bsonrw::ValueReader& vr,
                                 const bsoncodec::Value& val);

  // Reads the elements of an opened document into *target, which is made non-null and
  // emptied first; on an error it holds the elements read before it.
  static Status DecodeDocument(bsoncodec::DecodeContext dc, bsonrw::DocumentReader& dr,
                               Doc* target);
};

// A builder holding the default codecs, the raw-document codecs and this model's codecs
// (last, so they take precedence over the types' own marshalling hooks).
bsoncodec::RegistryBuilder NewRegistryBuilder();

// The registry of NewRegistryBuilder, built once, on first use, and never replaced.
const bsoncodec::Registry& DefaultRegistry();

}  // namespace dravo::bsonx
