// The codec contracts: an encoder pushes one native value into a ValueWriter, a
// decoder pulls one BSON value from a ValueReader into a native value. Also the
// function adapters, the decoder contract that returns a fresh value, the
// refusal errors of every codec and the decoding error with its key path.
// Contexts are copied into each call; adapters and errors are immutable, so all
// of these may be shared by any number of threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsoncodec/typedesc.h"
#include "dravo-driver/bson/bsonrw/value_reader.h"
#include "dravo-driver/bson/bsonrw/value_writer.h"
#include "internal/status/status.h"

namespace dravo::bsoncodec {

// The type a value reader gives for a whole top-level document (0), taken as
// an embedded document, which is how the container codecs read it.
inline bsontype::Type DocumentAsEmbedded(bsontype::Type t) {
  return t == bsontype::Type{} ? bsontype::Type::EmbeddedDocument : t;
}

class Registry;
class ValueEncoder;
class ValueDecoder;

// What every encoder receives.
struct EncodeContext {
  // Where element encoders are looked up.
  const bsoncodec::Registry* Registry = nullptr;
  // Write 64-bit integers as 32-bit integers when the value fits.
  bool MinSize = false;

  // The registry's lookups. REQUIRES: Registry is set.
  Result<std::shared_ptr<const ValueEncoder>> LookupEncoder(const Type* t) const;
  Result<std::shared_ptr<const ValueDecoder>> LookupDecoder(const Type* t) const;
  Result<const Type*> LookupTypeMapEntry(bsontype::Type bt) const;
};

// What every decoder receives.
struct DecodeContext {
  // Where element decoders and the type map are looked up.
  const bsoncodec::Registry* Registry = nullptr;
  // Let a double lose its fraction or precision in an integer or float32 target.
  bool Truncate = false;
  // The map or document type being decoded when its element type is the
  // any-value slot; embedded documents met inside are decoded into it.
  const Type* Ancestor = nullptr;

  // The registry's lookups. REQUIRES: Registry is set.
  Result<std::shared_ptr<const ValueEncoder>> LookupEncoder(const Type* t) const;
  Result<std::shared_ptr<const ValueDecoder>> LookupDecoder(const Type* t) const;
  Result<const Type*> LookupTypeMapEntry(bsontype::Type bt) const;
};

class ValueEncoder {
 public:
  virtual ~ValueEncoder() = default;
  // Writes exactly one BSON value into vw, or fails.
  virtual Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const = 0;
};

class ValueDecoder {
 public:
  virtual ~ValueDecoder() = default;
  // Consumes exactly one BSON value from vr and stores it into the settable
  // val, or fails.
  virtual Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const = 0;
};

// Both contracts.
class ValueCodec : public ValueDecoder, public ValueEncoder {};

// A new value and the error of the decoding that made it; on failure the value
// may be empty or what was filled so far.
struct DecodeResult {
  Box value;
  Status err;
};

// Decoders that can build a value without a destination.
class typeDecoder {
 public:
  virtual ~typeDecoder() = default;
  // Consumes one BSON value and returns a new value of exactly type t, or an
  // error with an empty value.
  virtual DecodeResult decodeType(DecodeContext dc, bsonrw::ValueReader& vr,
                                  const Type* t) const = 0;
};

// An encoder of maps that writes a map's entries into a document another
// codec has opened: the record codec writes a record's inline map through the
// map encoder the registry gives, so both follow one set of rules.
class InlineMapEncoder {
 public:
  virtual ~InlineMapEncoder() = default;
  // Writes the entries of map `val` into the open document `dw`, leaving it
  // open. `collides` (may be empty) answers whether a key is taken; a taken
  // key fails with "Key %s of inlined map conflicts with a struct field name".
  virtual Status EncodeInlineMap(const EncodeContext& ec, bsonrw::DocumentWriter& dw,
                                 const Value& val,
                                 const std::function<bool(std::string_view)>& collides) const = 0;
};

// An encoder that decides for itself whether a value is empty (omitempty).
class CodecZeroer {
 public:
  virtual ~CodecZeroer() = default;
  virtual bool IsTypeZero(const Value& v) const = 0;
};

using EncodeFn = std::function<Status(EncodeContext, bsonrw::ValueWriter&, const Value&)>;
using DecodeFn = std::function<Status(DecodeContext, bsonrw::ValueReader&, const Value&)>;
using TypeDecodeFn = std::function<DecodeResult(DecodeContext, bsonrw::ValueReader&, const Type*)>;

// A plain function as an encoder.
class ValueEncoderFunc final : public ValueEncoder {
 public:
  explicit ValueEncoderFunc(EncodeFn fn) : fn_(std::move(fn)) {}
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const override {
    return fn_(ec, vw, val);
  }

 private:
  EncodeFn fn_;
};

// A plain function as a decoder.
class ValueDecoderFunc final : public ValueDecoder {
 public:
  explicit ValueDecoderFunc(DecodeFn fn) : fn_(std::move(fn)) {}
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override {
    return fn_(dc, vr, val);
  }

 private:
  DecodeFn fn_;
};

// A plain function as a type decoder.
class typeDecoderFunc final : public typeDecoder {
 public:
  explicit typeDecoderFunc(TypeDecodeFn fn) : fn_(std::move(fn)) {}
  DecodeResult decodeType(DecodeContext dc, bsonrw::ValueReader& vr, const Type* t) const override {
    return fn_(dc, vr, t);
  }

 private:
  TypeDecodeFn fn_;
};

// A value decoder and a type decoder in one: the form scalar decoders are
// registered in.
class decodeAdapter final : public ValueDecoder, public typeDecoder {
 public:
  decodeAdapter(DecodeFn value_fn, TypeDecodeFn type_fn)
      : value_fn_(std::move(value_fn)), type_fn_(std::move(type_fn)) {}
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const override {
    return value_fn_(dc, vr, val);
  }
  DecodeResult decodeType(DecodeContext dc, bsonrw::ValueReader& vr, const Type* t) const override {
    return type_fn_(dc, vr, t);
  }

 private:
  DecodeFn value_fn_;
  TypeDecodeFn type_fn_;
};

// Decodes one value of type t with decoder: through its type decoder when it
// offers one (converting the result to t), else into a new zero value.
DecodeResult decodeTypeOrValue(const ValueDecoder& decoder, DecodeContext dc,
                               bsonrw::ValueReader& vr, const Type* t);
// With a type decoder: its result, converted to t when `convert` is set and
// the type differs (not on failure). Without: a new zero value of t filled by
// vd, returned even when vd failed.
DecodeResult decodeTypeOrValueWithInfo(const ValueDecoder& vd, const typeDecoder* td,
                                       DecodeContext dc, bsonrw::ValueReader& vr, const Type* t,
                                       bool convert);

// A codec refusing a value it was not built for. The received value is kept as
// its description only (nullptr for an invalid handle), since the error may
// outlive the value.
class ValueEncoderError : public Error {
 public:
  ValueEncoderError(std::string name, std::vector<const Type*> types, std::vector<Kind> kinds,
                    const Value& received);
  std::string Name;
  std::vector<const Type*> Types;
  std::vector<Kind> Kinds;
  const Type* Received = nullptr;
};

class ValueDecoderError : public Error {
 public:
  ValueDecoderError(std::string name, std::vector<const Type*> types, std::vector<Kind> kinds,
                    const Value& received);
  std::string Name;
  std::vector<const Type*> Types;
  std::vector<Kind> Kinds;
  const Type* Received = nullptr;
};

// The text that stands for the map kind in refusal messages.
inline constexpr std::string_view kMapKindText = "map[string]*";

// A failed element of a document, map or array, with the keys that lead to it.
// Its text is "error decoding key a.2: <wrapped error's text>".
class DecodeError : public Error {
 public:
  // keys: innermost first.
  DecodeError(std::vector<std::string> keys, Status wrapped);
  // The keys outermost first.
  std::vector<std::string> Keys() const;
  const Status& Unwrap() const { return cause(); }
  // Innermost first.
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  std::vector<std::string> keys_;
};

// The error of a failed element under `key`: err's key path gains the key when
// err is a DecodeError, else err is wrapped in a new one. Ok stays ok.
Status WrapDecodeError(const Status& err, std::string key);

}  // namespace dravo::bsoncodec
