// The SQL tokenizer: splits the text of one statement into tokens with byte
// positions and formats parse errors with the position and the text of the last
// token. One Tokenizer serves one parse and is used by one thread; the tables it
// reads are immutable, so any number of tokenizers may run at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "parser/keywords.h"

namespace dravo::parser {

class Tokenizer {
 public:
  // The lookahead value once the text is exhausted.
  static constexpr uint16_t kEOFChar = 256;

  // REQUIRES: `sql` outlives the tokenizer.
  explicit Tokenizer(std::string_view sql) : in_(sql) {}
  // The tokenizer keeps a view of its text: a temporary would be gone before
  // the first token is read.
  template <typename S, typename = std::enable_if_t<std::is_same_v<S, std::string>>>
  explicit Tokenizer(S&& sql) = delete;

  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The next token for the parser: comments are skipped unless allow_comments().
  // Returns the token number, 0 at the end of the text. `value` receives the
  // token's text (empty for operators and the end); the text is also kept as the
  // "near" text of a later Error.
  int Lex(std::string* value);

  // The next token, comments included. Returns the token number (0 at the end);
  // `value` receives the text and `has_value` whether the token carries one.
  int Scan(std::string* value, bool* has_value);

  // Records a parse error: the message, " at position N" and, when the last token
  // returned by Lex carried a text, " near TEXT". last_error() holds the result.
  void Error(std::string_view message);

  const std::string& last_error() const { return last_error_; }
  // The byte offset in the text where the last token returned by Lex begins (the
  // text's length at its end): where the parser stopped when it called Error.
  std::size_t error_offset() const { return error_offset_; }

  bool allow_comments() const { return allow_comments_; }
  void set_allow_comments(bool allow) { allow_comments_ = allow; }

  // When set, Scan reports the end of the text at once.
  void set_force_eof(bool force) { force_eof_ = force; }

  // Whether a ";" has been skipped between tokens so far.
  bool seen_semi() const { return seen_semi_; }

  // The number of reads from the text so far: while the lookahead is inside the
  // text, the 1-based offset of the byte after the token just scanned.
  int64_t position() const { return position_; }

 private:
  void Next();
  void ConsumeNext(std::string* buf);
  void SkipBlankAndSemi();
  int ScanIdentifier(std::string* buf);
  int ScanBindVar(std::string* buf);
  int ScanNumber(bool seen_decimal_point, std::string* buf);
  void ScanMantissa(int base, std::string* buf);
  int ScanString(uint16_t delim, int token, std::string* buf);
  int ScanQuotedBits(std::string* buf);
  int ScanCommentType1(std::string_view prefix, std::string* buf);
  int ScanCommentType2(std::string* buf);

  std::string_view in_;
  std::size_t offset_ = 0;  // next byte of in_ to read
  bool allow_comments_ = false;
  bool force_eof_ = false;
  bool seen_semi_ = false;
  uint16_t last_char_ = 0;
  int64_t position_ = 0;
  // Where the token Lex returned last was scanned from, to scan its text again for an
  // Error, and whether it carries a text.
  struct ScanState {
    std::size_t offset = 0;
    int64_t position = 0;
    int64_t pos_var_index = 0;
    uint16_t last_char = 0;
    bool seen_semi = false;
  };
  ScanState error_state_;
  bool error_has_token_ = false;
  std::size_t token_start_ = 0;   // where the token Scan returned last begins
  std::size_t error_offset_ = 0;  // token_start_ of the token Lex returned last
  std::string last_error_;
  int64_t pos_var_index_ = 0;
};

}  // namespace dravo::parser
