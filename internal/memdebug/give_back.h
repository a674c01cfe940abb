// Gives the pages of freed memory back to the system, for a server whose resident size
// must come back after a large statement or a crowd of clients.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

namespace dravo::memdebug {

// glibc keeps what was freed in its heaps until they are trimmed. Under the address
// sanitizer the allocator is its own: it keeps freed blocks in its quarantine and free
// lists, which malloc_trim does not reach, and kept connection threads hold their
// caches for good, so the sanitized build purges it too.
inline void GiveBackFreedMemory() {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_purge_allocator();
#endif
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace dravo::memdebug
