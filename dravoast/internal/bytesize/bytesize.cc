/*
 * Converts byte counts to and from text with a unit. For output, the largest unit not above the
 * count is chosen, the amount is computed as a double and then formatted. For input, Scan splits
 * the text into number, white space and unit, has ParseNumber and UnitFactor interpret the parts,
 * and multiplies the two. Scan changes the size and the caller's text only after every step has
 * succeeded.
 */
#include "dravoast/internal/bytesize/bytesize.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <string>

#include "fmt/format.h"
#include "internal/numutil/utf8.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/quote.h"

namespace dravo::dravoast::bytesize {

namespace {

// The amount in the binary unit 2^shift.
double BinaryAmount(uint64_t b, int shift) {
  if (shift == 0) return static_cast<double>(b);
  // The whole part and the low bits are converted separately, so a large count is not rounded
  // before it is scaled. For 1536 and shift 10 this gives 1 + 512/1024 = 1.5.
  uint64_t low = b & ((uint64_t{1} << shift) - 1);
  return static_cast<double>(b >> shift) + std::ldexp(static_cast<double>(low), -shift);
}

// The amount in the decimal unit u.
double DecimalAmount(uint64_t b, uint64_t u) {
  // For 1536 and unit 1000 this is 536/1000 + 1 = 1.536.
  return static_cast<double>(b % u) / static_cast<double>(u) + static_cast<double>(b / u);
}

std::string Fixed(double amount, int precision, std::string_view unit) {
  return textfmt::FormatFloat(amount, 'f', precision, 64) + std::string(unit);
}

std::string BinaryString(uint64_t b, int precision) {
  static constexpr struct {
    int shift;
    std::string_view unit;
  } kUnits[] = {{50, " PiB"}, {40, " TiB"}, {30, " GiB"}, {20, " MiB"}, {10, " KiB"}};
  // The order from largest to smallest matters, as the first unit that fits wins. The unit is
  // chosen before rounding, so 1048575 bytes at precision 0 print as "1024 KiB", not "1 MiB".
  for (const auto& u : kUnits) {
    if (b >= (uint64_t{1} << u.shift)) return Fixed(BinaryAmount(b, u.shift), precision, u.unit);
  }
  return Fixed(static_cast<double>(b), precision, " B");
}

std::string DecimalString(uint64_t b, int precision) {
  static constexpr struct {
    uint64_t size;
    std::string_view unit;
  } kUnits[] = {{PB.Bytes(), " PB"},
                {TB.Bytes(), " TB"},
                {GB.Bytes(), " GB"},
                {MB.Bytes(), " MB"},
                {KB.Bytes(), " KB"}};
  for (const auto& u : kUnits) {
    if (b >= u.size) return Fixed(DecimalAmount(b, u.size), precision, u.unit);
  }
  return Fixed(static_cast<double>(b), precision, " B");
}

bool IsNumberRune(char32_t r) {
  if (r == '.' || (r >= '0' && r <= '9')) return true;
  // Decimal digits of other scripts count as part of the number, so that ParseNumber rejects them
  // and quotes them in its error; otherwise they would silently end the number.
  return r > 0xFF && u_charType(static_cast<UChar32>(r)) == U_DECIMAL_DIGIT_NUMBER;
}

bool IsLetter(char32_t r) { return (U_GET_GC_MASK(static_cast<UChar32>(r)) & U_GC_L_MASK) != 0; }

// The number text as a double: digits, "digits.", "digits.digits" or ".digits".
Result<double> ParseNumber(std::string_view text) {
  size_t digits = 0, points = 0;
  bool nonzero_integer = false;
  for (char c : text) {
    if (c == '.') {
      ++points;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      // Notes whether the part before the point is above zero, which later tells overflow from
      // underflow.
      if (points == 0 && c != '0') nonzero_integer = true;
    } else {
      digits = 0;  // a digit outside ASCII
      break;
    }
  }
  // Catches the empty text, a lone point, more than one point and the non-ASCII digits flagged
  // above.
  if (digits == 0 || points > 1) {
    return NewError(
        fmt::format("cannot parse {} as a number: invalid syntax", textfmt::Quote(text)));
  }
  double v = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  // from_chars reports overflow and underflow with the same code and leaves v untouched, so the
  // digits have to tell which one happened.
  if (ec == std::errc::result_out_of_range) {
    // A number below 1 can only underflow, to zero.
    if (!nonzero_integer) return 0.0;
    return NewError(
        fmt::format("cannot parse {} as a number: value out of range", textfmt::Quote(text)));
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    return NewError(
        fmt::format("cannot parse {} as a number: invalid syntax", textfmt::Quote(text)));
  }
  return v;
}

// Names are matched exactly and in lower case, so the caller must fold case first. An empty unit
// means bytes.
Result<uint64_t> UnitFactor(std::string_view unit) {
  static constexpr struct {
    std::string_view name;
    uint64_t factor;
  } kFactors[] = {
      {"", 1},
      {"b", 1},
      {"kb", KB.Bytes()},
      {"mb", MB.Bytes()},
      {"gb", GB.Bytes()},
      {"tb", TB.Bytes()},
      {"pb", PB.Bytes()},
      {"kib", KiB.Bytes()},
      {"mib", MiB.Bytes()},
      {"gib", GiB.Bytes()},
      {"tib", TiB.Bytes()},
      {"pib", PiB.Bytes()},
  };
  for (const auto& f : kFactors) {
    if (f.name == unit) return f.factor;
  }
  return NewError(fmt::format("{} is an unrecognized unit", unit));
}

}  // namespace

double ByteSize::KiB() const { return BinaryAmount(bytes_, 10); }
double ByteSize::MiB() const { return BinaryAmount(bytes_, 20); }
double ByteSize::GiB() const { return BinaryAmount(bytes_, 30); }
double ByteSize::TiB() const { return BinaryAmount(bytes_, 40); }
double ByteSize::PiB() const { return BinaryAmount(bytes_, 50); }
// The qualifier is needed because inside the class the member function KB hides the constant of
// that name.
double ByteSize::KB() const { return DecimalAmount(bytes_, bytesize::KB.Bytes()); }
double ByteSize::MB() const { return DecimalAmount(bytes_, bytesize::MB.Bytes()); }
double ByteSize::GB() const { return DecimalAmount(bytes_, bytesize::GB.Bytes()); }
double ByteSize::TB() const { return DecimalAmount(bytes_, bytesize::TB.Bytes()); }
double ByteSize::PB() const { return DecimalAmount(bytes_, bytesize::PB.Bytes()); }

std::string ByteSize::String() const { return BinaryString(bytes_, -1); }
std::string ByteSize::SIString() const { return DecimalString(bytes_, -1); }

std::string ByteSize::Format(char verb, int precision) const {
  switch (verb) {
    case 'v':
    case 'b':
      return BinaryString(bytes_, precision);
    case 'd':
      return DecimalString(bytes_, precision);
    default:
      return fmt::format("ERROR: ByteSize unsupported fmt '{}'", verb);
  }
}

Status ByteSize::Scan(std::string_view* in) {
  // Works on a copy of the view; *in moves forward only on success.
  std::string_view s = *in;
  size_t pos = 0;
  while (pos < s.size()) {
    numutil::DecodedRune r = numutil::DecodeRune(s.substr(pos));
    if (!IsNumberRune(r.rune)) break;
    pos += r.size;
  }
  DRAVO_ASSIGN_OR_RETURN(double number, ParseNumber(s.substr(0, pos)));
  while (pos < s.size()) {
    numutil::DecodedRune r = numutil::DecodeRune(s.substr(pos));
    if (!u_isUWhiteSpace(static_cast<UChar32>(r.rune))) break;
    pos += r.size;
  }
  std::string unit;
  while (pos < s.size()) {
    numutil::DecodedRune r = numutil::DecodeRune(s.substr(pos));
    // Malformed UTF-8 ends the unit, as does any rune that is not a letter, so "10MB5" stops
    // before the 5.
    if (r.rune == numutil::kRuneError || !IsLetter(r.rune)) break;
    numutil::AppendRune(unit, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.rune))));
    pos += r.size;
  }
  DRAVO_ASSIGN_OR_RETURN(uint64_t factor, UnitFactor(unit));
  double product = number * static_cast<double>(factor);
  // 2^64 and beyond have no count; refusing them keeps a size from wrapping.
  if (!(product < 18446744073709551616.0)) {
    return NewError(fmt::format("{} is too large for a byte size", s.substr(0, pos)));
  }
  // The cast drops the fraction: 1.5 bytes become 1, and 8.2MB becomes 8199999 because the product
  // falls just below 8200000.
  bytes_ = static_cast<uint64_t>(product);
  *in = s.substr(pos);
  return Status::OK();
}

Result<ByteSize> Parse(std::string_view text) {
  ByteSize size;
  // Scan advances only this function's own view, so unread text after the unit is dropped without
  // an error.
  DRAVO_RETURN_IF_ERROR(size.Scan(&text));
  return size;
}

}  // namespace dravo::dravoast::bytesize
