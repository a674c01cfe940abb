/*
 * Decodes the raw little-endian bytes of one BSON value into an SQL value and handles the byte
 * orders of binary UUIDs. BSONValueToSQLValue switches on the type code; each decoding branch for
 * a fixed-width number, boolean, string or binary checks the size before reading. UUID payloads
 * are copied, reordered if they are legacy ones, and printed by the same helper that uuidEncode
 * uses. Bad data comes back as an error status, whereas breaking the precondition of uuidEncode or
 * reverseByteArray throws.
 */
#include "evaluator/values/bson_value.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "dravo-driver/bson/primitive/decimal128.h"
#include "internal/numutil/utf8.h"
#include "internal/status/fault.h"

namespace dravo::values {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Builds the number by shifting, so the result does not depend on the byte order of the host: 2c
// 01 gives 0x012c, or 300. The caller must have checked that d holds n bytes, and n may not exceed
// 8.
uint64_t ReadLE(std::span<const uint8_t> d, size_t n) {
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k) v |= uint64_t{d[k]} << (8 * k);
  return v;
}

Status TooShort(std::string_view type) {
  return NewError(fmt::format("corrupted {} field: too few bytes", type));
}

}  // namespace

namespace {
// The 36 characters of the UUID text of the first 16 bytes.
void UUIDText(std::span<const uint8_t> b, char (&out)[36]) {
  size_t o = 0;
  for (size_t k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out[o++] = '-';
    out[o++] = kHex[b[k] >> 4];
    out[o++] = kHex[b[k] & 0xf];
  }
}
}  // namespace

std::string uuidEncode(std::span<const uint8_t> b) {
  if (b.size() < 16) throw InternalFault("uuidEncode needs 16 bytes");
  char text[36];
  UUIDText(b, text);
  return std::string(text, sizeof text);
}

void reverseByteArray(std::span<uint8_t> bytes, size_t start, size_t length) {
  // Comparing with the remaining size avoids adding start and length, a sum that could wrap around
  // for a huge length and pass the test.
  if (start > bytes.size() || length > bytes.size() - start) {
    throw InternalFault("reverseByteArray outside its bytes");
  }
  std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(start),
               bytes.begin() + static_cast<std::ptrdiff_t>(start + length));
}

Status NormalizeUUID(std::string_view dravo_type, std::span<uint8_t> bytes) {
  // Checked before the type name, so a wrong size is reported even for an unknown type, and the
  // fixed offsets below stay in range.
  if (bytes.size() != 16) {
    return NewError(fmt::format("expected UUID bytes to be 16, not {}", bytes.size()));
  }
  if (dravo_type == "bson.UUID" || dravo_type == "bson.UUID_Old") return Status::OK();
  if (dravo_type == "bson.UUID_Java_Legacy") {
    // The Java legacy order stores each 8-byte half reversed: 00..07 becomes 07..00, and 08..0f
    // becomes 0f..08.
    reverseByteArray(bytes, 0, 8);
    reverseByteArray(bytes, 8, 8);
    return Status::OK();
  }
  if (dravo_type == "bson.UUID_CSharp_Legacy") {
    // The C# legacy order reverses only the first three UUID groups, of 4, 2 and 2 bytes; the last
    // 8 bytes stay as they are.
    reverseByteArray(bytes, 0, 4);
    std::swap(bytes[4], bytes[5]);
    std::swap(bytes[6], bytes[7]);
    return Status::OK();
  }
  return NewError(fmt::format("unrecognized UUID type: {}", dravo_type));
}

Result<SQLValue> BSONValueToSQLValue(SQLValueKind kind, types::EvalType eval_type,
                                     types::EvalType uuid_subtype, std::span<const uint8_t> data) {
  switch (eval_type) {
    case types::EvalDouble: {
      if (data.size() < 8) return TooShort("double");
      const uint64_t bits = ReadLE(data, 8);
      double f;
      // Copies the bit pattern; a cast would convert the integer's value instead.
      std::memcpy(&f, &bits, sizeof(f));
      return NewSQLFloat(kind, f);
    }
    case types::EvalString: {
      // The terminator is tested before the length, so data wrong in both ways reports the missing
      // terminator.
      if (data.empty() || data.back() != 0) {
        return NewError("corrupted string field: not 0x00 terminated");
      }
      if (data.size() < 4) return NewError("corrupted string field: length mismatch");
      // The prefix is a signed 32-bit count that includes the terminator. Held in 64 bits, adding
      // 4 cannot overflow, and a negative count fails the test for less than 1.
      const int64_t len = static_cast<int32_t>(static_cast<uint32_t>(ReadLE(data, 4)));
      if (len < 1 || static_cast<uint64_t>(len) + 4 != data.size()) {
        return NewError("corrupted string field: length mismatch");
      }
      std::string_view text(reinterpret_cast<const char*>(data.data()) + 4,
                            static_cast<size_t>(len - 1));
      if (!numutil::ValidUTF8(text)) return NewError("corrupted string field: not valid unicode");
      return NewSQLVarchar(kind, text);
    }
    case types::EvalBinary: {
      if (data.size() < 5) return NewError("corrupted binary field");
      const int64_t len = static_cast<int32_t>(static_cast<uint32_t>(ReadLE(data, 4)));
      // Here the length counts the payload alone, so the 4 length bytes and the subtype byte make
      // up the 5.
      if (len < 0 || static_cast<uint64_t>(len) + 5 != data.size()) {
        return NewError("corrupted binary field");
      }
      const uint8_t subtype = data[4];
      std::span<const uint8_t> payload = data.subspan(5);
      if (subtype != 3 && subtype != 4) return NewSQLNull(kind);
      if (payload.size() < 16) return NewError("corrupted binary field");
      // The input is read-only and the reordering works in place, hence the copy. Bytes after the
      // sixteenth are ignored.
      std::array<uint8_t, 16> b;
      std::copy_n(payload.begin(), 16, b.begin());
      // Subtype 4 is already in the standard order, so the column's setting applies to subtype 3
      // only.
      if (subtype == 3) {
        if (uuid_subtype == types::EvalJavaUUID) {
          reverseByteArray(b, 0, 8);
          reverseByteArray(b, 8, 8);
        } else if (uuid_subtype == types::EvalCSharpUUID) {
          reverseByteArray(b, 0, 4);
          std::swap(b[4], b[5]);
          std::swap(b[6], b[7]);
        }
      }
      char text[36];
      UUIDText(b, text);
      return NewSQLVarchar(kind, std::string_view(text, sizeof text));
    }
    case types::EvalObjectID: {
      // An id is 12 bytes; the text of more is made all the same, on the heap.
      char small[24];
      std::string large;
      char* hex = small;
      if (data.size() > 12) {
        large.resize(data.size() * 2);
        hex = large.data();
      }
      // Two digits per byte from one table.
      static constexpr auto kPairs = [] {
        std::array<char, 512> t{};
        for (size_t b = 0; b < 256; ++b) {
          t[2 * b] = kHex[b >> 4];
          t[2 * b + 1] = kHex[b & 0xf];
        }
        return t;
      }();
      // Byte 0xa0 reads the pair at offset 320, "a0". An input shorter than 12 bytes gives a
      // shorter text.
      for (size_t k = 0; k < data.size(); ++k) std::memcpy(hex + 2 * k, &kPairs[2 * data[k]], 2);
      return NewSQLObjectID(kind, std::string_view(hex, data.size() * 2));
    }
    case types::EvalBoolean:
      if (data.empty()) return TooShort("boolean");
      return NewSQLBool(kind, data[0] != 0);
    case types::EvalDatetime:
      if (data.size() < 8) return TooShort("datetime");
      return NewSQLTimestamp(kind, Time::FromUnixMillis(static_cast<int64_t>(ReadLE(data, 8))));
    case types::EvalInt32:
      if (data.size() < 4) return TooShort("int32");
      // Narrowing to int32_t first keeps the sign: ff ff ff ff becomes -1, where widening the
      // unsigned value would give 4294967295.
      return NewSQLInt64(kind, static_cast<int32_t>(static_cast<uint32_t>(ReadLE(data, 4))));
    case types::EvalInt64:
      if (data.size() < 8) return TooShort("int64");
      return NewSQLInt64(kind, static_cast<int64_t>(ReadLE(data, 8)));
    case types::EvalDecimal128: {
      if (data.size() < 16) return TooShort("decimal128");
      // The low half is stored first, so the high half, passed first, is read from byte 8.
      const primitive::Decimal128 d(ReadLE(data.subspan(8), 8), ReadLE(data, 8));
      if (d.IsNaN() || d.IsInf() != 0) {
        return NewError(fmt::format("can't convert {} to decimal", d.String()));
      }
      // Kept in its 16 bytes: every finite BSON decimal is an exact decimal.
      return NewSQLDecimal128(kind, d);
    }
    default:
      // The bytes are not examined here, so malformed data of such a type still gives NULL.
      return NewSQLNull(kind);
  }
}

}  // namespace dravo::values
