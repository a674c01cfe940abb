// Reading members of reply documents by key: the first member of the name, or null.
#pragma once

#include <string>
#include <string_view>

#include "dravo-driver/bson/primitive/primitive.h"

namespace dravo::dravodb {

inline const primitive::Any* Member(const primitive::D& d, std::string_view key) {
  for (const primitive::E& e : d) {
    if (e.Key == key) return &e.Value;
  }
  return nullptr;
}

// The member when it holds a T, else null.
template <typename T>
const T* MemberAs(const primitive::D& d, std::string_view key) {
  const primitive::Any* v = Member(d, key);
  return v == nullptr ? nullptr : std::any_cast<T>(v);
}

// The member's text, empty when it holds none.
inline std::string TextMember(const primitive::D& d, std::string_view key) {
  const std::string* s = MemberAs<std::string>(d, key);
  return s == nullptr ? std::string() : *s;
}

}  // namespace dravo::dravodb
