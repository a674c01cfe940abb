#include "parser/tokenizer.h"

#include <string>

#include "internal/numutil/ascii.h"
#include "parser/sqltypes/sqltypes.h"

namespace dravo::parser {
namespace {

constexpr int T(Token t) { return TokenNumber(t); }

bool IsLetter(uint16_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || ch == '@';
}

bool IsDigit(uint16_t ch) { return ch >= '0' && ch <= '9'; }

bool IsBlank(uint16_t ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'; }

// The value of a digit in bases up to 16; 16 for anything that is no digit.
int DigitVal(uint16_t ch) {
  const int v = ch < 0x80 ? numutil::HexDigitValue(static_cast<char>(ch)) : -1;
  return v < 0 ? 16 : v;
}

}  // namespace

int Tokenizer::Lex(std::string* value) {
  bool has_value = false;
  int token;
  do {
    value->clear();
    error_state_ = {offset_, position_, pos_var_index_, last_char_, seen_semi_};
    token = Scan(value, &has_value);
  } while (token == T(Token::COMMENT) && !allow_comments_);
  error_offset_ = token_start_;
  error_has_token_ = has_value;
  return token;
}

void Tokenizer::Error(std::string_view message) {
  last_error_.assign(message);
  last_error_.append(" at position ");
  last_error_.append(std::to_string(position_));
  if (error_has_token_) {
    // The token's text is scanned again from where it began rather than kept from
    // every token: a statement's literal can be most of its size.
    Tokenizer again(in_);
    again.offset_ = error_state_.offset;
    again.position_ = error_state_.position;
    again.pos_var_index_ = error_state_.pos_var_index;
    again.last_char_ = error_state_.last_char;
    again.seen_semi_ = error_state_.seen_semi;
    again.allow_comments_ = allow_comments_;
    std::string text;
    bool has_value = false;
    again.Scan(&text, &has_value);
    last_error_.append(" near ");
    last_error_.append(text);
  }
}

int Tokenizer::Scan(std::string* value, bool* has_value) {
  *has_value = true;
  if (force_eof_) {
    *has_value = false;
    return 0;
  }
  // A zero lookahead starts a fresh text; a NUL byte where a token may begin is
  // passed over the same way.
  if (last_char_ == 0) Next();
  SkipBlankAndSemi();
  // The lookahead is the token's first byte, read just before offset_.
  token_start_ = last_char_ == kEOFChar ? in_.size() : offset_ - 1;

  if (IsLetter(last_char_)) return ScanIdentifier(value);
  if (IsDigit(last_char_)) return ScanNumber(false, value);
  if (last_char_ == ':') return ScanBindVar(value);

  const uint16_t ch = last_char_;
  Next();
  *has_value = false;
  switch (ch) {
    case kEOFChar:
      return 0;
    case '=':
      return T(Token::EQ);
    case ',':
      return T(Token::COMMA);
    case '(':
      return T(Token::LPAREN);
    case ')':
      return T(Token::RPAREN);
    case '{':
      return T(Token::LBRACE);
    case '}':
      return T(Token::RBRACE);
    case '~':
      return T(Token::TILDE);
    case '+':
      return T(Token::PLUS);
    case '*':
      return T(Token::TIMES);
    case '%':
      return T(Token::MOD);
    case '^':
      return T(Token::CARET);
    case '.':
      if (IsDigit(last_char_)) {
        *has_value = true;
        return ScanNumber(true, value);
      }
      return T(Token::DOT);
    case '/':
      if (last_char_ == '*') {
        Next();
        *has_value = true;
        return ScanCommentType2(value);
      }
      return T(Token::DIV);
    case '-':
      if (last_char_ == '-') {
        Next();
        *has_value = true;
        if (IsBlank(last_char_)) return ScanCommentType1("--", value);
        value->assign("--");
        return T(Token::LEX_ERROR);
      }
      return T(Token::SUB);
    case '#':
      *has_value = true;
      return ScanCommentType1("#", value);
    case '<':
      if (last_char_ == '=') {
        Next();
        if (last_char_ == '>') {
          Next();
          return T(Token::NULL_SAFE_EQUAL);
        }
        return T(Token::LE);
      }
      if (last_char_ == '>') {
        Next();
        return T(Token::NE);
      }
      return T(Token::LT);
    case '>':
      if (last_char_ == '=') {
        Next();
        return T(Token::GE);
      }
      return T(Token::GT);
    case '!':
      if (last_char_ == '=') {
        Next();
        return T(Token::NE);
      }
      // ! binds as tightly as unary minus (!a = b is (!a) = b), unlike the word NOT.
      return T(Token::EXCLAMATION);
    case '&':
      if (last_char_ == '&') {
        Next();
        return T(Token::AND);
      }
      return T(Token::BIT_AND);
    case '|':
      if (last_char_ == '|') {
        Next();
        return T(Token::OR);
      }
      return T(Token::BIT_OR);
    case '?':
      ++pos_var_index_;
      *has_value = true;
      value->assign(":v" + std::to_string(pos_var_index_));
      return T(Token::VALUE_ARG);
    case '\'':
    case '"':
      *has_value = true;
      return ScanString(ch, T(Token::STRING), value);
    case '`':
      *has_value = true;
      return ScanString(ch, T(Token::ID), value);
    default:
      *has_value = true;
      value->assign(1, static_cast<char>(ch));
      return T(Token::LEX_ERROR);
  }
}

void Tokenizer::Next() {
  if (offset_ < in_.size()) {
    last_char_ = static_cast<unsigned char>(in_[offset_]);
    ++offset_;
  } else {
    last_char_ = kEOFChar;
  }
  ++position_;
}

void Tokenizer::ConsumeNext(std::string* buf) {
  // REQUIRES: last_char_ is a byte, not kEOFChar.
  buf->push_back(static_cast<char>(last_char_));
  Next();
}

void Tokenizer::SkipBlankAndSemi() {
  while (IsBlank(last_char_) || last_char_ == ';') {
    if (last_char_ == ';') seen_semi_ = true;
    Next();
  }
}

int Tokenizer::ScanIdentifier(std::string* buf) {
  while (IsLetter(last_char_) || IsDigit(last_char_)) ConsumeNext(buf);
  if (last_char_ == '\'' && buf->size() == 1 &&
      ((*buf)[0] == 'x' || (*buf)[0] == 'X' || (*buf)[0] == 'b' || (*buf)[0] == 'B')) {
    return ScanQuotedBits(buf);
  }
  // Blanks and semicolons after a word are taken with it, which moves the
  // position reported for the word past them.
  if (IsBlank(last_char_)) SkipBlankAndSemi();
  if (const std::optional<Token> keyword = LookupKeyword(*buf)) return T(*keyword);
  return T(Token::ID);
}

int Tokenizer::ScanBindVar(std::string* buf) {
  ConsumeNext(buf);  // the colon
  if (!IsLetter(last_char_) && !IsDigit(last_char_) && last_char_ != '.') {
    return T(Token::LEX_ERROR);
  }
  while (IsLetter(last_char_) || IsDigit(last_char_) || last_char_ == '.') ConsumeNext(buf);
  return T(Token::VALUE_ARG);
}

void Tokenizer::ScanMantissa(int base, std::string* buf) {
  while (DigitVal(last_char_) < base) ConsumeNext(buf);
}

// X'41' and B'0101' are the number texts 0x41 and 0b0101 that MySQL reads the same.
// Hexadecimal digits come in pairs there, one pair a byte; anything else in the quotes
// is an error with the text taken so far.
int Tokenizer::ScanQuotedBits(std::string* buf) {
  const bool hex = (*buf)[0] == 'x' || (*buf)[0] == 'X';
  buf->assign(hex ? "0x" : "0b");
  Next();  // the opening quote
  while (DigitVal(last_char_) < (hex ? 16 : 2)) ConsumeNext(buf);
  if (last_char_ != '\'') return T(Token::LEX_ERROR);
  Next();
  if (hex && buf->size() % 2 != 0) return T(Token::LEX_ERROR);
  return T(Token::NUMBER);
}

int Tokenizer::ScanNumber(bool seen_decimal_point, std::string* buf) {
  if (seen_decimal_point) {
    buf->push_back('.');
    ScanMantissa(10, buf);
  } else {
    bool fraction_or_exponent = true;
    if (last_char_ == '0') {
      ConsumeNext(buf);
      if (last_char_ == 'x' || last_char_ == 'X') {
        ConsumeNext(buf);
        ScanMantissa(16, buf);
        return T(Token::NUMBER);
      }
      // 0b101 is a bit literal (a lower-case b, as MySQL reads it); a 0 before any
      // other b stays a number, the b beginning a word of its own.
      if (last_char_ == 'b' && offset_ < in_.size() && (in_[offset_] == '0' || in_[offset_] == '1')) {
        ConsumeNext(buf);
        ScanMantissa(2, buf);
        return T(Token::NUMBER);
      }
      ScanMantissa(8, buf);
      bool seen_decimal_digit = false;
      if (last_char_ == '8' || last_char_ == '9') {
        seen_decimal_digit = true;
        ScanMantissa(10, buf);
      }
      if (last_char_ != '.' && last_char_ != 'e' && last_char_ != 'E') {
        fraction_or_exponent = false;
        if (seen_decimal_digit) return T(Token::LEX_ERROR);
      }
    } else {
      ScanMantissa(10, buf);
    }
    if (!fraction_or_exponent) return T(Token::NUMBER);
    if (last_char_ == '.') {
      ConsumeNext(buf);
      ScanMantissa(10, buf);
    }
  }
  if (last_char_ == 'e' || last_char_ == 'E') {
    ConsumeNext(buf);
    if (last_char_ == '+' || last_char_ == '-') ConsumeNext(buf);
    ScanMantissa(10, buf);
  }
  return T(Token::NUMBER);
}

int Tokenizer::ScanString(uint16_t delim, int token, std::string* buf) {
  for (;;) {
    // A run of plain bytes (the lookahead and those after it) is appended at once:
    // byte by byte, a long literal grows its buffer by doubling to twice its size.
    if (last_char_ != delim && last_char_ != '\\' && last_char_ < kEOFChar) {
      const auto stops = [delim](char c) {
        return static_cast<unsigned char>(c) == delim || c == '\\';
      };
      size_t end = offset_;
      while (end < in_.size() && !stops(in_[end])) ++end;
      buf->append(in_.substr(offset_ - 1, end - offset_ + 1));
      // The reads a byte at a time would have made, the last one Next's.
      position_ += static_cast<int64_t>(end - offset_);
      offset_ = end;
      Next();
      continue;
    }
    uint16_t ch = last_char_;
    Next();
    if (ch == delim) {
      if (last_char_ != delim) return token;
      Next();  // a doubled delimiter stands for one
    } else if (ch == '\\') {
      if (last_char_ == kEOFChar) return T(Token::LEX_ERROR);
      const uint8_t decoded = sqltypes::SqlDecodeMap[last_char_];
      if (decoded == sqltypes::DONTESCAPE) {
        ch = last_char_;
        // LIKE patterns keep the backslash of an escaped wildcard.
        if (ch == '%' || ch == '_') buf->push_back('\\');
      } else {
        ch = decoded;
      }
      Next();
    }
    if (ch == kEOFChar) return T(Token::LEX_ERROR);
    buf->push_back(static_cast<char>(ch));
  }
}

int Tokenizer::ScanCommentType1(std::string_view prefix, std::string* buf) {
  buf->assign(prefix);
  while (last_char_ != kEOFChar) {
    if (last_char_ == '\n') {
      ConsumeNext(buf);
      break;
    }
    if (last_char_ == ';' && !seen_semi_) {
      buf->assign(";");
      return T(Token::LEX_ERROR);
    }
    ConsumeNext(buf);
  }
  return T(Token::COMMENT);
}

int Tokenizer::ScanCommentType2(std::string* buf) {
  buf->assign("/*");
  for (;;) {
    if (last_char_ == '*') {
      ConsumeNext(buf);
      if (last_char_ == '/') {
        ConsumeNext(buf);
        return T(Token::COMMENT);
      }
      continue;
    }
    if (last_char_ == kEOFChar) return T(Token::LEX_ERROR);
    ConsumeNext(buf);
  }
}

}  // namespace dravo::parser
