// ByteSize: a count of bytes, read from and written as a number with a unit of
// the binary family (KiB to PiB, powers of 1024) or the decimal family (KB to
// PB, powers of 1000). A plain value; safe to use from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::dravoast::bytesize {

class ByteSize {
 public:
  constexpr ByteSize() = default;
  constexpr explicit ByteSize(uint64_t bytes) : bytes_(bytes) {}

  constexpr uint64_t Bytes() const { return bytes_; }

  // The size in a unit: for the binary units the quotient plus the remaining
  // low bits scaled down, for the decimal units the remainder divided by the
  // unit plus the quotient.
  double KiB() const;
  double MiB() const;
  double GiB() const;
  double TiB() const;
  double PiB() const;
  double KB() const;
  double MB() const;
  double GB() const;
  double TB() const;
  double PB() const;

  // "1.5 KiB", "1 PiB": the binary unit below which the size stays, with the
  // shortest digits that read back exactly and no point when whole.
  std::string String() const;
  // The same in the decimal family: "1.536 KB".
  std::string SIString() const;
  // The text for a conversion character: v and b the binary form, d the
  // decimal form, each with `precision` digits after the point (-1: shortest);
  // any other character "ERROR: ByteSize unsupported fmt '<c>'".
  std::string Format(char verb, int precision = -1) const;

  // Reads one size from the start of *in and consumes what it read: a number
  // of decimal digits and points, white space, then a unit of letters (none
  // and "b" are bytes; case is ignored). The value is left as it was on error.
  Status Scan(std::string_view* in);

  friend constexpr bool operator==(ByteSize, ByteSize) = default;

 private:
  uint64_t bytes_ = 0;
};

inline constexpr ByteSize Byte{1};
inline constexpr ByteSize KiB{uint64_t{1} << 10};
inline constexpr ByteSize MiB{uint64_t{1} << 20};
inline constexpr ByteSize GiB{uint64_t{1} << 30};
inline constexpr ByteSize TiB{uint64_t{1} << 40};
inline constexpr ByteSize PiB{uint64_t{1} << 50};
inline constexpr ByteSize KB{1000};
inline constexpr ByteSize MB{1000 * 1000};
inline constexpr ByteSize GB{1000 * 1000 * 1000};
inline constexpr ByteSize TB{uint64_t{1000} * 1000 * 1000 * 1000};
inline constexpr ByteSize PB{uint64_t{1000} * 1000 * 1000 * 1000 * 1000};

// The size written at the start of the text (whatever follows its unit is
// ignored), or an error naming the number text or the unit.
Result<ByteSize> Parse(std::string_view text);

}  // namespace dravo::dravoast::bytesize
