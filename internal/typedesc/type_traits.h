// Compile-time classification of the standard containers and handles that the
// run-time type descriptions map onto kinds. Header only.
#pragma once

#include <array>
#include <chrono>
#include <complex>
#include <cstddef>
#include <deque>
#include <forward_list>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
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

// A list of bits (std::vector<bool> and classes derived from it), whose
// elements are proxies, not addresses.
template <typename T>
constexpr bool IsPackedList() {
  if constexpr (VectorBase<T>::kIs) {
    return std::is_same_v<typename VectorBase<T>::Elem, bool>;
  } else {
    return false;
  }
}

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

// Standard classes that are neither records nor containers the descriptions
// know: described as records they would have no fields and be written as
// empty documents, so describing one is refused at compile time. Time points
// of milliseconds since the epoch (the BSON date-time) are the one time type.
template <typename T>
struct IsUndescribable : std::false_type {};
template <typename... A>
struct IsUndescribable<std::set<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::multiset<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::unordered_set<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::unordered_multiset<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::multimap<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::unordered_multimap<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::deque<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::list<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::forward_list<A...>> : std::true_type {};
template <typename A, typename B>
struct IsUndescribable<std::pair<A, B>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::tuple<A...>> : std::true_type {};
template <typename... A>
struct IsUndescribable<std::variant<A...>> : std::true_type {};
template <typename C, typename Tr>
struct IsUndescribable<std::basic_string_view<C, Tr>> : std::true_type {};
template <typename E, size_t N>
struct IsUndescribable<std::span<E, N>> : std::true_type {};
template <typename R, typename P>
struct IsUndescribable<std::chrono::duration<R, P>> : std::true_type {};
template <typename C, typename D>
struct IsUndescribable<std::chrono::time_point<C, D>>
    : std::bool_constant<!std::is_same_v<std::chrono::time_point<C, D>,
                                         std::chrono::sys_time<std::chrono::milliseconds>>> {};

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
