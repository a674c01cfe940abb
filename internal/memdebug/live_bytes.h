// Test support: the bytes the allocator has handed out and not yet taken back, for
// checks that a result streams in flat memory and that the memory monitors count what
// a stage holds.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace dravo::memdebug {

// The allocator's live bytes: under the address sanitizer its own count (its
// quarantine keeps freed blocks resident), else glibc's (bytes in use in every arena
// and in mapped blocks). The resident set would also count freed pages that glibc
// keeps for reuse, so a buffer given back could still look held. Under the sanitizer
// the count is of the bytes asked for, without the blocks' headers and rounding.
inline size_t LiveBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace dravo::memdebug
