/*
 * Turns maps into BSON documents and back, one element per entry. Encoding opens a document and
 * hands the entries to EncodeInlineMap, which works on a document that is already open and so can
 * also add a map's entries among other fields; encodeKey makes each element name. Decoding reads
 * elements until the reader reports the end, turns each name back into a key with decodeKey,
 * decodes the value and stores the pair. Encoder and decoder for the element type are looked up
 * once per map, and the option flags are read but not changed after NewMapCodec returns.
 */
#include "dravo-driver/bson/bsoncodecdefaults/map_codec.h"

#include <fmt/format.h>

#include <any>
#include <charconv>

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/default_value_encoders.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"
#include "dravo-driver/bson/bsonrw/errors.h"
#include "internal/textfmt/float.h"

namespace dravo::bsoncodec {

using BT = bsontype::Type;

std::shared_ptr<const MapCodec> NewMapCodec(
    const std::vector<const bsonoptions::MapCodecOptions*>& opts) {
  // An option left unset keeps the default of the field in MapCodec. The flags are set here while
  // the codec is still mutable; the returned pointer is to const.
  bsonoptions::MapCodecOptions o = bsonoptions::MergeMapCodecOptions(opts);
  auto c = std::make_shared<MapCodec>();
  if (o.DecodeZerosMap) c->DecodeZerosMap = *o.DecodeZerosMap;
  if (o.EncodeNilAsEmpty) c->EncodeNilAsEmpty = *o.EncodeNilAsEmpty;
  if (o.EncodeKeysWithStringer) c->EncodeKeysWithStringer = *o.EncodeKeysWithStringer;
  return c;
}

Status MapCodec::EncodeValue(EncodeContext ec, bsonrw::ValueWriter& vw, const Value& val) const {
  if (val.kind() != Kind::kMap) {
    return internal::EncoderRefusal("MapEncodeValue", {}, {Kind::kMap}, val);
  }
  // Maps have no null state here (a null map is a null pointer to one).
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentWriter * dw, vw.WriteDocument());
  // No collision check is passed, since a map that is a document of its own shares it with no
  // struct fields.
  DRAVO_RETURN_IF_ERROR(EncodeInlineMap(ec, *dw, val, nullptr));
  return dw->WriteDocumentEnd();
}

Status MapCodec::EncodeInlineMap(const EncodeContext& ec, bsonrw::DocumentWriter& dw,
                                 const Value& val,
                                 const std::function<bool(std::string_view)>& collides) const {
  const Type* mt = val.type();
  const Type* elem = mt->elem();
  EncoderPtr elem_enc;
  // A missing encoder is an error at once unless the element type is an interface kind. There
  // elem_enc may stay null, because lookupElementEncoder can still choose one from the value held
  // in each slot.
  Result<EncoderPtr> found = ec.LookupEncoder(elem);
  if (found.ok()) {
    elem_enc = *found;
  } else if (elem->kind() != Kind::kInterface) {
    return found.status();
  }
  Status st;
  mt->MapForEach(val.ptr(), [&](const void* key, const void* value) {
    // The callback has no return value with which to stop the walk, so after the first failure the
    // remaining entries are passed over and st keeps that first error.
    if (!st.ok()) return;
    st = [&]() -> Status {
      DRAVO_ASSIGN_OR_RETURN(std::string k,
                             encodeKey(Value(mt->key(), const_cast<void*>(key), false)));
      if (collides && collides(k)) {
        return NewError(fmt::format("Key {} of inlined map conflicts with a struct field name", k));
      }
      ElementEncoder ee =
          lookupElementEncoder(ec, elem_enc, Value(elem, const_cast<void*>(value), false));
      // errInvalidValue is not a failure here: it marks an element without a value to encode,
      // which becomes BSON null below. Other errors return before the element name is written, so
      // no name is left without a value.
      if (!ee.err.ok() && !ee.err.Is(errInvalidValue())) return ee.err;
      DRAVO_ASSIGN_OR_RETURN(bsonrw::ValueWriter * ev, dw.WriteDocumentElement(k));
      if (ee.err.Is(errInvalidValue())) return ev->WriteNull();
      const EncoderPtr& enc = ee.enc != nullptr ? ee.enc : elem_enc;
      return enc->EncodeValue(ec, *ev, ee.val);
    }();
  });
  return st;
}

// The order of the tests decides the text. A string kind is used as it is even if its type has
// MarshalKey. An integer type with MarshalKey goes through that hook, unless
// EncodeKeysWithStringer is set, which gives plain decimal first. Float and bool kinds have a text
// of their own only under that flag.
Result<std::string> MapCodec::encodeKey(const Value& key) const {
  const Kind k = key.kind();
  if (EncodeKeysWithStringer) {
    if (k == Kind::kString) return std::string(key.String());
    if (internal::IsSignedKind(k)) return std::to_string(key.Int());
    if (internal::IsUnsignedKind(k)) return std::to_string(key.Uint());
    if (k == Kind::kFloat32 || k == Kind::kFloat64) return textfmt::FormatG(key.Float());
    if (k == Kind::kBool) return std::string(key.Bool() ? "true" : "false");
  }
  if (k == Kind::kString) return std::string(key.String());
  if (Offers(key.type(), Hook::kKeyMarshaler) != Offer::kNone) {
    // A null pointer key becomes the empty name, without calling the hook on it.
    if (k == Kind::kPtr && key.IsNil()) return std::string();
    return HooksOf(key.type()).CallMarshalKey(key.ptr());
  }
  if (internal::IsSignedKind(k)) return std::to_string(key.Int());
  if (internal::IsUnsignedKind(k)) return std::to_string(key.Uint());
  return NewError(fmt::format("unsupported key type: {}", key.type()->name()));
}

Result<Box> MapCodec::decodeKey(std::string_view text, const Type* key_type) const {
  // The hook is looked for on the address of the key, since it has to fill in the new key. With
  // EncodeKeysWithStringer set it is passed over and the kind alone decides.
  if (!EncodeKeysWithStringer && AddressImplements(key_type, TypeOf<KeyUnmarshaler>())) {
    Box key = Box::New(key_type);
    DRAVO_RETURN_IF_ERROR(HooksOf(key_type).CallUnmarshalKey(key.value().ptr(), text));
    return key;
  }
  const Kind k = key_type->kind();
  Box key = Box::New(key_type);
  const Value kv = key.value();
  auto bad_number = [&] {
    return NewError(fmt::format("failed to unmarshal number key {}", text));
  };
  if (k == Kind::kString) {
    kv.SetString(std::string(text));
  } else if (internal::IsSignedKind(k)) {
    std::optional<int64_t> i = ParseInt64Text(text);
    // Parsing is done in 64 bits, so the width is checked apart: "300" parses but is refused for
    // an 8-bit key instead of being cut down to 44.
    if (!i || !CheckSignedRange(*i, internal::KindBits(k)).ok()) return bad_number();
    kv.SetInt(*i);
  } else if (internal::IsUnsignedKind(k)) {
    // A leading minus or an empty text skips the signed parse and then fails in from_chars, which
    // takes no sign for an unsigned target. "18446744073709551615" is too large for int64_t but is
    // read by that second parse.
    std::optional<int64_t> i = text.empty() || text[0] == '-' ? std::nullopt : ParseInt64Text(text);
    uint64_t u = 0;
    if (i) {
      u = static_cast<uint64_t>(*i);
    } else {
      // Above the signed range: parse as unsigned.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), u, 10);
      if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return bad_number();
      }
    }
    const int bits = internal::KindBits(k);
    // The test for fewer than 64 bits must come first, as shifting a 64-bit value by 64 is
    // undefined. For 8 bits the limit is 255, so 256 is refused.
    if (bits < 64 && u > (uint64_t{1} << bits) - 1) return bad_number();
    kv.SetUint(u);
  } else if (EncodeKeysWithStringer && (k == Kind::kFloat32 || k == Kind::kFloat64)) {
    Result<double> f = ParseFloatText(text);
    if (!f.ok()) {
      return NewError(fmt::format("Map key is defined to be a decimal type ({}) but got error {}",
                                  KindName(k), f.status().ToString()));
    }
    kv.SetFloat(*f);
  } else {
    return NewError(fmt::format("unsupported key type: {}", key_type->name()));
  }
  return key;
}

// Entries already in the map stay unless DecodeZerosMap is set: decoding {b: 2} into {a: 1} leaves
// both. Null and undefined empty the map whatever the flag. Elements stored before a failure are
// not taken out again.
Status MapCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const {
  if (!val.IsValid() || val.kind() != Kind::kMap || !val.CanSet()) {
    return internal::DecoderRefusal("MapDecodeValue", {}, {Kind::kMap}, val);
  }
  const Type* mt = val.type();
  switch (DocumentAsEmbedded(vr.Type())) {
    case BT::EmbeddedDocument:
      break;
    case BT::Null:
      mt->MapClear(val.ptr());
      return vr.ReadNull();
    case BT::Undefined:
      mt->MapClear(val.ptr());
      return vr.ReadUndefined();
    default:
      return CannotDecode(vr.Type(), " into a " + mt->name());
  }
  DRAVO_ASSIGN_OR_RETURN(bsonrw::DocumentReader * dr, vr.ReadDocument());
  // Clearing waits until the document has been opened, so a failure there leaves the old entries
  // in place.
  if (DecodeZerosMap) mt->MapClear(val.ptr());
  const Type* elem = mt->elem();
  DRAVO_ASSIGN_OR_RETURN(DecoderPtr dec, dc.LookupDecoder(elem));
  const auto* td = dynamic_cast<const typeDecoder*>(dec.get());
  // Documents nested in any-value elements then decode to this same map type. dc is this call's
  // own copy, so the caller's context is not changed.
  if (elem == TypeOf<std::any>()) dc.Ancestor = mt;
  for (;;) {
    Result<bsonrw::ElementReader> el = dr->ReadElement();
    if (!el.ok()) {
      // ErrEOD is the normal end of the document; other read errors go to the caller.
      if (el.status().Is(bsonrw::ErrEOD())) return Status::OK();
      return el.status();
    }
    DRAVO_ASSIGN_OR_RETURN(Box key, decodeKey(el->key, mt->key()));
    DecodeResult r = decodeTypeOrValueWithInfo(*dec, td, dc, *el->value, elem, true);
    if (!r.err.ok()) return WrapDecodeError(r.err, el->key);
    mt->MapStore(val.ptr(), key.value().ptr(), r.value.value().ptr());
  }
}

}  // namespace dravo::bsoncodec
