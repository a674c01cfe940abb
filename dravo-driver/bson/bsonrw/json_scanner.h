// jsonScanner: the tokenizer under the Extended JSON parser. It pulls bytes from
// a ByteSource in chunks of up to 512 bytes and hands out one JSON token at a
// time. It knows the lexical grammar only. Used by one task at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dravo-driver/bson/bsonrw/byte_io.h"
#include "internal/status/status.h"

namespace dravo::bsonrw {

enum class jsonTokenType : uint8_t {
  jttBeginObject = 0,
  jttEndObject = 1,
  jttBeginArray = 2,
  jttEndArray = 3,
  jttColon = 4,
  jttComma = 5,
  jttInt32 = 6,   // an integer in the signed 32-bit range
  jttInt64 = 7,   // an integer outside it that fits in signed 64 bits
  jttDouble = 8,  // any other number
  jttString = 9,
  jttBool = 10,
  jttNull = 11,
  jttEOF = 12,
};

// One token. Only the field of its kind is meaningful.
struct jsonToken {
  jsonTokenType t = jsonTokenType::jttEOF;
  int64_t p = 0;    // byte offset of the token's first byte from the start of the input
  char c = 0;       // punctuation: the byte itself
  int32_t i32 = 0;  // jttInt32
  int64_t i64 = 0;  // jttInt64
  double d = 0;     // jttDouble
  bool b = false;   // jttBool
  std::string s;    // jttString: the decoded text
};

class jsonScanner {
 public:
  static constexpr size_t kChunkSize = 512;

  // `r` stays the caller's and must outlive the scanner.
  explicit jsonScanner(ByteSource* r) : r_(r) {}

  // Fills *tok with the next token (jttEOF at the end of the input), or returns
  // the error that stops scanning.
  Status nextToken(jsonToken* tok);

 private:
  Status readIntoBuf();
  // Fast path inline; refills at the end of the chunk.
  Status readNextByte(uint8_t* c) {
    if (pos_ < len_) {
      *c = buf_[pos_++];
      return Status::OK();
    }
    return readNextByteSlow(c);
  }
  Status readNextByteSlow(uint8_t* c);
  // Reads n bytes into dst[offset..]; stops at the first error (that byte is 0).
  // *got, when given, receives the count of bytes read.
  Status readNNextBytes(uint8_t* dst, int n, int offset, int* got = nullptr);
  Status scanString(jsonToken* tok);
  Status scanLiteral(uint8_t first, jsonToken* tok);
  Status scanNumber(uint8_t first, jsonToken* tok);
  // Hands the last byte out again as the start of the next token.
  void stepBack() {
    if (pos_ > 0) --pos_;
  }
  // Offset of the byte last handed out.
  int64_t lastPos() const { return consumed_ + static_cast<int64_t>(pos_) - 1; }

  ByteSource* r_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t len_ = 0;
  size_t pos_ = 0;
  int64_t consumed_ = 0;  // bytes delivered by all reads before the current chunk
  Status lastReadErr_;
  std::string num_;  // the text of the number being scanned
};

}  // namespace dravo::bsonrw
