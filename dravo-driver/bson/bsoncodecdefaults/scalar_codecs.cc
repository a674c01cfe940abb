/*
 * Converts single BSON values to and from C++ scalars. A reader function looks at the type the
 * ValueReader reports, calls the matching read method and converts the result, so an unsupported
 * type is refused before anything is consumed. The three integer readers share one switch and
 * differ in how they treat doubles and null; they yield an int64_t that still has to pass
 * CheckSignedRange or CheckUnsignedRange before it is narrowed. The writers pick the int32 or
 * int64 form from the width, the value and the size flags. JSON number text is tried as an integer
 * first and as a double second.
 */
#include "dravo-driver/bson/bsoncodecdefaults/scalar_codecs.h"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "internal/textfmt/float.h"
#include "internal/textfmt/quote.h"

namespace dravo::bsoncodec {

namespace {

// 2^63: the first double above the signed 64-bit range; -2^63 is its minimum.
constexpr double kTwo63 = 9223372036854775808.0;

// Infinities count as whole, since floor leaves them unchanged, so callers need a separate range
// check before casting. 2.0 passes and 2.5 does not.
bool IsWhole(double f) { return std::floor(f) == f; }  // false for NaN

Status Overflows(double f) { return NewError(textfmt::FormatG(f) + " overflows int64"); }

}  // namespace

const Status& ErrCannotTruncate() {
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together. Returning a reference hands every caller the same Status.
  static const Status kErr =
      NewError("float64 can only be truncated to an integer type when truncation is enabled");
  return kErr;
}

// The base class is built before the members, so the message is formatted from type_name before
// the last initialiser moves it away. The subtype prints as a decimal number: 4 gives "got subtype
// 4".
DecodeBinaryError::DecodeBinaryError(uint8_t subtype, std::string type_name)
    : Error(fmt::format("only binary values with subtype 0x00 or 0x02 can be decoded into {}, "
                        "but got subtype {}",
                        type_name, subtype)),
      subtype_(subtype),
      type_name_(std::move(type_name)) {}

Status NewDecodeBinaryError(uint8_t subtype, std::string type_name) {
  return MakeError<DecodeBinaryError>(subtype, std::move(type_name));
}

Status CannotDecode(bsontype::Type t, std::string_view suffix) {
  return NewError(fmt::format("cannot decode {}{}", bsontype::String(t), suffix));
}

// ---- Decoding ----

Result<bool> ReadBooleanValue(bsonrw::ValueReader& vr) {
  switch (vr.Type()) {
    case bsontype::Type::Int32: {
      DRAVO_ASSIGN_OR_RETURN(int32_t i, vr.ReadInt32());
      return i != 0;
    }
    case bsontype::Type::Int64: {
      DRAVO_ASSIGN_OR_RETURN(int64_t i, vr.ReadInt64());
      return i != 0;
    }
    case bsontype::Type::Double: {
      DRAVO_ASSIGN_OR_RETURN(double f, vr.ReadDouble());
      return !(f == 0);  // NaN is true, both zeros false
    }
    case bsontype::Type::Boolean:
      return vr.ReadBoolean();
    case bsontype::Type::Null:
      DRAVO_RETURN_IF_ERROR(vr.ReadNull());
      return false;
    case bsontype::Type::Undefined:
      DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
      return false;
    default:
      return CannotDecode(vr.Type(), " into a boolean");
  }
}

namespace {

// The integer readers share every type but doubles and null/undefined.
enum class NullRule : uint8_t { kZero, kRefuse };

// Takes the double conversion as a callable because that is where the integer readers differ most.
// on_double must return something convertible to Result<int64_t>, and its failures pass straight
// through to the caller.
template <typename DoubleFn>
Result<int64_t> ReadIntegerCommon(bsonrw::ValueReader& vr, NullRule nulls, DoubleFn on_double) {
  switch (vr.Type()) {
    case bsontype::Type::Int32: {
      DRAVO_ASSIGN_OR_RETURN(int32_t i, vr.ReadInt32());
      return static_cast<int64_t>(i);
    }
    case bsontype::Type::Int64:
      return vr.ReadInt64();
    case bsontype::Type::Double: {
      DRAVO_ASSIGN_OR_RETURN(double f, vr.ReadDouble());
      return on_double(f);
    }
    case bsontype::Type::Boolean: {
      DRAVO_ASSIGN_OR_RETURN(bool b, vr.ReadBoolean());
      return static_cast<int64_t>(b ? 1 : 0);
    }
    case bsontype::Type::Null:
      // Breaking out here reaches the error at the end without calling ReadNull, so a refused null
      // stays unread like any unsupported type.
      if (nulls == NullRule::kRefuse) break;
      DRAVO_RETURN_IF_ERROR(vr.ReadNull());
      return int64_t{0};
    case bsontype::Type::Undefined:
      if (nulls == NullRule::kRefuse) break;
      DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
      return int64_t{0};
    default:
      break;
  }
  return CannotDecode(vr.Type(), " into an integer type");
}

// Whole doubles inside the signed 64-bit range, truncated toward zero. NaN,
// the infinities and doubles outside [-2^63, 2^63) have no int64 value: they
// fail rather than become an arbitrary number.
Result<int64_t> SignedFromDouble(double f, bool truncate, const Status& truncate_error) {
  // The fraction test comes first, so without truncation NaN gives truncate_error, while an
  // infinity counts as whole and falls through to the range error. With truncation, 2.9 becomes 2
  // and -2.9 becomes -2.
  if (!truncate && !IsWhole(f)) return truncate_error;
  // Written as a negated "inside the range" test so that NaN, for which both comparisons are
  // false, is refused too. The upper bound is exclusive because 2^63 itself does not fit, and
  // casting an out-of-range double would be undefined behaviour.
  if (!(f >= -kTwo63 && f < kTwo63)) return Overflows(f);
  return static_cast<int64_t>(std::trunc(f));
}

}  // namespace

Result<int64_t> ReadSignedValue(bsonrw::ValueReader& vr, bool truncate) {
  return ReadIntegerCommon(vr, NullRule::kZero, [truncate](double f) {
    return SignedFromDouble(f, truncate, ErrCannotTruncate());
  });
}

Result<int64_t> ReadUnsignedIntermediate(bsonrw::ValueReader& vr, bool truncate) {
  // The return type is spelled out because the branches return different types (a Status, an
  // int64_t), from which a lambda cannot deduce one. Only doubles at or above 2^63 report an
  // overflow here; a small negative such as -1.0 comes back as -1 and is left for
  // CheckUnsignedRange to refuse.
  return ReadIntegerCommon(vr, NullRule::kZero, [truncate](double f) -> Result<int64_t> {
    if (!truncate && !IsWhole(f)) return ErrCannotTruncate();
    if (f >= kTwo63) return Overflows(f);
    // Below the range, -Inf and NaN: the minimum, refused by every unsigned
    // range check that follows.
    if (!(f >= -kTwo63)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::trunc(f));
  });
}

Result<int64_t> ReadUintDecodeValueIntermediate(bsonrw::ValueReader& vr, bool truncate) {
  // Unlike the other two readers, this one refuses null and undefined instead of reading them as
  // 0.
  return ReadIntegerCommon(vr, NullRule::kRefuse, [truncate](double f) {
    return SignedFromDouble(
        f, truncate,
        NewError("UintDecodeValue can only truncate float64 to an integer type when "
                 "truncation is enabled"));
  });
}

Status CheckSignedRange(int64_t v, int bits) {
  // Must precede the shifts below: they are only meant for widths under 64.
  if (bits >= 64) return Status::OK();
  // For 8 bits, hi is (1 << 7) - 1 = 127 and lo is -128, so 128 fails with "128 overflows int8".
  const int64_t hi = (int64_t{1} << (bits - 1)) - 1;
  const int64_t lo = -hi - 1;
  if (v < lo || v > hi) return NewError(fmt::format("{} overflows int{}", v, bits));
  return Status::OK();
}

Status CheckUnsignedRange(int64_t v, int bits, std::string_view kind_name) {
  // The bits test short-circuits the shift, which would be undefined for 64. At 64 bits any
  // non-negative int64_t fits; at 8 bits the limit is 255, so 256 and -1 are both refused.
  const bool fits = v >= 0 && (bits >= 64 || v <= (int64_t{1} << bits) - 1);
  if (!fits) return NewError(fmt::format("{} overflows {}", v, kind_name));
  return Status::OK();
}

Result<double> ReadFloatValue(bsonrw::ValueReader& vr) {
  switch (vr.Type()) {
    case bsontype::Type::Double:
      return vr.ReadDouble();
    case bsontype::Type::Int32: {
      DRAVO_ASSIGN_OR_RETURN(int32_t i, vr.ReadInt32());
      return static_cast<double>(i);
    }
    case bsontype::Type::Int64: {
      DRAVO_ASSIGN_OR_RETURN(int64_t i, vr.ReadInt64());
      return static_cast<double>(i);  // nearest, ties to even
    }
    case bsontype::Type::Boolean: {
      DRAVO_ASSIGN_OR_RETURN(bool b, vr.ReadBoolean());
      return b ? 1.0 : 0.0;
    }
    case bsontype::Type::Null:
      DRAVO_RETURN_IF_ERROR(vr.ReadNull());
      return 0.0;
    case bsontype::Type::Undefined:
      DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
      return 0.0;
    default:
      return CannotDecode(vr.Type(), " into a float32 or float64 type");
  }
}

// Spells out round-to-nearest by magnitude instead of casting directly, because converting a
// double outside float's range is undefined in C++. The last branch therefore only casts values
// within float's range.
Result<float> NarrowToFloat32(double v, bool truncate) {
  float f;
  constexpr double kMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and 2^128: from there on, rounding
  // to nearest gives infinity.
  const double kOverflow = std::ldexp(0x1.ffffffp0, 127);
  if (std::isnan(v)) {
    f = std::numeric_limits<float>::quiet_NaN();
  } else if (std::fabs(v) >= kOverflow) {
    f = v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  } else if (std::fabs(v) > kMax) {
    // Values just past the largest float but short of the halfway point round back down to it,
    // keeping their sign.
    f = static_cast<float>(v < 0 ? -kMax : kMax);
  } else {
    f = static_cast<float>(v);
  }
  // Widening back and comparing detects any loss: 0.5 survives, 0.1 does not, and 1e39 became
  // infinity and differs. NaN never equals itself, so it fails as well, while a true infinity
  // compares equal and passes.
  if (!truncate && static_cast<double>(f) != v) return ErrCannotTruncate();
  return f;
}

Result<std::string> ReadJSONNumberText(bsonrw::ValueReader& vr, std::string_view type_name) {
  switch (vr.Type()) {
    case bsontype::Type::Double: {
      DRAVO_ASSIGN_OR_RETURN(double f, vr.ReadDouble());
      // Precision -1 asks for the fewest digits that still identify the double, and 'f' keeps the
      // text free of an exponent.
      return textfmt::FormatFloat(f, 'f', -1, 64);
    }
    case bsontype::Type::Int32: {
      DRAVO_ASSIGN_OR_RETURN(int32_t i, vr.ReadInt32());
      return std::to_string(i);
    }
    case bsontype::Type::Int64: {
      DRAVO_ASSIGN_OR_RETURN(int64_t i, vr.ReadInt64());
      return std::to_string(i);
    }
    case bsontype::Type::Null:
      DRAVO_RETURN_IF_ERROR(vr.ReadNull());
      return std::string();
    case bsontype::Type::Undefined:
      DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
      return std::string();
    default:
      return CannotDecode(vr.Type(), fmt::format(" into a {}", type_name));
  }
}

Result<std::string> ReadStringValue(bsonrw::ValueReader& vr, bool objectid_as_hex) {
  switch (vr.Type()) {
    case bsontype::Type::String:
      return vr.ReadString();
    case bsontype::Type::Symbol:
      return vr.ReadSymbol();
    case bsontype::Type::ObjectID: {
      DRAVO_ASSIGN_OR_RETURN(primitive::ObjectID oid, vr.ReadObjectID());
      if (objectid_as_hex) return oid.Hex();
      // Without the hex option the string holds the 12 raw bytes, which need not be printable or
      // valid UTF-8.
      return std::string(oid.bytes.begin(), oid.bytes.end());
    }
    case bsontype::Type::Binary: {
      DRAVO_ASSIGN_OR_RETURN(bsonrw::BinaryView b, vr.ReadBinary());
      // The subtype is known only after ReadBinary, so this error, unlike the unsupported-type
      // one, is returned with the value already consumed.
      if (b.subtype != bsontype::BinaryGeneric && b.subtype != bsontype::BinaryBinaryOld) {
        return NewDecodeBinaryError(b.subtype, "string");
      }
      return std::string(b.data.begin(), b.data.end());
    }
    case bsontype::Type::Null:
      DRAVO_RETURN_IF_ERROR(vr.ReadNull());
      return std::string();
    case bsontype::Type::Undefined:
      DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
      return std::string();
    default:
      return CannotDecode(vr.Type(), " into a string type");
  }
}

Result<Time> ReadTimeValue(bsonrw::ValueReader& vr, bool use_local_zone) {
  Time t;
  switch (vr.Type()) {
    case bsontype::Type::DateTime: {
      DRAVO_ASSIGN_OR_RETURN(int64_t ms, vr.ReadDateTime());
      t = Time::FromUnixMilli(ms);
      break;
    }
    case bsontype::Type::Int64: {
      DRAVO_ASSIGN_OR_RETURN(int64_t ms, vr.ReadInt64());
      t = Time::FromUnixMilli(ms);
      break;
    }
    case bsontype::Type::Timestamp: {
      DRAVO_ASSIGN_OR_RETURN(primitive::Timestamp ts, vr.ReadTimestamp());
      // Only the seconds part is used; the ordinal that tells apart timestamps within one second
      // is dropped.
      t = Time::FromUnix(ts.T, 0);
      break;
    }
    case bsontype::Type::String: {
      DRAVO_ASSIGN_OR_RETURN(std::string s, vr.ReadString());
      DRAVO_ASSIGN_OR_RETURN(Time parsed, ParseRFC3339(s));
      // Returns directly rather than through the common exit, because the parsed text brings its
      // own zone and Local() would replace it.
      return use_local_zone ? parsed : parsed.UTC();
    }
    case bsontype::Type::Null:
      DRAVO_RETURN_IF_ERROR(vr.ReadNull());
      // The zero time is returned as it is, even when use_local_zone is set.
      return Time{};
    case bsontype::Type::Undefined:
      DRAVO_RETURN_IF_ERROR(vr.ReadUndefined());
      return Time{};
    default:
      return CannotDecode(vr.Type(), fmt::format(" into a {}", Time::kTypeName));
  }
  return use_local_zone ? t.Local() : t;
}

// ---- Encoding ----

namespace {

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

Status WriteSignedValue(bsonrw::ValueWriter& vw, int64_t v, SignedWidth width, bool min_size) {
  const bool small = width == SignedWidth::kSmall ||
                     (width == SignedWidth::kNative && FitsInt32(v)) ||
                     (width == SignedWidth::kInt64 && min_size && FitsInt32(v));
  // kSmall skips the fit test, so callers must pass a value already within int32. For the rest, 5
  // goes out as int32 under kNative but as int64 under kInt64 without min_size, and 2147483648
  // goes out as int64 under both.
  if (small) return vw.WriteInt32(static_cast<int32_t>(v));
  return vw.WriteInt64(v);
}

Status WriteUnsignedValue(bsonrw::ValueWriter& vw, uint64_t v, int bits, bool is_uint64_kind,
                          bool min_size, bool encode_to_min_size) {
  if (bits <= 16) return vw.WriteInt32(static_cast<int32_t>(v));
  // encode_to_min_size does not affect the uint64 kind; only min_size shrinks that one. A 32-bit
  // 3000000000 exceeds the int32 maximum and is written as int64 even in small form.
  const bool small_form = min_size || (encode_to_min_size && !is_uint64_kind);
  if (small_form && v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return vw.WriteInt32(static_cast<int32_t>(v));
  }
  // Has to run before the cast below, which would otherwise turn large values into negative
  // numbers.
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return NewError(fmt::format("{} overflows int64", v));
  }
  return vw.WriteInt64(static_cast<int64_t>(v));
}

std::optional<int64_t> ParseInt64Text(std::string_view text) {
  // from_chars accepts a leading minus but not a plus, so the plus is stripped by hand. The check
  // that follows keeps "+-5" from being read as -5.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  // Requires the whole text to be consumed: "12.0" stops at the dot and yields nullopt, as does
  // "9223372036854775808", which is out of range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

Result<double> ParseFloatText(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return NewError(fmt::format("strconv.ParseFloat: parsing {}: {}", textfmt::Quote(text), why));
  };
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // A second sign is refused here because from_chars would accept a minus itself and read "--1" as
  // a number.
  if (body.empty() || body[0] == '+' || body[0] == '-') return fail("invalid syntax");
  // from_chars would take "nan(...)" and hex digits after "0x" only in other
  // formats; plain decimal, "inf", "infinity" and "nan" are what JSON numbers
  // and their texts hold.
  if (body.find('(') != std::string_view::npos) return fail("invalid syntax");
  double v = 0;
  auto [end, ec] =
      std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // Comes before the range check, so "1e999x" is reported as bad syntax and not as out of range.
  // It also rejects "0x10", where parsing stops after the 0.
  if (end != body.data() + body.size()) return fail("invalid syntax");
  if (ec == std::errc::invalid_argument) return fail("invalid syntax");
  if (ec == std::errc::result_out_of_range) {
    // Overflow is an error; underflow reads as the nearest representable value.
    std::string copy(body);
    errno = 0;
    // strtod needs a terminated string, hence the copy. It tells the two range failures apart:
    // "1e999" gives infinity and fails, while "1e-400" gives a value at or near zero and is kept.
    v = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(v)) return fail("value out of range");
  }
  // The sign was removed before parsing and is applied here, so "-0" keeps its negative zero.
  return negative ? -v : v;
}

Status WriteJSONNumber(bsonrw::ValueWriter& vw, std::string_view text, bool min_size) {
  // The text's form decides the BSON type: "42" is written as an integer, "42.0" and "1e3" as
  // doubles. An integer beyond int64, such as "9223372036854775808", falls through to a double and
  // may lose digits. Empty text fails both parsers, and nothing is written.
  if (std::optional<int64_t> i = ParseInt64Text(text)) {
    return WriteSignedValue(vw, *i, SignedWidth::kInt64, min_size);
  }
  DRAVO_ASSIGN_OR_RETURN(double f, ParseFloatText(text));
  return vw.WriteDouble(f);
}

}  // namespace dravo::bsoncodec
