// The default encoders: booleans, signed integers, floats, fixed-length
// arrays, the BSON primitive types, JSON numbers, URLs, raw documents, code
// with scope and the three encoder hooks; and the element helpers the
// container codecs share. The operations keep no state; the scratch-buffer and
// writer pools they use are safe for concurrent use.
#pragma once

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsonrw/value_writer.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/status/status.h"

namespace dravo::bsoncodec {

// "cannot encode invalid element": an any-value element holding nothing; the
// container encoders write BSON null for it.
const Status& errInvalidValue();

// The encoder of one container element: `enc` and `val` unchanged when an
// encoder is given or the element is not an any-value slot; otherwise the
// registry's encoder of what the slot holds and that value, or
// errInvalidValue for an empty slot.
struct ElementEncoder {
  EncoderPtr enc;
  Value val;
  Status err;
};
ElementEncoder lookupElementEncoder(const EncodeContext& ec, EncoderPtr enc, const Value& val);

// Writes one pair of an ordered document: its key, then BSON null for an empty
// value or the value through the encoder of its type.
Status encodeElement(const EncodeContext& ec, bsonrw::DocumentWriter& dw, const primitive::E& e);

// True iff the value is a null pointer whose pointed-to type (all pointer
// levels removed) offers the hook interface `iface`.
bool isImplementationNil(const Value& val, const Type* iface);

// Shared with the sequence codec: a sequence or array value as a BSON array of
// its elements, a sequence of pairs E as a document, a sequence of bytes as
// binary of subtype 0x00.
Status EncodeSequenceElements(const EncodeContext& ec, bsonrw::ValueWriter& vw, const Value& val);
Status EncodePairSequence(const EncodeContext& ec, bsonrw::ValueWriter& vw, const Value& val);
Status EncodeByteSequence(bsonrw::ValueWriter& vw, const Value& val);

class DefaultValueEncoders {
 public:
  // Fills rb's encoder tables with the default encoders and codecs.
  // REQUIRES: rb is not null (an InternalFault otherwise).
  void RegisterDefaultEncoders(RegistryBuilder* rb) const;

  static Status BooleanEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status IntEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status FloatEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status ArrayEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status JSONNumberEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status URLEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status CoreDocumentEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                        const Value& val);
  static Status CodeWithScopeEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                         const Value& val);
  static Status ValueMarshalerEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                          const Value& val);
  static Status MarshalerEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status ProxyEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);

  // Kept callable for code that registers them itself; the default
  // registrations use the codec types instead.
  static Status UintEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status StringEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status TimeEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status ByteSliceEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status SliceEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);
  static Status EmptyInterfaceEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw,
                                          const Value& val);
  // Maps with string keys only, keys written unchanged.
  static Status MapEncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val);

  // The exact-type encoders of the primitives (ObjectID, Decimal128,
  // JavaScript, Symbol, Binary, Undefined, DateTime, Null, Regex, DBPointer,
  // Timestamp, MinKey, MaxKey) are registered from one table in the source.
};

}  // namespace dravo::bsoncodec
