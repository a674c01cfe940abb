#include "internal/numutil/utf8.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace dravo::numutil {
namespace {

// Valid second-byte ranges depend on the first byte: they exclude overlong forms
// (E0 80..9F, F0 80..8F), surrogates (ED A0..BF) and code points past U+10FFFF
// (F4 90..BF).
struct Lead {
  uint8_t size;  // 0: not a valid first byte
  uint8_t lo;
  uint8_t hi;
};

constexpr Lead LeadOf(uint8_t b) {
  if (b < 0xC2) return {0, 0, 0};  // continuation bytes and overlong C0, C1
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t b0 = p[0];
  if (b0 < kRuneSelf) return {b0, 1};
  const Lead lead = LeadOf(b0);
  if (lead.size == 0 || s.size() < lead.size) return {kRuneError, 1};
  if (p[1] < lead.lo || p[1] > lead.hi) return {kRuneError, 1};
  if (lead.size == 2) return {static_cast<char32_t>((b0 & 0x1F) << 6 | (p[1] & 0x3F)), 2};
  if (!IsContinuation(p[2])) return {kRuneError, 1};
  if (lead.size == 3) {
    return {static_cast<char32_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
  }
  if (!IsContinuation(p[3])) return {kRuneError, 1};
  return {static_cast<char32_t>((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 |
                                (p[3] & 0x3F)),
          4};
}

DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const size_t end = s.size();
  const auto last = static_cast<uint8_t>(s[end - 1]);
  if (last < kRuneSelf) return {last, 1};
  // Back up over at most kUTFMax-1 continuation bytes to a possible start byte.
  size_t lim = end > static_cast<size_t>(kUTFMax) ? end - kUTFMax : 0;
  size_t start = end - 1;
  while (start > lim && IsContinuation(static_cast<uint8_t>(s[start]))) --start;
  const DecodedRune r = DecodeRune(s.substr(start));
  if (start + static_cast<size_t>(r.size) != end) return {kRuneError, 1};
  return r;
}

bool ValidUTF8(std::string_view s) {
  // Every comparison and conversion of a text asks this first: ASCII is skipped eight
  // bytes at a time and each sequence is checked in place, without decoding it.
  static constexpr auto kLeads = [] {
    std::array<Lead, 256> t{};
    for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = LeadOf(static_cast<uint8_t>(b));
    return t;
  }();
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    if (n - i < 8 && n >= 8) {
      // The last few bytes: one word ending at the text's end covers them.
      uint64_t w;
      std::memcpy(&w, p + n - 8, 8);
      if ((w & 0x8080808080808080ULL) == 0) return true;
    }
    const uint8_t b0 = p[i];
    if (b0 < kRuneSelf) {
      ++i;
      continue;
    }
    const Lead lead = kLeads[b0];
    if (lead.size == 0 || n - i < lead.size) return false;
    if (p[i + 1] < lead.lo || p[i + 1] > lead.hi) return false;
    if (lead.size >= 3 && !IsContinuation(p[i + 2])) return false;
    if (lead.size == 4 && !IsContinuation(p[i + 3])) return false;
    i += lead.size;
  }
  return true;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<uint8_t>(s[i]) < kRuneSelf) {
      ++i;
    } else {
      i += static_cast<size_t>(DecodeRune(s.substr(i)).size);
    }
    ++n;
  }
  return n;
}

bool ValidRune(char32_t r) { return r <= kMaxRune && !(r >= 0xD800 && r <= 0xDFFF); }

int RuneLen(char32_t r) {
  if (!ValidRune(r)) return -1;
  if (r < 0x80) return 1;
  if (r < 0x800) return 2;
  if (r < 0x10000) return 3;
  return 4;
}

void AppendRune(std::string& out, char32_t r) {
  if (!ValidRune(r)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

}  // namespace dravo::numutil
