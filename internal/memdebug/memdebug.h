// A rough estimate of the memory a value holds, for size-dump diagnostics (kilobytes
// per field of a schema). Walks the value: texts, sequences, arrays, maps, pointers
// (each pointee counted once per call), variants, functions and records.
//
// A record takes part by offering, findable by argument-dependent lookup,
//   template <typename F> void SizeofFields(const MyRecord& r, F&& field) {
//     field(r.name);
//     field(r.columns);
//   }
// A type of any other kind does not compile. Thread-safe: each call has its own state.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace dravo::memdebug {

// The header of a sequence (pointer, length, capacity) and of a text (pointer, length).
inline constexpr uint64_t kSliceSize = 24;
inline constexpr uint64_t kStringSize = 16;
// Deeper nesting than this is taken for a runaway walk.
inline constexpr int kMaxSizeofDepth = 1000;

namespace memdebug_internal {

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <typename T>
struct IsArray : std::is_array<T> {};
template <typename T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <typename K, typename V, typename H, typename E, typename A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <typename T>
struct IsSmartPointer : std::false_type {};
template <typename T>
struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <typename T, typename D>
struct IsSmartPointer<std::unique_ptr<T, D>> : std::true_type {};

template <typename T>
struct IsFunction : std::false_type {};
template <typename R, typename... A>
struct IsFunction<std::function<R(A...)>> : std::true_type {};

template <typename T>
struct IsVariant : std::false_type {};
template <typename... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

template <typename T>
struct IsComplex : std::false_type {};
template <typename T>
struct IsComplex<std::complex<T>> : std::true_type {};

template <typename T>
inline constexpr bool kIsNative = std::is_arithmetic_v<T> || IsComplex<T>::value;

template <typename T>
inline constexpr bool kIsText =
    std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>;

struct AnyField {
  template <typename U>
  void operator()(const U&) const {}
};
template <typename T>
concept Record = requires(const T& value) {
  SizeofFields(value, AnyField{});
};

[[noreturn]] void ThrowTooDeep();

template <typename T>
inline constexpr bool kIsPointer = std::is_pointer_v<T> || IsSmartPointer<T>::value;

template <typename T>
constexpr uint64_t TypeSize() {
  if constexpr (kIsText<T>) {
    return kStringSize;
  } else if constexpr (IsVector<T>::value) {
    return kSliceSize;
  } else {
    return sizeof(T);
  }
}

template <typename T>
using ElementOf =
    std::remove_cv_t<std::remove_reference_t<decltype(*std::begin(std::declval<T&>()))>>;

template <typename T>
bool IsZero(const T& value) {
  if constexpr (kIsNative<T>) {
    return value == T{};
  } else if constexpr (kIsText<T> || IsVector<T>::value || IsMap<T>::value) {
    return value.empty();
  } else if constexpr (kIsPointer<T>) {
    return value == nullptr;
  } else if constexpr (IsFunction<T>::value) {
    return !value;
  } else if constexpr (IsVariant<T>::value) {
    return value.valueless_by_exception();
  } else if constexpr (IsArray<T>::value) {
    for (const auto& element : value) {
      if (!IsZero(element)) return false;
    }
    return true;
  } else if constexpr (Record<T>) {
    bool zero = true;
    SizeofFields(value, [&](const auto& field) { zero = zero && IsZero(field); });
    return zero;
  } else {
    static_assert(sizeof(T) == 0, "memdebug::Sizeof: give this type a SizeofFields function");
    return false;
  }
}

class Walker {
 public:
  template <typename T>
  uint64_t Estimate(const T& value, bool from_struct, int depth) {
    if (++depth > kMaxSizeofDepth) ThrowTooDeep();
    if (IsZero(value)) return TypeSize<T>();
    const uint64_t own = from_struct ? 0 : TypeSize<T>();
    if constexpr (kIsNative<T>) {
      return own + sizeof(T);
    } else if constexpr (kIsText<T>) {
      return own + value.size();
    } else if constexpr (IsVector<T>::value) {
      using E = typename T::value_type;
      if constexpr (kIsNative<E>) {
        return own + value.size() * sizeof(E);
      } else {
        uint64_t total = own;
        for (const auto& element : value) total += Estimate(element, false, depth);
        return total;
      }
    } else if constexpr (IsArray<T>::value) {
      using E = ElementOf<const T>;
      if constexpr (kIsNative<E>) {
        return own + std::size(value) * sizeof(E);
      } else {
        // The elements alone, each as a value of its own.
        uint64_t total = 0;
        for (const auto& element : value) total += Estimate(element, false, depth);
        return total;
      }
    } else if constexpr (IsMap<T>::value) {
      using K = typename T::key_type;
      using V = typename T::mapped_type;
      if constexpr (kIsNative<K> && kIsNative<V>) {
        return own + value.size() * (sizeof(K) + sizeof(V));
      } else {
        uint64_t total = own;
        for (const auto& [k, v] : value) {
          total += Estimate(k, false, depth);
          total += Estimate(v, false, depth);
        }
        return total;
      }
    } else if constexpr (kIsPointer<T>) {
      const auto* target = &*value;
      using Target = std::remove_cv_t<std::remove_reference_t<decltype(*value)>>;
      // Entered before the target is walked, so that a cycle ends at its second visit.
      if (!seen_.emplace(static_cast<const void*>(target), std::type_index(typeid(Target)))
               .second) {
        return own;
      }
      return own + Estimate(*target, false, depth);
    } else if constexpr (IsFunction<T>::value) {
      return own + 8;
    } else if constexpr (IsVariant<T>::value) {
      return own +
             std::visit([&](const auto& held) { return Estimate(held, false, depth); }, value);
    } else if constexpr (Record<T>) {
      uint64_t total = own;
      SizeofFields(value, [&](const auto& field) { total += Estimate(field, true, depth); });
      return total;
    } else {
      static_assert(sizeof(T) == 0, "memdebug::Sizeof: give this type a SizeofFields function");
      return own;
    }
  }

 private:
  std::set<std::pair<const void*, std::type_index>> seen_;
};

}  // namespace memdebug_internal

// The estimated bytes held by all of `objs`, each counted as a value of its own; a
// pointee reached more than once (within the call) counts once. Nesting deeper than
// 1,000 levels is an InternalFault ("sizeOf recursed more than 1000 times.").
template <typename... Ts>
uint64_t Sizeof(const Ts&... objs) {
  memdebug_internal::Walker walker;
  uint64_t total = 0;
  ((total += walker.Estimate(objs, false, 0)), ...);
  return total;
}

// Sizeof in kilobytes.
template <typename... Ts>
double SizeofKB(const Ts&... objs) {
  return static_cast<double>(Sizeof(objs...)) * (1.0 / 1024);
}

}  // namespace dravo::memdebug
