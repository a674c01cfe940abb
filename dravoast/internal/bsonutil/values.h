// Raw BSON values as the pipeline tree and its evaluator handle them: builders,
// the truth of a value, conversion to text, the date text, the logical and string
// operators of the aggregation language, the names of the BSON types and a codec
// registry that marshals raw values unchanged.
//
// Arguments are views (bsoncore::Value) that the caller keeps alive; every result
// owns fresh bytes (bsoncore::OwnedValue), so results outlive their arguments.
// All functions are pure; the package values are built on first use and never
// change, so any number of threads may call everything here at once.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/value.h"
#include "internal/status/status.h"

namespace dravo::dravoast::bsonutil {

using bsoncore::OwnedValue;
using bsoncore::Value;
using bsontype::Type;

// --- Builders ----------------------------------------------------------------

OwnedValue Boolean(bool b);
OwnedValue String(std::string_view s);
OwnedValue Double(double f);
OwnedValue Int32(int32_t i);
OwnedValue Int64(int64_t i);
// Milliseconds since the Unix epoch, UTC.
OwnedValue DateTime(int64_t ms);
OwnedValue Null();
// The document of five bytes: length 5, then the closing 0.
OwnedValue EmptyDocument();
// An array holding the values in order under the keys "0", "1", ...; an empty
// list gives the empty array (05 00 00 00 00).
OwnedValue ArrayFromValues(std::span<const Value> values);
OwnedValue ArrayFromValues(std::span<const OwnedValue> values);
OwnedValue ArrayFromValues(std::initializer_list<Value> values);

// One entry of DocumentFromElements' list: a key (text) or a value.
using DocumentItem = std::variant<std::string_view, Value>;
// A document of one element per key/value pair, in the given order; duplicate keys
// are kept. An odd number of items ("must have an even number of elems"), a value
// where a key belongs or a key where a value belongs is a programming fault.
OwnedValue DocumentFromElements(std::span<const DocumentItem> items);
OwnedValue DocumentFromElements(std::initializer_list<DocumentItem> items);

// AppendValueElement(buffer, key, value): appends one element (type byte, key, 0,
// the value's bytes) and returns the buffer. REQUIRES: key holds no 0x00 byte.
using bsoncore::AppendValueElement;

// The package values: Boolean(true), Boolean(false).
const OwnedValue& True();
const OwnedValue& False();

// --- Truth, logic, text ------------------------------------------------------

// The truth of a value: undefined and null are false, booleans are themselves,
// numbers are true unless zero (any zero decimal, both double zeros), NaN is true,
// every other BSON type is true. A code outside the BSON types is a programming
// fault ("unknown type %s %d").
bool CoerceToBoolean(const Value& v);

// True(), False() copies; the error is always empty. The right operand is not
// examined once the left decides.
Result<OwnedValue> And(const Value& left, const Value& right);
Result<OwnedValue> Or(const Value& left, const Value& right);
Result<OwnedValue> Nor(const Value& left, const Value& right);
Result<OwnedValue> Not(const Value& v);

// Convert(input, string).
Result<OwnedValue> ToString(const Value& v);
// A null input gives null whatever `to` is. Only conversion to string (2) is
// implemented: a double in positional notation with the shortest digits, the
// string itself, an object id in hexadecimal, "true"/"false", a date as
// ISODateString, integers in decimal, a decimal in its scientific text. Any other
// target or input type gives "unsupported conversion from %s to %s with no onError
// value".
Result<OwnedValue> Convert(const Value& input, Type to);
// False for the targets the evaluator leaves to the database: double, objectId,
// bool, date, int, long and decimal.
bool IsImplementedConvertToType(Type t);

// "2020-01-02T03:04:05.12Z": UTC, milliseconds only when not zero and without
// trailing zeros; years outside 0000-9999 with a sign. REQUIRES: v is a date.
std::string ISODateString(const Value& v);

// Two strings joined; null or undefined on either side (the left one first)
// gives null; any other operand gives "$concat only supports strings, not %s".
Result<OwnedValue> Concat(const Value& a, const Value& b);

// --- Type names ----------------------------------------------------------------

// The aggregation language's name of a type ("double", "int", "minKey"), "invalid"
// for codes that are not BSON types.
std::string_view TypeToString(Type t);
// The exact inverse of TypeToString, bytes and case compared exactly.
std::pair<Type, bool> StringToTypeOK(std::string_view name);
// The type of code n when n is one of 1 to 19, 127 or 255.
std::pair<Type, bool> Int64ToTypeOK(int64_t n);

// --- Codec registry ---------------------------------------------------------------

// Adds an encoder for bsoncore::Value and bsoncore::OwnedValue (the type byte and
// bytes are written unchanged) and a decoder for bsoncore::OwnedValue (one value
// read as its type and raw bytes). A view cannot hold decoded bytes, so decoding
// into a bsoncore::Value is left to the default codecs, which refuse it.
void Register(bsoncodec::RegistryBuilder& rb);
// The default registry with Register applied; built once.
const bsoncodec::Registry& Registry();

}  // namespace dravo::dravoast::bsonutil
