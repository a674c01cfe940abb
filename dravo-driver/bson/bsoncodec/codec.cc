/*
 * Passes codec lookups on to the registry held in the call's context, runs a decoder by whichever
 * of its two contracts it offers, and builds the errors that codecs return. Container decoding can
 * go through decodeTypeOrValue for an element and, on failure, WrapDecodeError at each level while
 * the error travels outwards. The key path therefore grows from the innermost key, and is reversed
 * only when it is shown or asked for.
 */
#include "dravo-driver/bson/bsoncodec/codec.h"

#include "dravo-driver/bson/bsoncodec/registry.h"

namespace dravo::bsoncodec {
namespace {

// Lists the accepted types first, then the kinds, in one comma-separated run. With verb "encode
// valid", name "X" and types named A and B, an invalid value gives "X can only encode valid A, B,
// but got " plus the invalid kind's name.
std::string RefusalText(std::string_view format_verb, const std::string& name,
                        const std::vector<const Type*>& types, const std::vector<Kind>& kinds,
                        const Value& received) {
  std::string list;
  auto add = [&](std::string_view s) {
    if (!list.empty()) list += ", ";
    list += s;
  };
  for (const Type* t : types) add(t == nullptr ? std::string_view("<nil>") : t->name());
  for (Kind k : kinds) add(k == Kind::kMap ? kMapKindText : KindName(k));
  // An invalid value has no type to name, so validity is tested before type() is dereferenced.
  std::string got =
      received.IsValid() ? received.type()->name() : std::string(KindName(Kind::kInvalid));
  return name + " can only " + std::string(format_verb) + " " + list + ", but got " + got;
}

}  // namespace

Result<std::shared_ptr<const ValueEncoder>> EncodeContext::LookupEncoder(const Type* t) const {
  // A missing registry is thrown as a broken precondition, while the lookup's own failure comes
  // back in the Result.
  if (Registry == nullptr) throw InternalFault("EncodeContext without a registry");
  return Registry->LookupEncoder(t);
}

Result<std::shared_ptr<const ValueDecoder>> EncodeContext::LookupDecoder(const Type* t) const {
  if (Registry == nullptr) throw InternalFault("EncodeContext without a registry");
  return Registry->LookupDecoder(t);
}

Result<const Type*> EncodeContext::LookupTypeMapEntry(bsontype::Type bt) const {
  if (Registry == nullptr) throw InternalFault("EncodeContext without a registry");
  return Registry->LookupTypeMapEntry(bt);
}

Result<std::shared_ptr<const ValueEncoder>> DecodeContext::LookupEncoder(const Type* t) const {
  if (Registry == nullptr) throw InternalFault("DecodeContext without a registry");
  return Registry->LookupEncoder(t);
}

Result<std::shared_ptr<const ValueDecoder>> DecodeContext::LookupDecoder(const Type* t) const {
  if (Registry == nullptr) throw InternalFault("DecodeContext without a registry");
  return Registry->LookupDecoder(t);
}

Result<const Type*> DecodeContext::LookupTypeMapEntry(bsontype::Type bt) const {
  if (Registry == nullptr) throw InternalFault("DecodeContext without a registry");
  return Registry->LookupTypeMapEntry(bt);
}

DecodeResult decodeTypeOrValue(const ValueDecoder& decoder, DecodeContext dc,
                               bsonrw::ValueReader& vr, const Type* t) {
  // The two decoder contracts share no base, so this cast crosses to a sibling and succeeds only
  // for an object that implements both, such as decodeAdapter. Otherwise td is null and the value
  // path is taken.
  const auto* td = dynamic_cast<const typeDecoder*>(&decoder);
  return decodeTypeOrValueWithInfo(decoder, td, dc, vr, t, true);
}

DecodeResult decodeTypeOrValueWithInfo(const ValueDecoder& vd, const typeDecoder* td,
                                       DecodeContext dc, bsonrw::ValueReader& vr, const Type* t,
                                       bool convert) {
  if (td != nullptr) {
    DecodeResult r = td->decodeType(dc, vr, t);
    // Types are compared by descriptor address. A failed or empty result is returned untouched, as
    // there may be nothing to convert.
    if (r.err.ok() && convert && r.value.IsValid() && r.value.type() != t) {
      r.value = Convert(r.value.value(), t);
    }
    return r;
  }
  DecodeResult r;
  // DecodeValue needs a settable destination, so the box is made before the call.
  r.value = Box::New(t);
  r.err = vd.DecodeValue(dc, vr, r.value.value());
  return r;
}

// The base is initialised before the members, so the text is built while name, types and kinds are
// still intact; only then are they moved.
ValueEncoderError::ValueEncoderError(std::string name, std::vector<const Type*> types,
                                     std::vector<Kind> kinds, const Value& received)
    : Error(RefusalText("encode valid", name, types, kinds, received)),
      Name(std::move(name)),
      Types(std::move(types)),
      Kinds(std::move(kinds)),
      Received(received.type()) {}

ValueDecoderError::ValueDecoderError(std::string name, std::vector<const Type*> types,
                                     std::vector<Kind> kinds, const Value& received)
    : Error(RefusalText("decode valid and settable", name, types, kinds, received)),
      Name(std::move(name)),
      Types(std::move(types)),
      Kinds(std::move(kinds)),
      Received(received.type()) {}

namespace {

std::string JoinOutermostFirst(const std::vector<std::string>& keys) {
  std::string out;
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping. Keys
  // {"2", "a"} give "a." and then "2", so "a.2"; no keys give an empty string.
  for (size_t i = keys.size(); i-- > 0;) {
    out += keys[i];
    if (i != 0) out += ".";
  }
  return out;
}

}  // namespace

DecodeError::DecodeError(std::vector<std::string> keys, Status wrapped)
    : Error("error decoding key " + JoinOutermostFirst(keys), std::move(wrapped)),
      keys_(std::move(keys)) {}

std::vector<std::string> DecodeError::Keys() const {
  return std::vector<std::string>(keys_.rbegin(), keys_.rend());
}

Status WrapDecodeError(const Status& err, std::string key) {
  if (err.ok()) return err;
  if (const auto* de = dynamic_cast<const DecodeError*>(err.error())) {
    // The existing error is shared and const, so its keys are copied. The outer key goes last, and
    // the original cause is wrapped again rather than err, which keeps the message prefix from
    // repeating.
    std::vector<std::string> keys = de->keys();
    keys.push_back(std::move(key));
    return MakeError<DecodeError>(std::move(keys), de->Unwrap());
  }
  return MakeError<DecodeError>(std::vector<std::string>{std::move(key)}, err);
}

}  // namespace dravo::bsoncodec
