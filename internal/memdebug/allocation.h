// What the allocator takes for the blocks behind texts and containers: the byte counts
// the memory monitors charge, so that a limit on what they count is a limit on what the
// process holds. The model is glibc's: a block of n bytes takes n plus its 8-byte
// header, rounded up to 16, and never less than 32.
// Thread-safety: pure functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravo::memdebug {

// The bytes of one block of n bytes; none for n == 0.
constexpr uint64_t BlockBytes(uint64_t n) {
  return n == 0 ? 0 : std::max<uint64_t>(32, (n + 8 + 15) & ~uint64_t{15});
}

// The longest text a string holds inside itself, without a block of its own.
inline constexpr size_t kInlineTextBytes = 15;

// The block of a string holding `length` bytes as its copy makes it (capacity equal to
// the length); none while the text fits inside the string.
constexpr uint64_t TextBytes(size_t length) {
  return length > kInlineTextBytes ? BlockBytes(length + 1) : 0;
}
// The block the string holds now.
inline uint64_t HeapBytes(const std::string& s) { return TextBytes(s.capacity()); }
// The block of the vector's elements (their own blocks apart).
template <typename T>
uint64_t HeapBytes(const std::vector<T>& v) {
  return BlockBytes(v.capacity() * sizeof(T));
}
// The nodes and the bucket array of a node-based hash table (std::unordered_map or
// set), the entries' own blocks apart: each node holds the link, the entry and the
// cached hash.
template <typename Table>
uint64_t TableBytes(const Table& t) {
  constexpr size_t kNode = sizeof(void*) + sizeof(typename Table::value_type) + sizeof(size_t);
  const uint64_t buckets = t.bucket_count() > 1 ? BlockBytes(t.bucket_count() * sizeof(void*)) : 0;
  return t.size() * BlockBytes(kNode) + buckets;
}

}  // namespace dravo::memdebug
