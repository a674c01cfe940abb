// Internals shared by the reader, the scanner, the parser and the emitter:
// character classes over UTF-8 bytes, the cursor operations over the decoded
// input, and the operations each stage offers the next. Not for other modules.
#pragma once

#include <cstdint>
#include <string>

#include "internal/numutil/ascii.h"
#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml {

// --- Character classes. The *_at forms may look at the following bytes of a
// multi-byte character; callers make sure the whole character is there.

inline bool is_alpha(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '-';
}
inline bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
inline int as_digit(uint8_t c) { return c - '0'; }
inline bool is_hex(uint8_t c) { return numutil::HexDigitValue(static_cast<char>(c)) >= 0; }
// Only for a byte is_hex accepts.
inline int as_hex(uint8_t c) { return numutil::HexDigitValue(static_cast<char>(c)); }
inline bool is_ascii(uint8_t c) { return c <= 0x7F; }
inline bool is_space(uint8_t c) { return c == ' '; }
inline bool is_tab(uint8_t c) { return c == '\t'; }
inline bool is_blank(uint8_t c) { return c == ' ' || c == '\t'; }
inline bool is_z(uint8_t c) { return c == 0; }

inline bool is_bom_at(const uint8_t* b, size_t i) {
  return b[i] == 0xEF && b[i + 1] == 0xBB && b[i + 2] == 0xBF;
}
inline bool is_crlf_at(const uint8_t* b, size_t i) { return b[i] == '\r' && b[i + 1] == '\n'; }
inline bool is_break_at(const uint8_t* b, size_t i) {
  return b[i] == '\r' || b[i] == '\n' || (b[i] == 0xC2 && b[i + 1] == 0x85) ||
         (b[i] == 0xE2 && b[i + 1] == 0x80 && (b[i + 2] == 0xA8 || b[i + 2] == 0xA9));
}
inline bool is_breakz_at(const uint8_t* b, size_t i) { return is_break_at(b, i) || is_z(b[i]); }
inline bool is_blankz_at(const uint8_t* b, size_t i) {
  return is_blank(b[i]) || is_breakz_at(b, i);
}
inline bool is_printable_at(const uint8_t* b, size_t i) {
  uint8_t c = b[i];
  if (c == 0x0A) return true;
  if (c >= 0x20 && c <= 0x7E) return true;
  if (c == 0xC2) return b[i + 1] >= 0xA0;
  if (c > 0xC2 && c < 0xED) return true;
  if (c == 0xED) return b[i + 1] < 0xA0;
  if (c == 0xEE) return true;
  if (c == 0xEF) {
    if (b[i + 1] == 0xBB && b[i + 2] == 0xBF) return false;
    if (b[i + 1] == 0xBF && (b[i + 2] == 0xBE || b[i + 2] == 0xBF)) return false;
    return true;
  }
  return false;
}

// The length of the UTF-8 character announced by its lead byte; 0 for a byte
// that begins none.
inline int width(uint8_t c) {
  if ((c & 0x80) == 0x00) return 1;
  if ((c & 0xE0) == 0xC0) return 2;
  if ((c & 0xF0) == 0xE0) return 3;
  if ((c & 0xF8) == 0xF0) return 4;
  return 0;
}

// Copies the character at src[*src_pos] to the end of dest; advances *src_pos.
void copy_bytes(std::string* dest, const std::string& src, size_t* src_pos);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string* out, uint32_t cp);

// --- Reader.
bool yaml_parser_update_buffer(yaml_parser_t* parser, int64_t length);
bool yaml_parser_determine_encoding(yaml_parser_t* parser);
bool yaml_parser_update_raw_buffer(yaml_parser_t* parser);

inline bool cache(yaml_parser_t* parser, int64_t length) {
  return parser->unread >= length || yaml_parser_update_buffer(parser, length);
}

// --- Cursor operations over the decoded buffer.
inline const uint8_t* buf(const yaml_parser_t* parser) { return parser->buffer.data(); }
inline uint8_t cur(const yaml_parser_t* parser, size_t ahead = 0) {
  return parser->buffer[parser->buffer_pos + ahead];
}

inline void skip(yaml_parser_t* parser) {
  parser->mark.index++;
  parser->mark.column++;
  parser->unread--;
  parser->buffer_pos += width(parser->buffer[parser->buffer_pos]);
}

inline void skip_line(yaml_parser_t* parser) {
  const uint8_t* b = buf(parser);
  size_t p = parser->buffer_pos;
  if (is_crlf_at(b, p)) {
    parser->mark.index += 2;
    parser->mark.column = 0;
    parser->mark.line++;
    parser->unread -= 2;
    parser->buffer_pos += 2;
  } else if (is_break_at(b, p)) {
    parser->mark.index++;
    parser->mark.column = 0;
    parser->mark.line++;
    parser->unread--;
    parser->buffer_pos += width(b[p]);
  }
}

// Appends the current character to *s and moves past it.
void read(yaml_parser_t* parser, std::string* s);
// Appends the current line break to *s (CR LF, CR and NEL as LF) and moves
// past it; does nothing at any other character.
void read_line(yaml_parser_t* parser, std::string* s);

// --- Scanner.
bool yaml_parser_fetch_more_tokens(yaml_parser_t* parser);
bool yaml_parser_set_scanner_error(yaml_parser_t* parser, const char* context,
                                   YAML_mark_t context_mark, const char* problem);

// --- Reader error.
bool yaml_parser_set_reader_error(yaml_parser_t* parser, std::string problem, int64_t offset,
                                  int64_t value);

}  // namespace dravo::tarnyaml
