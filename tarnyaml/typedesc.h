// The YAML module's view of the run-time type descriptions (internal/typedesc):
// TypeOf<T>() is the one description of T, shared with the BSON codecs, with
// the YAML hooks attached to T and to every type reachable from it (the
// UnmarshalYAML and MarshalYAML hooks, and storing decoded values into
// dynamic places). A record's fields come from its one declaration, the
// static Fields() of internal/typedesc:
//
//   struct Column {
//     std::string name;
//     std::string sql_type;
//     static constexpr auto Fields() {
//       return typedesc::Fields(
//           typedesc::Field("Name", &Column::name, R"(yaml:"Name" bson:"name")"),
//           typedesc::Field("SqlType", &Column::sql_type, R"(yaml:"SqlType,omitempty")"));
//     }
//   };
//
// Descriptions are built once per type, on first use, and are immutable
// afterwards; any number of threads may use them.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "internal/status/status.h"
#include "internal/typedesc/fields.h"
#include "internal/typedesc/type.h"
#include "tarnyaml/value.h"

namespace dravo::tarnyaml {

using typedesc::FieldInfo;
using typedesc::IsFloatKind;
using typedesc::IsSignedKind;
using typedesc::IsUnsignedKind;
using typedesc::Type;
using TypeKind = typedesc::Kind;

// What a MarshalYAML hook returns: a tag (empty for none) and the value to
// write in place of the original (null for the null scalar).
struct Marshaled {
  std::string tag;
  AnyValue value;
};

// How a type offers MarshalYAML: by its values (a const member function) or
// only through an address (a non-const one).
enum class MarshalHook { kNone, kValue, kPointer };

// The YAML facet of a description.
class Hooks {
 public:
  virtual ~Hooks() = default;

  // The UnmarshalYAML(tag, value) hook, when the type offers one.
  virtual bool HasUnmarshaler() const { return false; }
  virtual Status CallUnmarshalYAML(void* v, const std::string& tag, const Value& value) const;
  virtual MarshalHook marshal_hook() const { return MarshalHook::kNone; }
  virtual Result<Marshaled> CallMarshalYAML(const void* v) const;
  // kInterface: stores a decoded value into a dynamic place.
  virtual Status Store(void* place, Value value) const;
};

// The YAML facet of t. A description the module never reached (a value held
// by a std::any that another module made) offers no hooks.
const Hooks& HooksOf(const Type* t);

template <typename T>
const Type* TypeOf();

// The exact types the encoder and the resolver single out.
const Type* TimeType();
const Type* NumberType();
const Type* BytesType();
const Type* ValueType();

// ---------------------------------------------------------------------------
// Implementation.

namespace typedesc_internal {

int HookSlot();
// Storing a decoded value into a std::any place: texts, numbers and
// booleans as themselves, lists as std::vector<std::any>, a value of a
// described type as a copy of it, null as the empty slot.
Status StoreAny(std::any* place, Value value);

template <typename T>
concept HasUnmarshalYAML = requires(T& t, const std::string& tag, const Value& v) {
  { t.UnmarshalYAML(tag, v) } -> std::same_as<Status>;
};
template <typename T>
concept HasConstMarshalYAML = requires(const T& t) {
  { t.MarshalYAML() } -> std::same_as<Result<Marshaled>>;
};
template <typename T>
concept HasMarshalYAML = requires(T& t) {
  { t.MarshalYAML() } -> std::same_as<Result<Marshaled>>;
};

template <typename T>
class HooksImpl final : public Hooks {
  static_assert(!std::is_same_v<T, char>, "char has no YAML kind: use int8_t or std::string");
  static_assert(typedesc::SelfDescribed<T> || !std::is_class_v<T> || typedesc::HasFields<T> ||
                    HasUnmarshalYAML<T> || HasMarshalYAML<T> || std::is_same_v<T, Time> ||
                    typedesc::internal::KindOf<T>() != TypeKind::kStruct,
                "a record declares its fields with a static typedesc::Fields()");

 public:
  bool HasUnmarshaler() const override { return HasUnmarshalYAML<T>; }
  Status CallUnmarshalYAML(void* v, const std::string& tag, const Value& value) const override {
    if constexpr (HasUnmarshalYAML<T>) {
      return static_cast<T*>(v)->UnmarshalYAML(tag, value);
    } else {
      return Hooks::CallUnmarshalYAML(v, tag, value);
    }
  }
  MarshalHook marshal_hook() const override {
    if constexpr (HasConstMarshalYAML<T>)
      return MarshalHook::kValue;
    else if constexpr (HasMarshalYAML<T>)
      return MarshalHook::kPointer;
    return MarshalHook::kNone;
  }
  Result<Marshaled> CallMarshalYAML(const void* v) const override {
    if constexpr (HasConstMarshalYAML<T>) {
      return static_cast<const T*>(v)->MarshalYAML();
    } else if constexpr (HasMarshalYAML<T>) {
      // The hook is offered through the address of a value the encoder was
      // given; it must not change the value.
      return const_cast<T*>(static_cast<const T*>(v))->MarshalYAML();
    } else {
      return Hooks::CallMarshalYAML(v);
    }
  }
  Status Store(void* place, Value value) const override {
    if constexpr (std::is_same_v<T, Value>) {
      *static_cast<Value*>(place) = std::move(value);
      return Status::OK();
    } else if constexpr (std::is_same_v<T, std::any>) {
      return StoreAny(static_cast<std::any*>(place), std::move(value));
    } else {
      return Hooks::Store(place, std::move(value));
    }
  }
};

}  // namespace typedesc_internal

// The description of T, built once.
template <typename T>
const Type* TypeOf() {
  return typedesc::AttachFacets<typedesc_internal::HooksImpl, T>(typedesc_internal::HookSlot());
}

// An AnyValue holding a copy of `value`.
template <typename T>
AnyValue MakeAny(T value) {
  using U = std::decay_t<T>;
  return AnyValue(TypeOf<U>(), std::make_shared<U>(std::move(value)));
}

}  // namespace dravo::tarnyaml
