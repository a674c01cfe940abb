// SQL literal encoding: the backslash escape tables shared by the tokenizer (which
// decodes escapes in quoted strings) and the printer (which writes string
// literals), and the literal value kinds that write themselves as SQL. The tables
// are compile-time constants; everything here may be used from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/status/status.h"

namespace dravo::sqltypes {

// Marks a table entry without escape.
inline constexpr uint8_t DONTESCAPE = 255;

namespace detail {
struct EscapePair {
  uint8_t byte;
  uint8_t letter;
};
// Each escaped byte and the letter written after the backslash.
inline constexpr EscapePair kEncodeRef[] = {
    {0, '0'},  {'\'', '\''}, {'"', '"'}, {8, 'b'},     {10, 'n'},
    {13, 'r'}, {9, 't'},     {26, 'Z'},  {'\\', '\\'},
};
constexpr std::array<uint8_t, 256> BuildMap(bool encode) {
  std::array<uint8_t, 256> m{};
  for (auto& e : m) e = DONTESCAPE;
  for (const EscapePair& p : kEncodeRef) {
    if (encode) {
      m[p.byte] = p.letter;
    } else {
      m[p.letter] = p.byte;
    }
  }
  return m;
}
}  // namespace detail

// Byte to escape letter (DONTESCAPE when the byte is written as itself).
inline constexpr std::array<uint8_t, 256> SqlEncodeMap = detail::BuildMap(true);
// Letter after a backslash to the byte it stands for (DONTESCAPE when none).
inline constexpr std::array<uint8_t, 256> SqlDecodeMap = detail::BuildMap(false);

inline constexpr std::string_view nullstr = "null";

// A byte sink. The printer's buffer is one.
class BinWriter {
 public:
  virtual ~BinWriter() = default;
  virtual Status Write(std::string_view bytes) = 0;
  virtual Status WriteByte(uint8_t byte) = 0;
};

// A literal's payload. A write error of the sink is a programming fault.
class InnerValue {
 public:
  virtual ~InnerValue() = default;
  virtual void encodeAscii(BinWriter& w) const = 0;
  virtual void encodeSql(BinWriter& w) const = 0;
  virtual const std::string& raw() const = 0;
};

// An integer literal's text, written unchanged.
class Numeric final : public InnerValue {
 public:
  explicit Numeric(std::string bytes) : bytes_(std::move(bytes)) {}
  void encodeAscii(BinWriter& w) const override;
  void encodeSql(BinWriter& w) const override;
  const std::string& raw() const override { return bytes_; }
  // The bytes unchanged.
  std::string MarshalJSON() const { return bytes_; }

 private:
  std::string bytes_;
};

// A decimal number's text, written unchanged.
class Fractional final : public InnerValue {
 public:
  explicit Fractional(std::string bytes) : bytes_(std::move(bytes)) {}
  void encodeAscii(BinWriter& w) const override;
  void encodeSql(BinWriter& w) const override;
  const std::string& raw() const override { return bytes_; }

 private:
  std::string bytes_;
};

// A string literal: encodeSql writes it quoted with backslash escapes,
// encodeAscii quoted in standard Base64.
class String final : public InnerValue {
 public:
  explicit String(std::string bytes) : bytes_(std::move(bytes)) {}
  void encodeAscii(BinWriter& w) const override;
  void encodeSql(BinWriter& w) const override;
  const std::string& raw() const override { return bytes_; }

 private:
  std::string bytes_;
};

// A literal value; no Inner means SQL NULL.
struct Value {
  std::shared_ptr<const InnerValue> Inner;

  // Writes "null" without Inner, else Inner's encodeSql.
  void EncodeSql(BinWriter& w) const;
};

// Writes `text` between single quotes with the escapes of SqlEncodeMap.
void EncodeSqlString(std::string_view text, BinWriter& w);

}  // namespace dravo::sqltypes
