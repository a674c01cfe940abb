// Run-time descriptions of C++ types: what reflection gives in other
// languages, limited to what the value codecs (BSON, YAML) need. TypeOf<T>()
// is the one description of T: its kind, printable name, element, key and
// pointee descriptions, record fields from the Fields() declaration
// (fields.h), zero values and the operations on values of it. Modules attach
// what only they know (their hooks: MarshalBSON, UnmarshalYAML, ...) as facets
// of the description, through AttachFacets; the description itself knows no
// module.
//
// Descriptions are made once, on first use, and never change afterwards,
// except that a facet slot is set once: any number of threads may use them.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "internal/typedesc/fields.h"
#include "internal/typedesc/type_traits.h"

namespace dravo::typedesc {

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
  kInterface,  // a slot holding a value of any type (std::any), and interface tags
  kMap,        // std::map, std::unordered_map and classes derived from them
  kPtr,        // std::unique_ptr, std::shared_ptr, std::optional, raw pointers
  kSlice,      // std::vector and classes derived from it
  kString,     // std::string
  kStruct,     // every other class
  kUnsafePointer,
};

// "invalid", "bool", "int", ..., "ptr", "slice", "string", "struct".
std::string_view KindName(Kind k);
bool IsSignedKind(Kind k);
bool IsUnsignedKind(Kind k);
bool IsFloatKind(Kind k);
bool IsNumericKind(Kind k);

class Type;

// A lazily resolved description, so that a record may hold lists of, maps of
// and pointers to its own type.
using TypeFn = const Type* (*)();

// One declared field of a record description.
struct FieldInfo {
  std::string name;                                       // the declared name
  std::string tag;                                        // the whole tag text, as declared
  std::vector<std::pair<std::string, std::string>> tags;  // its entries: ("yaml", "key,flow")
  bool exported = true;
  bool embedded = false;
  int index = 0;  // position among the record's declared fields
  TypeFn type_fn = nullptr;
  std::function<void*(void*)> access;  // record address to field address

  const Type* type() const { return type_fn(); }
  // The text of the first tag entry under `key`, empty when there is none.
  std::string_view Tag(std::string_view key) const;
};

// Facet slots: one per module that attaches facets (at most kMaxFacets).
inline constexpr int kMaxFacets = 4;
// Reserves a slot; a module calls it once and keeps the number.
int ReserveFacetSlot();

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
  // "<name Value>", how messages show a value of this type.
  std::string Describe() const { return "<" + name_ + " Value>"; }
  const std::type_info& type_info() const { return *type_info_; }

  // kArray, kSlice, kMap (the value type), kPtr (the pointee).
  const Type* elem() const;
  // kMap.
  const Type* key() const;
  // kArray.
  size_t ArrayLen() const { return array_len_; }
  // kStruct: the declared fields, in declaration order (empty for classes
  // without a declaration).
  const std::vector<FieldInfo>& fields() const { return fields_; }
  // kStruct: true iff the class declares its fields with Fields().
  bool declared() const { return declared_; }

  // True iff values of this type convert to `to`: the same scalar form (bool,
  // integers, floats, string kinds), or the same type.
  bool ConvertibleTo(const Type* to) const;

  // A new zero value.
  virtual std::shared_ptr<void> New() const = 0;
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
  // kArray, kSlice: the i-th element. REQUIRES: i < Len(v) and addressable_elems().
  virtual void* Index(void* v, size_t i) const;
  const void* Index(const void* v, size_t i) const { return Index(const_cast<void*>(v), i); }
  // kArray, kSlice: false for lists whose elements have no address of their
  // own (std::vector<bool>); those are read with CopyElem and written with
  // StoreElem, never through Index.
  bool addressable_elems() const { return addressable_elems_; }
  // kArray, kSlice: a new value of the element type copied from the i-th
  // element; moving *e (of the element type) into the i-th element.
  virtual std::shared_ptr<void> CopyElem(const void* v, size_t i) const;
  virtual void StoreElem(void* v, size_t i, void* e) const;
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

  // kInterface (a slot holding any value): the description and address of
  // the held value, {nullptr, nullptr} when it holds nothing (or a type never
  // described); storing a copy of a value (std::any slots).
  virtual std::pair<const Type*, void*> AnyHeld(const void* slot) const;
  virtual void AnyStore(void* slot, std::any value) const;

  // The facet a module attached in `slot`, or nullptr.
  const void* facet(int slot) const { return facets_[slot].load(std::memory_order_acquire); }
  // REQUIRES: called once per slot, under AttachFacets.
  void SetFacet(int slot, const void* f) const {
    facets_[slot].store(f, std::memory_order_release);
  }

 protected:
  Type(Kind kind, const std::type_info& info) : kind_(kind), type_info_(&info) {}
  [[noreturn]] void Misuse(std::string_view op) const;
  // Adds this description to the table by run-time type (any-value slots).
  // The most derived constructor calls it last.
  void Register() const;

  Kind kind_;
  std::string name_;
  const std::type_info* type_info_;
  TypeFn elem_ = nullptr;
  TypeFn key_ = nullptr;
  size_t array_len_ = 0;
  std::vector<FieldInfo> fields_;
  bool declared_ = false;
  bool addressable_elems_ = true;

 private:
  mutable std::array<std::atomic<const void*>, kMaxFacets> facets_{};
};

// The description of a value's run-time type held in `a`, or nullptr when it
// holds nothing or a type whose description was never made.
const Type* DescribedTypeOf(const std::any& a);
// The readable name of the C++ type `a` holds, for messages about types
// without a description.
std::string HeldTypeName(const std::any& a);

// The demangled C++ name.
std::string Demangle(const char* mangled);
// The printable name of a named type from its C++ name: its last namespace
// and its name ("primitive.ObjectID"; dravo:: and anonymous namespaces are
// dropped).
std::string NamedTypeName(const std::type_info& info);

// A class describes itself, instead of being described by its shape, by
// declaring `static const typedesc::Type* DescribeType();` (a module's own
// value types: a dynamic value, an ordered map). It may list the types its
// description links to in `using LinkedTypes = std::tuple<...>;`, so that
// facets reach them.
template <typename T>
concept SelfDescribed = requires {
  { T::DescribeType() } -> std::same_as<const Type*>;
};

// A class declaring `static constexpr bool kInterfaceTag = true;` stands for
// an interface: kind interface, holding nothing (the modules' hook
// interfaces).
template <typename T>
concept InterfaceTag = requires {
  requires T::kInterfaceTag;
};

// A class may set its printable name: `static constexpr std::string_view kTypeName`.
template <typename T>
concept HasTypeName = requires {
  { T::kTypeName } -> std::convertible_to<std::string_view>;
};

template <typename T>
const Type* TypeOf();

// ---------------------------------------------------------------------------
// Implementation.

namespace internal {

template <typename T>
constexpr Kind KindOf() {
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
  } else if constexpr (std::is_same_v<T, std::any> || InterfaceTag<T>) {
    return Kind::kInterface;
  } else if constexpr (IsFunction<T>::value) {
    return Kind::kFunc;
  } else if constexpr (IsStdArray<T>::value) {
    return Kind::kArray;
  } else if constexpr (VectorBase<T>::kIs) {
    return Kind::kSlice;
  } else if constexpr (MapBase<T>::kIs) {
    return Kind::kMap;
  } else if constexpr (PointerTraits<T>::kIs) {
    return Kind::kPtr;
  } else {
    static_assert(std::is_class_v<T>, "type has no description");
    static_assert(!IsUndescribable<T>::value,
                  "a standard class that is neither a described record nor a known container");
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

// Copyability that looks through the containers and records whose copy
// operations are declared whatever their elements and fields (a list of
// move-only records is move-only, and so is a record holding one). `Seen`
// are the types being looked through, so that a record holding a list of
// itself ends.
template <typename T, typename... Seen>
constexpr bool IsDeepCopyable();

template <typename Tuple>
struct DeclaredMembers;
template <typename... F>
struct DeclaredMembers<std::tuple<F...>> {
  template <typename... Seen>
  static constexpr bool Copyable() {
    return (IsDeepCopyable<std::remove_cv_t<typename F::Member>, Seen...>() && ...);
  }
};

template <typename T, typename... Seen>
constexpr bool IsDeepCopyable() {
  if constexpr ((std::is_same_v<T, Seen> || ...)) {
    return true;
  } else if constexpr (!std::is_copy_constructible_v<T>) {
    return false;
  } else if constexpr (VectorBase<T>::kIs) {
    return IsDeepCopyable<typename VectorBase<T>::Elem, T, Seen...>();
  } else if constexpr (MapBase<T>::kIs) {
    return IsDeepCopyable<typename MapBase<T>::Key, T, Seen...>() &&
           IsDeepCopyable<typename MapBase<T>::Elem, T, Seen...>();
  } else if constexpr (IsStdArray<T>::value) {
    return IsDeepCopyable<typename T::value_type, T, Seen...>();
  } else if constexpr (PointerTraits<T>::kIs) {
    // Shared and raw pointers copy the pointer; an optional copies its value.
    return !IsOptional<T>::value || IsDeepCopyable<typename PointerTraits<T>::Elem, T, Seen...>();
  } else if constexpr (HasFields<T>) {
    return DeclaredMembers<decltype(T::Fields())>::template Copyable<T, Seen...>();
  } else {
    return true;
  }
}

std::recursive_mutex& AttachMutex();

}  // namespace internal

// The operations every description has whatever the kind: making, zeroing,
// copying and boxing values of T. Self-described classes derive their
// description from it.
template <typename T>
class BasicTypeImpl : public Type {
 public:
  std::shared_ptr<void> New() const override {
    if constexpr (std::is_default_constructible_v<T>) {
      return std::make_shared<T>();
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
    if constexpr (internal::IsDeepCopyable<T>() && std::is_copy_assignable_v<T>) {
      *static_cast<T*>(dst) = *static_cast<const T*>(src);
    } else {
      Misuse("Assign");
    }
  }
  std::any ToAny(const void* v) const override {
    if constexpr (internal::IsDeepCopyable<T>()) {
      return std::any(*static_cast<const T*>(v));
    } else {
      Misuse("ToAny");
    }
  }
  void* FromAny(std::any* a) const override {
    if constexpr (internal::IsDeepCopyable<T>()) {
      return std::any_cast<T>(a);
    } else {
      return nullptr;
    }
  }
  bool IsCopyable() const override { return internal::IsDeepCopyable<T>(); }

 protected:
  BasicTypeImpl(Kind kind, std::string name) : Type(kind, typeid(T)) { name_ = std::move(name); }
};

namespace internal {

template <typename T>
class TypeImpl final : public BasicTypeImpl<T> {
  static constexpr Kind kKind = KindOf<T>();
  static constexpr bool kPacked = IsPackedList<T>();
  using PT = PointerTraits<T>;
  using Base = BasicTypeImpl<T>;
  using Base::Misuse;

 public:
  TypeImpl() : Base(kKind, "") {
    if constexpr (HasTypeName<T>) this->name_ = std::string(T::kTypeName);
    if constexpr (kKind == Kind::kInterface) {
      if constexpr (!HasTypeName<T>) this->name_ = "interface {}";
    } else if constexpr (kKind == Kind::kFunc) {
      if constexpr (!HasTypeName<T>) this->name_ = "func()";
    } else if constexpr (kKind == Kind::kArray) {
      this->elem_ = &TypeOf<typename T::value_type>;
      this->array_len_ = std::tuple_size_v<T>;
    } else if constexpr (kKind == Kind::kSlice) {
      this->elem_ = &TypeOf<typename VectorBase<T>::Elem>;
      this->addressable_elems_ = !kPacked;
    } else if constexpr (kKind == Kind::kMap) {
      this->key_ = &TypeOf<typename MapBase<T>::Key>;
      this->elem_ = &TypeOf<typename MapBase<T>::Elem>;
    } else if constexpr (kKind == Kind::kPtr) {
      this->elem_ = &TypeOf<typename PT::Elem>;
    } else if constexpr (kKind == Kind::kStruct) {
      if constexpr (HasFields<T>) {
        this->declared_ = true;
        int index = 0;
        ForEachField<T>([&](const auto& decl) {
          using M = typename std::decay_t<decltype(decl)>::Member;
          FieldInfo f;
          f.name = std::string(decl.name);
          f.tag = std::string(decl.tag);
          f.tags = TagEntries(decl.tag);
          f.exported = IsExportedName(decl.name);
          f.embedded = decl.embedded;
          f.index = index++;
          f.type_fn = &TypeOf<M>;
          auto member = decl.member;
          f.access = [member](void* r) -> void* { return &(static_cast<T*>(r)->*member); };
          this->fields_.push_back(std::move(f));
        });
      }
    }
    if (this->name_.empty()) this->name_ = ComposedName();
    this->Register();
  }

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
    if constexpr (IsSignedKindC())
      return static_cast<int64_t>(*static_cast<const T*>(v));
    else
      Misuse("GetInt");
  }
  void SetInt(void* v, int64_t i) const override {
    if constexpr (IsSignedKindC())
      *static_cast<T*>(v) = static_cast<T>(i);
    else
      Misuse("SetInt");
  }
  uint64_t GetUint(const void* v) const override {
    if constexpr (IsUnsignedKindC())
      return static_cast<uint64_t>(*static_cast<const T*>(v));
    else
      Misuse("GetUint");
  }
  void SetUint(void* v, uint64_t u) const override {
    if constexpr (IsUnsignedKindC())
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
  using Type::Index;
  void* Index(void* v, size_t i) const override {
    if constexpr ((kKind == Kind::kArray || kKind == Kind::kSlice) && !kPacked) {
      T& c = *static_cast<T*>(v);
      if (i >= c.size()) Misuse("Index out of range");
      return &c[i];
    } else {
      Misuse("Index");
    }
  }
  std::shared_ptr<void> CopyElem(const void* v, size_t i) const override {
    if constexpr (kKind == Kind::kArray || kKind == Kind::kSlice) {
      using E = typename T::value_type;
      if constexpr (IsDeepCopyable<E>()) {
        const T& c = *static_cast<const T*>(v);
        if (i >= c.size()) Misuse("CopyElem out of range");
        return std::make_shared<E>(c[i]);
      }
    }
    Misuse("CopyElem");
  }
  void StoreElem(void* v, size_t i, void* e) const override {
    if constexpr (kKind == Kind::kArray || kKind == Kind::kSlice) {
      using E = typename T::value_type;
      if constexpr (std::is_move_assignable_v<E>) {
        T& c = *static_cast<T*>(v);
        if (i >= c.size()) Misuse("StoreElem out of range");
        c[i] = std::move(*static_cast<E*>(e));
        return;
      }
    }
    Misuse("StoreElem");
  }
  void Resize(void* v, size_t n) const override {
    if constexpr (kKind == Kind::kSlice) {
      if constexpr (std::is_default_constructible_v<typename VectorBase<T>::Elem>) {
        T& list = *static_cast<T*>(v);
        // Growth by half again, at least 4, for lists built one element at a time.
        if (n > list.capacity()) {
          list.reserve(std::max<size_t>({n, 4, list.capacity() * 3 / 2}));
        }
        list.resize(n);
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
    } else if constexpr (kKind == Kind::kInterface) {
      return {nullptr, nullptr};  // an interface tag holds nothing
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

 private:
  static constexpr bool IsSignedKindC() {
    return kKind == Kind::kInt8 || kKind == Kind::kInt16 || kKind == Kind::kInt32 ||
           kKind == Kind::kInt64 || kKind == Kind::kInt;
  }
  static constexpr bool IsUnsignedKindC() {
    return kKind == Kind::kUint8 || kKind == Kind::kUint16 || kKind == Kind::kUint32 ||
           kKind == Kind::kUint64 || kKind == Kind::kUint || kKind == Kind::kUintptr;
  }

  std::string ComposedName() const {
    if constexpr (std::is_arithmetic_v<T> || IsComplex<T>::value ||
                  std::is_same_v<T, std::string>) {
      return ScalarName<T>();
    } else if constexpr (kKind == Kind::kSlice && IsVector<T>::value) {
      return "[]" + this->elem()->name();
    } else if constexpr (kKind == Kind::kArray) {
      return "[" + std::to_string(this->array_len_) + "]" + this->elem()->name();
    } else if constexpr (kKind == Kind::kMap && IsMap<T>::value) {
      return "map[" + this->key()->name() + "]" + this->elem()->name();
    } else if constexpr (kKind == Kind::kPtr) {
      return "*" + this->elem()->name();
    } else {
      return NamedTypeName(typeid(T));
    }
  }
};

template <typename T>
struct TypeIdentity {
  using type = T;
};

template <typename Tuple, typename F>
void ForEachTupleType(F& f) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (f(TypeIdentity<std::tuple_element_t<I, Tuple>>{}), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace internal

template <typename T>
const Type* TypeOf() {
  static_assert(!std::is_const_v<T> && !std::is_reference_v<T> && !std::is_volatile_v<T>);
  if constexpr (SelfDescribed<T>) {
    static const Type* const kType = T::DescribeType();
    return kType;
  } else {
    static const internal::TypeImpl<T> kType;
    return &kType;
  }
}

// Calls f(internal::TypeIdentity<C>{}) for each type C the description of T
// links to directly: elements, keys, pointees, field types, and the linked
// types a self-described class lists.
template <typename T, typename F>
void ForEachLinkedType(F&& f) {
  if constexpr (SelfDescribed<T>) {
    if constexpr (requires { typename T::LinkedTypes; }) {
      internal::ForEachTupleType<typename T::LinkedTypes>(f);
    }
  } else {
    constexpr Kind k = internal::KindOf<T>();
    if constexpr (k == Kind::kArray) {
      f(internal::TypeIdentity<typename T::value_type>{});
    } else if constexpr (k == Kind::kSlice) {
      f(internal::TypeIdentity<typename VectorBase<T>::Elem>{});
    } else if constexpr (k == Kind::kMap) {
      f(internal::TypeIdentity<typename MapBase<T>::Key>{});
      f(internal::TypeIdentity<typename MapBase<T>::Elem>{});
    } else if constexpr (k == Kind::kPtr) {
      f(internal::TypeIdentity<typename PointerTraits<T>::Elem>{});
    } else if constexpr (k == Kind::kStruct && HasFields<T>) {
      ForEachField<T>([&](const auto& decl) {
        f(internal::TypeIdentity<typename std::decay_t<decltype(decl)>::Member>{});
      });
    }
  }
}

// The description of T with the facet Facet<C> attached in `slot` to T and to
// every type reachable from it (through ForEachLinkedType), so that a module
// walking descriptions finds its facet on each. Facet<C> is a class with a
// default constructor, made once per C. A module's own TypeOf<T>() is this
// call with its facet and slot. Once T's facets are attached the call takes
// no lock.
template <template <typename> class Facet, typename T>
const Type* AttachFacets(int slot) {
  const Type* t = TypeOf<T>();
  static std::atomic<bool> done{false};
  if (done.load(std::memory_order_acquire)) return t;
  // One lock for every attachment: a record reaching itself finds its own
  // attachment begun (on this thread) and returns; other threads wait for it
  // to end.
  std::lock_guard<std::recursive_mutex> lock(internal::AttachMutex());
  static bool started = false;
  if (!started) {
    started = true;
    static const Facet<T> facet;
    t->SetFacet(slot, &facet);
    ForEachLinkedType<T>([slot]<typename C>(internal::TypeIdentity<C>) {
      AttachFacets<Facet, std::remove_cv_t<C>>(slot);
    });
    done.store(true, std::memory_order_release);
  }
  return t;
}

}  // namespace dravo::typedesc
