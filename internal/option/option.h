// Optional values: an optional text (String) and an optional signed 64-bit
// integer (Int), used by the SQL syntax tree and the schema model for fields that
// may be missing (aliases, qualifiers, comments, widths). Plain values, copied
// whole. Const methods may be called concurrently; Set needs exclusive access.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace dravo::option {

using StringMapFunc = std::function<std::string(const std::string&)>;
using IntMapFunc = std::function<int64_t(int64_t)>;
using IntMapStringFunc = std::function<std::string(int64_t)>;

// An optional text. The default value is absent (with an empty text).
class String {
 public:
  String() = default;
  // A present value holding `str`.
  explicit String(std::string str) : is_some_(true), str_(std::move(str)) {}
  explicit String(std::string_view str) : is_some_(true), str_(str) {}
  explicit String(const char* str) : is_some_(true), str_(str) {}

  String Copy() const { return *this; }
  // The text when present, else `alternative`.
  std::string Else(std::string_view alternative) const;
  // The text when present; a programming fault carrying `message` when absent.
  const std::string& Expect(std::string_view message) const;
  bool IsNone() const { return !is_some_; }
  bool IsSome() const { return is_some_; }
  // When present, a present value holding f(text); when absent, this value and
  // f is not called.
  String Map(const StringMapFunc& f) const;
  // "None", or "Some(\"text\")" with the text quoted with backslash escapes.
  std::string ToString() const;
  // The text when present; a programming fault when absent.
  const std::string& Unwrap() const;
  // Makes this value present with `str`.
  void Set(std::string str) {
    is_some_ = true;
    str_ = std::move(str);
  }

  friend bool operator==(const String& a, const String& b) {
    return a.is_some_ == b.is_some_ && (!a.is_some_ || a.str_ == b.str_);
  }

 private:
  bool is_some_ = false;
  std::string str_;
};

// An optional signed 64-bit integer. The default value is absent (with 0).
class Int {
 public:
  Int() = default;
  explicit Int(int64_t i) : is_some_(true), i_(i) {}

  Int Copy() const { return *this; }
  int64_t Else(int64_t alternative) const { return is_some_ ? i_ : alternative; }
  int64_t Expect(std::string_view message) const;
  bool IsNone() const { return !is_some_; }
  bool IsSome() const { return is_some_; }
  Int Map(const IntMapFunc& f) const;
  // When present, a present String holding f(number); when absent, an absent
  // String and f is not called.
  String MapString(const IntMapStringFunc& f) const;
  // "None", or "Some(42)".
  std::string ToString() const;
  int64_t Unwrap() const;
  void Set(int64_t i) {
    is_some_ = true;
    i_ = i;
  }

  friend bool operator==(const Int& a, const Int& b) {
    return a.is_some_ == b.is_some_ && (!a.is_some_ || a.i_ == b.i_);
  }

 private:
  bool is_some_ = false;
  int64_t i_ = 0;
};

}  // namespace dravo::option
