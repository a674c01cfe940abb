/*
 * Carries values between C++ and BSON or Extended JSON by pairing a codec registry with a writer
 * or reader. The marshal functions narrow down to one worker per format, which moves the buffer
 * into a sink, borrows a pooled writer, runs an Encoder and hands the buffer back. The unmarshal
 * functions build a new reader and run a Decoder. Both classes try a value's own marshal hooks
 * first, which exchange whole documents as bytes, and otherwise look up a codec in the registry.
 * The default registry and the two writer pools are shared by the calls and created on first use.
 */
#include "dravo-driver/bson/marshal.h"

#include <memory>

#include "dravo-driver/bson/bsoncodecdefaults/registry_defaults.h"
#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/extjson_reader.h"
#include "dravo-driver/bson/bsonrw/extjson_writer.h"
#include "dravo-driver/bson/primitive_codecs.h"

namespace dravo::bson {

using bsoncodec::Hook;
using bsoncodec::Kind;
using bsoncodec::Offer;
using bsoncodec::Value;

// Returns a separate builder on each call, so registering more codecs on it does not change the
// default registry.
bsoncodec::RegistryBuilder NewRegistryBuilder() {
  bsoncodec::RegistryBuilder rb = bsoncodec::NewRegistryBuilder();
  PrimitiveCodecs().RegisterPrimitiveCodecs(&rb);
  return rb;
}

const Registry& DefaultRegistry() {
  // Initialization of a function-local static is thread-safe, so concurrent first callers get the
  // same registry.
  static const std::shared_ptr<Registry> kRegistry = NewRegistryBuilder().Build();
  return *kRegistry;
}

const Status& ErrDecodeToNil() {
  static const Status kErr = NewError("cannot Decode to nil value");
  return kErr;
}

Status Encoder::Encode(const Value& val) const {
  // A value that gives its own document bytes (by value, not through an
  // address) is copied in as they are.
  if (val.IsValid() && bsoncodec::Offers(val.type(), Hook::kMarshaler) == Offer::kValue &&
      !(val.kind() == Kind::kPtr && val.IsNil())) {
    // A null pointer does not get here and takes the registry path instead. If the hook fails, its
    // error is returned before anything is written.
    DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> doc,
                           bsoncodec::HooksOf(val.type()).CallMarshalBSON(val.ptr()));
    return bsonrw::Copier().CopyDocumentFromBytes(*vw_, doc);
  }
  // An invalid handle has no type to ask for, so the lookup runs with nullptr and its error is
  // what the caller sees.
  DRAVO_ASSIGN_OR_RETURN(bsoncodec::EncoderPtr enc,
                         ec_.LookupEncoder(val.IsValid() ? val.type() : nullptr));
  return enc->EncodeValue(ec_, *vw_, val);
}

Status Decoder::Decode(const Value& val) const {
  // Null pointers are kept out of the hook path so that the switch below can report them as
  // ErrDecodeToNil.
  if (val.IsValid() && bsoncodec::Offers(val.type(), Hook::kUnmarshaler) != Offer::kNone &&
      (val.kind() != Kind::kPtr || !val.IsNil())) {
    Value target = val;
    if (val.kind() == Kind::kPtr) target = val.Elem();
    // If the hook is not offered by value and the target has no address, control falls through
    // with the reader still unread, and the registry decoder is used.
    if (bsoncodec::Offers(target.type(), Hook::kUnmarshaler) == Offer::kValue || target.CanAddr()) {
      // The hook gets a temporary copy of the document that dies on return, so it must copy any
      // bytes it wants to keep.
      DRAVO_ASSIGN_OR_RETURN(std::vector<uint8_t> doc, bsonrw::Copier().CopyDocumentToBytes(*vr_));
      return bsoncodec::HooksOf(target.type()).CallUnmarshalBSON(target.ptr(), doc);
    }
  }
  Value target;
  switch (val.kind()) {
    case Kind::kPtr:
      if (val.IsNil()) return ErrDecodeToNil();
      target = val.Elem();
      break;
    // A map handle can be filled without a pointer around it, so it is its own target.
    case Kind::kMap:
      target = val;
      break;
    default:
      return NewError("argument to Decode must be a pointer or a map, but got " +
                      (val.IsValid() ? val.type()->name() : std::string("<nil>")));
  }
  DRAVO_ASSIGN_OR_RETURN(bsoncodec::DecoderPtr dec, dc_.LookupDecoder(target.type()));
  return dec->DecodeValue(dc_, *vr_, target);
}

// ---- Binary BSON ----

namespace {

bsonrw::BSONValueWriterPool& BinaryWriters() {
  static const std::unique_ptr<bsonrw::BSONValueWriterPool> kPool =
      bsonrw::NewBSONValueWriterPool();
  return *kPool;
}

bsonrw::ExtJSONValueWriterPool& ExtJSONWriters() {
  static const std::unique_ptr<bsonrw::ExtJSONValueWriterPool> kPool =
      bsonrw::NewExtJSONValueWriterPool();
  return *kPool;
}

// A starting reservation, not a limit.
constexpr size_t kInitialCapacity = 256;

std::vector<uint8_t> NewBuffer() {
  std::vector<uint8_t> b;
  b.reserve(kInitialCapacity);
  return b;
}

}  // namespace

Result<std::vector<uint8_t>> MarshalAppendWithContext(EncodeContext ec, std::vector<uint8_t> dst,
                                                      const Value& val) {
  // The sink takes over dst, so on failure the caller's earlier bytes are not given back. The
  // writer holds the sink's address, so the sink must live until the writer is back in the pool.
  bsonrw::SliceWriter sw(std::move(dst));
  std::unique_ptr<bsonrw::ValueWriter> vw = BinaryWriters().Get(&sw);
  Status st = Encoder(ec, vw.get()).Encode(val);
  // Runs before the status check, so the writer is returned to the pool after a failed encode too.
  BinaryWriters().Put(vw);
  if (!st.ok()) return st;
  // A member is not moved implicitly on return; without std::move the whole buffer would be
  // copied.
  return std::move(sw.bytes);
}

Result<std::vector<uint8_t>> MarshalAppendWithRegistry(const Registry& r, std::vector<uint8_t> dst,
                                                       const Value& val) {
  return MarshalAppendWithContext(EncodeContext{&r, false}, std::move(dst), val);
}

Result<std::vector<uint8_t>> MarshalWithRegistry(const Registry& r, const Value& val) {
  return MarshalAppendWithRegistry(r, NewBuffer(), val);
}

Result<std::vector<uint8_t>> MarshalValue(const Value& val) {
  return MarshalWithRegistry(DefaultRegistry(), val);
}

namespace {

Status unmarshalFromReader(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) {
  return Decoder(dc, &vr).Decode(val);
}

}  // namespace

Status UnmarshalWithRegistry(const Registry& r, std::span<const uint8_t> data,
                             const Value& target) {
  std::unique_ptr<bsonrw::ValueReader> vr = bsonrw::NewBSONDocumentReader(data);
  return unmarshalFromReader(DecodeContext{&r, false, nullptr}, *vr, target);
}

// ---- Extended JSON ----

Result<std::vector<uint8_t>> MarshalExtJSONAppendWithContext(EncodeContext ec,
                                                             std::vector<uint8_t> dst,
                                                             const Value& val, bool canonical,
                                                             bool escapeHTML) {
  bsonrw::SliceWriter sw(std::move(dst));
  // The two format flags are passed on each Get, because a pooled writer may have served a call
  // with other settings.
  std::unique_ptr<bsonrw::ValueWriter> vw = ExtJSONWriters().Get(&sw, canonical, escapeHTML);
  Status st = Encoder(ec, vw.get()).Encode(val);
  ExtJSONWriters().Put(vw);
  if (!st.ok()) return st;
  return std::move(sw.bytes);
}

Result<std::vector<uint8_t>> MarshalExtJSONWithRegistry(const Registry& r, const Value& val,
                                                        bool canonical, bool escapeHTML) {
  return MarshalExtJSONAppendWithContext(EncodeContext{&r, false}, NewBuffer(), val, canonical,
                                         escapeHTML);
}

Status UnmarshalExtJSONWithRegistry(const Registry& r, std::span<const uint8_t> data,
                                    bool canonical, const Value& target) {
  // Declared before the reader, which holds its address, so that it is destroyed after the reader.
  bsonrw::MemorySource src(data);
  // Input refused at this point returns before the target is touched.
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<bsonrw::ValueReader> vr,
                         bsonrw::NewExtJSONValueReader(&src, canonical));
  return unmarshalFromReader(DecodeContext{&r, false, nullptr}, *vr, target);
}

}  // namespace dravo::bson
