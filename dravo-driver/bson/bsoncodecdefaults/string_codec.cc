/*
 * Writes values of string kind as BSON strings and reads them back through ReadStringValue, which
 * also accepts other BSON types. DecodeValue checks the target, lets decodeType do the reading and
 * moves the text out of the returned box.
 */
#include "dravo-driver/bson/bsoncodecdefaults/string_codec.h"

#include "dravo-driver/bson/bsoncodecdefaults/codec_util.h"
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"

namespace dravo::bsoncodec {

std::shared_ptr<const StringCodec> NewStringCodec(
    const std::vector<const bsonoptions::StringCodecOptions*>& opts) {
  bsonoptions::StringCodecOptions o = bsonoptions::MergeStringCodecOptions(opts);
  auto c = std::make_shared<StringCodec>();
  // The class default is true, so this line sets what holds when the merged options carry no
  // value; a StringCodec built directly keeps true.
  c->DecodeObjectIDAsHex = false;
  if (o.DecodeObjectIDAsHex) c->DecodeObjectIDAsHex = *o.DecodeObjectIDAsHex;
  return c;
}

Status StringCodec::EncodeValue(EncodeContext, bsonrw::ValueWriter& vw, const Value& val) const {
  if (val.kind() != Kind::kString) {
    return internal::EncoderRefusal("StringEncodeValue", {}, {Kind::kString}, val);
  }
  return vw.WriteString(val.String());
}

DecodeResult StringCodec::decodeType(DecodeContext, bsonrw::ValueReader& vr, const Type* t) const {
  if (t->kind() != Kind::kString) {
    return DecodeResult{Box(), internal::DecoderRefusal("StringDecodeValue", {}, {Kind::kString},
                                                        internal::ZeroOf(t))};
  }
  Result<std::string> s = ReadStringValue(vr, DecodeObjectIDAsHex);
  if (!s.ok()) return DecodeResult{Box(), s.status()};
  // The box holds a std::string even when t is another type of string kind. DecodeValue casts to
  // std::string and depends on this.
  Box box = Box::New(TypeOf<std::string>());
  *static_cast<std::string*>(box.value().ptr()) = std::move(*s);
  return DecodeResult{std::move(box), Status()};
}

Status StringCodec::DecodeValue(DecodeContext dc, bsonrw::ValueReader& vr, const Value& val) const {
  if (!val.IsValid() || !val.CanSet() || val.kind() != Kind::kString) {
    return internal::DecoderRefusal("StringDecodeValue", {}, {Kind::kString}, val);
  }
  DecodeResult r = decodeType(dc, vr, val.type());
  // Returning before SetString leaves the old text in val on error.
  if (!r.err.ok()) return r.err;
  val.SetString(std::move(*static_cast<std::string*>(r.value.value().ptr())));
  return Status::OK();
}

}  // namespace dravo::bsoncodec
