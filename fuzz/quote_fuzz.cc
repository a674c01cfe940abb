// Quote and UTF-8 decoding on arbitrary bytes: no crash, no read past the input,
// decoding consistent with counting and validation, and quoting reversible.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/numutil/utf8.h"
#include "internal/textfmt/quote.h"

namespace {

using dravo::numutil::DecodedRune;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap copy of exactly `size` bytes, so that any read past the end is caught.
  std::unique_ptr<char[]> copy(new char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const std::string_view s(copy.get(), size);

  size_t runes = 0;
  bool valid = true;
  for (size_t i = 0; i < size;) {
    const DecodedRune d = dravo::numutil::DecodeRune(s.substr(i));
    Check(d.size >= 1 && d.size <= 4 && i + static_cast<size_t>(d.size) <= size);
    if (d.size == 1 && d.rune == dravo::numutil::kRuneError) {
      valid = false;
    } else {
      std::string again;
      dravo::numutil::AppendRune(again, d.rune);
      Check(again == s.substr(i, static_cast<size_t>(d.size)));
    }
    i += static_cast<size_t>(d.size);
    ++runes;
  }
  Check(dravo::numutil::RuneCount(s) == runes);
  Check(dravo::numutil::ValidUTF8(s) == valid);
  const DecodedRune last = dravo::numutil::DecodeLastRune(s);
  Check(last.size <= 4 && static_cast<size_t>(last.size) <= size &&
        (size == 0) == (last.size == 0));

  const std::string q = dravo::textfmt::Quote(s);
  Check(dravo::numutil::ValidUTF8(q));
  for (const char c : q) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  Check(dravo::textfmt::Unquote(q) == std::optional<std::string>(s));
  return 0;
}
