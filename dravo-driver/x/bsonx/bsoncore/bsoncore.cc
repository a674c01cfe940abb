/*
 * Writes BSON values onto the end of a caller's buffer and reads them back from a byte view. On
 * the writing side an element is a header followed by a bare value, so most element appenders nest
 * AppendHeader inside the value appender, which works because both return the same buffer. A
 * document or array is opened by reserving four length bytes and closed by adding the terminator
 * and writing the real length back at the remembered position; nested ones must be closed
 * innermost first. On the reading side, compound readers feed the rest of one step into the next
 * and, when a step fails, hand back the input they started with.
 */
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

#include <bit>
#include <cstring>
#include <limits>

#include "dravo-driver/x/bsonx/bsoncore/internal.h"

namespace dravo::bsoncore {

using bsontype::Type;
using internal::FindNul;
using internal::kNpos;
using internal::LoadI32;
using internal::LoadU32;
using internal::LoadU64;

namespace {

// Shifting instead of copying memory gives little-endian bytes on a host of either byte order: 258
// becomes 02 01 00 00.
void PutU32(Buffer& dst, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  dst.insert(dst.end(), b, b + 4);
}
void appendi32(Buffer& dst, int32_t v) { PutU32(dst, static_cast<uint32_t>(v)); }
void appendu32(Buffer& dst, uint32_t v) { PutU32(dst, v); }
// Low word first, so the two little-endian halves join into one little-endian 64-bit number.
void appendu64(Buffer& dst, uint64_t v) {
  PutU32(dst, static_cast<uint32_t>(v));
  PutU32(dst, static_cast<uint32_t>(v >> 32));
}
// The cast keeps the two's complement bits, so -1 is written as eight ff bytes.
void appendi64(Buffer& dst, int64_t v) { appendu64(dst, static_cast<uint64_t>(v)); }
// Narrows to the signed 32-bit prefix the format uses; n must stay below 2^31, or the prefix no
// longer matches the bytes that follow.
void appendLength(Buffer& dst, size_t n) { appendi32(dst, static_cast<int32_t>(n)); }
void appendBytes(Buffer& dst, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  dst.insert(dst.end(), b, b + n);
}
// The prefix counts the terminator but not itself: "b" becomes 02 00 00 00 62 00. Because the
// length governs, a 0x00 inside s is kept as text, unlike in a key.
void appendstring(Buffer& dst, std::string_view s) {
  appendLength(dst, s.size() + 1);
  appendBytes(dst, s.data(), s.size());
  dst.push_back(0);
}
// The outer length covers the inner prefix as well as the payload. Three payload bytes give an
// outer length of 7, the subtype byte, an inner length of 3, then the bytes.
void appendBinarySubtype2(Buffer& dst, ByteView b) {
  appendLength(dst, b.size() + 4);
  dst.push_back(0x02);
  appendLength(dst, b.size());
  appendBytes(dst, b.data(), b.size());
}

// T cannot be deduced from src, so callers name it. Passing the reader's own argument is what
// leaves rest unchanged, even when a later step was the one that failed.
template <typename T>
ReadResult<T> Fail(ByteView src) {
  return ReadResult<T>{T{}, src, false};
}

std::string Text(ByteView b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// readcstring: the text before the first 0x00, the rest after it.
ReadResult<std::string> readcstring(ByteView src) {
  size_t nul = FindNul(src, 0);
  // Running out of bytes before a 0x00 is a failure, not a text that reaches to the end.
  if (nul == kNpos) return Fail<std::string>(src);
  // The terminator is dropped from both parts: 70 00 69 00 gives "p" and a rest of 69 00. A
  // terminator in the last position leaves an empty rest.
  return {Text(src.first(nul)), src.subspan(nul + 1), true};
}

// readstring: length prefix n (at least 1, within the bytes after it), then n - 1
// text bytes and a terminator that is not looked at.
ReadResult<std::string> readstring(ByteView src) {
  ReadResult<int32_t> n = ReadLength(src);
  if (!n.ok) return Fail<std::string>(src);
  // ReadLength reports ok only for numbers of zero or more, so this cast cannot turn a negative
  // prefix into a huge size.
  auto len = static_cast<size_t>(n.value);
  // Zero has to be refused here because len - 1 below would wrap around to the largest size_t.
  if (len > n.rest.size() || len == 0) return Fail<std::string>(src);
  // With a prefix of 2 before 61 00 the text is one byte, "a", and the rest starts after both
  // bytes.
  return {Text(n.rest.first(len - 1)), n.rest.subspan(len), true};
}

// readLengthBytes: the first n bytes, n being the prefix, prefix included.
ReadResult<Document> readLengthBytes(ByteView src) {
  ReadResult<int32_t> n = ReadLength(src);
  if (!n.ok) return Fail<Document>(src);
  auto len = static_cast<size_t>(n.value);
  // Compared with src, not n.rest, because a document's prefix counts its own four bytes: a prefix
  // of 5 needs five bytes in all.
  if (len > src.size()) return Fail<Document>(src);
  return {Document(src.first(len)), src.subspan(len), true};
}

// Shared by the readers whose values have a constant width. The size test runs before load, so a
// loader may read N bytes from its pointer without checking again.
template <typename T, size_t N, typename F>
ReadResult<T> Fixed(ByteView src, F load) {
  if (src.size() < N) return Fail<T>(src);
  return {load(src.data()), src.subspan(N), true};
}

}  // namespace

// --- Structure ------------------------------------------------------------

Buffer& AppendType(Buffer& dst, Type t) {
  dst.push_back(static_cast<uint8_t>(t));
  return dst;
}

// The key has no length prefix, so its first 0x00 is where a reader stops. The value bytes must be
// appended next; for types without a value the header is already the whole element.
Buffer& AppendHeader(Buffer& dst, Type t, std::string_view key) {
  dst.push_back(static_cast<uint8_t>(t));
  appendBytes(dst, key.data(), key.size());
  dst.push_back(0);
  return dst;
}

// Hands out an offset and not a pointer, since later appends may reallocate the vector and move
// its bytes.
int32_t ReserveLength(Buffer& dst) {
  auto index = static_cast<int32_t>(dst.size());
  dst.insert(dst.end(), 4, 0);
  return index;
}

void UpdateLength(Buffer& dst, int32_t index, int32_t length) {
  // The sign is tested first because casting a negative index would make it huge. The sum is taken
  // in size_t, so an index near 2^31 does not overflow as int32_t would.
  if (index < 0 || static_cast<size_t>(index) + 4 > dst.size()) {
    throw InternalFault("UpdateLength: index outside the buffer");
  }
  auto v = static_cast<uint32_t>(length);
  // Overwrites the reserved bytes in place, low byte first as in PutU32, and leaves the buffer's
  // size alone.
  uint8_t* p = dst.data() + index;
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The result must be kept and passed to AppendDocumentEnd; until then the prefix reads as zero.
int32_t AppendDocumentStart(Buffer& dst) { return ReserveLength(dst); }
int32_t AppendArrayStart(Buffer& dst) { return ReserveLength(dst); }

// The returned position lies after the header, so the nested length will not count type and key.
// Key "a" added to a buffer of 4 bytes takes 3, and the result is 7.
int32_t AppendDocumentElementStart(Buffer& dst, std::string_view key) {
  AppendHeader(dst, Type::EmbeddedDocument, key);
  return ReserveLength(dst);
}

int32_t AppendArrayElementStart(Buffer& dst, std::string_view key) {
  AppendHeader(dst, Type::Array, key);
  return ReserveLength(dst);
}

Status AppendDocumentEnd(Buffer& dst, int32_t index) {
  // Subtracting in signed 64 bits keeps a buffer of fewer than four bytes from wrapping: the limit
  // turns negative and no index passes. With five bytes, index 1 is accepted and index 2 is not.
  if (index < 0 || static_cast<int64_t>(index) > static_cast<int64_t>(dst.size()) - 4) {
    return NewError("not enough bytes available after index to write length");
  }
  // Pushed before measuring, because the length includes the terminator. An empty document at
  // index 0 measures 4 + 1 = 5.
  dst.push_back(0);
  UpdateLength(dst, index, static_cast<int32_t>(dst.size() - static_cast<size_t>(index)));
  return Status::OK();
}

Status AppendArrayEnd(Buffer& dst, int32_t index) { return AppendDocumentEnd(dst, index); }

// The length is measured from start, so dst may already hold other bytes. Elements of 3 and 7
// bytes give 4 + 3 + 7 + 1 = 15.
Buffer& BuildDocument(Buffer& dst, std::span<const ByteView> elems) {
  int32_t start = ReserveLength(dst);
  for (ByteView e : elems) appendBytes(dst, e.data(), e.size());
  dst.push_back(0);
  UpdateLength(dst, start, static_cast<int32_t>(dst.size() - static_cast<size_t>(start)));
  return dst;
}

// The span only borrows the list's storage, which outlives this call.
Buffer& BuildDocument(Buffer& dst, std::initializer_list<ByteView> elems) {
  return BuildDocument(dst, std::span<const ByteView>(elems.begin(), elems.size()));
}

Buffer& BuildDocumentFromElements(Buffer& dst, std::span<const ByteView> elems) {
  return BuildDocument(dst, elems);
}

Buffer& BuildArray(Buffer& dst, std::span<const Value> values) {
  int32_t start = ReserveLength(dst);
  for (size_t p = 0; p < values.size(); ++p) {
    // The key is the decimal position, "0" for the first value. A single string "a" takes 3 header
    // and 6 value bytes, so the array is 4 + 3 + 6 + 1 = 14 bytes long.
    AppendHeader(dst, values[p].Type, std::to_string(p));
    appendBytes(dst, values[p].Data.data(), values[p].Data.size());
  }
  dst.push_back(0);
  UpdateLength(dst, start, static_cast<int32_t>(dst.size() - static_cast<size_t>(start)));
  return dst;
}

Buffer& BuildArray(Buffer& dst, std::initializer_list<Value> values) {
  return BuildArray(dst, std::span<const Value>(values.begin(), values.size()));
}

// BuildArray reserves its length after the header is in place, which keeps the header out of the
// array's length.
Buffer& BuildArrayElement(Buffer& dst, std::string_view key, std::span<const Value> values) {
  AppendHeader(dst, Type::Array, key);
  return BuildArray(dst, values);
}

Buffer& AppendValueElement(Buffer& dst, std::string_view key, const Value& value) {
  AppendHeader(dst, value.Type, key);
  appendBytes(dst, value.Data.data(), value.Data.size());
  return dst;
}

// --- Values and elements ---------------------------------------------------

Buffer& AppendDouble(Buffer& dst, double f) {
  // The bit pattern is stored untouched, so a negative zero or a NaN payload survives: 1.0 ends in
  // f0 3f.
  appendu64(dst, std::bit_cast<uint64_t>(f));
  return dst;
}
Buffer& AppendDoubleElement(Buffer& dst, std::string_view key, double f) {
  return AppendDouble(AppendHeader(dst, Type::Double, key), f);
}

Buffer& AppendString(Buffer& dst, std::string_view s) {
  appendstring(dst, s);
  return dst;
}
Buffer& AppendStringElement(Buffer& dst, std::string_view key, std::string_view val) {
  return AppendString(AppendHeader(dst, Type::String, key), val);
}

// The bytes go in as they are, since doc already carries its own length prefix and terminator.
Buffer& AppendDocument(Buffer& dst, ByteView doc) {
  appendBytes(dst, doc.data(), doc.size());
  return dst;
}
Buffer& AppendDocumentElement(Buffer& dst, std::string_view key, ByteView doc) {
  return AppendDocument(AppendHeader(dst, Type::EmbeddedDocument, key), doc);
}

Buffer& AppendArray(Buffer& dst, ByteView arr) {
  appendBytes(dst, arr.data(), arr.size());
  return dst;
}
Buffer& AppendArrayElement(Buffer& dst, std::string_view key, ByteView arr) {
  return AppendArray(AppendHeader(dst, Type::Array, key), arr);
}

Buffer& AppendBinary(Buffer& dst, uint8_t subtype, ByteView b) {
  // Handled apart because this subtype needs the inner length; the plain layout below would leave
  // it out.
  if (subtype == 0x02) {
    appendBinarySubtype2(dst, b);
    return dst;
  }
  // Counts the payload only. The subtype byte that follows is not included, so a single byte of
  // data has length 1.
  appendLength(dst, b.size());
  dst.push_back(subtype);
  appendBytes(dst, b.data(), b.size());
  return dst;
}
Buffer& AppendBinaryElement(Buffer& dst, std::string_view key, uint8_t subtype, ByteView b) {
  return AppendBinary(AppendHeader(dst, Type::Binary, key), subtype, b);
}

// The type alone says everything, so no value bytes follow the header. The same holds for null,
// max key and min key.
Buffer& AppendUndefinedElement(Buffer& dst, std::string_view key) {
  return AppendHeader(dst, Type::Undefined, key);
}

// Copied in stored order with no prefix; a reader knows the width from the type.
Buffer& AppendObjectID(Buffer& dst, const primitive::ObjectID& oid) {
  appendBytes(dst, oid.bytes.data(), oid.bytes.size());
  return dst;
}
Buffer& AppendObjectIDElement(Buffer& dst, std::string_view key, const primitive::ObjectID& oid) {
  return AppendObjectID(AppendHeader(dst, Type::ObjectID, key), oid);
}

Buffer& AppendBoolean(Buffer& dst, bool b) {
  dst.push_back(b ? 0x01 : 0x00);
  return dst;
}
Buffer& AppendBooleanElement(Buffer& dst, std::string_view key, bool b) {
  return AppendBoolean(AppendHeader(dst, Type::Boolean, key), b);
}

Buffer& AppendDateTime(Buffer& dst, int64_t dt) {
  appendi64(dst, dt);
  return dst;
}
Buffer& AppendDateTimeElement(Buffer& dst, std::string_view key, int64_t dt) {
  return AppendDateTime(AppendHeader(dst, Type::DateTime, key), dt);
}

Buffer& AppendNullElement(Buffer& dst, std::string_view key) {
  return AppendHeader(dst, Type::Null, key);
}

// Both parts end at their 0x00 and have no length, so "p" and "i" become 70 00 69 00. A 0x00
// inside the pattern would make its tail read as the options.
Buffer& AppendRegex(Buffer& dst, std::string_view pattern, std::string_view options) {
  appendBytes(dst, pattern.data(), pattern.size());
  dst.push_back(0);
  appendBytes(dst, options.data(), options.size());
  dst.push_back(0);
  return dst;
}
Buffer& AppendRegexElement(Buffer& dst, std::string_view key, std::string_view pattern,
                           std::string_view options) {
  return AppendRegex(AppendHeader(dst, Type::Regex, key), pattern, options);
}

// The namespace is a length-prefixed string, not a key-style text, and the id's bytes follow its
// terminator directly.
Buffer& AppendDBPointer(Buffer& dst, std::string_view ns, const primitive::ObjectID& oid) {
  appendstring(dst, ns);
  return AppendObjectID(dst, oid);
}
Buffer& AppendDBPointerElement(Buffer& dst, std::string_view key, std::string_view ns,
                               const primitive::ObjectID& oid) {
  return AppendDBPointer(AppendHeader(dst, Type::DBPointer, key), ns, oid);
}

// Same bytes as a string value; only the type byte in the element header tells them apart, as it
// does for symbols.
Buffer& AppendJavaScript(Buffer& dst, std::string_view js) {
  appendstring(dst, js);
  return dst;
}
Buffer& AppendJavaScriptElement(Buffer& dst, std::string_view key, std::string_view js) {
  return AppendJavaScript(AppendHeader(dst, Type::JavaScript, key), js);
}

Buffer& AppendSymbol(Buffer& dst, std::string_view symbol) {
  appendstring(dst, symbol);
  return dst;
}
Buffer& AppendSymbolElement(Buffer& dst, std::string_view key, std::string_view symbol) {
  return AppendSymbol(AppendHeader(dst, Type::Symbol, key), symbol);
}

Buffer& AppendCodeWithScope(Buffer& dst, std::string_view code, ByteView scope) {
  // The 9 is this four-byte prefix, the code's four-byte prefix and the code's terminator. Code
  // "x" with a five-byte scope gives 1 + 5 + 9 = 15.
  appendLength(dst, code.size() + scope.size() + 9);
  appendstring(dst, code);
  appendBytes(dst, scope.data(), scope.size());
  return dst;
}
Buffer& AppendCodeWithScopeElement(Buffer& dst, std::string_view key, std::string_view code,
                                   ByteView scope) {
  return AppendCodeWithScope(AppendHeader(dst, Type::CodeWithScope, key), code, scope);
}

Buffer& AppendInt32(Buffer& dst, int32_t v) {
  appendi32(dst, v);
  return dst;
}
Buffer& AppendInt32Element(Buffer& dst, std::string_view key, int32_t v) {
  return AppendInt32(AppendHeader(dst, Type::Int32, key), v);
}

Buffer& AppendTimestamp(Buffer& dst, uint32_t t, uint32_t i) {
  // Taken as one little-endian 64-bit number, this order puts t in the high half and i in the low
  // half.
  appendu32(dst, i);
  appendu32(dst, t);
  return dst;
}
Buffer& AppendTimestampElement(Buffer& dst, std::string_view key, uint32_t t, uint32_t i) {
  return AppendTimestamp(AppendHeader(dst, Type::Timestamp, key), t, i);
}

Buffer& AppendInt64(Buffer& dst, int64_t v) {
  appendi64(dst, v);
  return dst;
}
Buffer& AppendInt64Element(Buffer& dst, std::string_view key, int64_t v) {
  return AppendInt64(AppendHeader(dst, Type::Int64, key), v);
}

Buffer& AppendDecimal128(Buffer& dst, const primitive::Decimal128& d128) {
  // Low half first makes the sixteen bytes one little-endian number.
  appendu64(dst, d128.Low());
  appendu64(dst, d128.High());
  return dst;
}
Buffer& AppendDecimal128Element(Buffer& dst, std::string_view key,
                                const primitive::Decimal128& d128) {
  return AppendDecimal128(AppendHeader(dst, Type::Decimal128, key), d128);
}

Buffer& AppendMaxKeyElement(Buffer& dst, std::string_view key) {
  return AppendHeader(dst, Type::MaxKey, key);
}
Buffer& AppendMinKeyElement(Buffer& dst, std::string_view key) {
  return AppendHeader(dst, Type::MinKey, key);
}

// --- Readers ----------------------------------------------------------------

ReadResult<Type> ReadType(ByteView src) {
  if (src.empty()) return Fail<Type>(src);
  // The byte is cast without asking whether it names a known type; an unknown one still reads as
  // ok.
  return {static_cast<Type>(src[0]), src.subspan(1), true};
}

ReadResult<std::string> ReadKey(ByteView src) { return readcstring(src); }

ReadResult<int32_t> ReadLength(ByteView src) {
  if (src.size() < 4) return {0, src, false};
  int32_t n = LoadI32(src.data());
  // The number and the advanced rest are filled in even when it is negative, so callers must test
  // ok before using either. The readers here then fail with their own src, not with this rest.
  return {n, src.subspan(4), n >= 0};
}

ReadResult<Element> ReadElement(ByteView src) {
  if (src.empty()) return Fail<Element>(src);
  auto t = static_cast<Type>(src[0]);
  // Searching from 1 skips the type byte, so a type of 0x00 is not taken for the end of the key.
  size_t nul = FindNul(src, 1);
  if (nul == kNpos) return Fail<Element>(src);
  // The value's length depends on its type and often on a prefix in its own bytes, hence the view
  // that starts right after the key. No result means no length could be worked out.
  std::optional<int64_t> vlen = internal::valueLength(src.subspan(nul + 1), t);
  if (!vlen) return Fail<Element>(src);
  // Added in 64 bits so that a length near 2^31 plus the key cannot overflow before the bounds
  // test. For 10 61 00 01 00 00 00, nul is 2 and the length 4, giving 7.
  int64_t total = static_cast<int64_t>(nul) + 1 + *vlen;
  if (total < 0 || total > static_cast<int64_t>(src.size())) return Fail<Element>(src);
  auto n = static_cast<size_t>(total);
  return {Element(src.first(n)), src.subspan(n), true};
}

ReadResult<Value> ReadValue(ByteView src, Type t) {
  std::optional<int64_t> len = internal::valueLength(src, t);
  // The computed length is only a claim by the bytes, so it is held against what is present before
  // the view is cut.
  if (!len || *len < 0 || *len > static_cast<int64_t>(src.size())) return Fail<Value>(src);
  auto n = static_cast<size_t>(*len);
  return {Value{t, src.first(n)}, src.subspan(n), true};
}

ReadResult<double> ReadDouble(ByteView src) {
  return Fixed<double, 8>(src, [](const uint8_t* p) { return std::bit_cast<double>(LoadU64(p)); });
}

ReadResult<std::string> ReadString(ByteView src) { return readstring(src); }

ReadResult<Document> ReadDocument(ByteView src) { return readLengthBytes(src); }
// An array has the layout of a document, so it comes back as the same view type.
ReadResult<Document> ReadArray(ByteView src) { return readLengthBytes(src); }

ReadResult<BinaryView> ReadBinary(ByteView src) {
  ReadResult<int32_t> n = ReadLength(src);
  if (!n.ok) return Fail<BinaryView>(src);
  // Even a binary of length 0 needs its subtype byte, which the length does not count.
  if (n.rest.empty()) return Fail<BinaryView>(src);
  uint8_t subtype = n.rest[0];
  ByteView after = n.rest.subspan(1);
  auto len = static_cast<size_t>(n.value);
  // The outer length is tested before the subtype matters, so it must fit for subtype 2 as well.
  if (len > after.size()) return Fail<BinaryView>(src);
  if (subtype == 0x02) {
    ReadResult<int32_t> m = ReadLength(after);
    if (!m.ok) return Fail<BinaryView>(src);
    auto inner = static_cast<size_t>(m.value);
    if (inner > m.rest.size()) return Fail<BinaryView>(src);
    // Data leaves out the inner prefix, so callers see the payload alone, the same as for other
    // subtypes.
    return {BinaryView{subtype, m.rest.first(inner)}, m.rest.subspan(inner), true};
  }
  return {BinaryView{subtype, after.first(len)}, after.subspan(len), true};
}

ReadResult<primitive::ObjectID> ReadObjectID(ByteView src) {
  return Fixed<primitive::ObjectID, 12>(src, [](const uint8_t* p) {
    primitive::ObjectID id;
    std::memcpy(id.bytes.data(), p, 12);
    return id;
  });
}

ReadResult<bool> ReadBoolean(ByteView src) {
  return Fixed<bool, 1>(src, [](const uint8_t* p) { return *p == 0x01; });
}

ReadResult<int64_t> ReadDateTime(ByteView src) { return ReadInt64(src); }

ReadResult<primitive::Regex> ReadRegex(ByteView src) {
  ReadResult<std::string> pattern = readcstring(src);
  if (!pattern.ok) return Fail<primitive::Regex>(src);
  ReadResult<std::string> options = readcstring(pattern.rest);
  // Fails with src and not pattern.rest, so a caller never sees a half-consumed value.
  if (!options.ok) return Fail<primitive::Regex>(src);
  return {primitive::Regex{std::move(pattern.value), std::move(options.value)}, options.rest, true};
}

ReadResult<primitive::DBPointer> ReadDBPointer(ByteView src) {
  ReadResult<std::string> ns = readstring(src);
  if (!ns.ok) return Fail<primitive::DBPointer>(src);
  ReadResult<primitive::ObjectID> oid = ReadObjectID(ns.rest);
  if (!oid.ok) return Fail<primitive::DBPointer>(src);
  return {primitive::DBPointer{std::move(ns.value), oid.value}, oid.rest, true};
}

ReadResult<std::string> ReadJavaScript(ByteView src) { return readstring(src); }
ReadResult<std::string> ReadSymbol(ByteView src) { return readstring(src); }

ReadResult<CodeWithScopeView> ReadCodeWithScope(ByteView src) {
  ReadResult<int32_t> n = ReadLength(src);
  // The total counts its own prefix, hence the comparison with all of src. The ok test comes first
  // so that a negative total is never cast.
  if (!n.ok || static_cast<size_t>(n.value) > src.size()) return Fail<CodeWithScopeView>(src);
  ReadResult<std::string> code = readstring(n.rest);
  if (!code.ok) return Fail<CodeWithScopeView>(src);
  // The scope starts straight after the code's terminator and brings its own length prefix.
  ReadResult<Document> scope = readLengthBytes(code.rest);
  if (!scope.ok) return Fail<CodeWithScopeView>(src);
  return {CodeWithScopeView{std::move(code.value), scope.value}, scope.rest, true};
}

ReadResult<int32_t> ReadInt32(ByteView src) {
  return Fixed<int32_t, 4>(src, [](const uint8_t* p) { return LoadI32(p); });
}

ReadResult<primitive::Timestamp> ReadTimestamp(ByteView src) {
  return Fixed<primitive::Timestamp, 8>(src, [](const uint8_t* p) {
    // The stored order is increment then time, while the struct takes time first, so the two loads
    // are crossed.
    return primitive::Timestamp{LoadU32(p + 4), LoadU32(p)};
  });
}

ReadResult<int64_t> ReadInt64(ByteView src) {
  return Fixed<int64_t, 8>(src, [](const uint8_t* p) { return static_cast<int64_t>(LoadU64(p)); });
}

ReadResult<primitive::Decimal128> ReadDecimal128(ByteView src) {
  // The constructor takes the high half first, but it is stored second, at offset 8.
  return Fixed<primitive::Decimal128, 16>(
      src, [](const uint8_t* p) { return primitive::Decimal128(LoadU64(p + 8), LoadU64(p)); });
}

}  // namespace dravo::bsoncore
