// Quote and UTF-8 decoding on arbitrary bytes: no crash, no read past the input,
// decoding consistent with counting and validation, and quoting reversible.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "internal/numutil/utf8.h"
#include "internal/textfmt/quote.h"

namespace {

using dravo::numutil::DecodedRune;

void Check(bool ok) {
  if (!ok) std::abort();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads back exactly the escapes Quote writes; aborts on anything else.
std::string Unquote(std::string_view q) {
  Check(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  q = q.substr(1, q.size() - 2);
  std::string out;
  size_t i = 0;
  auto hex = [&](int digits) {
    uint32_t v = 0;
    for (int k = 0; k < digits; ++k) {
      Check(i < q.size());
      const int h = HexValue(q[i++]);
      Check(h >= 0);
      v = v << 4 | static_cast<uint32_t>(h);
    }
    return v;
  };
  while (i < q.size()) {
    const char c = q[i++];
    Check(c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    Check(i < q.size());
    const char e = q[i++];
    switch (e) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'x':
        out.push_back(static_cast<char>(hex(2)));
        break;
      case 'u':
        dravo::numutil::AppendRune(out, hex(4));
        break;
      case 'U':
        dravo::numutil::AppendRune(out, hex(8));
        break;
      default:
        Check(false);
    }
  }
  return out;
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
  Check(Unquote(q) == s);
  return 0;
}
