// How start-up builds the ICU collator of one Unicode collation from the options its
// name sets, and the UTF-16 form of texts that ICU's UTF-16 functions take. Internal to
// the collation tables; exposed for tests. Thread-safe: pure functions.
#pragma once

#include <unicode/ucol.h>

#include <string>
#include <string_view>

#include "log/log.h"

namespace dravo::collation::internal {

// UTF-8 as UTF-16, each byte that does not start a valid sequence read as U+FFFD.
std::u16string ToUTF16(std::string_view s);

struct CollatorOptions {
  std::string_view language;  // BCP 47 tag; "und" is the root collation
  bool ignore_case = false;
  bool ignore_diacritics = false;
  bool ignore_width = false;
};

// Opens an ICU collator for a locale: ucol_open, or a stand-in in tests.
using OpenCollatorFunc = UCollator* (*)(const char* locale, UErrorCode* status);

// The collator for `options` opened with `open` and set up, owned by the caller; or
// nullptr after one error line on `logger` naming the collation `name` (which then
// compares bytes).
UCollator* BuildCollator(std::string_view name, const CollatorOptions& options,
                         OpenCollatorFunc open, const log::Logger& logger);

}  // namespace dravo::collation::internal
