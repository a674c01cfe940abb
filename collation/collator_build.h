// How start-up builds the ICU collator of one Unicode collation from the options its
// name sets, and the UTF-16 form of texts that ICU's UTF-16 functions take. Internal to
// the collation tables; exposed for tests. Thread-safe: pure functions.
#pragma once

#include <unicode/ucol.h>

#include <string>
#include <string_view>

#include "collation/collation.h"
#include "log/log.h"

namespace dravo::collation::internal {

// UTF-8 as UTF-16, each byte that does not start a valid sequence read as U+FFFD.
std::u16string ToUTF16(std::string_view s);

// Where a collation puts the ASCII punctuation and symbols. MySQL's tables place them
// apart from the order of the Unicode collator the collation is otherwise built on.
enum class AsciiOrder {
  kCollator,   // the collator's own order
  kUCA,        // MySQL's UCA tables: the grave accent and the circumflex right after space
  kCodePoint,  // the general and single-byte tables: by code point, letters folded to
               // upper case, so '+' < '-' < digits < ':' ... '@' < letters < '[' ... '~'
};

struct CollatorOptions {
  std::string_view language;  // BCP 47 tag; "und" is the root collation
  bool ignore_case = false;
  bool ignore_diacritics = false;
  bool ignore_width = false;
  AsciiOrder ascii_order = AsciiOrder::kCollator;
  bool upper_first = false;  // a capital before its small letter where case counts
};

// The tailoring rules that put the ASCII characters where `order` says (empty for
// kCollator), to follow the language's own rules.
std::u16string AsciiRules(AsciiOrder order);

// The options of a table collation's collator.
CollatorOptions OptionsOf(const Collation& c);

// Opens an ICU collator for a locale: ucol_open, or a stand-in in tests.
using OpenCollatorFunc = UCollator* (*)(const char* locale, UErrorCode* status);

// The collator for `options` opened with `open` and set up, owned by the caller; or
// nullptr after one error line on `logger` naming the collation `name` (which then
// compares bytes).
UCollator* BuildCollator(std::string_view name, const CollatorOptions& options,
                         OpenCollatorFunc open, const log::Logger& logger);

}  // namespace dravo::collation::internal
