/*
 * Turns the parsed content of an Extended JSON wrapper into the BSON value it stands for, or into
 * an error. An extJSONValue is tagged: `t` says which member holds the content, so the functions
 * test `t` before they read that member. Wrappers whose content is an object are read in one pass
 * over the parallel `keys` and `values` lists; the keys may come in either order, while unknown,
 * repeated and missing keys are errors. Dates branch by type, and their object form ends in the
 * same parseInt64 that reads a 64-bit integer wrapper. The only state kept between calls is the
 * constant table of date layouts.
 */
#include "dravo-driver/bson/bsonrw/extjson_wrappers.h"

#include <fmt/format.h>

#include <bit>
#include <limits>

#include "dravo-driver/bson/bsonrw/number_text.h"
#include "dravo-driver/bson/bsonrw/text_forms.h"
#include "internal/dateutil/civil.h"

namespace dravo::bsonrw {

using bsontype::Type;

namespace {

std::string_view TypeName(Type t) { return bsontype::String(t); }

// Builds the shared type-mismatch error. It returns a Status, which converts to whatever Result
// the caller returns, so a check fits in one `return`.
Status ShouldBe(std::string_view what, std::string_view want, Type got) {
  return NewError(fmt::format("{} should be {}, but instead is {}", what, want, TypeName(got)));
}

// The $date texts: RFC 3339, and the same with a zone without a colon
// ("+0100"); a fraction of the second may follow the seconds.
const std::vector<dateutil::TimeLayout>& DateLayouts() {
  // Built on the first call and then shared, since a function-local static is initialized once
  // even when several threads arrive together.
  static const std::vector<dateutil::TimeLayout> kLayouts = [] {
    dateutil::TimeLayout compact = dateutil::RFC3339Layout();
    // The zone is the last element of the layout, so replacing `back()` changes how the zone is
    // read and leaves date, time and fraction as they were.
    compact.back() = dateutil::TimeElem::kISOZone;
    return std::vector<dateutil::TimeLayout>{dateutil::RFC3339Layout(), compact};
  }();
  return kLayouts;
}

}  // namespace

// Tries the layouts in order and takes the first that fits: "+01:00" matches the first, "+0100"
// fails there and matches the second. The parse errors of the single layouts are dropped, and one
// message quoting the text is returned when none fits.
Result<int64_t> parseDatetimeString(std::string_view text) {
  for (const dateutil::TimeLayout& layout : DateLayouts()) {
    Result<dateutil::ParsedTime> t = dateutil::ParseTimeLayout(text, layout);
    // The nanoseconds count forward from the whole second, also before 1970. Half a second before
    // the epoch is unix_seconds -1 and nanos 500000000, which gives -1000 + 500 = -500.
    if (t.ok()) return t->unix_seconds * 1000 + t->nanos / 1000000;
  }
  return NewError(fmt::format("invalid $date value string: {}", text));
}

// Reads the '{"$numberLong": "..."}' form of a date. That key must occur exactly once and no other
// may stand beside it; an empty object falls through the loop and is reported as a missing field.
Result<int64_t> parseDatetimeObject(const extJSONObject& obj) {
  bool found = false;
  int64_t ms = 0;
  for (size_t i = 0; i < obj.keys.size(); ++i) {
    const std::string& key = obj.keys[i];
    const extJSONValue& val = obj.values[i];
    if (key != "$numberLong") return NewError(fmt::format("invalid key in $date object: {}", key));
    if (found) return NewError("duplicate $numberLong key in $date");
    // This check is stricter than parseInt64, which would also take a value already typed Int64;
    // inside a date the number has to be a string.
    if (val.t != Type::String) return ShouldBe("$date $numberLong field", "string", val.t);
    DRAVO_ASSIGN_OR_RETURN(ms, parseInt64(val));
    found = true;
  }
  if (!found) return NewError("missing $numberLong field in $date object");
  return ms;
}

// Picks the reading by the type of the content. A bare Int32 or Int64 is taken as milliseconds
// since the epoch without further checks, so a plain 1000 is one second after it.
Result<int64_t> parseDateTime(const extJSONValue& v) {
  switch (v.t) {
    case Type::String:
      return parseDatetimeString(v.s);
    case Type::EmbeddedDocument:
      return parseDatetimeObject(*v.obj);
    case Type::Int32:
      return int64_t{v.i32};
    case Type::Int64:
      return v.i64;
    default:
      return ShouldBe("$date value", "string or object", v.t);
  }
}

// Needs both `base64` and `subType`, each a string and each present once. The flags record
// presence apart from content, so a field that decodes to no bytes still counts as given.
Result<primitive::Binary> parseBinary(const extJSONValue& v) {
  if (v.t != Type::EmbeddedDocument) return ShouldBe("$binary value", "object", v.t);
  primitive::Binary out;
  bool have_data = false, have_subtype = false;
  for (size_t i = 0; i < v.obj->keys.size(); ++i) {
    const std::string& key = v.obj->keys[i];
    const extJSONValue& val = v.obj->values[i];
    if (key == "base64") {
      if (have_data) return NewError("duplicate base64 key in $binary");
      if (val.t != Type::String) return ShouldBe("$binary base64 value", "string", val.t);
      if (!Base64Decode(val.s, &out.Data)) {
        return NewError(fmt::format("invalid $binary base64 string: {}", val.s));
      }
      have_data = true;
    } else if (key == "subType") {
      if (have_subtype) return NewError("duplicate subType key in $binary");
      if (val.t != Type::String) return ShouldBe("$binary subType value", "string", val.t);
      int64_t sub;
      if (!ParseHexInt64(val.s, &sub)) {
        return NewError(fmt::format("invalid $binary subType string: {}", val.s));
      }
      // Only the low eight bits are kept, because a BSON subtype is one byte: "05" gives 0x05 and
      // "ffffff80" gives 0x80. The step through uint64_t makes the mask work on unsigned bits.
      out.Subtype = static_cast<uint8_t>(static_cast<uint64_t>(sub) & 0xFF);
      have_subtype = true;
    } else {
      return NewError(fmt::format("invalid key in $binary object: {}", key));
    }
  }
  if (!have_data) return NewError("missing base64 field in $binary object");
  if (!have_subtype) return NewError("missing subType field in $binary object");
  return out;
}

// Follows the same scheme as parseBinary, with `$ref` for the namespace text and `$id` for the hex
// digits of the object ID. A failure of ObjectIDFromHex ends the parse.
Result<primitive::DBPointer> parseDBPointer(const extJSONValue& v) {
  if (v.t != Type::EmbeddedDocument) return ShouldBe("$dbPointer value", "object", v.t);
  primitive::DBPointer out;
  bool have_ref = false, have_id = false;
  for (size_t i = 0; i < v.obj->keys.size(); ++i) {
    const std::string& key = v.obj->keys[i];
    const extJSONValue& val = v.obj->values[i];
    if (key == "$ref") {
      if (have_ref) return NewError("duplicate $ref key in $dbPointer");
      if (val.t != Type::String) return ShouldBe("$dbPointer $ref value", "string", val.t);
      out.DB = val.s;
      have_ref = true;
    } else if (key == "$id") {
      if (have_id) return NewError("duplicate $id key in $dbPointer");
      if (val.t != Type::String) return ShouldBe("$dbPointer $id value", "string", val.t);
      DRAVO_ASSIGN_OR_RETURN(out.Pointer, primitive::ObjectIDFromHex(val.s));
      have_id = true;
    } else {
      return NewError(fmt::format("invalid key in $dbPointer object: {}", key));
    }
  }
  if (!have_ref) return NewError("missing $ref field in $dbPointer object");
  if (!have_id) return NewError("missing $id field in $dbPointer object");
  return out;
}

// Both fields are required even when there are no options: "options": "" is accepted, while
// leaving the key out is an error. Only the flags can tell these two cases apart, since `Options`
// is an empty string in both.
Result<primitive::Regex> parseRegex(const extJSONValue& v) {
  if (v.t != Type::EmbeddedDocument) return ShouldBe("$regularExpression value", "object", v.t);
  primitive::Regex out;
  bool have_pattern = false, have_options = false;
  for (size_t i = 0; i < v.obj->keys.size(); ++i) {
    const std::string& key = v.obj->keys[i];
    const extJSONValue& val = v.obj->values[i];
    if (key == "pattern") {
      if (have_pattern) return NewError("duplicate pattern key in $regularExpression");
      if (val.t != Type::String) {
        return ShouldBe("$regularExpression pattern value", "string", val.t);
      }
      out.Pattern = val.s;
      have_pattern = true;
    } else if (key == "options") {
      if (have_options) return NewError("duplicate options key in $regularExpression");
      if (val.t != Type::String) {
        return ShouldBe("$regularExpression options value", "string", val.t);
      }
      out.Options = val.s;
      have_options = true;
    } else {
      return NewError(fmt::format("invalid key in $regularExpression object: {}", key));
    }
  }
  if (!have_pattern) return NewError("missing pattern field in $regularExpression object");
  if (!have_options) return NewError("missing options field in $regularExpression object");
  return out;
}

namespace {

// Checks one field of a timestamp and narrows it to 32 bits. `found` is the caller's flag for this
// key, so a repeat is refused before the value is looked at; `key` otherwise serves the messages.
// Strings and doubles are refused.
Result<uint32_t> handleKey(const std::string& key, const extJSONValue& val, bool found) {
  if (found) return NewError(fmt::format("duplicate {} key in $timestamp", key));
  switch (val.t) {
    case Type::Int32:
      if (val.i32 < 0) {
        return NewError(fmt::format("$timestamp {} number should be uint32: {}", key, val.i32));
      }
      return static_cast<uint32_t>(val.i32);
    case Type::Int64:
      // The range is tested in 64 bits before the cast, which would otherwise drop the high bits:
      // 4294967295 passes, while 4294967296 would turn into 0.
      if (val.i64 < 0 || val.i64 > int64_t{UINT32_MAX}) {
        return NewError(fmt::format("$timestamp {} number should be uint32: {}", key, val.i64));
      }
      return static_cast<uint32_t>(val.i64);
    default:
      return NewError(fmt::format("$timestamp {} value should be uint32, but instead is {}", key,
                                  TypeName(val.t)));
  }
}

}  // namespace

// Delegates type, range and duplicate checks to handleKey and tracks here only which of the two
// keys were seen. Zero is a valid value for either, so a missing key cannot be detected from
// `out`.
Result<primitive::Timestamp> parseTimestamp(const extJSONValue& v) {
  if (v.t != Type::EmbeddedDocument) return ShouldBe("$timestamp value", "object", v.t);
  primitive::Timestamp out;
  bool have_t = false, have_i = false;
  for (size_t i = 0; i < v.obj->keys.size(); ++i) {
    const std::string& key = v.obj->keys[i];
    const extJSONValue& val = v.obj->values[i];
    if (key == "t") {
      DRAVO_ASSIGN_OR_RETURN(out.T, handleKey(key, val, have_t));
      have_t = true;
    } else if (key == "i") {
      DRAVO_ASSIGN_OR_RETURN(out.I, handleKey(key, val, have_i));
      have_i = true;
    } else {
      return NewError(fmt::format("invalid key in $timestamp object: {}", key));
    }
  }
  if (!have_t) return NewError("missing t field in $timestamp object");
  if (!have_i) return NewError("missing i field in $timestamp object");
  return out;
}

Result<primitive::Decimal128> parseDecimal128(const extJSONValue& v) {
  if (v.t != Type::String) return ShouldBe("$numberDecimal value", "string", v.t);
  Result<primitive::Decimal128> d = primitive::ParseDecimal128(v.s);
  // Replaces the parser's own error with one that quotes the text.
  if (!d.ok()) return NewError(fmt::format("$invalid $numberDecimal string: {}", v.s));
  return d;
}

// Accepts a number already parsed as a double, or its text. Integers are not widened: a value
// typed Int32 or Int64 ends in the type error.
Result<double> parseDouble(const extJSONValue& v) {
  switch (v.t) {
    case Type::Double:
      return v.d;
    case Type::String:
      // The three names are compared exactly, case included, before the general number parser sees
      // the text; another spelling is left to ParseFloatText.
      if (v.s == "Infinity") return std::numeric_limits<double>::infinity();
      if (v.s == "-Infinity") return -std::numeric_limits<double>::infinity();
      // The NaN is made from fixed bits instead of a library constant, so the same input yields
      // the same eight bytes of BSON everywhere.
      if (v.s == "NaN") return std::bit_cast<double>(uint64_t{0x7FF8000000000001});
      return ParseFloatText(v.s);
    default:
      return ShouldBe("$numberDouble value", "string", v.t);
  }
}

Result<int32_t> parseInt32(const extJSONValue& v) {
  switch (v.t) {
    case Type::Int32:
      return v.i32;
    case Type::String: {
      // The text is read as 64 bits first, so that a number too large for int32 gets its own
      // message instead of wrapping: "2147483648" is read in full and then refused, "-2147483648"
      // is accepted.
      DRAVO_ASSIGN_OR_RETURN(int64_t n, ParseIntText(v.s));
      if (n < INT32_MIN || n > INT32_MAX) {
        return NewError(
            fmt::format("$numberInt value should be int32 but instead is int64: {}", n));
      }
      return static_cast<int32_t>(n);
    }
    default:
      return ShouldBe("$numberInt value", "string", v.t);
  }
}

// Takes Int64 or text, but not Int32, which ends in the type error. parseDatetimeObject relies on
// the text branch for its milliseconds.
Result<int64_t> parseInt64(const extJSONValue& v) {
  switch (v.t) {
    case Type::Int64:
      return v.i64;
    case Type::String:
      return ParseIntText(v.s);
    default:
      return ShouldBe("$numberLong value", "string", v.t);
  }
}

Result<std::string> parseJavascript(const extJSONValue& v) {
  if (v.t != Type::String) return ShouldBe("$code value", "string", v.t);
  return v.s;
}

// The wrapper carries no data beyond its key, so success is a plain OK. The content must be the
// Int32 value 1; a 1 typed as Int64 or Double is refused. `minmax` only completes the key name in
// the messages.
Status parseMinMaxKey(const extJSONValue& v, std::string_view minmax) {
  if (v.t != Type::Int32) {
    return NewError(
        fmt::format("${}Key value should be int32, but instead is {}", minmax, TypeName(v.t)));
  }
  if (v.i32 != 1) {
    return NewError(fmt::format("${}Key value must be 1, but instead is {}", minmax, v.i32));
  }
  return Status::OK();
}

Result<primitive::ObjectID> parseObjectID(const extJSONValue& v) {
  if (v.t != Type::String) return ShouldBe("$oid value", "string", v.t);
  return primitive::ObjectIDFromHex(v.s);
}

Result<std::string> parseSymbol(const extJSONValue& v) {
  if (v.t != Type::String) return ShouldBe("$symbol value", "string", v.t);
  return v.s;
}

// Like the min and max keys, this wrapper has one legal content, the boolean true, and so returns
// no value.
Status parseUndefined(const extJSONValue& v) {
  if (v.t != Type::Boolean) return ShouldBe("undefined value", "boolean", v.t);
  if (!v.b) return NewError("$undefined balue boolean should be true, but instead is false");
  return Status::OK();
}

}  // namespace dravo::bsonrw
