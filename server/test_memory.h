// Test support: the memory this process holds, for checks that a result streams in
// flat memory.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace dravo::server::testing {

// The allocator's live bytes: under the address sanitizer its own count (its
// quarantine keeps freed blocks resident), else glibc's (bytes in use in every arena
// and in mapped blocks). The resident set would also count freed pages that glibc
// keeps for reuse, so a buffer given back could still look held.
inline size_t ProcessMemory() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

}  // namespace dravo::server::testing
