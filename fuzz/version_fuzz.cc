// Server version texts and database names come from outside (database replies,
// client statements): parsing and checking them never crashes, and a parsed version
// meets itself as a gate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/procutil/procutil.h"
#include "internal/procutil/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dravo::Result<dravo::procutil::Version> version = dravo::procutil::VersionToSlice(text);
  if (version.ok()) {
    if (version->empty() || version->size() > 3) std::abort();
    if (!dravo::procutil::VersionAtLeast(*version, *version)) std::abort();
    if (!dravo::procutil::VersionExactly(*version, *version)) std::abort();
  } else if (version.status().ToString().rfind("expected an integer, got \"", 0) != 0) {
    std::abort();
  }
  dravo::procutil::ValidateDBName(text).IgnoreError();
  return 0;
}
