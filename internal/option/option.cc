/*
 * Implements the presence-dependent members of the two optional types: Else and the maps carry on
 * when the value is absent, while Expect and Unwrap throw InternalFault.
 */
#include "internal/option/option.h"

#include "internal/status/fault.h"
#include "internal/textfmt/quote.h"

namespace dravo::option {

namespace {
constexpr const char* kUnwrapNone = "tried to unwrap a None variant";
}  // namespace

std::string String::Else(std::string_view alternative) const {
  return is_some_ ? str_ : std::string(alternative);
}

// The reference points into this object, so it must not outlive it, and a later Set changes the
// text behind it.
const std::string& String::Expect(std::string_view message) const {
  if (!is_some_) throw InternalFault(std::string(message));
  return str_;
}

String String::Map(const StringMapFunc& f) const {
  if (!is_some_) return *this;
  // The result is present even if f returns an empty text.
  return String(f(str_));
}

std::string String::ToString() const {
  if (!is_some_) return "None";
  // Quoting keeps a present text "None", shown as Some("None"), distinct from an absent value.
  return "Some(" + textfmt::Quote(str_) + ")";
}

const std::string& String::Unwrap() const {
  if (!is_some_) throw InternalFault(kUnwrapNone);
  return str_;
}

int64_t Int::Expect(std::string_view message) const {
  if (!is_some_) throw InternalFault(std::string(message));
  return i_;
}

Int Int::Map(const IntMapFunc& f) const {
  if (!is_some_) return *this;
  return Int(f(i_));
}

String Int::MapString(const IntMapStringFunc& f) const {
  if (!is_some_) return String();
  return String(f(i_));
}

std::string Int::ToString() const {
  if (!is_some_) return "None";
  return "Some(" + std::to_string(i_) + ")";
}

int64_t Int::Unwrap() const {
  if (!is_some_) throw InternalFault(kUnwrapNone);
  return i_;
}

}  // namespace dravo::option
