// Dynamic values: what a YAML node decodes into when its target accepts any
// type, and what the encoder writes for such a target. A Value is null, a
// boolean, a 64-bit integer, a 64-bit float, a text, a Number, a Time, bytes,
// a list of Values, a Map of Value pairs in document order, or a value of any
// described type (AnyValue). Values are plain data; copies are deep except
// for AnyValue, which shares what it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "internal/status/status.h"

namespace dravo::typedesc {
class Type;
}  // namespace dravo::typedesc

namespace dravo::tarnyaml {

using typedesc::Type;
class Value;
class Map;
struct Time;

// A number kept in its text form (the decoder's UseNumber mode).
class Number {
 public:
  Number() = default;
  explicit Number(std::string text) : text_(std::move(text)) {}

  const std::string& String() const { return text_; }
  // The text as a 64-bit float; an error for a text that is no number or is
  // out of range.
  Result<double> Float64() const;
  // The text as a base-10 signed 64-bit integer.
  Result<int64_t> Int64() const;

  friend bool operator==(const Number&, const Number&) = default;

  // Its run-time description: a text kind.
  static const Type* DescribeType();

 private:
  std::string text_;
};

// An instant with nanosecond resolution, seen at a fixed offset from UTC.
// The default is the zero time, January 1 of year 1, 00:00:00 UTC.
struct Time {
  static constexpr int64_t kZeroSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  int64_t seconds = kZeroSeconds;  // since 1970-01-01T00:00:00Z
  int32_t nanos = 0;               // 0 to 999999999
  int32_t offset = 0;              // seconds east of UTC

  // The instant of the given local calendar fields at `offset`; fields out
  // of their usual range carry into the next larger unit (month 13 is January
  // of the next year, day 0 the last day of the month before).
  static Time Date(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                   int64_t second, int64_t nanos, int32_t offset);

  // The local calendar fields.
  struct Civil {
    int64_t year, month, day, hour, minute, second;
  };
  Civil ToCivil() const;

  // RFC 3339 with nanoseconds ("2001-12-14T21:59:43.1-05:00"); the empty
  // text for a year outside 0 to 9999.
  std::string Format() const;

  friend bool operator==(const Time&, const Time&) = default;
};

using Bytes = std::vector<uint8_t>;

// A value of any described type, shared. Null when it holds nothing.
class AnyValue {
 public:
  AnyValue() = default;
  AnyValue(const Type* type, std::shared_ptr<void> ptr) : type_(type), ptr_(std::move(ptr)) {}

  bool is_null() const { return type_ == nullptr; }
  const Type* type() const { return type_; }
  const void* get() const { return ptr_.get(); }
  void* get() { return ptr_.get(); }

  friend bool operator==(const AnyValue& a, const AnyValue& b) {
    return a.type_ == b.type_ && a.ptr_ == b.ptr_;
  }

 private:
  const Type* type_ = nullptr;
  std::shared_ptr<void> ptr_;
};

class Value;
using List = std::vector<Value>;
struct MapEntry;

// Pairs of Values with distinct keys, in insertion order. Setting an existing
// key replaces its value in place.
class Map {
 public:
  Map();
  Map(const Map&);
  Map(Map&&) noexcept;
  Map& operator=(const Map&);
  Map& operator=(Map&&) noexcept;
  ~Map();

  size_t size() const;
  bool empty() const;
  void Set(Value key, Value value);
  const Value* Find(const Value& key) const;
  Value* Find(const Value& key);
  const std::vector<MapEntry>& entries() const;

  // Equal when both hold the same keys with equal values, in any order.
  friend bool operator==(const Map& a, const Map& b);

  // Its run-time description: a map from Value to Value.
  static const Type* DescribeType();
  using LinkedTypes = std::tuple<Value>;

 private:
  ptrdiff_t IndexOf(const Value& key, size_t hash) const;

  std::vector<MapEntry> entries_;
  std::unordered_multimap<size_t, size_t> index_;  // key hash to position
};

class Value {
 public:
  enum class Kind {
    kNull,
    kBool,
    kInt,
    kFloat,
    kString,
    kNumber,
    kTime,
    kBytes,
    kList,
    kMap,
    kAny
  };

  Value() = default;
  Value(std::nullptr_t) {}                       // NOLINT: implicit
  Value(bool v) : v_(v) {}                       // NOLINT: implicit
  Value(int v) : v_(static_cast<int64_t>(v)) {}  // NOLINT: implicit
  Value(int64_t v) : v_(v) {}                    // NOLINT: implicit
  Value(double v) : v_(v) {}                     // NOLINT: implicit
  Value(std::string v) : v_(std::move(v)) {}     // NOLINT: implicit
  Value(const char* v) : v_(std::string(v)) {}   // NOLINT: implicit
  Value(Number v) : v_(std::move(v)) {}          // NOLINT: implicit
  Value(Time v) : v_(v) {}                       // NOLINT: implicit
  Value(Bytes v) : v_(std::move(v)) {}           // NOLINT: implicit
  Value(List v) : v_(std::move(v)) {}            // NOLINT: implicit
  Value(Map v) : v_(std::move(v)) {}             // NOLINT: implicit
  Value(AnyValue v) {                            // NOLINT: implicit
    if (!v.is_null()) v_ = std::move(v);
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }

  // The held value of type T, or nullptr when the Value holds another kind.
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }
  template <typename T>
  T* get_if() {
    return std::get_if<T>(&v_);
  }

  // A hash consistent with ==.
  size_t Hash() const;
  friend bool operator==(const Value& a, const Value& b);

  // A short description for tests and messages: 1, "a", [1, 2], {a: 1}.
  std::string DebugString() const;

  // Its run-time description: a dynamic place (kind interface).
  static const Type* DescribeType();
  using LinkedTypes = std::tuple<bool, int64_t, double, std::string, Number, Time,
                                 std::vector<uint8_t>, std::vector<Value>, Map>;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Number, Time, Bytes, List, Map,
               AnyValue>
      v_;
};

struct MapEntry {
  Value key;
  Value value;
};

}  // namespace dravo::tarnyaml
