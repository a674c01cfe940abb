// The input reader: raw bytes in through the read handler, encoding detected
// from a byte-order mark, UTF-8 or UTF-16 decoded into the buffer of UTF-8
// characters the scanner reads, refusing malformed and disallowed characters.

#include <cstring>

#include "tarnyaml/yaml_privateh.h"

namespace dravo::tarnyaml {

namespace {

// NUL is outside this set, so a zero byte in the decoded buffer can only be the end marker that
// yaml_parser_update_buffer appends. U+FEFF falls within 0xE000 to 0xFFFD and is accepted in the
// middle of a stream, while U+FFFE and U+FFFF are refused.
bool IsAllowed(uint32_t v) {
  return v == 0x09 || v == 0x0A || v == 0x0D || (v >= 0x20 && v <= 0x7E) || v == 0x85 ||
         (v >= 0xA0 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
         (v >= 0x10000 && v <= 0x10FFFF);
}

// Writes up to four bytes without a bounds check, so the caller must have made room first. For
// U+00E9, 0xE9 >> 6 is 3 and the low six bits are 0x29, which gives the bytes C3 A9.
void AppendDecoded(yaml_parser_t* parser, uint32_t v) {
  uint8_t* out = parser->buffer.data() + parser->buffer_len;
  size_t n;
  if (v <= 0x7F) {
    out[0] = static_cast<uint8_t>(v);
    n = 1;
  } else if (v <= 0x7FF) {
    out[0] = static_cast<uint8_t>(0xC0 | (v >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (v & 0x3F));
    n = 2;
  } else if (v <= 0xFFFF) {
    out[0] = static_cast<uint8_t>(0xE0 | (v >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (v & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<uint8_t>(0xF0 | (v >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((v >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((v >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (v & 0x3F));
    n = 4;
  }
  parser->buffer_len += n;
  // Counts characters, not bytes, to match the length that yaml_parser_update_buffer is asked for.
  parser->unread++;
}

// Decodes one character at raw_buffer_pos. Returns 1 when a character was
// decoded, 0 when the rest is an incomplete sequence waiting for more input,
// -1 on an error (recorded).
int DecodeOne(yaml_parser_t* parser) {
  // At least one raw byte must be available, since the UTF-8 branch reads raw[0] before any length
  // check; the loop in yaml_parser_update_buffer ensures it.
  const uint8_t* raw = parser->raw_buffer.data() + parser->raw_buffer_pos;
  size_t avail = parser->raw_buffer_len - parser->raw_buffer_pos;
  uint32_t value = 0;
  size_t w = 0;
  if (parser->encoding == yaml_UTF8_ENCODING) {
    uint8_t octet = raw[0];
    w = (octet & 0x80) == 0x00   ? 1
        : (octet & 0xE0) == 0xC0 ? 2
        : (octet & 0xF0) == 0xE0 ? 3
        : (octet & 0xF8) == 0xF0 ? 4
                                 : 0;
    // Catches continuation bytes in leading position (0x80 to 0xBF) and the octets 0xF8 to 0xFF.
    if (w == 0) {
      yaml_parser_set_reader_error(parser, "invalid leading UTF-8 octet", parser->offset, octet);
      return -1;
    }
    if (w > avail) {
      if (parser->eof) {
        yaml_parser_set_reader_error(parser, "incomplete UTF-8 octet sequence", parser->offset, -1);
        return -1;
      }
      // Nothing has been consumed, so the next call starts again at the leading byte once a refill
      // has brought the rest.
      return 0;
    }
    value = w == 1   ? (octet & 0x7F)
            : w == 2 ? (octet & 0x1F)
            : w == 3 ? (octet & 0x0F)
                     : (octet & 0x07);
    for (size_t k = 1; k < w; k++) {
      octet = raw[k];
      if ((octet & 0xC0) != 0x80) {
        // The offset names the bad trailing byte, not the start of its sequence.
        yaml_parser_set_reader_error(parser, "invalid trailing UTF-8 octet",
                                     parser->offset + static_cast<int64_t>(k), octet);
        return -1;
      }
      value = (value << 6) + (octet & 0x3F);
    }
    // Refuses overlong forms: C0 80 decodes to 0 with w == 2, but a two-byte sequence must carry
    // at least 0x80.
    if (!(w == 1 || (w == 2 && value >= 0x80) || (w == 3 && value >= 0x800) ||
          (w == 4 && value >= 0x10000))) {
      yaml_parser_set_reader_error(parser, "invalid length of a UTF-8 sequence", parser->offset,
                                   -1);
      return -1;
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      yaml_parser_set_reader_error(parser, "invalid Unicode character", parser->offset, value);
      return -1;
    }
  } else {
    bool le = parser->encoding == yaml_UTF16LE_ENCODING;
    // Touches two bytes starting at i, so avail must be at least 2 before the first unit is read
    // and at least 4 before the second.
    auto unit_at = [&](size_t i) -> uint32_t {
      return le ? (raw[i] | (raw[i + 1] << 8)) : ((raw[i] << 8) | raw[i + 1]);
    };
    if (avail < 2) {
      if (parser->eof) {
        yaml_parser_set_reader_error(parser, "incomplete UTF-16 character", parser->offset, -1);
        return -1;
      }
      return 0;
    }
    value = unit_at(0);
    if ((value & 0xFC00) == 0xDC00) {
      yaml_parser_set_reader_error(parser, "unexpected low surrogate area", parser->offset, value);
      return -1;
    }
    if ((value & 0xFC00) == 0xD800) {
      w = 4;
      if (avail < 4) {
        if (parser->eof) {
          yaml_parser_set_reader_error(parser, "incomplete UTF-16 surrogate pair", parser->offset,
                                       -1);
          return -1;
        }
        return 0;
      }
      uint32_t value2 = unit_at(2);
      if ((value2 & 0xFC00) != 0xDC00) {
        yaml_parser_set_reader_error(parser, "expected low surrogate area", parser->offset + 2,
                                     value2);
        return -1;
      }
      // Each surrogate carries ten bits. For D83D DE00 they are 0x3D and 0x200, so the sum is
      // 0x10000 + 0xF400 + 0x200 = 0x1F600.
      value = 0x10000 + ((value & 0x3FF) << 10) + (value2 & 0x3FF);
    } else {
      w = 2;
    }
  }
  if (!IsAllowed(value)) {
    yaml_parser_set_reader_error(parser, "control characters are not allowed", parser->offset,
                                 value);
    return -1;
  }
  // Position and offset move only after the checks have passed, so a refused or incomplete
  // character leaves both at its first byte.
  parser->raw_buffer_pos += w;
  parser->offset += static_cast<int64_t>(w);
  AppendDecoded(parser, value);
  return 1;
}

}  // namespace

bool yaml_parser_update_raw_buffer(yaml_parser_t* parser) {
  // The buffer is full and none of it has been consumed, so there is no space to read into.
  if (parser->raw_buffer_pos == 0 && parser->raw_buffer_len == parser->raw_buffer.size()) {
    return true;
  }
  if (parser->eof) return true;
  // Slides the unconsumed tail to the front, so that a character cut off by the last read becomes
  // contiguous with its remaining bytes. When everything was consumed, resetting the two counters
  // below is enough.
  if (parser->raw_buffer_pos > 0 && parser->raw_buffer_pos < parser->raw_buffer_len) {
    std::memmove(parser->raw_buffer.data(), parser->raw_buffer.data() + parser->raw_buffer_pos,
                 parser->raw_buffer_len - parser->raw_buffer_pos);
  }
  parser->raw_buffer_len -= parser->raw_buffer_pos;
  parser->raw_buffer_pos = 0;

  size_t n = 0;
  std::span<uint8_t> tail(parser->raw_buffer.data() + parser->raw_buffer_len,
                          parser->raw_buffer.size() - parser->raw_buffer_len);
  Status st = parser->read_handler(parser, tail, &n);
  // Bytes are counted before the status is examined, because a handler may deliver its last bytes
  // together with the end of data. The clamp keeps the length within the buffer if n exceeds the
  // space offered.
  parser->raw_buffer_len += std::min(n, tail.size());
  if (st.Is(EndOfData())) {
    parser->eof = true;
    return true;
  }
  if (!st.ok()) {
    return yaml_parser_set_reader_error(parser, "input error: " + st.ToString(), parser->offset,
                                        -1);
  }
  return true;
}

bool yaml_parser_determine_encoding(yaml_parser_t* parser) {
  // The UTF-8 mark is three bytes long, so detection waits for three bytes or the end of input,
  // however small the reads are.
  while (!parser->eof && parser->raw_buffer_len - parser->raw_buffer_pos < 3) {
    if (!yaml_parser_update_raw_buffer(parser)) return false;
  }
  const uint8_t* raw = parser->raw_buffer.data() + parser->raw_buffer_pos;
  size_t avail = parser->raw_buffer_len - parser->raw_buffer_pos;
  if (avail >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
    parser->encoding = yaml_UTF16LE_ENCODING;
    // The mark is added to offset, so error positions count its bytes, but it is not decoded and
    // adds no character.
    parser->raw_buffer_pos += 2;
    parser->offset += 2;
  } else if (avail >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
    parser->encoding = yaml_UTF16BE_ENCODING;
    parser->raw_buffer_pos += 2;
    parser->offset += 2;
  } else if (avail >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
    parser->encoding = yaml_UTF8_ENCODING;
    parser->raw_buffer_pos += 3;
    parser->offset += 3;
  } else {
    parser->encoding = yaml_UTF8_ENCODING;
  }
  return true;
}

// Makes length characters available, or fewer when the input ends first; true therefore does not
// promise the full length, and callers recognise the end by the NUL.
bool yaml_parser_update_buffer(yaml_parser_t* parser, int64_t length) {
  if (!parser->read_handler) throw Abort("read handler must be set");
  // The loop below appends the NUL in the same call that drains the input, so it is already in
  // place here and must not be added twice.
  if (parser->eof && parser->raw_buffer_pos == parser->raw_buffer_len) return true;
  if (parser->unread >= length) return true;
  if (parser->encoding == yaml_ANY_ENCODING && !yaml_parser_determine_encoding(parser)) {
    return false;
  }

  // Drops characters already read to make room. The unread count stays as it is, since only their
  // position changes.
  if (parser->buffer_pos > 0 && parser->buffer_pos < parser->buffer_len) {
    std::memmove(parser->buffer.data(), parser->buffer.data() + parser->buffer_pos,
                 parser->buffer_len - parser->buffer_pos);
    parser->buffer_len -= parser->buffer_pos;
    parser->buffer_pos = 0;
  } else if (parser->buffer_pos == parser->buffer_len) {
    parser->buffer_len = 0;
    parser->buffer_pos = 0;
  }

  bool first = true;
  while (parser->unread < length) {
    // The first pass may still have undecoded raw bytes to use. A later pass must refill, because
    // the one before it may have stopped at a partial character.
    if (!first || parser->raw_buffer_pos == parser->raw_buffer_len) {
      if (!yaml_parser_update_raw_buffer(parser)) return false;
    }
    first = false;
    while (parser->raw_buffer_pos != parser->raw_buffer_len) {
      // Room for one more character and the final NUL; a pass over one raw
      // buffer never comes near it, so this only guards the invariant.
      if (parser->buffer_len + 5 > parser->buffer.size()) break;
      int r = DecodeOne(parser);
      if (r < 0) return false;
      if (r == 0) break;
    }
    if (parser->eof && parser->raw_buffer_pos == parser->raw_buffer_len) {
      // The end marker counts as an unread character, so it can be cached and looked at like any
      // other.
      parser->buffer[parser->buffer_len++] = 0;
      parser->unread++;
      return true;
    }
  }
  return true;
}

}  // namespace dravo::tarnyaml
