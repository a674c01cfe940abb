// The scanner: decoded characters in, YAML 1.1 tokens out through a queue.
// Simple keys are recognised after the fact (a KEY, and at a new indentation
// a BLOCK-MAPPING-START, are inserted before the key's first token once its
// ':' is seen); the block indentation stack yields the block start and end
// tokens. Scalars, directives, anchors and tags are scanned here too.

#include <algorithm>

#include "tarnyaml/yaml_privateh.h"

namespace dravo::tarnyaml {

// Records the failure in the parser and returns false, so callers can write `return
// yaml_parser_set_scanner_error(...)`. `context_mark` says where the construct began, while the
// problem mark is taken from the current position; call this before moving past the offending
// character.
bool yaml_parser_set_scanner_error(yaml_parser_t* parser, const char* context,
                                   YAML_mark_t context_mark, const char* problem) {
  parser->error = yaml_SCANNER_ERROR;
  parser->context = context;
  parser->context_mark = context_mark;
  parser->problem = problem;
  parser->problem_mark = parser->mark;
  return false;
}

namespace {

// How far, by mark index, a ':' may lie from the start of its key. The limit bounds how many
// tokens must be held back while the scanner waits to learn whether the first one begins a key.
constexpr int64_t kMaxSimpleKeyLength = 1024;
// Nine digits give at most 999,999,999, which fits an int, so the accumulation in the version
// number scan cannot overflow.
constexpr int kMaxNumberLength = 9;

// These three helpers test the byte `ahead` places after the current one. The caller must first
// have cached enough input to cover that place.
bool is_blankz_here(const yaml_parser_t* p, size_t ahead = 0) {
  return is_blankz_at(buf(p), p->buffer_pos + ahead);
}
bool is_break_here(const yaml_parser_t* p, size_t ahead = 0) {
  return is_break_at(buf(p), p->buffer_pos + ahead);
}
bool is_breakz_here(const yaml_parser_t* p, size_t ahead = 0) {
  return is_breakz_at(buf(p), p->buffer_pos + ahead);
}

// --- Queue.

void insert_token(yaml_parser_t* parser, int64_t pos, yaml_token_t token) {
  // `pos` counts from the queue's head, not from the start of the vector; a negative `pos`
  // appends.
  auto& q = parser->tokens;
  // Consumed tokens are dropped only when the vector is full, just before it would have to grow.
  // This can move the live tokens, so pointers into the queue do not outlive an insertion.
  // Positions stay correct because they are relative to the head.
  if (parser->tokens_head > 0 && q.size() == q.capacity()) {
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(parser->tokens_head));
    parser->tokens_head = 0;
  }
  q.push_back(std::move(token));
  if (pos >= 0) {
    // Computed after the push, since growing the vector invalidates iterators. The rotation moves
    // the new last token to `at` and shifts the rest back by one: inserting K at 0 into [S] gives
    // [K, S].
    auto at = q.begin() + static_cast<std::ptrdiff_t>(parser->tokens_head) + pos;
    std::rotate(at, q.end() - 1, q.end());
  }
}

yaml_token_t MakeToken(yaml_token_type_t type, YAML_mark_t start, YAML_mark_t end) {
  yaml_token_t t;
  t.token_type = type;
  t.start_mark = start;
  t.end_mark = end;
  return t;
}

// --- Simple keys.

bool yaml_parser_stale_simple_keys(yaml_parser_t* parser) {
  // A simple key must have its ':' on the line where it starts and within the length limit. All
  // levels are checked, since a key outside an open flow collection can expire while the scanner
  // is inside it.
  for (auto& key : parser->simple_keys) {
    if (key.possible && (key.mark.line < parser->mark.line ||
                         key.mark.index + kMaxSimpleKeyLength < parser->mark.index)) {
      // A required key that expires is an error. An optional one just stops being a candidate, and
      // a later ':' is then handled as a value without a simple key.
      if (key.required) {
        return yaml_parser_set_scanner_error(parser, "while scanning a simple key", key.mark,
                                             "could not find expected ':'");
      }
      key.possible = false;
    }
  }
  return true;
}

// Drops the candidate of the innermost level, because the token about to be scanned shows that no
// ':' will follow it. For a required candidate that is an error. It relies on `simple_keys` being
// non-empty, which holds once the stream start has been fetched.
bool yaml_parser_remove_simple_key(yaml_parser_t* parser) {
  auto& key = parser->simple_keys.back();
  if (key.possible && key.required) {
    return yaml_parser_set_scanner_error(parser, "while scanning a simple key", key.mark,
                                         "could not find expected ':'");
  }
  key.possible = false;
  return true;
}

// Remembers that the token about to be scanned may turn out to be a key. It must run before that
// token is queued, since the number it stores is the one the token will get. If keys are not
// allowed here, the earlier candidate is left in place.
bool yaml_parser_save_simple_key(yaml_parser_t* parser) {
  // In block context a token exactly at the current indentation must be the next key of the open
  // mapping. In "a: 1" followed by a line with only "b", b is such a token and the missing ':' is
  // an error.
  bool required = parser->flow_level == 0 && parser->indent == parser->mark.column;
  if (parser->simple_key_allowed) {
    yaml_simple_key_t key;
    key.possible = true;
    key.required = required;
    // An absolute number: tokens already consumed plus tokens still queued. With 1 consumed and
    // none waiting, the next token is number 1. Subtracting `tokens_parsed` later gives its place
    // from the head, however many tokens were taken in between.
    key.token_number =
        parser->tokens_parsed + static_cast<int64_t>(parser->tokens.size() - parser->tokens_head);
    key.mark = parser->mark;
    // Checks the old candidate before it is overwritten; otherwise a required key without its ':'
    // would vanish unreported.
    if (!yaml_parser_remove_simple_key(parser)) return false;
    parser->simple_keys.back() = key;
  }
  return true;
}

// --- Indentation and flow levels.

void yaml_parser_increase_flow_level(yaml_parser_t* parser) {
  // Each flow level has its own candidate slot, on top of the one for block context, so
  // `simple_keys` holds `flow_level` + 1 entries. The outer candidate survives, which lets a whole
  // collection be a key, as in "[a]: b".
  parser->simple_keys.emplace_back();
  parser->flow_level++;
}

void yaml_parser_decrease_flow_level(yaml_parser_t* parser) {
  // A stray closing bracket at level 0 changes nothing here, so the block-context slot is never
  // popped.
  if (parser->flow_level > 0) {
    parser->flow_level--;
    parser->simple_keys.pop_back();
  }
}

void yaml_parser_roll_indent(yaml_parser_t* parser, int64_t column, int64_t number,
                             yaml_token_type_t type, YAML_mark_t mark) {
  // Indentation has no structural meaning inside flow collections, so the stack is left alone
  // there.
  if (parser->flow_level > 0) return;
  // Opens a block collection only if the column is deeper than the current one. For "a:" followed
  // by "- b" at the same column, 0 < 0 is false and no sequence start token is produced.
  if (parser->indent < column) {
    parser->indents.push_back(parser->indent);
    parser->indent = column;
    yaml_token_t token = MakeToken(type, mark, mark);
    // A `number` of -1 appends the start token. Otherwise it is the absolute number of the key's
    // first token, and the start goes in front of that token.
    insert_token(parser, number == -1 ? -1 : number - parser->tokens_parsed, std::move(token));
  }
}

// Closes each block collection that is deeper than `column`, with one BLOCK-END apiece. With
// indentations 0 and 2 open, a token at column 0 closes one of them and leaves the indentation at
// 0.
void yaml_parser_unroll_indent(yaml_parser_t* parser, int64_t column) {
  if (parser->flow_level > 0) return;
  while (parser->indent > column) {
    insert_token(parser, -1, MakeToken(yaml_BLOCK_END_TOKEN, parser->mark, parser->mark));
    parser->indent = parser->indents.back();
    parser->indents.pop_back();
  }
}

// Columns start at 0 and the outermost indentation is -1, so this closes all open block
// collections. In flow context it does nothing.
void yaml_parser_reset_indent(yaml_parser_t* parser) { yaml_parser_unroll_indent(parser, -1); }

// --- Scalars.

bool yaml_parser_scan_block_scalar_breaks(yaml_parser_t* parser, int64_t* indent,
                                          std::string* breaks, YAML_mark_t start_mark,
                                          YAML_mark_t* end_mark) {
  // The deepest column reached over the blank lines and the first text line; used only when the
  // indentation still has to be detected.
  int64_t max_indent = 0;
  *end_mark = parser->mark;
  // Each pass handles one line: it eats indentation, and if only a break follows, it adds the
  // break to `breaks` and goes on. The first line with content ends the loop, with the position at
  // that content.
  for (;;) {
    if (!cache(parser, 1)) return false;
    // With a known indentation, at most that many spaces are eaten, and further ones stay as
    // content. With 0, meaning not yet known, all leading spaces are eaten and measured.
    while ((*indent == 0 || parser->mark.column < *indent) && is_space(cur(parser))) {
      skip(parser);
      if (!cache(parser, 1)) return false;
    }
    max_indent = std::max(max_indent, parser->mark.column);
    if ((*indent == 0 || parser->mark.column < *indent) && is_tab(cur(parser))) {
      return yaml_parser_set_scanner_error(
          parser, "while scanning a block scalar", start_mark,
          "found a tab character where an indentation space is expected");
    }
    if (!is_break_here(parser)) break;
    if (!cache(parser, 2)) return false;
    read_line(parser, breaks);
    *end_mark = parser->mark;
  }
  // Detection runs once: the result is at least 1, so later calls for the same scalar see a known
  // indentation. It is also at least one deeper than the parent: with the parent at 0, text at
  // column 4 gives 4, and a scalar without text gives 1.
  if (*indent == 0) {
    *indent = max_indent;
    if (*indent < parser->indent + 1) *indent = parser->indent + 1;
    if (*indent < 1) *indent = 1;
  }
  return true;
}

// Reads the header after '|' or '>', fixes the indentation, then collects lines until one is
// indented less or the input ends. Breaks are held back in two strings, so that folding and
// chomping can be decided once it is known what follows them.
bool yaml_parser_scan_block_scalar(yaml_parser_t* parser, yaml_token_t* token, bool literal) {
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  if (!cache(parser, 1)) return false;

  // -1 drops the final break, 0 keeps one, 1 keeps all trailing ones. For the text "a" followed by
  // an empty line, the results are "a", "a\n" and "a\n\n".
  int chomping = 0;
  int64_t increment = 0;
  const char* kContext = "while scanning a block scalar";
  // The sign and the digit may come in either order, so "|+2" and "|2+" mean the same. A digit 0
  // is refused, because 0 stands for "no indicator" below.
  if (cur(parser) == '+' || cur(parser) == '-') {
    chomping = cur(parser) == '+' ? 1 : -1;
    skip(parser);
    if (!cache(parser, 1)) return false;
    if (is_digit(cur(parser))) {
      if (cur(parser) == '0') {
        return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                             "found an indentation indicator equal to 0");
      }
      increment = as_digit(cur(parser));
      skip(parser);
    }
  } else if (is_digit(cur(parser))) {
    if (cur(parser) == '0') {
      return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                           "found an indentation indicator equal to 0");
    }
    increment = as_digit(cur(parser));
    skip(parser);
    if (!cache(parser, 1)) return false;
    if (cur(parser) == '+' || cur(parser) == '-') {
      chomping = cur(parser) == '+' ? 1 : -1;
      skip(parser);
    }
  }

  if (!cache(parser, 1)) return false;
  while (is_blank(cur(parser))) {
    skip(parser);
    if (!cache(parser, 1)) return false;
  }
  if (cur(parser) == '#') {
    while (!is_breakz_here(parser)) {
      skip(parser);
      if (!cache(parser, 1)) return false;
    }
  }
  if (!is_breakz_here(parser)) {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "did not find expected comment or line break");
  }
  if (is_break_here(parser)) {
    if (!cache(parser, 2)) return false;
    skip_line(parser);
  }
  YAML_mark_t end_mark = parser->mark;

  int64_t indent = 0;
  // An explicit indicator counts from the parent's indentation: "|2" under a mapping at column 0
  // gives 2. At top level the parent is -1, so the indicator itself is the column. If there is
  // none, 0 asks the next call to detect it.
  if (increment > 0) {
    indent = parser->indent >= 0 ? parser->indent + increment : increment;
  }

  std::string s, leading_break, trailing_breaks;
  if (!yaml_parser_scan_block_scalar_breaks(parser, &indent, &trailing_breaks, start_mark,
                                            &end_mark)) {
    return false;
  }
  if (!cache(parser, 1)) return false;

  bool leading_blank = false;
  bool trailing_blank = false;
  // The breaks scan stops at `indent` or before it, so a smaller column means a less indented
  // line, which ends the scalar and is left for the next token.
  while (parser->mark.column == indent && !is_z(cur(parser))) {
    trailing_blank = is_blank(cur(parser));
    // Folding joins two lines only if neither starts with a blank. "a", "b" becomes "a b"; with
    // one empty line between them the first break is dropped and the second kept, giving "a\nb".
    // Lines that are indented further keep their breaks, which preserves their layout.
    if (!literal && !leading_break.empty() && leading_break[0] == '\n' && !leading_blank &&
        !trailing_blank) {
      if (trailing_breaks.empty()) s.push_back(' ');
      leading_break.clear();
    } else {
      s += leading_break;
      leading_break.clear();
    }
    s += trailing_breaks;
    trailing_breaks.clear();
    // Must be set after the folding test above, which needs the value from the previous line.
    leading_blank = is_blank(cur(parser));

    while (!is_breakz_here(parser)) {
      read(parser, &s);
      if (!cache(parser, 1)) return false;
    }
    if (!cache(parser, 2)) return false;
    read_line(parser, &leading_break);
    if (!yaml_parser_scan_block_scalar_breaks(parser, &indent, &trailing_breaks, start_mark,
                                              &end_mark)) {
      return false;
    }
  }

  // `leading_break` is the break that ended the last text line, and `trailing_breaks` holds the
  // empty lines after it. Neither has been added to the text yet, so chomping only decides what to
  // append.
  if (chomping != -1) s += leading_break;
  if (chomping == 1) s += trailing_breaks;

  *token = MakeToken(yaml_SCALAR_TOKEN, start_mark, end_mark);
  token->value = std::move(s);
  token->style = literal ? yaml_LITERAL_SCALAR_STYLE : yaml_FOLDED_SCALAR_STYLE;
  return true;
}

// Joins the blanks and breaks pending before the next non-blank character of
// a flow or plain scalar.
void JoinPending(std::string* s, std::string* leading_break, std::string* trailing_breaks,
                 std::string* whitespaces, bool leading_blanks) {
  // With a line break pending, the blanks around it are gone and the break is folded: one break
  // becomes a space, and a break followed by n empty lines becomes n breaks. A first break not
  // stored as '\n' is kept as it is. Without a pending break, the blanks are copied unchanged.
  if (leading_blanks) {
    if (!leading_break->empty() && (*leading_break)[0] == '\n') {
      if (trailing_breaks->empty()) {
        s->push_back(' ');
      } else {
        *s += *trailing_breaks;
      }
    } else {
      *s += *leading_break;
      *s += *trailing_breaks;
    }
    leading_break->clear();
    trailing_breaks->clear();
  } else {
    *s += *whitespaces;
    whitespaces->clear();
  }
}

bool AtDocumentIndicator(const yaml_parser_t* parser) {
  // "---" or "..." counts only at column 0 and only if a blank, a break or the end follows, so
  // "---x" is ordinary text. The test looks at four bytes, which callers cache beforehand.
  if (parser->mark.column != 0) return false;
  const uint8_t* b = buf(parser);
  size_t p = parser->buffer_pos;
  bool dashes = b[p] == '-' && b[p + 1] == '-' && b[p + 2] == '-';
  bool dots = b[p] == '.' && b[p + 1] == '.' && b[p + 2] == '.';
  return (dashes || dots) && is_blankz_at(b, p + 3);
}

// Alternates between runs of non-blank characters, where escapes are decoded, and runs of blanks
// and breaks, which are folded before the next run. The closing quote can end the scalar only
// after a run, so pending blanks before it have already been joined and are kept.
bool yaml_parser_scan_flow_scalar(yaml_parser_t* parser, yaml_token_t* token, bool single) {
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  const char* kContext = "while scanning a quoted scalar";
  const char* kEscContext = "while parsing a quoted scalar";

  std::string s, leading_break, trailing_breaks, whitespaces;
  bool leading_blanks = false;
  const uint8_t quote = single ? '\'' : '"';
  for (;;) {
    // Four characters cover a document indicator and the character after it.
    if (!cache(parser, 4)) return false;
    if (AtDocumentIndicator(parser)) {
      return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                           "found unexpected document indicator");
    }
    if (is_z(cur(parser))) {
      return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                           "found unexpected end of stream");
    }
    if (!cache(parser, 2)) return false;
    leading_blanks = false;
    while (!is_blankz_here(parser)) {
      uint8_t c = cur(parser);
      // A doubled quote stands for one quote, so this must be tested before the closing quote:
      // 'it''s' gives it's.
      if (single && c == '\'' && cur(parser, 1) == '\'') {
        s.push_back('\'');
        skip(parser);
        skip(parser);
      } else if (c == quote) {
        break;
      } else if (!single && c == '\\' && is_break_here(parser, 1)) {
        // A backslash before a line break joins the lines with nothing in between. Three
        // characters cover the backslash and a two-character break. Setting `leading_blanks` makes
        // the next line's indentation be skipped rather than copied.
        if (!cache(parser, 3)) return false;
        skip(parser);
        skip_line(parser);
        leading_blanks = true;
        break;
      } else if (!single && c == '\\') {
        // Stays 0 for escapes that were fully handled in the switch; otherwise it is the number of
        // hex digits to read after the letter.
        size_t code_length = 0;
        switch (cur(parser, 1)) {
          case '0':
            s.push_back('\0');
            break;
          case 'a':
            s.push_back('\x07');
            break;
          case 'b':
            s.push_back('\x08');
            break;
          case 't':
          case '\t':
            s.push_back('\x09');
            break;
          case 'n':
            s.push_back('\x0A');
            break;
          case 'v':
            s.push_back('\x0B');
            break;
          case 'f':
            s.push_back('\x0C');
            break;
          case 'r':
            s.push_back('\x0D');
            break;
          case 'e':
            s.push_back('\x1B');
            break;
          case ' ':
            s.push_back(' ');
            break;
          case '"':
            s.push_back('"');
            break;
          case '/':
            s.push_back('/');
            break;
          case '\\':
            s.push_back('\\');
            break;
          case 'N':
            s += "\xC2\x85";
            break;
          case '_':
            s += "\xC2\xA0";
            break;
          case 'L':
            s += "\xE2\x80\xA8";
            break;
          case 'P':
            s += "\xE2\x80\xA9";
            break;
          case 'x':
            code_length = 2;
            break;
          case 'u':
            code_length = 4;
            break;
          case 'U':
            code_length = 8;
            break;
          default:
            return yaml_parser_set_scanner_error(parser, kEscContext, start_mark,
                                                 "found unknown escape character");
        }
        skip(parser);
        skip(parser);
        if (code_length > 0) {
          if (!cache(parser, static_cast<int64_t>(code_length))) return false;
          // At most eight hex digits are read, which exactly fill 32 bits, so the shift loses
          // nothing.
          uint32_t value = 0;
          for (size_t k = 0; k < code_length; k++) {
            if (!is_hex(cur(parser, k))) {
              return yaml_parser_set_scanner_error(parser, kEscContext, start_mark,
                                                   "did not find expected hexdecimal number");
            }
            value = (value << 4) + static_cast<uint32_t>(as_hex(cur(parser, k)));
          }
          if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return yaml_parser_set_scanner_error(parser, kEscContext, start_mark,
                                                 "found invalid Unicode character escape code");
          }
          AppendUtf8(&s, value);
          for (size_t k = 0; k < code_length; k++) skip(parser);
        }
      } else {
        read(parser, &s);
      }
      if (!cache(parser, 2)) return false;
    }

    if (!cache(parser, 1)) return false;
    // The inner loop can also stop at a blank or at an escaped break; only the matching quote ends
    // the scalar.
    if (cur(parser) == quote) break;

    while (is_blank(cur(parser)) || is_break_here(parser)) {
      if (is_blank(cur(parser))) {
        // Blanks after text are held, as they matter only if more text follows on the same line.
        // Blanks that start a continuation line are dropped as indentation.
        if (!leading_blanks) {
          read(parser, &whitespaces);
        } else {
          skip(parser);
        }
      } else {
        if (!cache(parser, 2)) return false;
        // The first break discards the blanks before it and goes into its own string, because
        // folding may turn it into a space. Later breaks are empty lines and are collected
        // separately.
        if (!leading_blanks) {
          whitespaces.clear();
          read_line(parser, &leading_break);
          leading_blanks = true;
        } else {
          read_line(parser, &trailing_breaks);
        }
      }
      if (!cache(parser, 1)) return false;
    }
    JoinPending(&s, &leading_break, &trailing_breaks, &whitespaces, leading_blanks);
  }

  skip(parser);
  *token = MakeToken(yaml_SCALAR_TOKEN, start_mark, parser->mark);
  token->value = std::move(s);
  token->style = single ? yaml_SINGLE_QUOTED_SCALAR_STYLE : yaml_DOUBLE_QUOTED_SCALAR_STYLE;
  return true;
}

bool IsFlowIndicator(uint8_t c) {
  return c == ',' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}';
}

// Collects an unquoted scalar, possibly over several lines. Blanks and breaks stay pending and are
// added only when another character follows, so "a  # note" yields "a". The end mark likewise
// stays after the last character that was kept.
bool yaml_parser_scan_plain_scalar(yaml_parser_t* parser, yaml_token_t* token) {
  YAML_mark_t start_mark = parser->mark;
  YAML_mark_t end_mark = parser->mark;
  // Continuation lines must be indented deeper than the enclosing block. At top level this is 0,
  // so they may start at the margin.
  int64_t indent = parser->indent + 1;
  const char* kContext = "while scanning a plain scalar";

  std::string s, leading_break, trailing_breaks, whitespaces;
  bool leading_blanks = false;
  for (;;) {
    if (!cache(parser, 4)) return false;
    if (AtDocumentIndicator(parser)) break;
    // Reached only at the start or after blanks or breaks, so '#' begins a comment in "a #b" but
    // stays part of the text in "a#b".
    if (cur(parser) == '#') break;

    while (!is_blankz_here(parser)) {
      uint8_t c = cur(parser);
      if (parser->flow_level > 0 && c == ':' && !is_blankz_here(parser, 1)) {
        return yaml_parser_set_scanner_error(parser, kContext, start_mark, "found unexpected ':'");
      }
      if ((c == ':' && is_blankz_here(parser, 1)) ||
          (parser->flow_level > 0 && IsFlowIndicator(c))) {
        break;
      }
      // The pending blanks now turn out to lie inside the scalar. The flag is cleared so that the
      // next character does not join them again.
      if (leading_blanks || !whitespaces.empty()) {
        JoinPending(&s, &leading_break, &trailing_breaks, &whitespaces, leading_blanks);
        leading_blanks = false;
      }
      read(parser, &s);
      end_mark = parser->mark;
      if (!cache(parser, 2)) return false;
    }

    if (!(is_blank(cur(parser)) || is_break_here(parser))) break;

    if (!cache(parser, 1)) return false;
    while (is_blank(cur(parser)) || is_break_here(parser)) {
      if (is_blank(cur(parser))) {
        // A tab has no defined width as indentation, so it is refused on a continuation line
        // before the required column is reached. After that column, or between words, it counts as
        // a blank.
        if (leading_blanks && parser->mark.column < indent && is_tab(cur(parser))) {
          return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                               "found a tab character that violate indentation");
        }
        if (!leading_blanks) {
          read(parser, &whitespaces);
        } else {
          skip(parser);
        }
      } else {
        if (!cache(parser, 2)) return false;
        if (!leading_blanks) {
          whitespaces.clear();
          read_line(parser, &leading_break);
          leading_blanks = true;
        } else {
          read_line(parser, &trailing_breaks);
        }
      }
      if (!cache(parser, 1)) return false;
    }
    // A less indented line belongs to the enclosing structure. Flow collections ignore
    // indentation, so there the scalar goes on.
    if (parser->flow_level == 0 && parser->mark.column < indent) break;
  }

  *token = MakeToken(yaml_SCALAR_TOKEN, start_mark, end_mark);
  token->value = std::move(s);
  token->style = yaml_PLAIN_SCALAR_STYLE;
  // The scan moved past a line break, so the next token starts a new line and may be a key. The
  // fetcher cleared this flag before the scan; clearing it afterwards would lose this setting.
  if (leading_blanks) parser->simple_key_allowed = true;
  return true;
}

// --- Directives, anchors and tags.

bool yaml_parser_scan_directive_name(yaml_parser_t* parser, YAML_mark_t start_mark,
                                     std::string* name) {
  // Reads the name up to the first character that is not a name character. It must not be empty
  // and must be followed by a blank, a break or the end.
  const char* kContext = "while scanning a directive";
  if (!cache(parser, 1)) return false;
  while (is_alpha(cur(parser))) {
    read(parser, name);
    if (!cache(parser, 1)) return false;
  }
  if (name->empty()) {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "could not find expected directive name");
  }
  if (!is_blankz_here(parser)) {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "found unexpected non-alphabetical character");
  }
  return true;
}

// Reads one run of digits as an int, and fails if there are none or too many. `number` is set only
// on success.
bool yaml_parser_scan_version_directive_number(yaml_parser_t* parser, YAML_mark_t start_mark,
                                               int* number) {
  const char* kContext = "while scanning a %YAML directive";
  if (!cache(parser, 1)) return false;
  int value = 0;
  int length = 0;
  while (is_digit(cur(parser))) {
    if (++length > kMaxNumberLength) {
      return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                           "found extremely long version number");
    }
    value = value * 10 + as_digit(cur(parser));
    skip(parser);
    if (!cache(parser, 1)) return false;
  }
  if (length == 0) {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "did not find expected version number");
  }
  *number = value;
  return true;
}

// Skips blanks, then reads major, '.', minor. In "1.1" the first number stops at the '.', which is
// checked and skipped here.
bool yaml_parser_scan_version_directive_value(yaml_parser_t* parser, YAML_mark_t start_mark,
                                              int* major, int* minor) {
  if (!cache(parser, 1)) return false;
  while (is_blank(cur(parser))) {
    skip(parser);
    if (!cache(parser, 1)) return false;
  }
  if (!yaml_parser_scan_version_directive_number(parser, start_mark, major)) return false;
  if (cur(parser) != '.') {
    return yaml_parser_set_scanner_error(parser, "while scanning a %YAML directive", start_mark,
                                         "did not find expected digit or '.' character");
  }
  skip(parser);
  return yaml_parser_scan_version_directive_number(parser, start_mark, minor);
}

const char* TagContext(bool directive) {
  return directive ? "while parsing a %TAG directive" : "while parsing a tag";
}

// Reads '!' and any name characters, then a closing '!' if there is one. For a tag, a missing
// closing '!' is fine: "!local" comes back whole and the caller splits it. In a directive only
// "!", "!!" and "!name!" are accepted.
bool yaml_parser_scan_tag_handle(yaml_parser_t* parser, bool directive, YAML_mark_t start_mark,
                                 std::string* handle) {
  if (!cache(parser, 1)) return false;
  if (cur(parser) != '!') {
    return yaml_parser_set_scanner_error(parser, TagContext(directive), start_mark,
                                         "did not find expected '!'");
  }
  std::string s;
  read(parser, &s);
  if (!cache(parser, 1)) return false;
  while (is_alpha(cur(parser))) {
    read(parser, &s);
    if (!cache(parser, 1)) return false;
  }
  if (cur(parser) == '!') {
    read(parser, &s);
  } else if (directive && s != "!") {
    return yaml_parser_set_scanner_error(parser, TagContext(directive), start_mark,
                                         "did not find expected '!'");
  }
  *handle = std::move(s);
  return true;
}

// Decodes one complete UTF-8 character written as %XX escapes. The first octet tells how many
// octets there are and the rest must be continuation octets: "%C3%A9" sets `w` to 2 and loops
// twice. A sequence cut short therefore fails instead of leaving a partial character in the tag.
bool yaml_parser_scan_uri_escapes(yaml_parser_t* parser, bool directive, YAML_mark_t start_mark,
                                  std::string* s) {
  int w = 0;
  do {
    if (!cache(parser, 3)) return false;
    if (!(cur(parser) == '%' && is_hex(cur(parser, 1)) && is_hex(cur(parser, 2)))) {
      return yaml_parser_set_scanner_error(parser, TagContext(directive), start_mark,
                                           "did not find URI escaped octet");
    }
    uint8_t octet = static_cast<uint8_t>((as_hex(cur(parser, 1)) << 4) + as_hex(cur(parser, 2)));
    if (w == 0) {
      w = width(octet);
      if (w == 0) {
        return yaml_parser_set_scanner_error(parser, TagContext(directive), start_mark,
                                             "found an incorrect leading UTF-8 octet");
      }
    } else if ((octet & 0xC0) != 0x80) {
      return yaml_parser_set_scanner_error(parser, TagContext(directive), start_mark,
                                           "found an incorrect trailing UTF-8 octet");
    }
    s->push_back(static_cast<char>(octet));
    skip(parser);
    skip(parser);
    skip(parser);
  } while (--w > 0);
  return true;
}

// '%' is accepted so that the URI loop does not stop there; that loop then passes it on to the
// escape decoder.
bool IsUriChar(uint8_t c) {
  if (is_alpha(c)) return true;
  switch (c) {
    case ';':
    case '/':
    case '?':
    case ':':
    case '@':
    case '&':
    case '=':
    case '+':
    case '$':
    case ',':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
    case '[':
    case ']':
    case '%':
      return true;
    default:
      return false;
  }
}

// `head` is text already read as part of a handle and becomes the start of the URI. The result may
// not be empty, but `head` alone is enough.
bool yaml_parser_scan_tag_uri(yaml_parser_t* parser, bool directive, std::string head,
                              YAML_mark_t start_mark, std::string* uri) {
  std::string s = std::move(head);
  if (!cache(parser, 1)) return false;
  while (IsUriChar(cur(parser))) {
    if (cur(parser) == '%') {
      if (!yaml_parser_scan_uri_escapes(parser, directive, start_mark, &s)) return false;
    } else {
      read(parser, &s);
    }
    if (!cache(parser, 1)) return false;
  }
  if (s.empty()) {
    return yaml_parser_set_scanner_error(parser, TagContext(directive), start_mark,
                                         "did not find expected tag URI");
  }
  *uri = std::move(s);
  return true;
}

// Reads the handle, at least one blank, and the prefix, which must be followed by a blank, a break
// or the end.
bool yaml_parser_scan_tag_directive_value(yaml_parser_t* parser, YAML_mark_t start_mark,
                                          std::string* handle, std::string* prefix) {
  const char* kContext = "while scanning a %TAG directive";
  if (!cache(parser, 1)) return false;
  while (is_blank(cur(parser))) {
    skip(parser);
    if (!cache(parser, 1)) return false;
  }
  if (!yaml_parser_scan_tag_handle(parser, true, start_mark, handle)) return false;
  if (!cache(parser, 1)) return false;
  if (!is_blank(cur(parser))) {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "did not find expected whitespace");
  }
  while (is_blank(cur(parser))) {
    skip(parser);
    if (!cache(parser, 1)) return false;
  }
  if (!yaml_parser_scan_tag_uri(parser, true, "", start_mark, prefix)) return false;
  if (!cache(parser, 1)) return false;
  if (!is_blankz_here(parser)) {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "did not find expected whitespace or line break");
  }
  return true;
}

// Handles the whole line: '%', name, values, an optional comment and the line break. Only YAML and
// TAG are known; other names are an error. The token's end mark is taken before the trailing
// blanks and comment are skipped.
bool yaml_parser_scan_directive(yaml_parser_t* parser, yaml_token_t* token) {
  const char* kContext = "while scanning a directive";
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  std::string name;
  if (!yaml_parser_scan_directive_name(parser, start_mark, &name)) return false;
  if (name == "YAML") {
    int major = 0, minor = 0;
    if (!yaml_parser_scan_version_directive_value(parser, start_mark, &major, &minor)) {
      return false;
    }
    *token = MakeToken(yaml_VERSION_DIRECTIVE_TOKEN, start_mark, parser->mark);
    token->major = major;
    token->minor = minor;
  } else if (name == "TAG") {
    std::string handle, prefix;
    if (!yaml_parser_scan_tag_directive_value(parser, start_mark, &handle, &prefix)) {
      return false;
    }
    *token = MakeToken(yaml_TAG_DIRECTIVE_TOKEN, start_mark, parser->mark);
    token->value = std::move(handle);
    token->prefix = std::move(prefix);
  } else {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "found uknown directive name");
  }

  if (!cache(parser, 1)) return false;
  while (is_blank(cur(parser))) {
    skip(parser);
    if (!cache(parser, 1)) return false;
  }
  if (cur(parser) == '#') {
    while (!is_breakz_here(parser)) {
      skip(parser);
      if (!cache(parser, 1)) return false;
    }
  }
  if (!is_breakz_here(parser)) {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "did not find expected comment or line break");
  }
  if (is_break_here(parser)) {
    if (!cache(parser, 2)) return false;
    skip_line(parser);
  }
  return true;
}

// Shared by anchors and aliases, which differ only in token type and error context. The name must
// not be empty, and what follows must be a blank, a break, the end or one of the listed
// indicators, so "*a]" can close a flow sequence.
bool yaml_parser_scan_anchor(yaml_parser_t* parser, yaml_token_t* token, yaml_token_type_t type) {
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  std::string s;
  if (!cache(parser, 1)) return false;
  while (is_alpha(cur(parser))) {
    read(parser, &s);
    if (!cache(parser, 1)) return false;
  }
  uint8_t c = cur(parser);
  if (s.empty() || !(is_blankz_here(parser) || c == '?' || c == ':' || c == ',' || c == ']' ||
                     c == '}' || c == '%' || c == '@' || c == '`')) {
    return yaml_parser_set_scanner_error(
        parser, type == yaml_ANCHOR_TOKEN ? "while scanning an anchor" : "while scanning an alias",
        start_mark, "did not find expected alphabetic or numeric character");
  }
  *token = MakeToken(type, start_mark, parser->mark);
  token->value = std::move(s);
  return true;
}

// Splits a tag into handle and suffix without looking up the handle. "!!str" gives "!!" and "str",
// "!e!x" gives "!e!" and "x", and the verbatim form "!<uri>" gives an empty handle with the URI as
// suffix.
bool yaml_parser_scan_tag(yaml_parser_t* parser, yaml_token_t* token) {
  const char* kContext = "while scanning a tag";
  YAML_mark_t start_mark = parser->mark;
  std::string handle, suffix;
  if (!cache(parser, 2)) return false;
  if (cur(parser, 1) == '<') {
    skip(parser);
    skip(parser);
    if (!yaml_parser_scan_tag_uri(parser, false, "", start_mark, &suffix)) return false;
    if (cur(parser) != '>') {
      return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                           "did not find the expected '>'");
    }
    skip(parser);
  } else if (is_blank(cur(parser, 1))) {
    skip(parser);
  } else {
    if (!yaml_parser_scan_tag_handle(parser, false, start_mark, &handle)) return false;
    if (handle.size() > 1 && handle.front() == '!' && handle.back() == '!') {
      if (!yaml_parser_scan_tag_uri(parser, false, "", start_mark, &suffix)) return false;
    } else {
      // No second '!' was found, so what was read as a handle is really the start of the suffix.
      // For "!foo/bar" the handle scan stops at '/' with "!foo"; "foo" is passed on as the head,
      // the suffix becomes "foo/bar" and the handle "!".
      if (!yaml_parser_scan_tag_uri(parser, false, handle.substr(1), start_mark, &suffix)) {
        return false;
      }
      handle = "!";
    }
  }
  if (!cache(parser, 1)) return false;
  if (!is_blankz_here(parser)) {
    return yaml_parser_set_scanner_error(parser, kContext, start_mark,
                                         "did not find expected whitespace or line break");
  }
  *token = MakeToken(yaml_TAG_TOKEN, start_mark, parser->mark);
  token->value = std::move(handle);
  token->suffix = std::move(suffix);
  return true;
}

// --- Fetchers.

bool yaml_parser_fetch_stream_start(yaml_parser_t* parser) {
  parser->indent = -1;
  parser->simple_keys.emplace_back();
  parser->simple_key_allowed = true;
  parser->stream_start_produced = true;
  yaml_token_t token = MakeToken(yaml_STREAM_START_TOKEN, parser->mark, parser->mark);
  token.encoding = parser->encoding;
  insert_token(parser, -1, std::move(token));
  return true;
}

bool yaml_parser_fetch_stream_end(yaml_parser_t* parser) {
  // Moves the marks to the start of a new line if the last line lacked a break, so the closing
  // tokens do not sit in the middle of a line.
  if (parser->mark.column != 0) {
    parser->mark.column = 0;
    parser->mark.line++;
  }
  yaml_parser_reset_indent(parser);
  // A required key still waiting for its ':' fails here when the input ends on its own line.
  if (!yaml_parser_remove_simple_key(parser)) return false;
  parser->simple_key_allowed = false;
  insert_token(parser, -1, MakeToken(yaml_STREAM_END_TOKEN, parser->mark, parser->mark));
  return true;
}

bool yaml_parser_fetch_directive(yaml_parser_t* parser) {
  // Directives and document indicators stand outside any block collection, so all open ones are
  // closed first, and a pending key cannot reach across them.
  yaml_parser_reset_indent(parser);
  if (!yaml_parser_remove_simple_key(parser)) return false;
  parser->simple_key_allowed = false;
  yaml_token_t token;
  if (!yaml_parser_scan_directive(parser, &token)) return false;
  insert_token(parser, -1, std::move(token));
  return true;
}

bool yaml_parser_fetch_document_indicator(yaml_parser_t* parser, yaml_token_type_t type) {
  yaml_parser_reset_indent(parser);
  if (!yaml_parser_remove_simple_key(parser)) return false;
  parser->simple_key_allowed = false;
  YAML_mark_t start_mark = parser->mark;
  // The caller has already matched the three characters of "---" or "...".
  skip(parser);
  skip(parser);
  skip(parser);
  insert_token(parser, -1, MakeToken(type, start_mark, parser->mark));
  return true;
}

bool yaml_parser_fetch_flow_collection_start(yaml_parser_t* parser, yaml_token_type_t type) {
  // The candidate must be saved before the level rises, so that it lands in the outer slot: it
  // marks the whole collection as a possible key.
  if (!yaml_parser_save_simple_key(parser)) return false;
  yaml_parser_increase_flow_level(parser);
  parser->simple_key_allowed = true;
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  insert_token(parser, -1, MakeToken(type, start_mark, parser->mark));
  return true;
}

bool yaml_parser_fetch_flow_collection_end(yaml_parser_t* parser, yaml_token_type_t type) {
  // Clears the inner level's candidate before its slot is popped. The outer candidate then becomes
  // current again, so a ':' after the bracket can still make the collection a key.
  if (!yaml_parser_remove_simple_key(parser)) return false;
  yaml_parser_decrease_flow_level(parser);
  parser->simple_key_allowed = false;
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  insert_token(parser, -1, MakeToken(type, start_mark, parser->mark));
  return true;
}

bool yaml_parser_fetch_flow_entry(yaml_parser_t* parser) {
  if (!yaml_parser_remove_simple_key(parser)) return false;
  // A new entry may begin with a simple key, as b does in "{a: 1, b: 2}".
  parser->simple_key_allowed = true;
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  insert_token(parser, -1, MakeToken(yaml_FLOW_ENTRY_TOKEN, start_mark, parser->mark));
  return true;
}

bool yaml_parser_fetch_block_entry(yaml_parser_t* parser) {
  // In block context '-' may open a sequence, but only where a key could also start; "a: - b"
  // fails because the '-' follows a value indicator on the same line. In flow context the token is
  // queued without these checks.
  if (parser->flow_level == 0) {
    if (!parser->simple_key_allowed) {
      return yaml_parser_set_scanner_error(
          parser, "", parser->mark, "block sequence entries are not allowed in this context");
    }
    yaml_parser_roll_indent(parser, parser->mark.column, -1, yaml_BLOCK_SEQUENCE_START_TOKEN,
                            parser->mark);
  }
  if (!yaml_parser_remove_simple_key(parser)) return false;
  // The entry's content may itself start a mapping on the same line, as in "- a: 1".
  parser->simple_key_allowed = true;
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  insert_token(parser, -1, MakeToken(yaml_BLOCK_ENTRY_TOKEN, start_mark, parser->mark));
  return true;
}

// Handles an explicit '?' key. In block context it may open a mapping at this column, and a simple
// key may follow on the same line; in flow context it may not.
bool yaml_parser_fetch_key(yaml_parser_t* parser) {
  if (parser->flow_level == 0) {
    if (!parser->simple_key_allowed) {
      return yaml_parser_set_scanner_error(parser, "", parser->mark,
                                           "mapping keys are not allowed in this context");
    }
    yaml_parser_roll_indent(parser, parser->mark.column, -1, yaml_BLOCK_MAPPING_START_TOKEN,
                            parser->mark);
  }
  if (!yaml_parser_remove_simple_key(parser)) return false;
  parser->simple_key_allowed = parser->flow_level == 0;
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  insert_token(parser, -1, MakeToken(yaml_KEY_TOKEN, start_mark, parser->mark));
  return true;
}

bool yaml_parser_fetch_value(yaml_parser_t* parser) {
  yaml_simple_key_t& key = parser->simple_keys.back();
  if (key.possible) {
    // The key's tokens are already queued, so KEY goes in front of them, and then the mapping
    // start goes to the same place and thus ends up before KEY. For "a: 1" the queue changes from
    // [a] to [KEY, a] and then to [BLOCK-MAPPING-START, KEY, a]. Swapping the two calls would
    // reverse the two tokens.
    insert_token(parser, key.token_number - parser->tokens_parsed,
                 MakeToken(yaml_KEY_TOKEN, key.mark, key.mark));
    yaml_parser_roll_indent(parser, key.mark.column, key.token_number,
                            yaml_BLOCK_MAPPING_START_TOKEN, key.mark);
    key.possible = false;
    // Another simple key cannot follow on the same line, so "a: b: c" fails at its second ':' with
    // the error below.
    parser->simple_key_allowed = false;
  } else {
    // No simple key is waiting: the ':' follows an explicit '?' key, or its key is empty. In block
    // context it may then open a mapping at its own column.
    if (parser->flow_level == 0) {
      if (!parser->simple_key_allowed) {
        return yaml_parser_set_scanner_error(parser, "", parser->mark,
                                             "mapping values are not allowed in this context");
      }
      yaml_parser_roll_indent(parser, parser->mark.column, -1, yaml_BLOCK_MAPPING_START_TOKEN,
                              parser->mark);
    }
    parser->simple_key_allowed = parser->flow_level == 0;
  }
  YAML_mark_t start_mark = parser->mark;
  skip(parser);
  insert_token(parser, -1, MakeToken(yaml_VALUE_TOKEN, start_mark, parser->mark));
  return true;
}

bool yaml_parser_fetch_anchor(yaml_parser_t* parser, yaml_token_type_t type) {
  // The candidate starts at the anchor, not at the node after it, so in "&x a: 1" KEY is inserted
  // before the anchor. Clearing the flag next keeps the scalar from replacing that candidate. Tags
  // work the same way.
  if (!yaml_parser_save_simple_key(parser)) return false;
  parser->simple_key_allowed = false;
  yaml_token_t token;
  if (!yaml_parser_scan_anchor(parser, &token, type)) return false;
  insert_token(parser, -1, std::move(token));
  return true;
}

bool yaml_parser_fetch_tag(yaml_parser_t* parser) {
  if (!yaml_parser_save_simple_key(parser)) return false;
  parser->simple_key_allowed = false;
  yaml_token_t token;
  if (!yaml_parser_scan_tag(parser, &token)) return false;
  insert_token(parser, -1, std::move(token));
  return true;
}

bool yaml_parser_fetch_block_scalar(yaml_parser_t* parser, bool literal) {
  // A block scalar cannot be a simple key, so no candidate is saved. Its scan ends at the start of
  // a line or at the end of the input, which is why a key may follow.
  if (!yaml_parser_remove_simple_key(parser)) return false;
  parser->simple_key_allowed = true;
  yaml_token_t token;
  if (!yaml_parser_scan_block_scalar(parser, &token, literal)) return false;
  insert_token(parser, -1, std::move(token));
  return true;
}

bool yaml_parser_fetch_flow_scalar(yaml_parser_t* parser, bool single) {
  // Saved before the scan, so the candidate's mark is the opening quote. If the scalar runs onto
  // another line, the candidate expires before its ':' is looked at.
  if (!yaml_parser_save_simple_key(parser)) return false;
  parser->simple_key_allowed = false;
  yaml_token_t token;
  if (!yaml_parser_scan_flow_scalar(parser, &token, single)) return false;
  insert_token(parser, -1, std::move(token));
  return true;
}

bool yaml_parser_fetch_plain_scalar(yaml_parser_t* parser) {
  // Both steps must come before the scan: the candidate needs the scalar's start position, and the
  // scan itself may allow keys again after a line break.
  if (!yaml_parser_save_simple_key(parser)) return false;
  parser->simple_key_allowed = false;
  yaml_token_t token;
  if (!yaml_parser_scan_plain_scalar(parser, &token)) return false;
  insert_token(parser, -1, std::move(token));
  return true;
}

// Skips blanks, comments and line breaks up to the next token, along with a byte order mark at the
// start of a line.
bool yaml_parser_scan_to_next_token(yaml_parser_t* parser) {
  for (;;) {
    if (!cache(parser, 1)) return false;
    if (parser->mark.column == 0 && is_bom_at(buf(parser), parser->buffer_pos)) skip(parser);
    if (!cache(parser, 1)) return false;
    // Where a block key could start, a tab is not skipped, since it would count as indentation. It
    // then reaches the token dispatch, where it cannot start any token.
    while (cur(parser) == ' ' ||
           ((parser->flow_level > 0 || !parser->simple_key_allowed) && cur(parser) == '\t')) {
      skip(parser);
      if (!cache(parser, 1)) return false;
    }
    if (cur(parser) == '#') {
      while (!is_breakz_here(parser)) {
        skip(parser);
        if (!cache(parser, 1)) return false;
      }
    }
    if (!is_break_here(parser)) break;
    if (!cache(parser, 2)) return false;
    skip_line(parser);
    // In block context a new line may begin with a key. In flow context line breaks do not matter,
    // and the flag keeps its value.
    if (parser->flow_level == 0) parser->simple_key_allowed = true;
  }
  return true;
}

// Any character that is not an indicator, a blank, a break or the end starts a plain scalar. Of
// the indicators, '-' does too if no blank follows, as in "-5", and in block context so do '?' and
// ':' when glued to text. The dispatcher calls this last, so true indicators are already handled.
bool IsPlainStart(const yaml_parser_t* parser) {
  uint8_t c = cur(parser);
  bool indicator = false;
  switch (c) {
    case '-':
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
      indicator = true;
      break;
    default:
      break;
  }
  if (!(is_blankz_here(parser) || indicator)) return true;
  if (c == '-' && !is_blank(cur(parser, 1))) return true;
  if (parser->flow_level == 0 && (c == '?' || c == ':') && !is_blankz_here(parser, 1)) {
    return true;
  }
  return false;
}

// Scans one token from the input and queues it, along with any block tokens that it implies. The
// first call only produces the stream start.
bool yaml_parser_fetch_next_token(yaml_parser_t* parser) {
  if (!cache(parser, 1)) return false;
  if (!parser->stream_start_produced) return yaml_parser_fetch_stream_start(parser);
  if (!yaml_parser_scan_to_next_token(parser)) return false;
  // The order matters: the position must first be at the next token, so that old candidates are
  // judged by its line and block collections are closed by its column. The closing tokens are then
  // queued ahead of the token itself.
  if (!yaml_parser_stale_simple_keys(parser)) return false;
  yaml_parser_unroll_indent(parser, parser->mark.column);
  // The tests below look at up to four bytes: a document indicator and the character after it.
  if (!cache(parser, 4)) return false;

  const uint8_t* b = buf(parser);
  size_t p = parser->buffer_pos;
  uint8_t c = b[p];
  if (is_z(c)) return yaml_parser_fetch_stream_end(parser);
  if (parser->mark.column == 0 && c == '%') return yaml_parser_fetch_directive(parser);
  // Tested before '-' and plain scalars, since "---" would otherwise be taken as the start of a
  // plain scalar.
  if (parser->mark.column == 0 && b[p] == '-' && b[p + 1] == '-' && b[p + 2] == '-' &&
      is_blankz_at(b, p + 3)) {
    return yaml_parser_fetch_document_indicator(parser, yaml_DOCUMENT_START_TOKEN);
  }
  if (parser->mark.column == 0 && b[p] == '.' && b[p + 1] == '.' && b[p + 2] == '.' &&
      is_blankz_at(b, p + 3)) {
    return yaml_parser_fetch_document_indicator(parser, yaml_DOCUMENT_END_TOKEN);
  }
  if (c == '[')
    return yaml_parser_fetch_flow_collection_start(parser, yaml_FLOW_SEQUENCE_START_TOKEN);
  if (c == '{')
    return yaml_parser_fetch_flow_collection_start(parser, yaml_FLOW_MAPPING_START_TOKEN);
  if (c == ']') return yaml_parser_fetch_flow_collection_end(parser, yaml_FLOW_SEQUENCE_END_TOKEN);
  if (c == '}') return yaml_parser_fetch_flow_collection_end(parser, yaml_FLOW_MAPPING_END_TOKEN);
  if (c == ',') return yaml_parser_fetch_flow_entry(parser);
  if (c == '-' && is_blankz_at(b, p + 1)) return yaml_parser_fetch_block_entry(parser);
  // In flow context '?' and ':' are indicators whatever follows them. In a block they need a
  // blank, a break or the end after them; otherwise they fall through to the plain scalar test.
  if (c == '?' && (parser->flow_level > 0 || is_blankz_at(b, p + 1))) {
    return yaml_parser_fetch_key(parser);
  }
  if (c == ':' && (parser->flow_level > 0 || is_blankz_at(b, p + 1))) {
    return yaml_parser_fetch_value(parser);
  }
  if (c == '*') return yaml_parser_fetch_anchor(parser, yaml_ALIAS_TOKEN);
  if (c == '&') return yaml_parser_fetch_anchor(parser, yaml_ANCHOR_TOKEN);
  if (c == '!') return yaml_parser_fetch_tag(parser);
  // In flow context '|' and '>' match no case, because the plain scalar test refuses them too, and
  // they end in the error below.
  if (c == '|' && parser->flow_level == 0) return yaml_parser_fetch_block_scalar(parser, true);
  if (c == '>' && parser->flow_level == 0) return yaml_parser_fetch_block_scalar(parser, false);
  if (c == '\'') return yaml_parser_fetch_flow_scalar(parser, true);
  if (c == '"') return yaml_parser_fetch_flow_scalar(parser, false);
  if (IsPlainStart(parser)) return yaml_parser_fetch_plain_scalar(parser);
  return yaml_parser_set_scanner_error(parser, "while scanning for the next token", parser->mark,
                                       "found character that cannot start any token");
}

}  // namespace

// Scans ahead until the token at the head of the queue is final. An empty queue needs more input,
// and so does a head token that may still turn out to be a simple key: a later ':' would put KEY,
// and perhaps a mapping start, in front of it.
bool yaml_parser_fetch_more_tokens(yaml_parser_t* parser) {
  for (;;) {
    bool need_more = false;
    if (parser->tokens_head == parser->tokens.size()) {
      need_more = true;
    } else {
      // Expired candidates are dropped first, so that a token is not held back for a ':' that can
      // no longer come.
      if (!yaml_parser_stale_simple_keys(parser)) return false;
      for (const auto& key : parser->simple_keys) {
        if (key.possible && key.token_number == parser->tokens_parsed) {
          need_more = true;
          break;
        }
      }
    }
    if (!need_more) break;
    if (!yaml_parser_fetch_next_token(parser)) return false;
  }
  parser->token_available = true;
  return true;
}

// Returns the next token without consuming it, or null after a scanner failure, with the details
// left in the parser. The pointer leads into the queue, so it is good only until more tokens are
// fetched.
yaml_token_t* peek_token(yaml_parser_t* parser) {
  if (!parser->token_available && !yaml_parser_fetch_more_tokens(parser)) return nullptr;
  return &parser->tokens[parser->tokens_head];
}

// Requires a successful `peek_token` first, since it reads the token at the head. The token stays
// in the vector until `insert_token` reclaims the space. Head and consumed count advance together,
// which keeps the stored key numbers in step with queue positions.
void skip_token(yaml_parser_t* parser) {
  parser->token_available = false;
  parser->tokens_parsed++;
  parser->stream_end_produced =
      parser->tokens[parser->tokens_head].token_type == yaml_STREAM_END_TOKEN;
  parser->tokens_head++;
}

}  // namespace dravo::tarnyaml
