#include "internal/textfmt/value.h"

#include "internal/numutil/utf8.h"

namespace dravo::textfmt {
namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

void CheckBase(int base) {
  if (base < 2 || base > 36) throw InternalFault("illegal number base " + std::to_string(base));
}

std::string Unsigned(uint64_t v, int base, bool neg) {
  char buf[65];  // 64 binary digits and a sign
  int w = sizeof buf;
  const auto b = static_cast<uint64_t>(base);
  do {
    buf[--w] = kDigits[v % b];
    v /= b;
  } while (v > 0);
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - static_cast<size_t>(w));
}

template <typename Byte>
std::string Hex(const Byte* data, size_t n, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(data[i]);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

}  // namespace

std::string FormatInt(int64_t v, int base) {
  CheckBase(base);
  // The magnitude in unsigned arithmetic, exact for the most negative value too.
  const uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return Unsigned(mag, base, v < 0);
}

std::string FormatUint(uint64_t v, int base) {
  CheckBase(base);
  return Unsigned(v, base, false);
}

std::string HexBytes(std::string_view bytes, bool upper) {
  return Hex(bytes.data(), bytes.size(), upper);
}

std::string HexBytes(std::span<const uint8_t> bytes, bool upper) {
  return Hex(bytes.data(), bytes.size(), upper);
}

std::string FormatChar(char32_t r) {
  std::string out;
  numutil::AppendRune(out, r);
  return out;
}

std::string FormatValue(const Status& status) { return status.ok() ? "<nil>" : status.ToString(); }

}  // namespace dravo::textfmt
