// The codecs' view of the run-time type descriptions (internal/typedesc):
// TypeOf<T>() is the one description of T with the BSON hooks T offers
// attached (MarshalBSONValue and the rest), on T and every type reachable
// from it. Value is a handle {description, address, addressable}; Box owns a
// value made at run time (a decoded element, a new zero value). The "any
// value" slot is primitive::Any (std::any); the value it holds is described
// through the table of descriptions by run-time type.
//
// Descriptions are made once, on first use, and never change afterwards: any
// number of threads may use them. Value and Box are used by one thread at a
// time, like the values they point to.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dravo-driver/bson/bsontype/bsontype.h"
#include "internal/status/status.h"
#include "internal/typedesc/fields.h"
#include "internal/typedesc/type.h"

namespace dravo::bsoncodec {

using typedesc::FieldInfo;
using typedesc::Kind;
using typedesc::KindName;
using typedesc::Type;
using typedesc::TypeFn;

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
#define DRAVO_BSON_HOOK_INTERFACE(Name, H)                            \
  struct Name {                                                       \
    static constexpr bool kInterfaceTag = true;                       \
    static constexpr Hook kHook = Hook::H;                            \
    static constexpr std::string_view kTypeName = "bsoncodec." #Name; \
  }
DRAVO_BSON_HOOK_INTERFACE(ValueMarshaler, kValueMarshaler);
DRAVO_BSON_HOOK_INTERFACE(Marshaler, kMarshaler);
DRAVO_BSON_HOOK_INTERFACE(Proxy, kProxy);
DRAVO_BSON_HOOK_INTERFACE(ValueUnmarshaler, kValueUnmarshaler);
DRAVO_BSON_HOOK_INTERFACE(Unmarshaler, kUnmarshaler);
DRAVO_BSON_HOOK_INTERFACE(KeyMarshaler, kKeyMarshaler);
DRAVO_BSON_HOOK_INTERFACE(KeyUnmarshaler, kKeyUnmarshaler);
DRAVO_BSON_HOOK_INTERFACE(Zeroer, kZeroer);
#undef DRAVO_BSON_HOOK_INTERFACE

// The BSON facet of a description: which hooks the type offers and how to
// call them. Every description reached through TypeOf<T>() has one.
class Hooks {
 public:
  virtual ~Hooks() = default;

  // How the type offers a hook.
  Offer Offers(Hook h) const { return offers_[static_cast<int>(h)]; }
  // kInterface: the hook this interface stands for; nullopt for the any-value
  // slot, which every type offers.
  std::optional<Hook> interface_hook() const { return hook_; }

  // Hook calls. REQUIRES: Offers(hook) != kNone; for kAddress hooks `v` must be
  // addressable storage. For kPtr types, `v` is the pointer and must not be null.
  virtual Result<MarshaledValue> CallMarshalBSONValue(const void* v) const = 0;
  virtual Result<std::vector<uint8_t>> CallMarshalBSON(const void* v) const = 0;
  virtual Result<std::any> CallProxyBSON(const void* v) const = 0;
  virtual Status CallUnmarshalBSONValue(void* v, bsontype::Type t,
                                        std::span<const uint8_t> data) const = 0;
  virtual Status CallUnmarshalBSON(void* v, std::span<const uint8_t> data) const = 0;
  virtual Result<std::string> CallMarshalKey(const void* v) const = 0;
  virtual Status CallUnmarshalKey(void* v, std::string_view key) const = 0;
  virtual bool CallIsZero(const void* v) const = 0;

 protected:
  std::array<Offer, kHookCount> offers_{};
  std::optional<Hook> hook_;
};

// The BSON facet of t. A fault for a description never reached through
// TypeOf<T>() (only DescribedTypeOf can meet one, and it filters them out).
const Hooks& HooksOf(const Type* t);
// True iff t has its BSON facet.
bool HasHooks(const Type* t);

inline Offer Offers(const Type* t, Hook h) { return HooksOf(t).Offers(h); }
inline std::optional<Hook> InterfaceHook(const Type* t) { return HooksOf(t).interface_hook(); }
// True iff t offers the interface `iface` (kInterface) by value.
bool Implements(const Type* t, const Type* iface);
// True iff an address of t offers `iface` (by value or by address).
bool AddressImplements(const Type* t, const Type* iface);

// The description of a value's run-time type held in `a`, or nullptr when it
// holds nothing or a type the codecs never described.
const Type* DescribedTypeOf(const std::any& a);
using typedesc::HeldTypeName;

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
  // A new zero value of `type`.
  static Box New(const Type* type) { return Box(type, type->New()); }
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

int HookSlot();

template <typename T>
concept HasHookTag = requires {
  { T::kHook } -> std::convertible_to<Hook>;
};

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
class HooksImpl final : public Hooks {
  using PT = typedesc::PointerTraits<T>;
  static constexpr bool kPtr = PT::kIs;

 public:
  HooksImpl() {
    if constexpr (kPtr) {
      // A pointer reaches its pointee's storage: every hook of the pointee is
      // offered through it.
      constexpr auto inner = ClassOffers<typename PT::Elem>();
      for (int i = 0; i < kHookCount; ++i) {
        offers_[i] = inner[i] == Offer::kNone ? Offer::kNone : Offer::kValue;
      }
    } else {
      offers_ = ClassOffers<T>();
    }
    if constexpr (HasHookTag<T>) {
      hook_ = T::kHook;
      // An interface offers itself.
      offers_[static_cast<int>(T::kHook)] = Offer::kValue;
    }
  }

  Result<MarshaledValue> CallMarshalBSONValue(const void* v) const override {
    if constexpr (kPtr)
      return Inner().CallMarshalBSONValue(Target(v));
    else if constexpr (MutValueMarshaler<T>)
      return Self(v).MarshalBSONValue();
    else
      Misuse("MarshalBSONValue");
  }
  Result<std::vector<uint8_t>> CallMarshalBSON(const void* v) const override {
    if constexpr (kPtr)
      return Inner().CallMarshalBSON(Target(v));
    else if constexpr (MutMarshaler<T>)
      return Self(v).MarshalBSON();
    else
      Misuse("MarshalBSON");
  }
  Result<std::any> CallProxyBSON(const void* v) const override {
    if constexpr (kPtr)
      return Inner().CallProxyBSON(Target(v));
    else if constexpr (MutProxy<T>)
      return Self(v).ProxyBSON();
    else
      Misuse("ProxyBSON");
  }
  Status CallUnmarshalBSONValue(void* v, bsontype::Type t,
                                std::span<const uint8_t> data) const override {
    if constexpr (kPtr) {
      return Inner().CallUnmarshalBSONValue(Target(v), t, data);
    } else if constexpr (MutValueUnmarshaler<T>) {
      return Self(v).UnmarshalBSONValue(t, data);
    } else {
      Misuse("UnmarshalBSONValue");
    }
  }
  Status CallUnmarshalBSON(void* v, std::span<const uint8_t> data) const override {
    if constexpr (kPtr)
      return Inner().CallUnmarshalBSON(Target(v), data);
    else if constexpr (MutUnmarshaler<T>)
      return Self(v).UnmarshalBSON(data);
    else
      Misuse("UnmarshalBSON");
  }
  Result<std::string> CallMarshalKey(const void* v) const override {
    if constexpr (kPtr)
      return Inner().CallMarshalKey(Target(v));
    else if constexpr (MutKeyMarshaler<T>)
      return Self(v).MarshalKey();
    else
      Misuse("MarshalKey");
  }
  Status CallUnmarshalKey(void* v, std::string_view key) const override {
    if constexpr (kPtr)
      return Inner().CallUnmarshalKey(Target(v), key);
    else if constexpr (MutKeyUnmarshaler<T>)
      return Self(v).UnmarshalKey(key);
    else
      Misuse("UnmarshalKey");
  }
  bool CallIsZero(const void* v) const override {
    if constexpr (kPtr)
      return Inner().CallIsZero(Target(v));
    else if constexpr (MutZeroer<T>)
      return Self(v).IsZero();
    else
      Misuse("IsZero");
  }

 private:
  [[noreturn]] static void Misuse(std::string_view hook) {
    throw InternalFault(std::string(hook) + " called on " + typedesc::TypeOf<T>()->name() +
                        ", which offers no such hook");
  }
  // The object a hook runs on. Hooks offered only by address are called on
  // addressable storage (the registry's conditional-address codecs see to it).
  static T& Self(const void* v) { return *const_cast<T*>(static_cast<const T*>(v)); }
  static const Hooks& Inner() { return HooksOf(typedesc::TypeOf<typename PT::Elem>()); }
  static void* Target(const void* v) {
    void* t = typedesc::TypeOf<T>()->Deref(v);
    if (t == nullptr) Misuse("hook call through a null pointer");
    return t;
  }
};

}  // namespace typedesc_internal

template <typename T>
const Type* TypeOf() {
  return typedesc::AttachFacets<typedesc_internal::HooksImpl, T>(typedesc_internal::HookSlot());
}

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
