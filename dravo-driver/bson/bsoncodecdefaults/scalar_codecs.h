// The conversions at the heart of the scalar codecs, as plain functions over a
// ValueReader or ValueWriter: which BSON types a boolean, integer, float, text,
// JSON number or time target takes, how numbers are narrowed and when a double
// may lose its fraction. The codecs add the target checks around them.
// Stateless; any thread may call them with its own reader or writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"
#include "dravo-driver/bson/bsonrw/value_reader.h"
#include "dravo-driver/bson/bsonrw/value_writer.h"
#include "internal/status/status.h"

namespace dravo::bsoncodec {

// "float64 can only be truncated to an integer type when truncation is
// enabled": one shared value, compared with Status::Is.
const Status& ErrCannotTruncate();

// A binary value of a subtype other than 0x00 and 0x02 where a text, symbol or
// byte sequence is wanted.
class DecodeBinaryError : public Error {
 public:
  DecodeBinaryError(uint8_t subtype, std::string type_name);
  uint8_t subtype() const { return subtype_; }
  const std::string& type_name() const { return type_name_; }

 private:
  uint8_t subtype_;
  std::string type_name_;
};
Status NewDecodeBinaryError(uint8_t subtype, std::string type_name);

// "cannot decode <BSON type name><suffix>", e.g. suffix " into a boolean".
Status CannotDecode(bsontype::Type t, std::string_view suffix);

// ---- Decoding ----

// int32/int64/double are true when not zero (NaN is true), booleans as they
// are, null and undefined false; anything else "cannot decode %v into a
// boolean", left unread.
Result<bool> ReadBooleanValue(bsonrw::ValueReader& vr);

// The signed 64-bit value of the integer decoders: int32, int64, boolean (1/0),
// null and undefined (0), and doubles. A double with a fraction (NaN included)
// needs `truncate`, else ErrCannotTruncate(); a double outside the signed
// 64-bit range, an infinity, or NaN fails with "%g overflows int64".
Result<int64_t> ReadSignedValue(bsonrw::ValueReader& vr, bool truncate);

// The same intermediate for the unsigned codec; doubles below the signed range
// and NaN (when truncation is allowed) become the most negative int64, which
// every unsigned range check refuses.
Result<int64_t> ReadUnsignedIntermediate(bsonrw::ValueReader& vr, bool truncate);

// The intermediate of the standalone unsigned decoder: null and undefined are
// refused, and its truncation error has a text of its own.
Result<int64_t> ReadUintDecodeValueIntermediate(bsonrw::ValueReader& vr, bool truncate);

// `v` fits a signed integer of `bits` (8, 16, 32; 64 always fits), else
// "%d overflows int<bits>".
Status CheckSignedRange(int64_t v, int bits);
// `v` fits an unsigned integer of `bits` (8, 16, 32, 64), else
// "%d overflows <kind_name>" (kind_name is "uint" for the native width).
Status CheckUnsignedRange(int64_t v, int bits, std::string_view kind_name);

// The double of the float decoders: doubles, int32 exactly, int64 to nearest,
// boolean (1/0), null and undefined (0).
Result<double> ReadFloatValue(bsonrw::ValueReader& vr);
// `v` as a float: without `truncate`, a value that does not survive the round
// trip through float (lost precision, overflow, NaN) fails with
// ErrCannotTruncate().
Result<float> NarrowToFloat32(double v, bool truncate);

// The text of a JSON number target: doubles in their shortest plain form
// ("NaN", "+Inf", "-Inf"), integers in decimal, null and undefined empty.
// `type_name` completes "cannot decode %v into a ".
Result<std::string> ReadJSONNumberText(bsonrw::ValueReader& vr, std::string_view type_name);

// The text of a string target: strings, symbols, ObjectIDs (24 hex digits
// with `objectid_as_hex`, else the 12 bytes), binary of subtype 0x00 or 0x02,
// null and undefined (empty). Anything else "cannot decode %v into a string
// type", unread.
Result<std::string> ReadStringValue(bsonrw::ValueReader& vr, bool objectid_as_hex);

// The point in time of a time target: date-times and int64 as milliseconds,
// timestamps by their seconds, strings by ParseRFC3339, null and undefined the
// zero time. Shown in UTC unless `use_local_zone` (then in the local zone, or
// the text's zone for strings).
Result<Time> ReadTimeValue(bsonrw::ValueReader& vr, bool use_local_zone);

// ---- Encoding ----

// How a signed kind is written: int8..int32 always as int32; the native int
// as int32 when it fits; int64 as int32 only under MinSize when it fits.
enum class SignedWidth : uint8_t { kSmall, kNative, kInt64 };
Status WriteSignedValue(bsonrw::ValueWriter& vw, int64_t v, SignedWidth width, bool min_size);

// Unsigned kinds: 8 and 16 bits always as int32; the others as int32 when the
// small form is in use (MinSize, or `encode_to_min_size` for the kinds other
// than uint64) and the value fits, else int64; above the int64 range
// "%d overflows int64".
Status WriteUnsignedValue(bsonrw::ValueWriter& vw, uint64_t v, int bits, bool is_uint64_kind,
                          bool min_size, bool encode_to_min_size);

// A JSON number: as an int64 (through the signed rule above) when the text is
// a decimal integer in range, else as a double; a text that is neither gives
// the float parser's error.
Status WriteJSONNumber(bsonrw::ValueWriter& vw, std::string_view text, bool min_size);

// Parses a 64-bit float the way JSON number texts are read: decimal with
// optional sign and exponent, "Inf"/"Infinity"/"NaN". Errors read
// "strconv.ParseFloat: parsing \"x\": invalid syntax" or "...: value out of range".
Result<double> ParseFloatText(std::string_view text);
// A base-10 signed 64-bit integer with optional sign; nullopt otherwise.
std::optional<int64_t> ParseInt64Text(std::string_view text);

}  // namespace dravo::bsoncodec
