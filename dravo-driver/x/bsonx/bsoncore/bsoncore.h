// The raw BSON layer: appenders that write values and elements straight into a
// caller's growable buffer, and readers that take them apart from a byte view
// without copying (only returned texts are copies). No state; every function
// works only on what it is given and may run on any thread. A buffer being
// appended to belongs to one thread.
//
// Readers never fail loudly: each returns {value, rest, ok}; on failure the
// value is zero, rest is the unchanged input and ok is false (ReadLength differs,
// see there). Every length is checked against the bytes present before use.
//
// Appenders check nothing: keys and regular-expression parts must hold no 0x00
// byte (check outside text with ValidateKey / ValidateRegex), documents and arrays
// must be well formed, and lengths must fit in 31 bits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "dravo-driver/x/bsonx/bsoncore/document.h"
#include "dravo-driver/x/bsonx/bsoncore/errors.h"
#include "dravo-driver/x/bsonx/bsoncore/value.h"

namespace dravo::bsoncore {

using Buffer = std::vector<uint8_t>;

// The empty document is the five bytes 05 00 00 00 00.
inline constexpr int32_t EmptyDocumentLength = 5;

template <typename T>
struct ReadResult {
  T value{};
  ByteView rest;
  bool ok = false;
};

// --- Structure ------------------------------------------------------------

Buffer& AppendType(Buffer& dst, bsontype::Type t);
// Type byte, key bytes, 0x00.
Buffer& AppendHeader(Buffer& dst, bsontype::Type t, std::string_view key);
// Appends four 0x00 bytes; returns their position.
int32_t ReserveLength(Buffer& dst);
// REQUIRES: index was returned by ReserveLength on this buffer.
void UpdateLength(Buffer& dst, int32_t index, int32_t length);
int32_t AppendDocumentStart(Buffer& dst);
int32_t AppendArrayStart(Buffer& dst);
int32_t AppendDocumentElementStart(Buffer& dst, std::string_view key);
int32_t AppendArrayElementStart(Buffer& dst, std::string_view key);
// Appends the terminator and writes the length at index. Fails with "not enough
// bytes available after index to write length", changing nothing, when fewer
// than four bytes follow index.
Status AppendDocumentEnd(Buffer& dst, int32_t index);
Status AppendArrayEnd(Buffer& dst, int32_t index);
// A whole document of the given element byte runs, in order.
Buffer& BuildDocument(Buffer& dst, std::span<const ByteView> elems);
Buffer& BuildDocument(Buffer& dst, std::initializer_list<ByteView> elems);
Buffer& BuildDocumentFromElements(Buffer& dst, std::span<const ByteView> elems);
// A whole array of the given values, keyed "0", "1", ...
Buffer& BuildArray(Buffer& dst, std::span<const Value> values);
Buffer& BuildArray(Buffer& dst, std::initializer_list<Value> values);
Buffer& BuildArrayElement(Buffer& dst, std::string_view key, std::span<const Value> values);
// Header with the value's type, then its bytes unchanged.
Buffer& AppendValueElement(Buffer& dst, std::string_view key, const Value& value);

// --- Values and elements, by type ------------------------------------------

Buffer& AppendDouble(Buffer& dst, double f);
Buffer& AppendDoubleElement(Buffer& dst, std::string_view key, double f);
Buffer& AppendString(Buffer& dst, std::string_view s);
Buffer& AppendStringElement(Buffer& dst, std::string_view key, std::string_view val);
Buffer& AppendDocument(Buffer& dst, ByteView doc);
Buffer& AppendDocumentElement(Buffer& dst, std::string_view key, ByteView doc);
Buffer& AppendArray(Buffer& dst, ByteView arr);
Buffer& AppendArrayElement(Buffer& dst, std::string_view key, ByteView arr);
// Subtype 0x02 carries a second, inner length.
Buffer& AppendBinary(Buffer& dst, uint8_t subtype, ByteView b);
Buffer& AppendBinaryElement(Buffer& dst, std::string_view key, uint8_t subtype, ByteView b);
Buffer& AppendUndefinedElement(Buffer& dst, std::string_view key);
Buffer& AppendObjectID(Buffer& dst, const primitive::ObjectID& oid);
Buffer& AppendObjectIDElement(Buffer& dst, std::string_view key, const primitive::ObjectID& oid);
Buffer& AppendBoolean(Buffer& dst, bool b);
Buffer& AppendBooleanElement(Buffer& dst, std::string_view key, bool b);
Buffer& AppendDateTime(Buffer& dst, int64_t dt);
Buffer& AppendDateTimeElement(Buffer& dst, std::string_view key, int64_t dt);
Buffer& AppendNullElement(Buffer& dst, std::string_view key);
Buffer& AppendRegex(Buffer& dst, std::string_view pattern, std::string_view options);
Buffer& AppendRegexElement(Buffer& dst, std::string_view key, std::string_view pattern,
                           std::string_view options);
Buffer& AppendDBPointer(Buffer& dst, std::string_view ns, const primitive::ObjectID& oid);
Buffer& AppendDBPointerElement(Buffer& dst, std::string_view key, std::string_view ns,
                               const primitive::ObjectID& oid);
Buffer& AppendJavaScript(Buffer& dst, std::string_view js);
Buffer& AppendJavaScriptElement(Buffer& dst, std::string_view key, std::string_view js);
Buffer& AppendSymbol(Buffer& dst, std::string_view symbol);
Buffer& AppendSymbolElement(Buffer& dst, std::string_view key, std::string_view symbol);
Buffer& AppendCodeWithScope(Buffer& dst, std::string_view code, ByteView scope);
Buffer& AppendCodeWithScopeElement(Buffer& dst, std::string_view key, std::string_view code,
                                   ByteView scope);
Buffer& AppendInt32(Buffer& dst, int32_t v);
Buffer& AppendInt32Element(Buffer& dst, std::string_view key, int32_t v);
// Increment first, then time.
Buffer& AppendTimestamp(Buffer& dst, uint32_t t, uint32_t i);
Buffer& AppendTimestampElement(Buffer& dst, std::string_view key, uint32_t t, uint32_t i);
Buffer& AppendInt64(Buffer& dst, int64_t v);
Buffer& AppendInt64Element(Buffer& dst, std::string_view key, int64_t v);
// Low half, then high half.
Buffer& AppendDecimal128(Buffer& dst, const primitive::Decimal128& d128);
Buffer& AppendDecimal128Element(Buffer& dst, std::string_view key,
                                const primitive::Decimal128& d128);
Buffer& AppendMaxKeyElement(Buffer& dst, std::string_view key);
Buffer& AppendMinKeyElement(Buffer& dst, std::string_view key);

// --- Readers ----------------------------------------------------------------

ReadResult<bsontype::Type> ReadType(ByteView src);
// The text before the first 0x00 and the bytes after it.
ReadResult<std::string> ReadKey(ByteView src);
// Fails with {0, src} when fewer than 4 bytes remain, and with {the number, the
// bytes after the prefix} when it is negative.
ReadResult<int32_t> ReadLength(ByteView src);
// One whole element: type, key, and the value's length by its type's rule.
ReadResult<Element> ReadElement(ByteView src);
// The value bytes of type t at the front of src.
ReadResult<Value> ReadValue(ByteView src, bsontype::Type t);

ReadResult<double> ReadDouble(ByteView src);
ReadResult<std::string> ReadString(ByteView src);
// The first n bytes, n being the prefix (no minimum, terminator not checked).
ReadResult<Document> ReadDocument(ByteView src);
ReadResult<Document> ReadArray(ByteView src);
ReadResult<BinaryView> ReadBinary(ByteView src);
ReadResult<primitive::ObjectID> ReadObjectID(ByteView src);
// True only for the byte 0x01.
ReadResult<bool> ReadBoolean(ByteView src);
ReadResult<int64_t> ReadDateTime(ByteView src);
ReadResult<primitive::Regex> ReadRegex(ByteView src);
ReadResult<primitive::DBPointer> ReadDBPointer(ByteView src);
ReadResult<std::string> ReadJavaScript(ByteView src);
ReadResult<std::string> ReadSymbol(ByteView src);
ReadResult<CodeWithScopeView> ReadCodeWithScope(ByteView src);
ReadResult<int32_t> ReadInt32(ByteView src);
ReadResult<primitive::Timestamp> ReadTimestamp(ByteView src);
ReadResult<int64_t> ReadInt64(ByteView src);
ReadResult<primitive::Decimal128> ReadDecimal128(ByteView src);

}  // namespace dravo::bsoncore
