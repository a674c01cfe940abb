// ObjectID: the 12-byte BSON object identifier. A plain value type; NewObjectID
// may be called from any number of threads at once (the counter is atomic and the
// process-unique bytes are fixed after first use).
#pragma once

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/status/status.h"

namespace dravo::primitive {

// Bytes 0-3: creation time in seconds since the Unix epoch, big-endian; bytes
// 4-8: five random bytes fixed per process; bytes 9-11: a process-wide counter,
// big-endian.
struct ObjectID {
  std::array<uint8_t, 12> bytes{};

  // The creation time held in bytes 0-3 (never before the epoch).
  std::chrono::sys_seconds Timestamp() const;
  // The 24 lower-case hexadecimal digits.
  std::string Hex() const;
  // ObjectID("<24 hex digits>").
  std::string String() const;
  // Returns true iff all 12 bytes are zero.
  bool IsZero() const;

  // The JSON string of Hex().
  Result<std::string> MarshalJSON() const;
  // Accepts null (no change), a JSON string of 24 hex digits or empty (the nil
  // identifier), or {"$oid": "<24 hex digits>"}. Every input is parsed as JSON.
  Status UnmarshalJSON(std::string_view b);

  friend bool operator==(const ObjectID&, const ObjectID&) = default;
  friend auto operator<=>(const ObjectID&, const ObjectID&) = default;
};

inline constexpr ObjectID NilObjectID{};

// A new identifier for the current time.
ObjectID NewObjectID();
// A new identifier for the given time (its seconds, low 32 bits).
ObjectID NewObjectIDFromTimestamp(std::chrono::sys_seconds timestamp);

// Decodes 24 hexadecimal digits (either case). An odd length or a non-hex
// character gives the hex decoder's error; any other byte count ErrInvalidHex.
Result<ObjectID> ObjectIDFromHex(std::string_view s);

// The bytes of a text of hexadecimal digits (either case): an odd length or a
// non-hex character gives the decoder's error ("odd length hexadecimal text",
// "invalid byte in hexadecimal text: U+0067 'g'").
Result<std::vector<uint8_t>> DecodeHexText(std::string_view s);

// "the provided hex string is not a valid ObjectID" (compare with Status::Is).
const Status& ErrInvalidHex();

}  // namespace dravo::primitive
