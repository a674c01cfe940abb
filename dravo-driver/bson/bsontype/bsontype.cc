/*
 * Maps a BSON type code to the fixed name that messages print. The stream operator goes through
 * String, so both routes give the same text.
 */
#include "dravo-driver/bson/bsontype/bsontype.h"

#include <ostream>

namespace dravo::bsontype {

// The views point at string literals, so they stay valid for the whole run.
std::string_view String(Type t) {
  switch (t) {
    case Type::Double:
      return "double";
    case Type::String:
      return "string";
    case Type::EmbeddedDocument:
      return "embedded document";
    case Type::Array:
      return "array";
    case Type::Binary:
      return "binary";
    case Type::Undefined:
      return "undefined";
    case Type::ObjectID:
      return "objectID";
    case Type::Boolean:
      return "boolean";
    case Type::DateTime:
      return "UTC datetime";
    case Type::Null:
      return "null";
    case Type::Regex:
      return "regex";
    case Type::DBPointer:
      return "dbPointer";
    case Type::JavaScript:
      return "javascript";
    case Type::Symbol:
      return "symbol";
    case Type::CodeWithScope:
      return "code with scope";
    case Type::Int32:
      return "32-bit integer";
    case Type::Timestamp:
      return "timestamp";
    case Type::Int64:
      return "64-bit integer";
    case Type::Decimal128:
      return "128-bit decimal";
    case Type::MaxKey:
      return "max key";
    case Type::MinKey:
      return "min key";
  }
  // Reached by codes such as 0 or 20, which the enum can hold because its underlying type is
  // fixed. Without a default case, compilers can warn about an enumerator left out of the switch.
  return "invalid";
}

std::ostream& operator<<(std::ostream& os, Type t) { return os << String(t); }

}  // namespace dravo::bsontype
