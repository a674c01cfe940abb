// The default decoders: the ordered document D, booleans, signed integers,
// floats, the BSON primitive types, JSON numbers, URLs, raw documents, code
// with scope, fixed-length arrays and the two decoder hooks; and the element
// routines the container codecs share. The operations keep no state and may
// run in any number of threads.
#pragma once

#include <string>
#include <vector>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsonrw/value_reader.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/status/status.h"

namespace dravo::bsoncodec {

// Reads an array value into the list `val` (a slice, which it empties first,
// or a fixed-length array, filled from its first element), decoding each
// element in place, so that lists of move-only records decode. An element's
// failure comes back as a DecodeError keyed by its index. Returns the count
// of elements the array held; an array's elements beyond its length are
// skipped. REQUIRES: val is a settable slice or array.
Result<size_t> decodeDefault(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
// Reads a document value (top-level or embedded) into pairs; anything else
// "cannot decode %v into a D".
Result<primitive::D> decodeD(DecodeContext dc, bsonrw::ValueReader& vr);
// The pairs of an open document, each value decoded into an any-value slot; a
// failure comes back as a DecodeError keyed by the element's key.
Result<primitive::D> decodeElemsFromDocumentReader(DecodeContext dc, bsonrw::DocumentReader& dr);

// A decoder pair (value form and type form) in a shared pointer.
using DecoderPair = std::shared_ptr<const decodeAdapter>;

class DefaultValueDecoders {
 public:
  // Fills rb's decoder tables, its type map and its hook list.
  // REQUIRES: rb is not null (an InternalFault otherwise).
  void RegisterDefaultDecoders(RegistryBuilder* rb) const;

  static Status DDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
  static Status ArrayDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
  static Status CoreDocumentDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                        const Value& val);
  static Status ValueUnmarshalerDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                            const Value& val);
  static Status UnmarshalerDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);

  // Kept callable for code that registers them itself; the default
  // registrations use the codec types instead.
  static Status UintDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
  static Status StringDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
  static Status TimeDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
  static Status ByteSliceDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
  static Status MapDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
  static Status SliceDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val);
  static Status EmptyInterfaceDecodeValue(DecodeContext dc, bsonrw::ValueReader& vr,
                                          const Value& val);

  // The registered pairs (value form / type form) of the scalars and
  // primitives, made once.
  static DecoderPair Boolean();
  static DecoderPair Int();
  static DecoderPair Float();
  static DecoderPair JSONNumberPair();
  static DecoderPair URLPair();
  static DecoderPair CodeWithScopePair();
  // The primitive of exact type T (Binary, Undefined, DateTime, Null, Regex,
  // DBPointer, Timestamp, MinKey, MaxKey, JavaScript, Symbol, ObjectID,
  // Decimal128).
  template <typename T>
  static DecoderPair Primitive();
};

}  // namespace dravo::bsoncodec
