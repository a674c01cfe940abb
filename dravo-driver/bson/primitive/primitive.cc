/*
 * Turns BSON value types into text for messages, and a D into an M. FormatAny picks a form by the
 * run-time type held in the Any and calls the held type's String() where it has one, while
 * CodeWithScope::String() calls back into it for the scope. Documents and arrays recurse through
 * it too, so the call depth follows the nesting of the value. Text goes in without escaping, so
 * the result cannot in general be parsed back.
 */
#include "dravo-driver/bson/primitive/primitive.h"

#include <algorithm>

#include "internal/textfmt/float.h"

namespace dravo::primitive {

std::string Regex::String() const {
  return "{\"pattern\": \"" + Pattern + "\", \"options\": \"" + Options + "\"}";
}

std::string DBPointer::String() const {
  return "{\"db\": \"" + DB + "\", \"pointer\": \"" + Pointer.String() + "\"}";
}

std::string CodeWithScope::String() const {
  return "{\"code\": \"" + Code.Value + "\", \"scope\": " + FormatAny(Scope) + "}";
}

M D::Map() const {
  // The size only presets the bucket count; m starts empty. Assigning through m[e.Key] lets a
  // later pair replace an earlier one: a=1, a=2 leaves a=2.
  M m(size());
  for (const E& e : *this) m[e.Key] = e.Value;
  return m;
}

std::string FormatAny(const Any& v) {
  if (!v.has_value()) return "<nil>";
  // The pointer form of any_cast gives null on a mismatch instead of throwing. It matches the
  // exact type only, so a held float fails the double test and ends as <unprintable>.
  if (const auto* x = std::any_cast<bool>(&v)) return *x ? "true" : "false";
  if (const auto* x = std::any_cast<int32_t>(&v)) return std::to_string(*x);
  if (const auto* x = std::any_cast<int64_t>(&v)) return std::to_string(*x);
  if (const auto* x = std::any_cast<uint32_t>(&v)) return std::to_string(*x);
  if (const auto* x = std::any_cast<uint64_t>(&v)) return std::to_string(*x);
  if (const auto* x = std::any_cast<double>(&v)) return textfmt::FormatG(*x);
  // Added without quotes, so the string 1 and the number 1 look the same.
  if (const auto* x = std::any_cast<std::string>(&v)) return *x;
  if (const auto* x = std::any_cast<ObjectID>(&v)) return x->String();
  if (const auto* x = std::any_cast<Decimal128>(&v)) return x->String();
  if (const auto* x = std::any_cast<DateTime>(&v)) return std::to_string(x->Millis());
  if (const auto* x = std::any_cast<Regex>(&v)) return x->String();
  if (const auto* x = std::any_cast<DBPointer>(&v)) return x->String();
  if (const auto* x = std::any_cast<CodeWithScope>(&v)) return x->String();
  if (const auto* x = std::any_cast<JavaScript>(&v)) return x->Value;
  if (const auto* x = std::any_cast<Symbol>(&v)) return x->Value;
  if (const auto* x = std::any_cast<Timestamp>(&v)) {
    return "{" + std::to_string(x->T) + " " + std::to_string(x->I) + "}";
  }
  if (const auto* x = std::any_cast<D>(&v)) {
    std::string out = "[";
    for (size_t i = 0; i < x->size(); ++i) {
      if (i > 0) out += ' ';
      // Pairs keep their order and repeats: a=1, b=x gives [{a 1} {b x}].
      out += "{" + (*x)[i].Key + " " + FormatAny((*x)[i].Value) + "}";
    }
    return out + "]";
  }
  if (const auto* x = std::any_cast<A>(&v)) {
    std::string out = "[";
    for (size_t i = 0; i < x->size(); ++i) {
      if (i > 0) out += ' ';
      out += FormatAny((*x)[i]);
    }
    return out + "]";
  }
  if (const auto* x = std::any_cast<M>(&v)) {
    // Sorting pointers avoids copying the values, and they stay valid because the map is not
    // changed. Without the sort the text would depend on hash order.
    std::vector<const std::pair<const std::string, Any>*> entries;
    for (const auto& kv : *x) entries.push_back(&kv);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    std::string out = "map[";
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out += ' ';
      out += entries[i]->first + ":" + FormatAny(entries[i]->second);
    }
    return out + "]";
  }
  // A held Null is a value and prints as {}, unlike the empty slot, which has already returned
  // <nil>.
  if (v.type() == typeid(Undefined) || v.type() == typeid(Null)) return "{}";
  if (v.type() == typeid(MinKey) || v.type() == typeid(MaxKey)) return "{}";
  return "<unprintable>";
}

}  // namespace dravo::primitive
