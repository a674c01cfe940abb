// The message formatter of MySQL errors: printf-style formats ("%-.192s", "%.*s", "%ld",
// "%lu", "%d", "%s", "%v") interpreted by our own code, never handed to C printf.
// A precision or width on text counts characters (UTF-8 code points), not bytes.
// Thread-safe: pure functions.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "internal/status/status.h"

namespace dravo::mysqlerrors {

// One argument of a message: a number, a flag, a text, or an error (printed as its
// full text). Text arguments are borrowed: a FormatArg must not outlive the text it
// was made from (a temporary std::string is copied in), which holds for the
// temporaries of a single formatting call.
class FormatArg {
 public:
  enum class Kind { kInt, kUint, kDouble, kBool, kText, kError };

  template <std::integral T>
  requires(!std::same_as<T, bool>) FormatArg(T v) {  // NOLINT: implicit, arguments are written bare
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::kInt;
      int_ = v;
    } else {
      kind_ = Kind::kUint;
      uint_ = v;
    }
  }
  FormatArg(bool v) : kind_(Kind::kBool), bool_(v) {}                // NOLINT
  FormatArg(double v) : kind_(Kind::kDouble), double_(v) {}          // NOLINT
  FormatArg(float v) : kind_(Kind::kDouble), double_(v) {}           // NOLINT
  FormatArg(const char* v) : kind_(Kind::kText), text_(v) {}         // NOLINT
  FormatArg(std::string_view v) : kind_(Kind::kText), text_(v) {}    // NOLINT
  FormatArg(const std::string& v) : kind_(Kind::kText), text_(v) {}  // NOLINT
  // A temporary string is kept by value, so that a list of arguments may hold it.
  FormatArg(std::string&& v) : kind_(Kind::kText), owns_(true), owned_(std::move(v)) {}   // NOLINT
  FormatArg(const Status& s) : kind_(Kind::kError), owns_(true), owned_(s.ToString()) {}  // NOLINT
  FormatArg(const Error& e) : kind_(Kind::kError), owns_(true), owned_(e.ToString()) {}   // NOLINT

  Kind kind() const { return kind_; }
  int64_t int_value() const { return int_; }
  uint64_t uint_value() const { return uint_; }
  double double_value() const { return double_; }
  bool bool_value() const { return bool_; }
  // The text of a kText or kError argument.
  std::string_view text() const { return owns_ ? std::string_view(owned_) : text_; }

 private:
  Kind kind_;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  double double_ = 0;
  bool bool_ = false;
  bool owns_ = false;
  std::string_view text_;
  std::string owned_;
};

// Applies a printf-style format to args. Verbs: %s and %v (plain text form), %d %i %u
// (decimal; the length modifiers l, ll, h, z are accepted and ignored), %x %X %o, %c,
// %q (double-quoted), %t, %e %f %g, %T and %%. Flags - + 0 and blank, width and
// precision (digits or *). A missing argument prints "%!v(MISSING)" in place of its verb.
std::string FormatMessage(std::string_view format, std::span<const FormatArg> args);
inline std::string FormatMessage(std::string_view format, std::initializer_list<FormatArg> args) {
  return FormatMessage(format, std::span<const FormatArg>(args.begin(), args.size()));
}

// The arguments in their plain text form, one after another, with a blank between two
// neighbours when neither is text.
std::string PrintArgs(std::span<const FormatArg> args);

// The plain text form of one argument: integers in decimal, doubles in their shortest
// %g form, flags as true or false, texts unchanged.
std::string PlainText(const FormatArg& arg);

}  // namespace dravo::mysqlerrors
