// The native value types of the BSON types that have no natural C++
// counterpart, and the native document forms D, E, M and A. Plain value types:
// safe to copy, and const access is safe from any number of threads.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravo-driver/bson/primitive/datetime.h"
#include "dravo-driver/bson/primitive/decimal128.h"
#include "dravo-driver/bson/primitive/objectid.h"
#include "internal/typedesc/fields.h"

namespace dravo::primitive {

// "Any value": the untyped slot of documents and arrays. An empty std::any is
// the empty slot (what BSON null decodes into). Codecs find a held value's codec
// by its run-time type, so D, A and M are distinct types, not aliases.
using Any = std::any;

// BSON timestamp: seconds and an increment.
struct Timestamp {
  uint32_t T = 0;
  uint32_t I = 0;

  bool Equal(const Timestamp& o) const { return T == o.T && I == o.I; }
  bool IsZero() const { return T == 0 && I == 0; }
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// BSON binary data: a subtype and the bytes.
struct Binary {
  uint8_t Subtype = 0;
  std::vector<uint8_t> Data;

  // Same subtype and byte-for-byte equal data.
  bool Equal(const Binary& o) const { return Subtype == o.Subtype && Data == o.Data; }
  // Subtype 0 and no data.
  bool IsZero() const { return Subtype == 0 && Data.empty(); }
  friend bool operator==(const Binary&, const Binary&) = default;
};

// BSON regular expression: pattern and options.
struct Regex {
  std::string Pattern;
  std::string Options;

  bool Equal(const Regex& o) const { return Pattern == o.Pattern && Options == o.Options; }
  bool IsZero() const { return Pattern.empty() && Options.empty(); }
  // {"pattern": "<pattern>", "options": "<options>"}, unescaped.
  std::string String() const;
  friend bool operator==(const Regex&, const Regex&) = default;
};

// BSON DBPointer (deprecated): a namespace and an identifier.
struct DBPointer {
  std::string DB;
  ObjectID Pointer;

  bool Equal(const DBPointer& o) const { return DB == o.DB && Pointer == o.Pointer; }
  bool IsZero() const { return DB.empty() && Pointer.IsZero(); }
  // {"db": "<namespace>", "pointer": "ObjectID("<hex>")"}.
  std::string String() const;
  friend bool operator==(const DBPointer&, const DBPointer&) = default;
};

// BSON JavaScript code: a text type distinct from plain text.
struct JavaScript {
  std::string Value;
  friend bool operator==(const JavaScript&, const JavaScript&) = default;
};

// BSON symbol (deprecated): a text type distinct from plain text.
struct Symbol {
  std::string Value;
  friend bool operator==(const Symbol&, const Symbol&) = default;
};

// BSON code with scope (deprecated): code and a scope, normally a document.
struct CodeWithScope {
  JavaScript Code;
  Any Scope;

  // {"code": "<code>", "scope": <scope in its default text form>}.
  std::string String() const;
};

// Marker types: their only value stands for the BSON value of the same name.
struct Undefined {
  friend bool operator==(Undefined, Undefined) = default;
};
struct Null {
  friend bool operator==(Null, Null) = default;
};
struct MinKey {
  friend bool operator==(MinKey, MinKey) = default;
};
struct MaxKey {
  friend bool operator==(MaxKey, MaxKey) = default;
};

class M;

// One key/value pair of a D.
struct E {
  std::string Key;
  Any Value;

  E() = default;
  E(std::string key, Any value) : Key(std::move(key)), Value(std::move(value)) {}
  // A string literal is held as std::string, not as a pointer.
  E(std::string key, const char* value) : Key(std::move(key)), Value(std::string(value)) {}

  // A record of two fields, so that text formats (YAML) read a mapping into
  // a D in its order.
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Key", &E::Key), typedesc::Field("Value", &E::Value));
  }
};

// An ordered list of pairs, encoded in this order; duplicate keys are allowed.
class D : public std::vector<E> {
 public:
  using std::vector<E>::vector;
  D() = default;

  // A map of the pairs; for a repeated key the last pair's value wins.
  M Map() const;
};

// An unordered map from keys to values; iteration order is not defined.
class M : public std::unordered_map<std::string, Any> {
 public:
  using std::unordered_map<std::string, Any>::unordered_map;
  M() = default;
};

// A list of values.
class A : public std::vector<Any> {
 public:
  using std::vector<Any>::vector;
  A() = default;
};

// The default text form of a value held in an Any, for messages: the texts of
// numbers, strings, booleans and the primitive types; D as [{k v} ...], A as
// [v ...], M as map[k:v ...] with sorted keys; "<nil>" for the empty slot.
std::string FormatAny(const Any& v);

}  // namespace dravo::primitive
