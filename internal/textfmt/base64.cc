#include "internal/textfmt/base64.h"

namespace dravo::textfmt {

std::string Base64Encode(std::span<const uint8_t> data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const size_t rest = data.size() - i; rest > 0) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (rest == 2) v |= uint32_t{data[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>* out) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out->clear();
  out->reserve(text.size() / 4 * 3);
  char quad[4];
  int n = 0;
  bool ended = false;  // padding seen: nothing but CR and LF may follow
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (ended) return false;
    quad[n++] = c;
    if (n < 4) continue;
    n = 0;
    const int a = value(quad[0]), b = value(quad[1]);
    if (a < 0 || b < 0) return false;
    out->push_back(static_cast<uint8_t>((a << 2) | (b >> 4)));
    if (quad[2] == '=') {
      if (quad[3] != '=') return false;
      ended = true;
      continue;
    }
    const int c2 = value(quad[2]);
    if (c2 < 0) return false;
    out->push_back(static_cast<uint8_t>(((b & 15) << 4) | (c2 >> 2)));
    if (quad[3] == '=') {
      ended = true;
      continue;
    }
    const int d = value(quad[3]);
    if (d < 0) return false;
    out->push_back(static_cast<uint8_t>(((c2 & 3) << 6) | d));
  }
  return n == 0;
}

}  // namespace dravo::textfmt
