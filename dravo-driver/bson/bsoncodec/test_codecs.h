// Minimal codecs for the tests of this directory: strings, signed integers,
// booleans, ObjectIDs, pointers, any-value slots, lists, maps (encoding) and the
// Marshaler hook,
// and a registry holding them with the record codec. Test-only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsoncodec/struct_codec.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "dravo-driver/bson/bsonrw/copier.h"
#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/extjson_reader.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"

namespace dravo::bsoncodec::testing {

// Strings map one to one. Decoding checks the BSON type before it reads, so a mismatch is reported
// by type name with nothing stored.
class StringCodec final : public ValueCodec {
 public:
  Status EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& v) const override {
    return vw.WriteString(v.String());
  }
  Status DecodeValue(DecodeContext, bsonrw::ValueReader& vr, const Value& v) const override {
    if (vr.Type() != bsontype::Type::String) {
      return NewError("cannot decode " + std::string(bsontype::String(vr.Type())) +
                      " into a string type");
    }
    DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadString());
    v.SetString(std::move(s));
    return Status();
  }
};

class IntCodec final : public ValueCodec {
 public:
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& v) const override {
    int64_t i = v.Int();
    // The narrower kinds go out as int32 whatever MinSize says. A kInt64 does so only with MinSize
    // set and a value that fits: 2147483647 is then written as int32, 2147483648 as int64.
    bool small = v.kind() != Kind::kInt64 || (ec.MinSize && i >= INT32_MIN && i <= INT32_MAX);
    return small ? vw.WriteInt32(static_cast<int32_t>(i)) : vw.WriteInt64(i);
  }
  Status DecodeValue(DecodeContext, bsonrw::ValueReader& vr, const Value& v) const override {
    // The width in the input need not match the target's: an Int32 element decodes into a 64-bit
    // field too, since SetInt takes an int64_t for every signed kind.
    switch (vr.Type()) {
      case bsontype::Type::Int32: {
        DRAVO_ASSIGN_OR_RETURN(int32_t i, vr.ReadInt32());
        v.SetInt(i);
        return Status();
      }
      case bsontype::Type::Int64: {
        DRAVO_ASSIGN_OR_RETURN(int64_t i, vr.ReadInt64());
        v.SetInt(i);
        return Status();
      }
      default:
        return NewError("cannot decode " + std::string(bsontype::String(vr.Type())) +
                        " into an integer type");
    }
  }
};

class BoolCodec final : public ValueCodec {
 public:
  Status EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& v) const override {
    return vw.WriteBoolean(v.Bool());
  }
  Status DecodeValue(DecodeContext, bsonrw::ValueReader& vr, const Value& v) const override {
    DRAVO_ASSIGN_OR_RETURN(bool b, vr.ReadBoolean());
    v.SetBool(b);
    return Status();
  }
};

// As returns null for any type other than exactly ObjectID, and the result is dereferenced at
// once, so this encoder must be registered for that type alone, as TestRegistry does.
class ObjectIDCodec final : public ValueEncoder {
 public:
  Status EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& v) const override {
    return vw.WriteObjectID(*v.As<primitive::ObjectID>());
  }
};

// A pointer leaves no trace in the output: a null one is a BSON null, any other is written as its
// pointee by the encoder of the element type.
class PointerCodec final : public ValueCodec {
 public:
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& v) const override {
    // This test has to come before Elem, which gives an invalid handle for a null pointer.
    if (v.IsNil()) return vw.WriteNull();
    DRAVO_ASSIGN_OR_RETURN(auto enc, ec.LookupEncoder(v.type()->elem()));
    return enc->EncodeValue(ec, vw, v.Elem());
  }
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& v) const override {
    if (vr.Type() == bsontype::Type::Null) {
      v.SetZero();
      return vr.ReadNull();
    }
    // Only a null pointer gets new storage. One that already has a target keeps it, and the
    // element decoder writes into that object in place.
    if (v.IsNil()) v.type()->SetNew(v.ptr());
    DRAVO_ASSIGN_OR_RETURN(auto dec, dc.LookupDecoder(v.type()->elem()));
    return dec->DecodeValue(dc, vr, v.Elem());
  }
};

// Encoding follows the type of the held value; decoding has no such type to go by, so the BSON
// type picks one through the registry's type map. With TestRegistry an Int32 element is stored as
// int32_t and a String element as std::string.
class AnyCodec final : public ValueCodec {
 public:
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& v) const override {
    if (v.IsNil()) return vw.WriteNull();
    Value held = v.Elem();
    // A slot that is not empty can still give an invalid handle, when the held type has no BSON
    // facet. There is then no type to look up, so the error is made from the std::any itself.
    if (!held.IsValid()) return MakeError<ErrNoEncoder>(*static_cast<const std::any*>(v.ptr()));
    DRAVO_ASSIGN_OR_RETURN(auto enc, ec.LookupEncoder(held.type()));
    return enc->EncodeValue(ec, vw, held);
  }
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& v) const override {
    DRAVO_ASSIGN_OR_RETURN(const Type* t, dc.LookupTypeMapEntry(vr.Type()));
    DRAVO_ASSIGN_OR_RETURN(auto dec, dc.LookupDecoder(t));
    // The element is decoded into a value of its own and stored only after success, so a failed
    // decode leaves the slot's old content in place.
    DecodeResult r = decodeTypeOrValue(*dec, dc, vr, t);
    DRAVO_RETURN_IF_ERROR(r.err);
    v.type()->AnyStore(v.ptr(), r.value.ToAny());
    return Status();
  }
};

// Serves both slices and fixed arrays when encoding, but TestRegistry registers it as a decoder
// for slices only, because DecodeValue sets the length with Resize.
class ListCodec final : public ValueCodec {
 public:
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& v) const override {
    // One lookup serves the whole list. It comes before WriteArray, so a missing element encoder
    // is reported before an array is opened, even for an empty list.
    DRAVO_ASSIGN_OR_RETURN(auto enc, ec.LookupEncoder(v.type()->elem()));
    DRAVO_ASSIGN_OR_RETURN(bsonrw::ArrayWriter * aw, vw.WriteArray());
    for (size_t i = 0; i < v.Len(); ++i) {
      DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueWriter * ew, aw->WriteArrayElement());
      DRAVO_RETURN_IF_ERROR(enc->EncodeValue(ec, *ew, v.Index(i)));
    }
    return aw->WriteArrayEnd();
  }
  Status DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& v) const override {
    DRAVO_ASSIGN_OR_RETURN(auto dec, dc.LookupDecoder(v.type()->elem()));
    DRAVO_ASSIGN_OR_RETURN(bsonrw::ArrayReader * ar, vr.ReadArray());
    // Decoding replaces the list and does not append: old elements go first, and an empty BSON
    // array leaves a list of length 0.
    v.type()->Resize(v.ptr(), 0);
    for (size_t i = 0;; ++i) {
      Result<bsonrw::ValueReader*> er = ar->ReadValue();
      if (!er.ok()) {
        // The end of the array arrives as the ErrEOA status, which is the loop's only successful
        // exit; any other status is a real read error.
        if (er.status().Is(bsonrw::ErrEOA())) return Status();
        return er.status();
      }
      // The slot must exist before Index(i) can point at it. The handle is taken anew on each turn
      // because growing a list can move its elements.
      v.type()->Resize(v.ptr(), i + 1);
      Status s = dec->DecodeValue(dc, **er, v.Index(i));
      // The index is added as text, so a failure in the third element is reported under "2".
      if (!s.ok()) return WrapDecodeError(s, std::to_string(i));
    }
  }
};

// Maps with string keys, as documents; also the record codec's inline maps.
class MapCodec final : public ValueEncoder, public InlineMapEncoder {
 public:
  Status EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& v) const override {
    DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentWriter * dw, vw.WriteDocument());
    // A map that is its own document has no field names to clash with, hence the null collides.
    // Opening and closing the document stay out of EncodeInlineMap, which writes into a document
    // its caller has already opened.
    DRAVO_RETURN_IF_ERROR(EncodeInlineMap(ec, *dw, v, nullptr));
    return dw->WriteDocumentEnd();
  }
  Status EncodeInlineMap(const EncodeContext& ec, bsonrw::DocumentWriter& dw, const Value& v,
                         const std::function<bool(std::string_view)>& collides) const override {
    DRAVO_ASSIGN_OR_RETURN(auto enc, ec.LookupEncoder(v.type()->elem()));
    Status st;
    // The callback has no return value with which to stop the walk, so st keeps the first error
    // and the remaining entries are passed over without writing.
    v.type()->MapForEach(v.ptr(), [&](const void* key, const void* value) {
      if (!st.ok()) return;
      const auto& k = *static_cast<const std::string*>(key);
      // An empty function counts as false, which turns the check off. Otherwise a key that a
      // record field already uses is refused before its element is begun, so the document does not
      // get the same key twice.
      if (collides && collides(k)) {
        st = NewError("Key " + k + " of inlined map conflicts with a struct field name");
        return;
      }
      Result<bsonrw::ValueWriter*> ew = dw.WriteDocumentElement(k);
      // The handle needs a non-const address, but it is marked not addressable, so Value's setters
      // would throw instead of changing the map being walked.
      st = ew.ok() ? enc->EncodeValue(ec, **ew,
                                      Value(v.type()->elem(), const_cast<void*>(value), false))
                   : ew.status();
    });
    return st;
  }
};

// Writes what MarshalBSON returns.
class MarshalerCodec final : public ValueEncoder {
 public:
  Status EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& v) const override {
    // An error from the hook returns before vw is touched. On success the bytes are copied through
    // the writer as a document, so they have to form one.
    DRAVO_ASSIGN_OR_RETURN(auto bytes, HooksOf(v.type()).CallMarshalBSON(v.ptr()));
    return bsonrw::Copier{}.CopyDocumentFromBytes(vw, bytes);
  }
};

// Builds a fresh registry on each call. The record codec is a parameter so that a test can pass
// one with other options. Maps, fixed arrays, ObjectIDs and Marshaler types get encoders only.
inline std::shared_ptr<Registry> TestRegistry(
    std::shared_ptr<StructCodec> sc = NewDefaultStructCodec()) {
  auto ints = std::make_shared<IntCodec>();
  RegistryBuilder b;
  // The codec has no state, so one instance serves all four signed kinds in both directions.
  for (Kind k : {Kind::kInt8, Kind::kInt16, Kind::kInt32, Kind::kInt64}) {
    b.RegisterDefaultEncoder(k, ints).RegisterDefaultDecoder(k, ints);
  }
  auto strings = std::make_shared<StringCodec>();
  auto bools = std::make_shared<BoolCodec>();
  auto ptrs = std::make_shared<PointerCodec>();
  auto lists = std::make_shared<ListCodec>();
  b.RegisterDefaultEncoder(Kind::kString, strings)
      .RegisterDefaultDecoder(Kind::kString, strings)
      .RegisterDefaultEncoder(Kind::kBool, bools)
      .RegisterDefaultDecoder(Kind::kBool, bools)
      .RegisterDefaultEncoder(Kind::kPtr, ptrs)
      .RegisterDefaultDecoder(Kind::kPtr, ptrs)
      .RegisterDefaultEncoder(Kind::kSlice, lists)
      .RegisterDefaultDecoder(Kind::kSlice, lists)
      .RegisterDefaultEncoder(Kind::kArray, lists)
      .RegisterDefaultEncoder(Kind::kMap, std::make_shared<MapCodec>())
      .RegisterDefaultEncoder(Kind::kStruct, sc)
      .RegisterDefaultDecoder(Kind::kStruct, sc)
      .RegisterCodec(TypeOf<std::any>(), std::make_shared<AnyCodec>())
      .RegisterTypeEncoder(TypeOf<primitive::ObjectID>(), std::make_shared<ObjectIDCodec>())
      .RegisterHookEncoder(TypeOf<Marshaler>(), std::make_shared<MarshalerCodec>())
      .RegisterTypeMapEntry(bsontype::Type::Int32, TypeOf<int32_t>())
      .RegisterTypeMapEntry(bsontype::Type::String, TypeOf<std::string>());
  return b.Build();
}

// The text form of the document `v` encodes to, or the encoding error's text.
inline std::string EncodeToText(const Registry& r, const Value& v) {
  bsonrw::SliceWriter out;
  auto pool = bsonrw::NewBSONValueWriterPool();
  auto vw = pool->Get(&out);
  auto enc = r.LookupEncoder(v.type());
  if (!enc.ok()) return enc.status().ToString();
  // The context carries the registry, which is how nested codecs find the encoders of their
  // elements. The bytes are rendered only after the whole encode has succeeded.
  Status s = (*enc)->EncodeValue(EncodeContext{&r}, *vw, v);
  if (!s.ok()) return s.ToString();
  return bsoncore::Document(out.bytes).String();
}

// Decodes the Extended JSON document `json` into the settable v.
inline Status DecodeFromJSON(const Registry& r, std::string_view json, const Value& v) {
  // The reader is given the address of src, so src is declared first and is destroyed after it.
  // Bad input comes back as a Status, while a v that is not addressable makes the setters throw.
  bsonrw::MemorySource src(json);
  DRAVO_ASSIGN_OR_RETURN(auto vr, bsonrw::NewExtJSONValueReader(&src, false));
  DRAVO_ASSIGN_OR_RETURN(auto dec, r.LookupDecoder(v.type()));
  return dec->DecodeValue(DecodeContext{&r}, *vr, v);
}

}  // namespace dravo::bsoncodec::testing
