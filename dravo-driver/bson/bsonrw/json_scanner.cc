/*
 * Turns JSON text from a byte source into tokens, one for each nextToken call. The first byte of a
 * token picks the scanner for it, and input arrives in chunks that readIntoBuf loads when the
 * previous one is used up. Literals and numbers are known to be complete only when the byte after
 * them has been seen, so their scanners read one byte too far and give it back with stepBack. The
 * order of tokens is not checked here: a stray comma or an unmatched brace is returned like any
 * other token. A read error is remembered and repeated on later refills, and the end of input
 * between tokens becomes a jttEOF token instead of an error.
 */
#include "dravo-driver/bson/bsonrw/json_scanner.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/bson/bsonrw/number_text.h"
#include "internal/numutil/ascii.h"
#include "internal/numutil/utf8.h"
#include "internal/textfmt/value.h"

namespace dravo::bsonrw {
namespace {

// A source that keeps delivering nothing without an error is treated as broken
// after this many reads, so that scanning cannot spin forever.
constexpr int kMaxEmptyReads = 100;

bool isWhiteSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Bytes that may directly follow a literal or number. A colon or a quote is not among them, so
// true: is refused as a literal.
bool isValueTerminator(uint8_t c) { return c == ',' || c == '}' || c == ']' || isWhiteSpace(c); }

// %c of a byte: the character whose code point is the byte's value.
std::string CharText(uint8_t c) { return textfmt::FormatChar(c); }

bool IsEOF(const Status& s) { return s.Is(ErrEOF()); }

}  // namespace

// Replaces the whole chunk, so it may be called only when each byte of the old one has been used.
// consumed_ counts the bytes before the current chunk; adding the old len_ first keeps consumed_
// plus an index in the chunk equal to the position in the input.
Status jsonScanner::readIntoBuf() {
  // len_ drops to 0 after it is counted, so calling again after an error adds nothing more and the
  // reported end position stays put.
  if (!lastReadErr_.ok()) {
    consumed_ += static_cast<int64_t>(len_);
    len_ = 0;
    pos_ = 0;
    return lastReadErr_;
  }
  if (!buf_) buf_ = std::make_unique<uint8_t[]>(kChunkSize);
  consumed_ += static_cast<int64_t>(len_);
  len_ = 0;
  pos_ = 0;
  for (int attempt = 0;; ++attempt) {
    ByteSource::ReadResult r = r_->Read(std::span<uint8_t>(buf_.get(), kChunkSize));
    // Caps the count that the source reports, so len_ can't point past the buffer.
    const size_t n = r.n > kChunkSize ? kChunkSize : r.n;
    len_ = n;
    if (!r.err.ok()) {
      lastReadErr_ = r.err;
      // A source may deliver its last bytes together with an error. Those bytes are served first,
      // and the stored error comes out on the next refill.
      return n > 0 ? Status::OK() : lastReadErr_;
    }
    if (n > 0) return Status::OK();
    if (attempt + 1 >= kMaxEmptyReads) {
      lastReadErr_ = NewError("multiple reads of the JSON input returned no data and no error");
      return lastReadErr_;
    }
  }
}

Status jsonScanner::readNextByteSlow(uint8_t* c) {
  Status err = readIntoBuf();
  if (!err.ok()) {
    *c = 0;
    return err;
  }
  *c = buf_[pos_++];
  return Status::OK();
}

// Fills dst from offset on, so dst needs room for offset + n bytes. On failure got, when given,
// holds the number of bytes really read.
Status jsonScanner::readNNextBytes(uint8_t* dst, int n, int offset, int* got) {
  for (int i = 0; i < n; ++i) {
    uint8_t c;
    Status err = readNextByte(&c);
    dst[offset + i] = c;
    if (!err.ok()) {
      if (got) *got = i;
      return err;
    }
  }
  if (got) *got = n;
  return Status::OK();
}

// Sets only the fields that belong to the token found; the others keep what an earlier token left,
// so t has to be looked at first. The position is stored before a scanner runs because the
// scanners use it in their error messages.
Status jsonScanner::nextToken(jsonToken* tok) {
  uint8_t c;
  Status err;
  for (;;) {
    err = readNextByte(&c);
    if (!err.ok() || !isWhiteSpace(c)) break;
  }
  if (!err.ok()) {
    if (!IsEOF(err)) return err;
    tok->t = jsonTokenType::jttEOF;
    // len_ is 0 after the failed refill, so this is the total input length: 3 for a two-character
    // {} followed by a space.
    tok->p = consumed_ + static_cast<int64_t>(len_);
    return Status::OK();
  }
  const int64_t p = lastPos();
  switch (c) {
    case '{':
    case '}':
    case '[':
    case ']':
    case ':':
    case ',':
      tok->t = c == '{'   ? jsonTokenType::jttBeginObject
               : c == '}' ? jsonTokenType::jttEndObject
               : c == '[' ? jsonTokenType::jttBeginArray
               : c == ']' ? jsonTokenType::jttEndArray
               : c == ':' ? jsonTokenType::jttColon
                          : jsonTokenType::jttComma;
      tok->c = static_cast<char>(c);
      tok->p = p;
      return Status::OK();
    case '"':
      tok->p = p;
      return scanString(tok);
    case 't':
    case 'f':
    case 'n':
      tok->p = p;
      return scanLiteral(c, tok);
    default:
      if (c == '-' || isDigit(c)) {
        tok->p = p;
        return scanNumber(c, tok);
      }
      return NewError(
          fmt::format("invalid JSON input. Position: {}. Character: {}", p, CharText(c)));
  }
}

// Starts after the opening quote and leaves the decoded text in tok->s. An escaped high surrogate
// is held back until the next item shows whether its low half follows; anything else makes it
// U+FFFD, written before that item to keep the order.
Status jsonScanner::scanString(jsonToken* tok) {
  std::string& s = tok->s;
  s.clear();
  uint32_t pending_high = 0;  // a high surrogate waiting for its low half
  const auto flush_pending = [&] {
    if (pending_high != 0) {
      numutil::AppendRune(s, 0xFFFD);
      pending_high = 0;
    }
  };
  // Inside a string the end of input is an error, while other read errors pass through unchanged.
  const auto end_error = [](const Status& err) {
    return IsEOF(err) ? NewError("end of input in JSON string") : err;
  };
  for (;;) {
    // With a surrogate pending the bulk copy is skipped, since it would put the run ahead of the
    // replacement character. A run also stops at the end of the chunk; the next readNextByte
    // refills, and the copy resumes on the following pass.
    if (pending_high == 0) {
      // Copy the run of plain bytes in the current chunk in one piece.
      const size_t start = pos_;
      while (pos_ < len_ && buf_[pos_] != '"' && buf_[pos_] != '\\') ++pos_;
      if (pos_ > start) s.append(reinterpret_cast<const char*>(buf_.get()) + start, pos_ - start);
    }
    uint8_t c;
    Status err = readNextByte(&c);
    if (!err.ok()) return end_error(err);
    if (c != '\\') {
      // Runs before the test for the closing quote, so a high surrogate at the very end of the
      // string is not lost.
      flush_pending();
      if (c == '"') {
        tok->t = jsonTokenType::jttString;
        return Status::OK();
      }
      s.push_back(static_cast<char>(c));
      continue;
    }
    uint8_t e;
    err = readNextByte(&e);
    if (!err.ok()) return end_error(err);
    if (e != 'u') {
      flush_pending();
      switch (e) {
        case '"':
        case '\\':
        case '/':
          s.push_back(static_cast<char>(e));
          break;
        case 'b':
          s.push_back('\b');
          break;
        case 'f':
          s.push_back('\f');
          break;
        case 'n':
          s.push_back('\n');
          break;
        case 'r':
          s.push_back('\r');
          break;
        case 't':
          s.push_back('\t');
          break;
        default:
          return NewError(
              fmt::format("invalid escape sequence in JSON string '\\{}'", CharText(e)));
      }
      continue;
    }
    uint8_t us[4];
    int got = 0;
    err = readNNextBytes(us, 4, 0, &got);
    if (!err.ok()) {
      return NewError(fmt::format(
          "invalid unicode sequence in JSON string: {}",
          std::string_view(reinterpret_cast<const char*>(us), static_cast<size_t>(got))));
    }
    uint32_t cp = 0;
    for (uint8_t h : us) {
      const int v = numutil::HexDigitValue(static_cast<char>(h));
      if (v < 0) return NewError("invalid syntax");
      cp = (cp << 4) | static_cast<uint32_t>(v);
    }
    if (pending_high != 0) {
      if (cp >= 0xDC00 && cp <= 0xDFFF) {
        numutil::AppendRune(s, 0x10000 + ((pending_high - 0xD800) << 10) + (cp - 0xDC00));
        pending_high = 0;
        continue;
      }
      // The earlier high half stays unpaired. If cp is another high surrogate, it becomes the
      // pending one below.
      flush_pending();
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      pending_high = cp;
    } else {
      numutil::AppendRune(s, cp);  // a lone low surrogate becomes U+FFFD
    }
  }
}

// Reads four bytes as the word, which covers true and null; false shows up as fals and needs its e
// and one byte more. The word counts only when a terminator or the end of input follows, so truex
// is refused.
Status jsonScanner::scanLiteral(uint8_t first, jsonToken* tok) {
  uint8_t lit[4] = {first, 0, 0, 0};
  DRAVO_RETURN_IF_ERROR(readNNextBytes(lit, 3, 1));
  uint8_t c5;
  Status err = readNextByte(&c5);
  const bool ended = !err.ok() && IsEOF(err);
  const std::string_view word(reinterpret_cast<const char*>(lit), 4);
  const bool terminated = ended || (err.ok() && isValueTerminator(c5));
  if (word == "true" && terminated) {
    // At the end of input no byte was read past the word, so there is none to give back.
    if (!ended) stepBack();
    tok->t = jsonTokenType::jttBool;
    tok->b = true;
    return Status::OK();
  }
  if (word == "null" && terminated) {
    if (!ended) stepBack();
    tok->t = jsonTokenType::jttNull;
    return Status::OK();
  }
  if (word == "fals" && err.ok() && c5 == 'e') {
    uint8_t c6;
    err = readNextByte(&c6);
    const bool ended6 = !err.ok() && IsEOF(err);
    if (ended6 || (err.ok() && isValueTerminator(c6))) {
      if (!ended6) stepBack();
      tok->t = jsonTokenType::jttBool;
      tok->b = false;
      return Status::OK();
    }
  }
  return NewError(fmt::format("invalid JSON literal. Position: {}, literal: {}", tok->p, word));
}

// Walks the JSON number grammar one byte at a time, so 01, 1. and a lone minus are refused. The
// end of input gets a last pass in which it acts as a terminator: states that may end a number go
// to nssDone and the rest to nssInvalid.
Status jsonScanner::scanNumber(uint8_t first, jsonToken* tok) {
  enum numberScanState {
    nssSawLeadingMinus,
    nssSawLeadingZero,
    nssSawIntegerDigits,
    nssSawDecimalPoint,
    nssSawFractionDigits,
    nssSawExponentLetter,
    nssSawExponentSign,
    nssSawExponentDigits,
    nssDone,
    nssInvalid,
  };
  num_.clear();
  num_.push_back(static_cast<char>(first));
  numberScanState s = first == '-'   ? nssSawLeadingMinus
                      : first == '0' ? nssSawLeadingZero
                                     : nssSawIntegerDigits;
  bool is_int = true;
  bool ended = false;
  while (s != nssDone && s != nssInvalid) {
    uint8_t c;
    Status err = readNextByte(&c);
    if (!err.ok()) {
      if (!IsEOF(err)) return err;
      ended = true;
    }
    const bool end = ended || isValueTerminator(c);
    const bool digit = !ended && isDigit(c);
    const bool exp_letter = !ended && (c == 'e' || c == 'E');
    const bool sign = !ended && (c == '+' || c == '-');
    const bool point = !ended && c == '.';
    switch (s) {
      case nssSawLeadingMinus:
        s = !digit ? nssInvalid : c == '0' ? nssSawLeadingZero : nssSawIntegerDigits;
        break;
      case nssSawLeadingZero:
        s = point        ? nssSawDecimalPoint
            : exp_letter ? nssSawExponentLetter
            : end        ? nssDone
                         : nssInvalid;
        break;
      case nssSawIntegerDigits:
        s = digit        ? nssSawIntegerDigits
            : point      ? nssSawDecimalPoint
            : exp_letter ? nssSawExponentLetter
            : end        ? nssDone
                         : nssInvalid;
        break;
      case nssSawDecimalPoint:
        // Cleared on the byte after the point, which is early enough because a number can't end in
        // this state. The exponent letter works the same way.
        is_int = false;
        s = digit ? nssSawFractionDigits : nssInvalid;
        break;
      case nssSawFractionDigits:
        s = digit        ? nssSawFractionDigits
            : exp_letter ? nssSawExponentLetter
            : end        ? nssDone
                         : nssInvalid;
        break;
      case nssSawExponentLetter:
        is_int = false;
        s = digit ? nssSawExponentDigits : sign ? nssSawExponentSign : nssInvalid;
        break;
      case nssSawExponentSign:
        s = digit ? nssSawExponentDigits : nssInvalid;
        break;
      case nssSawExponentDigits:
        s = digit ? nssSawExponentDigits : end ? nssDone : nssInvalid;
        break;
      default:
        break;
    }
    // The terminator ends the loop without being stored, so num_ holds the number text alone.
    if (s != nssDone && s != nssInvalid) num_.push_back(static_cast<char>(c));
  }
  if (s == nssInvalid) return NewError(fmt::format("invalid JSON number. Position: {}", tok->p));
  if (!ended) stepBack();

  // Integers take the smallest type that fits: 2147483647 becomes jttInt32 and 2147483648 becomes
  // jttInt64. One beyond 64 bits, such as 9223372036854775808, makes from_chars report an error
  // and falls through to the double below.
  if (is_int) {
    int64_t v = 0;
    auto res = std::from_chars(num_.data(), num_.data() + num_.size(), v);
    if (res.ec == std::errc() && res.ptr == num_.data() + num_.size()) {
      if (v >= INT32_MIN && v <= INT32_MAX) {
        tok->t = jsonTokenType::jttInt32;
        tok->i32 = static_cast<int32_t>(v);
      } else {
        tok->t = jsonTokenType::jttInt64;
        tok->i64 = v;
      }
      return Status::OK();
    }
  }
  DRAVO_ASSIGN_OR_RETURN(double d, ParseFloatText(num_));
  tok->t = jsonTokenType::jttDouble;
  tok->d = d;
  return Status::OK();
}

}  // namespace dravo::bsonrw
