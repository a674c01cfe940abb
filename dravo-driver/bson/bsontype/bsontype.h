// BSON element type codes and binary subtypes. Plain constants and a pure
// function: safe to use from any thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace dravo::bsontype {

// The one-byte element type code. Codes without a name (0, 20 to 126, 128 to
// 254) are representable: raw bytes may hold them, and readers refuse them.
enum class Type : uint8_t {
  Double = 0x01,
  String = 0x02,
  EmbeddedDocument = 0x03,
  Array = 0x04,
  Binary = 0x05,
  Undefined = 0x06,
  ObjectID = 0x07,
  Boolean = 0x08,
  DateTime = 0x09,
  Null = 0x0A,
  Regex = 0x0B,
  DBPointer = 0x0C,
  JavaScript = 0x0D,
  Symbol = 0x0E,
  CodeWithScope = 0x0F,
  Int32 = 0x10,
  Timestamp = 0x11,
  Int64 = 0x12,
  Decimal128 = 0x13,
  MaxKey = 0x7F,
  MinKey = 0xFF,
};

// The type's name as messages print it ("32-bit integer"); "invalid" for
// codes without a name.
std::string_view String(Type t);

// Writes String(t).
std::ostream& operator<<(std::ostream& os, Type t);

// Binary subtypes.
inline constexpr uint8_t BinaryGeneric = 0x00;
inline constexpr uint8_t BinaryFunction = 0x01;
inline constexpr uint8_t BinaryBinaryOld = 0x02;
inline constexpr uint8_t BinaryUUIDOld = 0x03;
inline constexpr uint8_t BinaryUUID = 0x04;
inline constexpr uint8_t BinaryMD5 = 0x05;
inline constexpr uint8_t BinaryUserDefined = 0x80;

}  // namespace dravo::bsontype
