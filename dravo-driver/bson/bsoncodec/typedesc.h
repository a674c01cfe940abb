// Run-time descriptions of C++ types for the codecs: what reflection gives in
// other languages, limited to what encoding and decoding need. TypeOf<T>() is
// the one description of T (kind, printable name, element, key and pointee
// descriptions, record fields from the typedesc::Fields declaration, zero
// values, the hooks T offers); Value is a handle {description, address,
// addressable}; Box owns a value made at run time (a decoded element, a new
// zero value). The "any value" slot is primitive::Any (std::any); the value
// it holds is described through the registry of descriptions by run-time type.
//
// Descriptions are made once, on first use, and never change afterwards: any
// number of threads may use them. Value and Box are used by one thread at a
// time, like the values they point to.
#pragma once

#include <any>
#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "internal/status/status.h"
#include "internal/typedesc/fields.h"
#include "internal/typedesc/type_traits.h"

namespace dravo::bsoncodec {

// The kinds of types. Messages print a kind by KindName.
enum class Kind : uint8_t {
  kInvalid,
  kBool,
  kInt,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kUintptr,
  kFloat32,
  kFloat64,
  kComplex64,
  kComplex128,
  kArray,  // fixed length: std::array
  kChan,
  kFunc,       // std::function
  kInterface,  // the any-value slot and the hook interfaces
  kMap,        // std::map, std::unordered_map and classes derived from them
  kPtr,        // std::unique_ptr, std::shared_ptr, std::optional, raw pointers
  kSlice,      // std::vector and classes derived from it
  kString,     // std::string
  kStruct,     // every other class
  kUnsafePointer,
};

// "invalid", "bool", "int", ..., "ptr", "slice", "string", "struct".
std::string_view KindName(Kind k);

// The hook interfaces a type may offer by declaring a member function of the
// given shape. A const member function is offered by the type's values; a
// non-const one only through an address (addressable values, pointers).
enum class Hook : uint8_t {
  kValueMarshaler,    // Result<MarshaledValue> MarshalBSONValue()
  kMarshaler,         // Result<std::vector<uint8_t>> MarshalBSON()
  kProxy,             // Result<std::any> ProxyBSON()
  kValueUnmarshaler,  // Status UnmarshalBSONValue(bsontype::Type, std::span<const uint8_t>)
  kUnmarshaler,       // Status UnmarshalBSON(std::span<const uint8_t>)
  kKeyMarshaler,      // Result<std::string> MarshalKey()
  kKeyUnmarshaler,    // Status UnmarshalKey(std::string_view)
  kZeroer,            // bool IsZero()
};
inline constexpr int kHookCount = 8;

enum class Offer : uint8_t { kNone, kValue, kAddress };

// What MarshalBSONValue returns: the BSON type and the bytes of one value.
struct MarshaledValue {
  bsontype::Type type{};
  std::vector<uint8_t> data;
};

// Tag types standing for the hook interfaces: TypeOf<ValueMarshaler>() is the
// interface-kind description the registry's hook lists are keyed by.
struct ValueMarshaler {
  static constexpr Hook kHook = Hook::kValueMarshaler;
  static constexpr std::string_view kTypeName = "bsoncodec.ValueMarshaler";
};
struct Marshaler {
  static constexpr Hook kHook = Hook::kMarshaler;
  static constexpr std::string_view kTypeName = "bsoncodec.Marshaler";
};
struct Proxy {
  static constexpr Hook kHook = Hook::kProxy;
  static constexpr std::string_view kTypeName = "bsoncodec.Proxy";
};
struct ValueUnmarshaler {
  static constexpr Hook kHook = Hook::kValueUnmarshaler;
  static constexpr std::string_view kTypeName = "bsoncodec.ValueUnmarshaler";
};
struct Unmarshaler {
  static constexpr Hook kHook = Hook::kUnmarshaler;
  static constexpr std::string_view kTypeName = "bsoncodec.Unmarshaler";
};
struct KeyMarshaler {
  static constexpr Hook kHook = Hook::kKeyMarshaler;
  static constexpr std::string_view kTypeName = "bsoncodec.KeyMarshaler";
};
struct KeyUnmarshaler {
  static constexpr Hook kHook = Hook::kKeyUnmarshaler;
  static constexpr std::string_view kTypeName = "bsoncodec.KeyUnmarshaler";
};
struct Zeroer {
  static constexpr Hook kHook = Hook::kZeroer;
  static constexpr std::string_view kTypeName = "bsoncodec.Zeroer";
};

class Type;
class Value;
class Box;

// A lazily resolved description, so that a record may hold lists of, maps of
// and pointers to its own type.
using TypeFn = const Type* (*)();

// One declared field of a record description.
struct FieldInfo {
  std::string name;  // the declared name
  std::string tag;   // the whole tag text, as declared
  bool exported = true;
  bool embedded = false;
  int index = 0;  // position among the record's declared fields
  TypeFn type_fn = nullptr;
  std::function<void*(void*)> access;  // record address to field address

  const Type* type() const { return type_fn(); }
};

// The description of one C++ type. Operations are valid for the kinds their
// comments name; any other use is a programming fault (InternalFault).
class Type {
 public:
  virtual ~Type() = default;
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  Kind kind() const { return kind_; }
  // The printable name: "int32", "string", "[]uint8", "map[string]int64",
  // "*primitive.ObjectID", "interface {}", or module.Name for named types.
  const std::string& name() const { return name_; }
  const std::type_info& type_info() const { return *type_info_; }

  // kArray, kSlice, kMap (the value type), kPtr (the pointee).
  const Type* elem() const;
  // kMap.
  const Type* key() const;
  // kArray.
  size_t ArrayLen() const { return array_len_; }
  // kStruct: the declared fields, in declaration order (empty for records
  // without a declaration).
  const std::vector<FieldInfo>& fields() const { return fields_; }
  // kInterface: the hook this interface stands for; nullopt for the any-value
  // slot, which every type offers.
  std::optional<Hook> interface_hook() const { return hook_; }

  // How this type offers a hook.
  Offer Offers(Hook h) const { return offers_[static_cast<int>(h)]; }
  // True iff this type offers the interface `iface` (kInterface) by value.
  bool Implements(const Type* iface) const;
  // True iff an address of this type offers `iface` (by value or by address).
  bool AddressImplements(const Type* iface) const;

  // True iff values of this type convert to `to`: the same scalar form (bool,
  // integers, floats, string kinds), or the same type.
  bool ConvertibleTo(const Type* to) const;

  // A new zero value.
  virtual Box New() const = 0;
  // Sets *v to the zero value.
  virtual void SetZero(void* v) const = 0;
  // *dst = *src; a fault for types that cannot be copied.
  virtual void Assign(void* dst, const void* src) const = 0;
  // A std::any holding a copy of *v; a fault for types that cannot be copied.
  virtual std::any ToAny(const void* v) const = 0;
  // The held value of `a` when it holds this exact type, else nullptr.
  virtual void* FromAny(std::any* a) const = 0;
  virtual bool IsCopyable() const = 0;

  // Scalars: kBool; signed kinds; unsigned kinds; float kinds; kString.
  virtual bool GetBool(const void* v) const;
  virtual void SetBool(void* v, bool b) const;
  virtual int64_t GetInt(const void* v) const;
  virtual void SetInt(void* v, int64_t i) const;
  virtual uint64_t GetUint(const void* v) const;
  virtual void SetUint(void* v, uint64_t u) const;
  virtual double GetFloat(const void* v) const;
  virtual void SetFloat(void* v, double d) const;
  virtual std::string_view GetString(const void* v) const;
  virtual void SetString(void* v, std::string s) const;

  // kArray, kSlice, kMap, kString.
  virtual size_t Len(const void* v) const;
  // kArray, kSlice.
  virtual void* Index(void* v, size_t i) const;
  // kSlice: lengthens with zero values or cuts.
  virtual void Resize(void* v, size_t n) const;
  // kMap: f(key, value) for each entry, in the map's order.
  virtual void MapForEach(const void* m,
                          const std::function<void(const void* key, const void* value)>& f) const;
  // kMap: stores the pair, moving from *key and *value; an equal key is replaced.
  virtual void MapStore(void* m, void* key, void* value) const;
  // kMap: removes every entry.
  virtual void MapClear(void* m) const;

  // kPtr: null test, the pointee, and pointing at a new zero value (nullptr
  // when this pointer cannot own a pointee: raw pointers).
  virtual bool IsNil(const void* p) const;
  virtual void* Deref(const void* p) const;
  virtual void* SetNew(void* p) const;

  // kInterface (the any-value slot): the description and address of the held
  // value, {nullptr, nullptr} when it holds nothing (or a type never described);
  // storing a copy of a value; emptying.
  virtual std::pair<const Type*, void*> AnyHeld(const void* slot) const;
  virtual void AnyStore(void* slot, std::any value) const;

  // Hook calls. REQUIRES: Offers(hook) != kNone; for kAddress hooks `v` must be
  // addressable storage. For kPtr types, `v` is the pointer and must not be null.
  virtual Result<MarshaledValue> CallMarshalBSONValue(const void* v) const;
  virtual Result<std::vector<uint8_t>> CallMarshalBSON(const void* v) const;
  virtual Result<std::any> CallProxyBSON(const void* v) const;
  virtual Status CallUnmarshalBSONValue(void* v, bsontype::Type t,
                                        std::span<const uint8_t> data) const;
  virtual Status CallUnmarshalBSON(void* v, std::span<const uint8_t> data) const;
  virtual Result<std::string> CallMarshalKey(const void* v) const;
  virtual Status CallUnmarshalKey(void* v, std::string_view key) const;
  virtual bool CallIsZero(const void* v) const;

 protected:
  Type(Kind kind, const std::type_info& info) : kind_(kind), type_info_(&info) {}
  [[noreturn]] void Misuse(std::string_view op) const;
  // Adds this description to the registry by run-time type (any-value slots).
  void Register() const;

  Kind kind_;
  std::string name_;
  const std::type_info* type_info_;
  TypeFn elem_ = nullptr;
  TypeFn key_ = nullptr;
  size_t array_len_ = 0;
  std::vector<FieldInfo> fields_;
  std::optional<Hook> hook_;
  std::array<Offer, kHookCount> offers_{};
};

// The description of a value's run-time type held in `a`, or nullptr when it
// holds nothing or a type whose description was never made.
const Type* DescribedTypeOf(const std::any& a);
// The readable name of the C++ type `a` holds, for messages about types
// without a description.
std::string HeldTypeName(const std::any& a);

// A handle on a value: its description, its address and whether it denotes
// storage the codec may write (addressable). An invalid handle holds nothing.
class Value {
 public:
  Value() = default;
  Value(const Type* type, void* ptr, bool addressable)
      : type_(type), ptr_(ptr), addressable_(addressable) {}

  // A handle on v that is not addressable: it is read, never written.
  template <typename T>
  static Value Of(const T& v);
  // An addressable handle on v.
  template <typename T>
  static Value AddressOf(T& v);

  bool IsValid() const { return type_ != nullptr; }
  const Type* type() const { return type_; }
  Kind kind() const { return type_ == nullptr ? Kind::kInvalid : type_->kind(); }
  bool CanAddr() const { return addressable_; }
  bool CanSet() const { return addressable_; }
  void* ptr() const { return ptr_; }

  // The value as T when its type is exactly T, else nullptr.
  template <typename T>
  const T* As() const;
  template <typename T>
  T* MutableAs() const;

  // kPtr: null pointer; kInterface: empty slot. False for other kinds.
  bool IsNil() const;
  // kPtr: the pointee (addressable); kInterface: the held value (not
  // addressable) or an invalid handle for an empty slot.
  Value Elem() const;
  // kStruct: the i-th declared field, addressable when the record is.
  Value Field(int i) const;
  // kArray (addressable when the array is), kSlice (addressable).
  Value Index(size_t i) const;
  size_t Len() const;

  bool Bool() const { return type_->GetBool(ptr_); }
  int64_t Int() const { return type_->GetInt(ptr_); }
  uint64_t Uint() const { return type_->GetUint(ptr_); }
  double Float() const { return type_->GetFloat(ptr_); }
  std::string_view String() const { return type_->GetString(ptr_); }

  // Writes. REQUIRES: CanSet().
  void SetBool(bool b) const;
  void SetInt(int64_t i) const;
  void SetUint(uint64_t u) const;
  void SetFloat(double d) const;
  void SetString(std::string s) const;
  void SetZero() const;
  // Copies v into this value. REQUIRES: CanSet() and v of the same type.
  void Set(const Value& v) const;

  // "<T Value>", how messages show a handle; "<invalid Value>".
  std::string Describe() const;

 private:
  void RequireSettable(std::string_view op) const;

  const Type* type_ = nullptr;
  void* ptr_ = nullptr;
  bool addressable_ = false;
};

// An owned value made at run time; its handle is addressable. Copying a box
// copies the value (a fault for types that cannot be copied).
class Box {
 public:
  Box() = default;
  Box(const Type* type, std::shared_ptr<void> data) : type_(type), data_(std::move(data)) {}
  Box(const Box& o);
  Box& operator=(const Box& o);
  Box(Box&&) = default;
  Box& operator=(Box&&) = default;

  bool IsValid() const { return type_ != nullptr; }
  const Type* type() const { return type_; }
  Value value() const { return Value(type_, data_.get(), type_ != nullptr); }
  // A std::any holding a copy of the value (empty for an invalid box).
  std::any ToAny() const;

 private:
  const Type* type_ = nullptr;
  std::shared_ptr<void> data_;
};

// A new value of `to` converted from v. REQUIRES: v.type()->ConvertibleTo(to).
Box Convert(const Value& v, const Type* to);

template <typename T>
const Type* TypeOf();

// ---------------------------------------------------------------------------
// Implementation.

namespace typedesc_internal {

std::string Demangle(const char* mangled);
// The printable name of a named type from its C++ name.
std::string NamedTypeName(const std::type_info& info);

template <typename T>
concept HasHookTag = requires {
  { T::kHook } -> std::convertible_to<Hook>;
};
template <typename T>
concept HasTypeName = requires {
  { T::kTypeName } -> std::convertible_to<std::string_view>;
};

template <typename T>
struct VectorBase {
  static constexpr bool kIs = false;
};
template <typename T>
requires requires {
  typename T::value_type;
  typename T::allocator_type;
} && std::is_base_of_v<std::vector<typename T::value_type, typename T::allocator_type>, T>
struct VectorBase<T> {
  static constexpr bool kIs = true;
  using Elem = typename T::value_type;
};
template <typename T>
struct MapBase {
  static constexpr bool kIs = false;
};
template <typename T>
requires requires {
  typename T::key_type;
  typename T::mapped_type;
  typename T::hasher;
} && std::is_base_of_v<
    std::unordered_map<typename T::key_type, typename T::mapped_type, typename T::hasher,
                       typename T::key_equal, typename T::allocator_type>,
    T>
struct MapBase<T> {
  static constexpr bool kIs = true;
  using Key = typename T::key_type;
  using Elem = typename T::mapped_type;
};
template <typename T>
requires requires {
  typename T::key_type;
  typename T::mapped_type;
  typename T::key_compare;
} && std::is_base_of_v<std::map<typename T::key_type, typename T::mapped_type,
                                typename T::key_compare, typename T::allocator_type>,
                       T>
struct MapBase<T> {
  static constexpr bool kIs = true;
  using Key = typename T::key_type;
  using Elem = typename T::mapped_type;
};
template <typename T>
using IsStdArray = typedesc::IsStdArray<T>;
template <typename T>
using IsComplex = typedesc::IsComplex<T>;
template <typename T>
using IsFunction = typedesc::IsFunction<T>;
template <typename T>
using IsExactVector = typedesc::IsVector<T>;
template <typename T>
using IsExactMap = typedesc::IsMap<T>;
template <typename T>
using PointerTraits = typedesc::PointerTraits<T>;

// Hook detection: on a const value, or only on a mutable one.
template <typename T>
concept ConstValueMarshaler = requires(const T& t) {
  { t.MarshalBSONValue() } -> std::same_as<Result<MarshaledValue>>;
};
template <typename T>
concept MutValueMarshaler = requires(T& t) {
  { t.MarshalBSONValue() } -> std::same_as<Result<MarshaledValue>>;
};
template <typename T>
concept ConstMarshaler = requires(const T& t) {
  { t.MarshalBSON() } -> std::same_as<Result<std::vector<uint8_t>>>;
};
template <typename T>
concept MutMarshaler = requires(T& t) {
  { t.MarshalBSON() } -> std::same_as<Result<std::vector<uint8_t>>>;
};
template <typename T>
concept ConstProxy = requires(const T& t) {
  { t.ProxyBSON() } -> std::same_as<Result<std::any>>;
};
template <typename T>
concept MutProxy = requires(T& t) {
  { t.ProxyBSON() } -> std::same_as<Result<std::any>>;
};
template <typename T>
concept ConstValueUnmarshaler = requires(const T& t, bsontype::Type bt,
                                         std::span<const uint8_t> b) {
  { t.UnmarshalBSONValue(bt, b) } -> std::same_as<Status>;
};
template <typename T>
concept MutValueUnmarshaler = requires(T& t, bsontype::Type bt, std::span<const uint8_t> b) {
  { t.UnmarshalBSONValue(bt, b) } -> std::same_as<Status>;
};
template <typename T>
concept ConstUnmarshaler = requires(const T& t, std::span<const uint8_t> b) {
  { t.UnmarshalBSON(b) } -> std::same_as<Status>;
};
template <typename T>
concept MutUnmarshaler = requires(T& t, std::span<const uint8_t> b) {
  { t.UnmarshalBSON(b) } -> std::same_as<Status>;
};
template <typename T>
concept ConstKeyMarshaler = requires(const T& t) {
  { t.MarshalKey() } -> std::same_as<Result<std::string>>;
};
template <typename T>
concept MutKeyMarshaler = requires(T& t) {
  { t.MarshalKey() } -> std::same_as<Result<std::string>>;
};
template <typename T>
concept ConstKeyUnmarshaler = requires(const T& t, std::string_view k) {
  { t.UnmarshalKey(k) } -> std::same_as<Status>;
};
template <typename T>
concept MutKeyUnmarshaler = requires(T& t, std::string_view k) {
  { t.UnmarshalKey(k) } -> std::same_as<Status>;
};
template <typename T>
concept ConstZeroer = requires(const T& t) {
  { t.IsZero() } -> std::same_as<bool>;
};
template <typename T>
concept MutZeroer = requires(T& t) {
  { t.IsZero() } -> std::same_as<bool>;
};

template <bool kConst, bool kMut>
constexpr Offer OfferOf() {
  return kConst ? Offer::kValue : kMut ? Offer::kAddress : Offer::kNone;
}

// The hooks of a class type T itself.
template <typename T>
constexpr std::array<Offer, kHookCount> ClassOffers() {
  if constexpr (!std::is_class_v<T>) {
    return {};
  } else {
    return {OfferOf<ConstValueMarshaler<T>, MutValueMarshaler<T>>(),
            OfferOf<ConstMarshaler<T>, MutMarshaler<T>>(),
            OfferOf<ConstProxy<T>, MutProxy<T>>(),
            OfferOf<ConstValueUnmarshaler<T>, MutValueUnmarshaler<T>>(),
            OfferOf<ConstUnmarshaler<T>, MutUnmarshaler<T>>(),
            OfferOf<ConstKeyMarshaler<T>, MutKeyMarshaler<T>>(),
            OfferOf<ConstKeyUnmarshaler<T>, MutKeyUnmarshaler<T>>(),
            OfferOf<ConstZeroer<T>, MutZeroer<T>>()};
  }
}

template <typename T>
constexpr Kind KindOf() {
  using PT = PointerTraits<T>;
  if constexpr (std::is_same_v<T, bool>) {
    return Kind::kBool;
  } else if constexpr (std::is_enum_v<T>) {
    return KindOf<std::underlying_type_t<T>>();
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return sizeof(T) == 1   ? Kind::kInt8
           : sizeof(T) == 2 ? Kind::kInt16
           : sizeof(T) == 4 ? Kind::kInt32
                            : Kind::kInt64;
  } else if constexpr (std::is_integral_v<T>) {
    return sizeof(T) == 1   ? Kind::kUint8
           : sizeof(T) == 2 ? Kind::kUint16
           : sizeof(T) == 4 ? Kind::kUint32
                            : Kind::kUint64;
  } else if constexpr (std::is_same_v<T, float>) {
    return Kind::kFloat32;
  } else if constexpr (std::is_same_v<T, double>) {
    return Kind::kFloat64;
  } else if constexpr (std::is_same_v<T, std::complex<float>>) {
    return Kind::kComplex64;
  } else if constexpr (std::is_same_v<T, std::complex<double>>) {
    return Kind::kComplex128;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Kind::kString;
  } else if constexpr (std::is_same_v<T, std::any> || HasHookTag<T>) {
    return Kind::kInterface;
  } else if constexpr (IsFunction<T>::value) {
    return Kind::kFunc;
  } else if constexpr (IsStdArray<T>::value) {
    return Kind::kArray;
  } else if constexpr (VectorBase<T>::kIs) {
    return Kind::kSlice;
  } else if constexpr (MapBase<T>::kIs) {
    return Kind::kMap;
  } else if constexpr (PT::kIs) {
    return Kind::kPtr;
  } else {
    static_assert(std::is_class_v<T>, "type has no description");
    return Kind::kStruct;
  }
}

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
  else
    return std::string(std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
}

// Copyability that looks through the containers whose copy operations are
// declared whatever their elements (a list of move-only records is move-only).
template <typename T>
constexpr bool IsDeepCopyable() {
  if constexpr (VectorBase<T>::kIs) {
    return std::is_copy_constructible_v<T> && IsDeepCopyable<typename VectorBase<T>::Elem>();
  } else if constexpr (MapBase<T>::kIs) {
    return std::is_copy_constructible_v<T> && IsDeepCopyable<typename MapBase<T>::Key>() &&
           IsDeepCopyable<typename MapBase<T>::Elem>();
  } else if constexpr (IsStdArray<T>::value) {
    return IsDeepCopyable<typename T::value_type>();
  } else {
    return std::is_copy_constructible_v<T>;
  }
}

template <typename T>
class TypeImpl;

}  // namespace typedesc_internal

template <typename T>
const Type* TypeOf() {
  static_assert(!std::is_const_v<T> && !std::is_reference_v<T> && !std::is_volatile_v<T>);
  static const typedesc_internal::TypeImpl<T> kType;
  return &kType;
}

namespace typedesc_internal {

template <typename T>
class TypeImpl final : public Type {
  static constexpr Kind kKind = KindOf<T>();
  using PT = PointerTraits<T>;

 public:
  TypeImpl() : Type(kKind, typeid(T)) {
    if constexpr (HasTypeName<T>) {
      name_ = std::string(T::kTypeName);
    }
    if constexpr (kKind == Kind::kInterface) {
      if constexpr (HasHookTag<T>) {
        hook_ = T::kHook;
      } else if constexpr (!HasTypeName<T>) {
        name_ = "interface {}";
      }
    } else if constexpr (kKind == Kind::kFunc) {
      if constexpr (!HasTypeName<T>) name_ = "func()";
    } else if constexpr (kKind == Kind::kArray) {
      elem_ = &TypeOf<typename T::value_type>;
      array_len_ = std::tuple_size_v<T>;
    } else if constexpr (kKind == Kind::kSlice) {
      elem_ = &TypeOf<typename VectorBase<T>::Elem>;
    } else if constexpr (kKind == Kind::kMap) {
      key_ = &TypeOf<typename MapBase<T>::Key>;
      elem_ = &TypeOf<typename MapBase<T>::Elem>;
    } else if constexpr (kKind == Kind::kPtr) {
      elem_ = &TypeOf<typename PT::Elem>;
      // A pointer reaches its pointee's storage: every hook of the pointee is
      // offered through it.
      constexpr auto inner = ClassOffers<typename PT::Elem>();
      for (int i = 0; i < kHookCount; ++i) {
        offers_[i] = inner[i] == Offer::kNone ? Offer::kNone : Offer::kValue;
      }
    } else if constexpr (kKind == Kind::kStruct) {
      if constexpr (typedesc::HasFields<T>) {
        int index = 0;
        typedesc::ForEachField<T>([&](const auto& decl) {
          using M = typename std::decay_t<decltype(decl)>::Member;
          FieldInfo f;
          f.name = std::string(decl.name);
          f.tag = std::string(decl.tag);
          f.exported = typedesc::IsExportedName(decl.name);
          f.embedded = decl.embedded;
          f.index = index++;
          f.type_fn = &TypeOf<M>;
          auto member = decl.member;
          f.access = [member](void* r) -> void* { return &(static_cast<T*>(r)->*member); };
          fields_.push_back(std::move(f));
        });
      }
    }
    if constexpr (kKind != Kind::kPtr) offers_ = ClassOffers<T>();
    // An interface offers itself.
    if constexpr (HasHookTag<T>) offers_[static_cast<int>(T::kHook)] = Offer::kValue;
    if (name_.empty()) name_ = ComposedName();
    Register();
  }

  Box New() const override {
    if constexpr (std::is_default_constructible_v<T>) {
      return Box(this, std::make_shared<T>());
    } else {
      Misuse("New");
    }
  }
  void SetZero(void* v) const override {
    if constexpr (std::is_default_constructible_v<T> && std::is_move_assignable_v<T>) {
      *static_cast<T*>(v) = T();
    } else {
      Misuse("SetZero");
    }
  }
  void Assign(void* dst, const void* src) const override {
    if constexpr (IsDeepCopyable<T>() && std::is_copy_assignable_v<T>) {
      *static_cast<T*>(dst) = *static_cast<const T*>(src);
    } else {
      Misuse("Assign");
    }
  }
  std::any ToAny(const void* v) const override {
    if constexpr (IsDeepCopyable<T>()) {
      return std::any(*static_cast<const T*>(v));
    } else {
      Misuse("ToAny");
    }
  }
  void* FromAny(std::any* a) const override {
    if constexpr (IsDeepCopyable<T>()) {
      return std::any_cast<T>(a);
    } else {
      return nullptr;
    }
  }
  bool IsCopyable() const override { return IsDeepCopyable<T>(); }

  bool GetBool(const void* v) const override {
    if constexpr (kKind == Kind::kBool)
      return *static_cast<const T*>(v);
    else
      Misuse("GetBool");
  }
  void SetBool(void* v, bool b) const override {
    if constexpr (kKind == Kind::kBool)
      *static_cast<T*>(v) = b;
    else
      Misuse("SetBool");
  }
  int64_t GetInt(const void* v) const override {
    if constexpr (IsSigned())
      return static_cast<int64_t>(*static_cast<const T*>(v));
    else
      Misuse("GetInt");
  }
  void SetInt(void* v, int64_t i) const override {
    if constexpr (IsSigned())
      *static_cast<T*>(v) = static_cast<T>(i);
    else
      Misuse("SetInt");
  }
  uint64_t GetUint(const void* v) const override {
    if constexpr (IsUnsigned())
      return static_cast<uint64_t>(*static_cast<const T*>(v));
    else
      Misuse("GetUint");
  }
  void SetUint(void* v, uint64_t u) const override {
    if constexpr (IsUnsigned())
      *static_cast<T*>(v) = static_cast<T>(u);
    else
      Misuse("SetUint");
  }
  double GetFloat(const void* v) const override {
    if constexpr (std::is_floating_point_v<T>)
      return *static_cast<const T*>(v);
    else
      Misuse("GetFloat");
  }
  void SetFloat(void* v, double d) const override {
    if constexpr (std::is_floating_point_v<T>)
      *static_cast<T*>(v) = static_cast<T>(d);
    else
      Misuse("SetFloat");
  }
  std::string_view GetString(const void* v) const override {
    if constexpr (kKind == Kind::kString)
      return *static_cast<const T*>(v);
    else
      Misuse("GetString");
  }
  void SetString(void* v, std::string s) const override {
    if constexpr (kKind == Kind::kString)
      *static_cast<T*>(v) = std::move(s);
    else
      Misuse("SetString");
  }

  size_t Len(const void* v) const override {
    if constexpr (kKind == Kind::kArray || kKind == Kind::kSlice || kKind == Kind::kMap ||
                  kKind == Kind::kString) {
      return static_cast<const T*>(v)->size();
    } else {
      Misuse("Len");
    }
  }
  void* Index(void* v, size_t i) const override {
    if constexpr (kKind == Kind::kArray || kKind == Kind::kSlice) {
      T& c = *static_cast<T*>(v);
      if (i >= c.size()) Misuse("Index out of range");
      return &c[i];
    } else {
      Misuse("Index");
    }
  }
  void Resize(void* v, size_t n) const override {
    if constexpr (kKind == Kind::kSlice) {
      if constexpr (std::is_default_constructible_v<typename VectorBase<T>::Elem>) {
        static_cast<T*>(v)->resize(n);
        return;
      }
    }
    Misuse("Resize");
  }
  void MapForEach(const void* m,
                  const std::function<void(const void*, const void*)>& f) const override {
    if constexpr (kKind == Kind::kMap) {
      for (const auto& [k, val] : *static_cast<const T*>(m)) f(&k, &val);
    } else {
      Misuse("MapForEach");
    }
  }
  void MapStore(void* m, void* key, void* value) const override {
    if constexpr (kKind == Kind::kMap) {
      using K = typename MapBase<T>::Key;
      using E = typename MapBase<T>::Elem;
      (*static_cast<T*>(m))
          .insert_or_assign(std::move(*static_cast<K*>(key)), std::move(*static_cast<E*>(value)));
    } else {
      Misuse("MapStore");
    }
  }
  void MapClear(void* m) const override {
    if constexpr (kKind == Kind::kMap)
      static_cast<T*>(m)->clear();
    else
      Misuse("MapClear");
  }

  bool IsNil(const void* p) const override {
    if constexpr (kKind == Kind::kPtr)
      return PT::Get(*static_cast<const T*>(p)) == nullptr;
    else
      Misuse("IsNil");
  }
  void* Deref(const void* p) const override {
    if constexpr (kKind == Kind::kPtr)
      return PT::Get(*static_cast<const T*>(p));
    else
      Misuse("Deref");
  }
  void* SetNew(void* p) const override {
    if constexpr (kKind == Kind::kPtr) {
      if constexpr (std::is_default_constructible_v<typename PT::Elem>) {
        return PT::New(*static_cast<T*>(p));
      }
    }
    Misuse("SetNew");
  }

  std::pair<const Type*, void*> AnyHeld(const void* slot) const override {
    if constexpr (std::is_same_v<T, std::any>) {
      auto* a = const_cast<std::any*>(static_cast<const std::any*>(slot));
      const Type* t = DescribedTypeOf(*a);
      if (t == nullptr) return {nullptr, nullptr};
      return {t, t->FromAny(a)};
    } else {
      Misuse("AnyHeld");
    }
  }
  void AnyStore(void* slot, std::any value) const override {
    if constexpr (std::is_same_v<T, std::any>)
      *static_cast<std::any*>(slot) = std::move(value);
    else
      Misuse("AnyStore");
  }

  Result<MarshaledValue> CallMarshalBSONValue(const void* v) const override {
    if constexpr (kKind == Kind::kPtr)
      return TypeOf<typename PT::Elem>()->CallMarshalBSONValue(Target(v));
    else if constexpr (MutValueMarshaler<T>)
      return Self(v).MarshalBSONValue();
    else
      Misuse("MarshalBSONValue");
  }
  Result<std::vector<uint8_t>> CallMarshalBSON(const void* v) const override {
    if constexpr (kKind == Kind::kPtr)
      return TypeOf<typename PT::Elem>()->CallMarshalBSON(Target(v));
    else if constexpr (MutMarshaler<T>)
      return Self(v).MarshalBSON();
    else
      Misuse("MarshalBSON");
  }
  Result<std::any> CallProxyBSON(const void* v) const override {
    if constexpr (kKind == Kind::kPtr)
      return TypeOf<typename PT::Elem>()->CallProxyBSON(Target(v));
    else if constexpr (MutProxy<T>)
      return Self(v).ProxyBSON();
    else
      Misuse("ProxyBSON");
  }
  Status CallUnmarshalBSONValue(void* v, bsontype::Type t,
                                std::span<const uint8_t> data) const override {
    if constexpr (kKind == Kind::kPtr) {
      return TypeOf<typename PT::Elem>()->CallUnmarshalBSONValue(Target(v), t, data);
    } else if constexpr (MutValueUnmarshaler<T>) {
      return Self(v).UnmarshalBSONValue(t, data);
    } else {
      Misuse("UnmarshalBSONValue");
    }
  }
  Status CallUnmarshalBSON(void* v, std::span<const uint8_t> data) const override {
    if constexpr (kKind == Kind::kPtr)
      return TypeOf<typename PT::Elem>()->CallUnmarshalBSON(Target(v), data);
    else if constexpr (MutUnmarshaler<T>)
      return Self(v).UnmarshalBSON(data);
    else
      Misuse("UnmarshalBSON");
  }
  Result<std::string> CallMarshalKey(const void* v) const override {
    if constexpr (kKind == Kind::kPtr)
      return TypeOf<typename PT::Elem>()->CallMarshalKey(Target(v));
    else if constexpr (MutKeyMarshaler<T>)
      return Self(v).MarshalKey();
    else
      Misuse("MarshalKey");
  }
  Status CallUnmarshalKey(void* v, std::string_view key) const override {
    if constexpr (kKind == Kind::kPtr)
      return TypeOf<typename PT::Elem>()->CallUnmarshalKey(Target(v), key);
    else if constexpr (MutKeyUnmarshaler<T>)
      return Self(v).UnmarshalKey(key);
    else
      Misuse("UnmarshalKey");
  }
  bool CallIsZero(const void* v) const override {
    if constexpr (kKind == Kind::kPtr)
      return TypeOf<typename PT::Elem>()->CallIsZero(Target(v));
    else if constexpr (MutZeroer<T>)
      return Self(v).IsZero();
    else
      Misuse("IsZero");
  }

 private:
  static constexpr bool IsSigned() {
    return kKind == Kind::kInt8 || kKind == Kind::kInt16 || kKind == Kind::kInt32 ||
           kKind == Kind::kInt64 || kKind == Kind::kInt;
  }
  static constexpr bool IsUnsigned() {
    return kKind == Kind::kUint8 || kKind == Kind::kUint16 || kKind == Kind::kUint32 ||
           kKind == Kind::kUint64 || kKind == Kind::kUint || kKind == Kind::kUintptr;
  }
  // The object a hook runs on. Hooks offered only by address are called on
  // addressable storage (the registry's conditional-address codecs see to it).
  static T& Self(const void* v) { return *const_cast<T*>(static_cast<const T*>(v)); }
  void* Target(const void* v) const {
    void* t = Deref(v);
    if (t == nullptr) Misuse("hook call through a null pointer");
    return t;
  }

  std::string ComposedName() const {
    if constexpr (std::is_arithmetic_v<T> || IsComplex<T>::value ||
                  std::is_same_v<T, std::string>) {
      return ScalarName<T>();
    } else if constexpr (kKind == Kind::kSlice && IsExactVector<T>::value) {
      return "[]" + elem()->name();
    } else if constexpr (kKind == Kind::kArray) {
      return "[" + std::to_string(array_len_) + "]" + elem()->name();
    } else if constexpr (kKind == Kind::kMap && IsExactMap<T>::value) {
      return "map[" + key()->name() + "]" + elem()->name();
    } else if constexpr (kKind == Kind::kPtr) {
      return "*" + elem()->name();
    } else {
      return NamedTypeName(typeid(T));
    }
  }
};

}  // namespace typedesc_internal

template <typename T>
Value Value::Of(const T& v) {
  return Value(TypeOf<std::remove_cv_t<T>>(), const_cast<T*>(&v), false);
}
template <typename T>
Value Value::AddressOf(T& v) {
  static_assert(!std::is_const_v<T>);
  return Value(TypeOf<T>(), &v, true);
}
template <typename T>
const T* Value::As() const {
  if (type_ != TypeOf<T>()) return nullptr;
  return static_cast<const T*>(ptr_);
}
template <typename T>
T* Value::MutableAs() const {
  if (type_ != TypeOf<T>() || !addressable_) return nullptr;
  return static_cast<T*>(ptr_);
}

}  // namespace dravo::bsoncodec
