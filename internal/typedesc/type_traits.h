// Compile-time classification of the standard containers and handles that the
// run-time type descriptions map onto kinds. Header only.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace dravo::typedesc {

template <typename T>
struct IsVector : std::false_type {};
template <typename E, typename A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <typename T>
struct IsStdArray : std::false_type {};
template <typename E, size_t N>
struct IsStdArray<std::array<E, N>> : std::true_type {};

template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <typename K, typename V, typename H, typename E, typename A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <typename T>
struct IsComplex : std::false_type {};
template <typename F>
struct IsComplex<std::complex<F>> : std::true_type {};

template <typename T>
struct IsOptional : std::false_type {};
template <typename E>
struct IsOptional<std::optional<E>> : std::true_type {};

template <typename T>
struct IsFunction : std::false_type {};
template <typename F>
struct IsFunction<std::function<F>> : std::true_type {};

// std::vector and the classes derived from it (a document is a list of
// elements with a name of its own).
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

// std::map, std::unordered_map and the classes derived from them.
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

// The handles that stand for a pointer: Get gives the pointee or nullptr, New
// makes a fresh zero pointee and returns it (nullptr for a raw pointer, which
// has no owner to allocate for).
template <typename T>
struct PointerTraits {
  static constexpr bool kIs = false;
};
template <typename E>
struct PointerTraits<std::unique_ptr<E>> {
  static constexpr bool kIs = true;
  using Elem = E;
  static E* Get(const std::unique_ptr<E>& p) { return p.get(); }
  static E* New(std::unique_ptr<E>& p) {
    p = std::make_unique<E>();
    return p.get();
  }
};
template <typename E>
struct PointerTraits<std::shared_ptr<E>> {
  static constexpr bool kIs = true;
  using Elem = E;
  static E* Get(const std::shared_ptr<E>& p) { return p.get(); }
  static E* New(std::shared_ptr<E>& p) {
    p = std::make_shared<E>();
    return p.get();
  }
};
template <typename E>
struct PointerTraits<std::optional<E>> {
  static constexpr bool kIs = true;
  using Elem = E;
  static E* Get(const std::optional<E>& p) { return p ? const_cast<E*>(&*p) : nullptr; }
  static E* New(std::optional<E>& p) { return &p.emplace(); }
};
template <typename E>
struct PointerTraits<E*> {
  static constexpr bool kIs = true;
  using Elem = std::remove_const_t<E>;
  static Elem* Get(E* p) { return const_cast<Elem*>(p); }
  static Elem* New(E*&) { return nullptr; }
};

}  // namespace dravo::typedesc
