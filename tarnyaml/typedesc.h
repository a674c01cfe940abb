// The run-time description of the program's types that the YAML decoder and
// encoder walk: the kind of each type and, per kind, the operations on values
// of it (list elements, map entries, pointers, dynamic values, record fields).
// A record's fields come from its one declaration, the static Fields() of
// internal/typedesc (shared with the BSON codecs and the configuration):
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

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/status/status.h"
#include "internal/typedesc/fields.h"
#include "internal/typedesc/type_traits.h"
#include "tarnyaml/value.h"

namespace dravo::tarnyaml {

enum class TypeKind : uint8_t {
  kInvalid,
  kBool,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kFloat32,
  kFloat64,
  kComplex64,
  kComplex128,
  kString,
  kList,
  kArray,
  kMap,
  kPointer,
  kDynamic,
  kRecord,
  kFunc,
};

bool IsSignedKind(TypeKind k);
bool IsUnsignedKind(TypeKind k);
bool IsFloatKind(TypeKind k);

// What a MarshalYAML hook returns: a tag (empty for none) and the value to
// write in place of the original (null for the null scalar).
struct Marshaled {
  std::string tag;
  AnyValue value;
};

// The base of every type description. The kind says which subclass it is:
// ScalarType for kBool to kString and kFunc, ListType, ArrayType, MapType,
// PointerType, DynamicType, RecordType.
class Type {
 public:
  enum class MarshalHook { kNone, kValue, kPointer };

  virtual ~Type() = default;
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  TypeKind kind() const { return kind_; }
  // The type's name in messages: "int8", "[]string", "map[string]int64".
  virtual std::string name() const { return name_; }
  // "<name Value>", how messages describe a target of this type.
  std::string Describe() const { return "<" + name() + " Value>"; }

  // A fresh zero value of the type.
  virtual std::shared_ptr<void> New() const = 0;
  // Sets *v to the zero value.
  virtual void Reset(void* v) const = 0;

  // The UnmarshalYAML(tag, value) hook, when the type offers one.
  virtual bool HasUnmarshaler() const { return false; }
  virtual Status CallUnmarshalYAML(void* v, const std::string& tag, const Value& value) const;
  // The MarshalYAML() hook: offered by values (a const member function) or
  // only through an address (a non-const one).
  virtual MarshalHook marshal_hook() const { return MarshalHook::kNone; }
  virtual Result<Marshaled> CallMarshalYAML(const void* v) const;

 protected:
  Type(TypeKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

 private:
  TypeKind kind_;
  std::string name_;
};

// Booleans, integers, floats, complex numbers, texts (std::string and
// Number) and functions. Each getter and setter is valid for its kinds only.
class ScalarType : public Type {
 public:
  virtual bool GetBool(const void* v) const = 0;
  virtual void SetBool(void* v, bool b) const = 0;
  virtual int64_t GetInt(const void* v) const = 0;
  virtual void SetInt(void* v, int64_t i) const = 0;
  virtual uint64_t GetUint(const void* v) const = 0;
  virtual void SetUint(void* v, uint64_t u) const = 0;
  virtual double GetFloat(const void* v) const = 0;
  virtual void SetFloat(void* v, double d) const = 0;
  virtual std::string_view GetString(const void* v) const = 0;
  virtual void SetString(void* v, std::string s) const = 0;

 protected:
  using Type::Type;
};

// Element, key and pointed-to types are looked up when first asked for, so
// that a record may hold lists of, maps of and pointers to its own type.
using TypeFn = const Type* (*)();

class ListType : public Type {
 public:
  const Type* elem() const { return elem_(); }
  std::string name() const override { return "[]" + elem()->name(); }
  virtual size_t Len(const void* v) const = 0;
  // Lengthens with zero elements or cuts.
  virtual void Resize(void* v, size_t n) const = 0;
  virtual void* At(void* v, size_t i) const = 0;
  virtual const void* At(const void* v, size_t i) const = 0;

 protected:
  explicit ListType(TypeFn elem) : Type(TypeKind::kList, ""), elem_(elem) {}

 private:
  TypeFn elem_;
};

class ArrayType : public Type {
 public:
  const Type* elem() const { return elem_(); }
  std::string name() const override { return "[" + std::to_string(len_) + "]" + elem()->name(); }
  size_t Len() const { return len_; }
  virtual void* At(void* v, size_t i) const = 0;
  virtual const void* At(const void* v, size_t i) const = 0;

 protected:
  ArrayType(TypeFn elem, size_t len) : Type(TypeKind::kArray, ""), elem_(elem), len_(len) {}

 private:
  TypeFn elem_;
  size_t len_;
};

class MapType : public Type {
 public:
  const Type* key() const { return key_(); }
  const Type* elem() const { return elem_(); }
  std::string name() const override { return "map[" + key()->name() + "]" + elem()->name(); }
  virtual size_t Len(const void* m) const = 0;
  // Stores the pair, moving from *key and *value; an equal key is replaced.
  virtual void Insert(void* m, void* key, void* value) const = 0;
  virtual void ForEach(const void* m,
                       const std::function<void(const void* key, const void* value)>& f) const = 0;

 protected:
  MapType(TypeFn key, TypeFn elem) : Type(TypeKind::kMap, ""), key_(key), elem_(elem) {}

 private:
  TypeFn key_;
  TypeFn elem_;
};

class PointerType : public Type {
 public:
  const Type* elem() const { return elem_(); }
  std::string name() const override { return "*" + elem()->name(); }
  virtual bool IsNull(const void* p) const = 0;
  virtual void* Deref(void* p) const = 0;
  virtual const void* Deref(const void* p) const = 0;
  // Points *p at a new zero value and returns it; nullptr when this kind of
  // pointer cannot own what it points to (a raw pointer).
  virtual void* SetNew(void* p) const = 0;
  virtual void SetNull(void* p) const = 0;

 protected:
  explicit PointerType(TypeFn elem) : Type(TypeKind::kPointer, ""), elem_(elem) {}

 private:
  TypeFn elem_;
};

// A place that holds one value of any type, or nothing.
class DynamicType : public Type {
 public:
  // False for a dynamic type that only takes some values.
  virtual bool AcceptsAny() const { return true; }
  // Stores a decoded value; an error when the type does not take it.
  virtual Status Store(void* place, Value value) const = 0;
  // The type and address of what the place holds; {nullptr, nullptr} when
  // it holds nothing.
  virtual std::pair<const Type*, const void*> Content(const void* place) const = 0;
  virtual std::pair<const Type*, void*> Content(void* place) const = 0;

 protected:
  using Type::Type;
};

// One declared field of a record, in declaration order.
struct FieldDecl {
  std::string name;                                       // the declared name
  std::vector<std::pair<std::string, std::string>> tags;  // ("yaml", "key,omitempty"), ...
  bool exported = true;                // only exported fields take part in encoding and decoding
  bool embedded = false;               // its fields are promoted into the containing record
  const Type* type = nullptr;          // the declared type
  std::function<void*(void*)> access;  // from the record's address to the field's

  // The tag text under `key`, empty when there is none.
  std::string_view Tag(std::string_view key) const;
  FieldDecl& Tag(std::string key, std::string text);
  FieldDecl& Unexported() {
    exported = false;
    return *this;
  }
};

class RecordType : public Type {
 public:
  const std::vector<FieldDecl>& fields() const { return fields_; }

 protected:
  explicit RecordType(std::string name) : Type(TypeKind::kRecord, std::move(name)) {}
  std::vector<FieldDecl> fields_;
};

template <typename T>
const Type* TypeOf();

// Collects a record's field declarations into its RecordType; filled from
// the record's typedesc::Fields() by typedesc::FillRecordBuilder.
template <typename R>
class RecordBuilder {
 public:
  explicit RecordBuilder(std::vector<FieldDecl>* fields) : fields_(fields) {}

  template <typename M>
  FieldDecl& Field(std::string name, M R::*member) {
    return Add(std::move(name), member, false);
  }
  // A member whose own fields are promoted, as if declared here.
  template <typename M>
  FieldDecl& Embedded(std::string name, M R::*member) {
    return Add(std::move(name), member, true);
  }

 private:
  template <typename M>
  FieldDecl& Add(std::string name, M R::*member, bool embedded) {
    FieldDecl d;
    d.name = std::move(name);
    d.embedded = embedded;
    d.type = TypeOf<M>();
    d.access = [member](void* r) -> void* { return &(static_cast<R*>(r)->*member); };
    fields_->push_back(std::move(d));
    return fields_->back();
  }

  std::vector<FieldDecl>* fields_;
};

// The exact types the encoder and the resolver single out.
const Type* TimeType();
const Type* NumberType();
const Type* BytesType();
const Type* ValueType();

// ---------------------------------------------------------------------------
// Implementation.

namespace typedesc_internal {

std::string Demangle(const char* mangled);

template <typename T>
using IsVector = typedesc::IsVector<T>;
template <typename T>
using IsArray = typedesc::IsStdArray<T>;
template <typename T>
using IsMap = typedesc::IsMap<T>;
template <typename T>
using IsComplex = typedesc::IsComplex<T>;
template <typename T>
using IsFunction = typedesc::IsFunction<T>;
template <typename T>
using PointerTraits = typedesc::PointerTraits<T>;

template <typename T>
concept HasDescribeFields = requires(RecordBuilder<T>& b) {
  T::DescribeFields(b);
};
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
std::string ScalarName() {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_same_v<T, float>)
    return "float32";
  else if constexpr (std::is_same_v<T, double>)
    return "float64";
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return "complex64";
  else if constexpr (std::is_same_v<T, std::complex<double>>)
    return "complex128";
  else if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_same_v<T, Number>)
    return "tarnyaml.Number";
  else if constexpr (std::is_integral_v<T>) {
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  } else {
    return "func";
  }
}

template <typename T>
constexpr TypeKind ScalarKind() {
  if constexpr (std::is_same_v<T, bool>)
    return TypeKind::kBool;
  else if constexpr (std::is_same_v<T, float>)
    return TypeKind::kFloat32;
  else if constexpr (std::is_same_v<T, double>)
    return TypeKind::kFloat64;
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return TypeKind::kComplex64;
  else if constexpr (std::is_same_v<T, std::complex<double>>)
    return TypeKind::kComplex128;
  else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Number>) {
    return TypeKind::kString;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return sizeof(T) == 1   ? TypeKind::kInt8
           : sizeof(T) == 2 ? TypeKind::kInt16
           : sizeof(T) == 4 ? TypeKind::kInt32
                            : TypeKind::kInt64;
  } else if constexpr (std::is_integral_v<T>) {
    return sizeof(T) == 1   ? TypeKind::kUint8
           : sizeof(T) == 2 ? TypeKind::kUint16
           : sizeof(T) == 4 ? TypeKind::kUint32
                            : TypeKind::kUint64;
  } else {
    return TypeKind::kFunc;
  }
}

template <typename T>
class ScalarTypeImpl final : public ScalarType {
 public:
  ScalarTypeImpl() : ScalarType(ScalarKind<T>(), ScalarName<T>()) {}
  std::shared_ptr<void> New() const override { return std::make_shared<T>(); }
  void Reset(void* v) const override { *static_cast<T*>(v) = T(); }

  bool GetBool(const void* v) const override {
    if constexpr (std::is_same_v<T, bool>) return *static_cast<const T*>(v);
    return Bad<bool>();
  }
  void SetBool(void* v, bool b) const override {
    if constexpr (std::is_same_v<T, bool>)
      *static_cast<T*>(v) = b;
    else
      Bad<bool>();
  }
  int64_t GetInt(const void* v) const override {
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return *static_cast<const T*>(v);
    return Bad<int64_t>();
  }
  void SetInt(void* v, int64_t i) const override {
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
      *static_cast<T*>(v) = static_cast<T>(i);
    else
      Bad<bool>();
  }
  uint64_t GetUint(const void* v) const override {
    if constexpr (std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>) {
      return *static_cast<const T*>(v);
    }
    return Bad<uint64_t>();
  }
  void SetUint(void* v, uint64_t u) const override {
    if constexpr (std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>) {
      *static_cast<T*>(v) = static_cast<T>(u);
    } else {
      Bad<bool>();
    }
  }
  double GetFloat(const void* v) const override {
    if constexpr (std::is_floating_point_v<T>) return *static_cast<const T*>(v);
    return Bad<double>();
  }
  void SetFloat(void* v, double d) const override {
    if constexpr (std::is_floating_point_v<T>)
      *static_cast<T*>(v) = static_cast<T>(d);
    else
      Bad<bool>();
  }
  std::string_view GetString(const void* v) const override {
    if constexpr (std::is_same_v<T, std::string>)
      return *static_cast<const T*>(v);
    else if constexpr (std::is_same_v<T, Number>)
      return static_cast<const T*>(v)->String();
    return Bad<std::string_view>();
  }
  void SetString(void* v, std::string s) const override {
    if constexpr (std::is_same_v<T, std::string>)
      *static_cast<T*>(v) = std::move(s);
    else if constexpr (std::is_same_v<T, Number>)
      *static_cast<T*>(v) = Number(std::move(s));
    else
      Bad<bool>();
  }

 private:
  template <typename U>
  U Bad() const {
    throw InternalFault("scalar operation on a value of type " + name());
  }
};

template <typename V>
class ListTypeImpl final : public ListType {
  using E = typename V::value_type;

 public:
  ListTypeImpl() : ListType(&TypeOf<E>) {}
  std::shared_ptr<void> New() const override { return std::make_shared<V>(); }
  void Reset(void* v) const override { static_cast<V*>(v)->clear(); }
  size_t Len(const void* v) const override { return static_cast<const V*>(v)->size(); }
  void Resize(void* v, size_t n) const override {
    V& list = *static_cast<V*>(v);
    // Growth by half again, at least 4, for lists built one element at a time.
    if (n > list.capacity()) list.reserve(std::max<size_t>({n, 4, list.capacity() * 3 / 2}));
    list.resize(n);
  }
  void* At(void* v, size_t i) const override { return &(*static_cast<V*>(v))[i]; }
  const void* At(const void* v, size_t i) const override { return &(*static_cast<const V*>(v))[i]; }
};

template <typename A>
class ArrayTypeImpl final : public ArrayType {
  using E = typename A::value_type;

 public:
  ArrayTypeImpl() : ArrayType(&TypeOf<E>, std::tuple_size_v<A>) {}
  std::shared_ptr<void> New() const override { return std::make_shared<A>(); }
  void Reset(void* v) const override { *static_cast<A*>(v) = A(); }
  void* At(void* v, size_t i) const override { return &(*static_cast<A*>(v))[i]; }
  const void* At(const void* v, size_t i) const override { return &(*static_cast<const A*>(v))[i]; }
};

template <typename M>
class MapTypeImpl final : public MapType {
  using K = typename M::key_type;
  using E = typename M::mapped_type;

 public:
  MapTypeImpl() : MapType(&TypeOf<K>, &TypeOf<E>) {}
  std::shared_ptr<void> New() const override { return std::make_shared<M>(); }
  void Reset(void* v) const override { static_cast<M*>(v)->clear(); }
  size_t Len(const void* m) const override { return static_cast<const M*>(m)->size(); }
  void Insert(void* m, void* key, void* value) const override {
    (*static_cast<M*>(m))[std::move(*static_cast<K*>(key))] = std::move(*static_cast<E*>(value));
  }
  void ForEach(const void* m,
               const std::function<void(const void*, const void*)>& f) const override {
    for (const auto& [k, v] : *static_cast<const M*>(m)) f(&k, &v);
  }
};

template <typename P>
class PointerTypeImpl final : public PointerType {
  using Traits = PointerTraits<P>;
  using E = typename Traits::Elem;

 public:
  PointerTypeImpl() : PointerType(&TypeOf<E>) {}
  std::shared_ptr<void> New() const override { return std::make_shared<P>(); }
  void Reset(void* v) const override { *static_cast<P*>(v) = P(); }
  bool IsNull(const void* p) const override {
    return Traits::Get(*static_cast<const P*>(p)) == nullptr;
  }
  void* Deref(void* p) const override { return Traits::Get(*static_cast<P*>(p)); }
  const void* Deref(const void* p) const override { return Traits::Get(*static_cast<const P*>(p)); }
  void* SetNew(void* p) const override { return Traits::New(*static_cast<P*>(p)); }
  void SetNull(void* p) const override { *static_cast<P*>(p) = P(); }
};

template <typename R>
class RecordTypeImpl final : public RecordType {
 public:
  RecordTypeImpl() : RecordType(Demangle(typeid(R).name())) {
    static_assert(typedesc::HasFields<R> || HasUnmarshalYAML<R> || HasMarshalYAML<R>,
                  "a record declares its fields with a static typedesc::Fields()");
    if constexpr (typedesc::HasFields<R>) {
      RecordBuilder<R> b(&fields_);
      typedesc::FillRecordBuilder<R>(b);
    }
  }
  std::shared_ptr<void> New() const override { return std::make_shared<R>(); }
  void Reset(void* v) const override { *static_cast<R*>(v) = R(); }

  bool HasUnmarshaler() const override { return HasUnmarshalYAML<R>; }
  Status CallUnmarshalYAML(void* v, const std::string& tag, const Value& value) const override {
    if constexpr (HasUnmarshalYAML<R>) {
      return static_cast<R*>(v)->UnmarshalYAML(tag, value);
    } else {
      return Type::CallUnmarshalYAML(v, tag, value);
    }
  }
  MarshalHook marshal_hook() const override {
    if constexpr (HasConstMarshalYAML<R>)
      return MarshalHook::kValue;
    else if constexpr (HasMarshalYAML<R>)
      return MarshalHook::kPointer;
    return MarshalHook::kNone;
  }
  Result<Marshaled> CallMarshalYAML(const void* v) const override {
    if constexpr (HasConstMarshalYAML<R>) {
      return static_cast<const R*>(v)->MarshalYAML();
    } else if constexpr (HasMarshalYAML<R>) {
      // The hook is offered through the address of a value the encoder was
      // given; it must not change the value.
      return const_cast<R*>(static_cast<const R*>(v))->MarshalYAML();
    } else {
      return Type::CallMarshalYAML(v);
    }
  }
};

const Type* MakeMapValueType();

}  // namespace typedesc_internal

// The description of T, built once.
template <typename T>
const Type* TypeOf() {
  using namespace typedesc_internal;  // NOLINT
  static_assert(!std::is_const_v<T> && !std::is_reference_v<T>);
  if constexpr (std::is_same_v<T, Time>) {
    return TimeType();
  } else if constexpr (std::is_same_v<T, Value>) {
    return ValueType();
  } else if constexpr (std::is_same_v<T, Map>) {
    return MakeMapValueType();
  } else if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T> ||
                       std::is_same_v<T, std::string> || std::is_same_v<T, Number> ||
                       IsComplex<T>::value || IsFunction<T>::value) {
    static const ScalarTypeImpl<T> kType;
    return &kType;
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(!std::is_same_v<T, char>, "char has no YAML kind: use int8_t or std::string");
    static const ScalarTypeImpl<T> kType;
    return &kType;
  } else if constexpr (IsVector<T>::value) {
    static const ListTypeImpl<T> kType;
    return &kType;
  } else if constexpr (IsArray<T>::value) {
    static const ArrayTypeImpl<T> kType;
    return &kType;
  } else if constexpr (IsMap<T>::value) {
    static const MapTypeImpl<T> kType;
    return &kType;
  } else if constexpr (PointerTraits<T>::kIs) {
    static const PointerTypeImpl<T> kType;
    return &kType;
  } else if constexpr (std::is_class_v<T>) {
    static const RecordTypeImpl<T> kType;
    return &kType;
  } else {
    static_assert(std::is_class_v<T>, "type has no YAML description");
    return nullptr;
  }
}

// An AnyValue holding a copy of `value`.
template <typename T>
AnyValue MakeAny(T value) {
  using U = std::decay_t<T>;
  return AnyValue(TypeOf<U>(), std::make_shared<U>(std::move(value)));
}

}  // namespace dravo::tarnyaml
