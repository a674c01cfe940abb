// Scalar analysis, style choice and the five scalar writers of the emitter,
// and the flush of its output buffer (with the UTF-16 conversion).

#include "internal/numutil/utf8.h"
#include "tarnyaml/emitter_internal.h"

namespace dravo::tarnyaml {

using namespace emitter_internal;  // NOLINT: the shared emitter operations

namespace {

// Turns one scalar value into YAML text in three steps that share the emitter record. The analysis
// stores the value in scalar_data with flags for the styles that can carry it; the style choice
// starts from the event's wish and falls back, at the latest, to double quotes; the dispatcher
// then runs the writer for the chosen style. They must run in that order, since each reads what
// the one before left in scalar_data. The writers walk whole UTF-8 characters and stop at the
// first failed write. The flush hands the filled part of the buffer to the write handler, as UTF-8
// or UTF-16.
const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The byte at i, or NUL at and past the end.
uint8_t at(std::string_view s, size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; }

// The tests of the reader's character classes on a value that is known to be
// valid UTF-8 (so the bytes they look ahead at belong to the same character).
bool IsSpace(std::string_view s, size_t i) { return at(s, i) == ' '; }
bool IsBlank(std::string_view s, size_t i) { return at(s, i) == ' ' || at(s, i) == '\t'; }
bool IsBreak(std::string_view s, size_t i) { return i < s.size() && is_break_at(bytes(s), i); }
// The end of the value counts as blank, and so does a NUL inside it, because is_blankz_at accepts
// a zero byte.
bool IsBlankz(std::string_view s, size_t i) { return i >= s.size() || is_blankz_at(bytes(s), i); }
// Has no bounds check, unlike its neighbours: i must be below s.size().
bool IsPrintable(std::string_view s, size_t i) { return is_printable_at(bytes(s), i); }

uint32_t CodePoint(std::string_view s, size_t i) { return numutil::DecodeRune(s.substr(i)).rune; }

// Writes the text with no quotes or escapes, so it relies on the analysis having allowed the plain
// style.
bool yaml_emitter_write_plain_scalar(yaml_emitter_t* e, std::string_view value, bool allow_breaks) {
  if (!e->whitespace && !put(e, ' ')) return false;
  bool spaces = false;
  bool breaks = false;
  size_t i = 0;
  while (i < value.size()) {
    if (IsSpace(value, i)) {
      // Folds only at a lone space: the previous character was not a space and the next is not one
      // either. A line break reads back as one space, while further spaces beside it would be
      // lost.
      if (allow_breaks && !spaces && e->column > e->best_width && !IsSpace(value, i + 1)) {
        if (!yaml_emitter_write_indent(e)) return false;
        // Skips the space, because the line break just written stands for it.
        i += CharWidth(value, i);
      } else if (!write(e, value, &i)) {
        return false;
      }
      spaces = true;
    } else if (IsBreak(value, i)) {
      // A style picked by yaml_emitter_select_scalar_style brings no line breaks here, as the
      // analysis clears both plain flags for them.
      if (!breaks && value[i] == '\n' && !put_break(e)) return false;
      if (!write_break(e, value, &i)) return false;
      e->indention = true;
      breaks = true;
    } else {
      if (breaks && !yaml_emitter_write_indent(e)) return false;
      if (!write(e, value, &i)) return false;
      e->indention = false;
      spaces = false;
      breaks = false;
    }
  }
  e->whitespace = false;
  e->indention = false;
  // A plain scalar has no closing mark, so at the root of a document the emitter notes that its
  // end is still open.
  if (e->root_context) e->open_ended = true;
  return true;
}

bool yaml_emitter_write_single_quoted_scalar(yaml_emitter_t* e, std::string_view value,
                                             bool allow_breaks) {
  if (!yaml_emitter_write_indicator(e, "'", true, false, false)) return false;
  bool spaces = false;
  bool breaks = false;
  size_t i = 0;
  while (i < value.size()) {
    if (IsSpace(value, i)) {
      // Besides the lone-space rule of the plain writer, a space that is the first or last
      // character of the value is never folded.
      if (allow_breaks && !spaces && e->column > e->best_width && i != 0 && i != value.size() - 1 &&
          !IsSpace(value, i + 1)) {
        if (!yaml_emitter_write_indent(e)) return false;
        i += CharWidth(value, i);
      } else if (!write(e, value, &i)) {
        return false;
      }
      spaces = true;
    } else if (IsBreak(value, i)) {
      // A single break inside quotes reads back as a space, so a run starting with LF gets one
      // extra break. "a\nb" is written with two breaks and "a\n\nb" with three; breaks is set
      // after the first, so the run gets no second extra.
      if (!breaks && value[i] == '\n' && !put_break(e)) return false;
      if (!write_break(e, value, &i)) return false;
      e->indention = true;
      breaks = true;
    } else {
      if (breaks && !yaml_emitter_write_indent(e)) return false;
      // Doubling is the only escape in this style: it's becomes 'it''s'.
      if (value[i] == '\'' && !put(e, '\'')) return false;
      if (!write(e, value, &i)) return false;
      e->indention = false;
      spaces = false;
      breaks = false;
    }
  }
  if (!yaml_emitter_write_indicator(e, "'", false, false, false)) return false;
  e->whitespace = false;
  e->indention = false;
  return true;
}

// The style of last resort: escapes let it carry any valid UTF-8 value, so the style choice needs
// no further fallback after it.
bool yaml_emitter_write_double_quoted_scalar(yaml_emitter_t* e, std::string_view value,
                                             bool allow_breaks) {
  static const char kHex[] = "0123456789ABCDEF";
  if (!yaml_emitter_write_indicator(e, "\"", true, false, false)) return false;
  bool spaces = false;
  size_t i = 0;
  while (i < value.size()) {
    uint8_t c = at(value, i);
    // Line breaks need their own test because is_printable_at accepts LF, U+2028 and U+2029. It
    // refuses characters above U+FFFF (lead byte 0xF0 and up), so those are escaped even when
    // unicode is on.
    if (!IsPrintable(value, i) || (!e->unicode && !is_ascii(c)) || is_bom_at(bytes(value), i) ||
        IsBreak(value, i) || c == '"' || c == '\\') {
      uint32_t v = CodePoint(value, i);
      i += CharWidth(value, i);
      if (!put(e, '\\')) return false;
      const char* fixed = nullptr;
      switch (v) {
        case 0x00:
          fixed = "0";
          break;
        case 0x07:
          fixed = "a";
          break;
        case 0x08:
          fixed = "b";
          break;
        case 0x09:
          fixed = "t";
          break;
        case 0x0A:
          fixed = "n";
          break;
        case 0x0B:
          fixed = "v";
          break;
        case 0x0C:
          fixed = "f";
          break;
        case 0x0D:
          fixed = "r";
          break;
        case 0x1B:
          fixed = "e";
          break;
        case 0x22:
          fixed = "\"";
          break;
        case 0x5C:
          fixed = "\\";
          break;
        case 0x85:
          fixed = "N";
          break;
        // U+00A0 counts as printable, so it gets here only when unicode is off.
        case 0xA0:
          fixed = "_";
          break;
        case 0x2028:
          fixed = "L";
          break;
        case 0x2029:
          fixed = "P";
          break;
        default:
          break;
      }
      if (fixed != nullptr) {
        if (!put(e, static_cast<uint8_t>(fixed[0]))) return false;
      } else {
        int digits;
        if (v <= 0xFF) {
          if (!put(e, 'x')) return false;
          digits = 2;
        } else if (v <= 0xFFFF) {
          if (!put(e, 'u')) return false;
          digits = 4;
        } else {
          if (!put(e, 'U')) return false;
          digits = 8;
        }
        // Writes the highest digit first. For U+20AC with four digits, k runs 12, 8, 4, 0 and
        // yields 2, 0, A, C.
        for (int k = (digits - 1) * 4; k >= 0; k -= 4) {
          if (!put(e, static_cast<uint8_t>(kHex[(v >> k) & 0x0F]))) return false;
        }
      }
      spaces = false;
    } else if (IsSpace(value, i)) {
      // Unlike the other quoted style, this one may fold at the first space of a run, because the
      // spaces after it can be protected by a backslash.
      if (allow_breaks && !spaces && e->column > e->best_width && i != 0 && i != value.size() - 1) {
        if (!yaml_emitter_write_indent(e)) return false;
        // Spaces at the start of a continued line are dropped on reading. For "a  b" folded at its
        // first space, the break stands for that space and the second follows as backslash and
        // space, which keeps it.
        if (IsSpace(value, i + 1) && !put(e, '\\')) return false;
        i += CharWidth(value, i);
      } else if (!write(e, value, &i)) {
        return false;
      }
      spaces = true;
    } else {
      if (!write(e, value, &i)) return false;
      spaces = false;
    }
  }
  if (!yaml_emitter_write_indicator(e, "\"", false, false, false)) return false;
  e->whitespace = false;
  e->indention = false;
  return true;
}

// Completes the header after | or >: first the indentation digit if needed, then the chomping
// sign. With best_indent 2, "a" gets "-", "a\n" gets nothing, "a\n\n" gets "+" and "\n" gets "2+".
bool yaml_emitter_write_block_scalar_hints(yaml_emitter_t* e, std::string_view value) {
  // A reader infers the indentation from the first line with text, which a leading space or break
  // would mislead, so the width is stated. It is built as one character, so best_indent must lie
  // in 1 to 9.
  if (IsSpace(value, 0) || IsBreak(value, 0)) {
    char digit[2] = {static_cast<char>('0' + e->best_indent), 0};
    if (!yaml_emitter_write_indicator(e, digit, false, false, false)) return false;
  }
  e->open_ended = false;
  const char* chomp_hint = nullptr;
  size_t i = value.size();
  // Steps back over continuation bytes (0x80 to 0xBF) to the lead byte of the last character,
  // since IsBreak must be asked at a character's start. For a final U+2028, bytes E2 80 A8, it
  // stops at E2. The style choice keeps empty values away from block styles.
  do {
    i--;
  } while (i > 0 && (at(value, i) & 0xC0) == 0x80);
  // No final break means strip. A lone break, or two at the end, means keep. One break after other
  // text needs no sign, as a reader keeps exactly one by default.
  if (!IsBreak(value, i)) {
    chomp_hint = "-";
  } else if (i == 0) {
    chomp_hint = "+";
    e->open_ended = true;
  } else {
    do {
      i--;
    } while (i > 0 && (at(value, i) & 0xC0) == 0x80);
    if (IsBreak(value, i)) {
      chomp_hint = "+";
      e->open_ended = true;
    }
  }
  // Writing the indicator clears open_ended again, as every indicator does.
  if (chomp_hint != nullptr && !yaml_emitter_write_indicator(e, chomp_hint, false, false, false)) {
    return false;
  }
  return true;
}

// Copies the text line by line and never folds, so long lines stay long and line breaks mean
// themselves.
bool yaml_emitter_write_literal_scalar(yaml_emitter_t* e, std::string_view value) {
  if (!yaml_emitter_write_indicator(e, "|", true, false, false)) return false;
  if (!yaml_emitter_write_block_scalar_hints(e, value)) return false;
  if (!put_break(e)) return false;
  e->indention = true;
  e->whitespace = true;
  // Starts as true so that the first line of text is indented like those after a break.
  bool breaks = true;
  size_t i = 0;
  while (i < value.size()) {
    if (IsBreak(value, i)) {
      if (!write_break(e, value, &i)) return false;
      e->indention = true;
      breaks = true;
    } else {
      // Indentation is written only when text follows, so empty lines stay empty.
      if (breaks && !yaml_emitter_write_indent(e)) return false;
      if (!write(e, value, &i)) return false;
      e->indention = false;
      breaks = false;
    }
  }
  return true;
}

bool yaml_emitter_write_folded_scalar(yaml_emitter_t* e, std::string_view value) {
  if (!yaml_emitter_write_indicator(e, ">", true, false, false)) return false;
  if (!yaml_emitter_write_block_scalar_hints(e, value)) return false;
  if (!put_break(e)) return false;
  e->indention = true;
  e->whitespace = true;
  bool breaks = true;
  // Tells whether the current line began with a space or tab. A reader does not fold the breaks
  // around such lines, so they must not be doubled.
  bool leading_spaces = true;
  size_t i = 0;
  while (i < value.size()) {
    if (IsBreak(value, i)) {
      // Looks past the whole run of breaks to see what follows. "a\nb" gets an extra break, as a
      // single one would fold into a space; "a\n b" and a final "a\n" get none, because there the
      // break is kept as it is.
      if (!breaks && !leading_spaces && value[i] == '\n') {
        size_t k = i;
        while (IsBreak(value, k)) k += CharWidth(value, k);
        if (!IsBlankz(value, k) && !put_break(e)) return false;
      }
      if (!write_break(e, value, &i)) return false;
      e->indention = true;
      breaks = true;
    } else {
      if (breaks) {
        if (!yaml_emitter_write_indent(e)) return false;
        leading_spaces = IsBlank(value, i);
      }
      // The test on breaks keeps the first character of a line from being folded away.
      if (!breaks && IsSpace(value, i) && !IsSpace(value, i + 1) && e->column > e->best_width) {
        if (!yaml_emitter_write_indent(e)) return false;
        i += CharWidth(value, i);
      } else if (!write(e, value, &i)) {
        return false;
      }
      e->indention = false;
      breaks = false;
    }
  }
  return true;
}

}  // namespace

bool yaml_emitter_analyze_scalar(yaml_emitter_t* e, const std::string& value) {
  yaml_scalar_data_t& sd = e->scalar_data;
  sd.value = value;
  // An empty value may be plain only in block context, and the style choice narrows that further
  // for simple keys.
  if (value.empty()) {
    sd.multiline = false;
    sd.flow_plain_allowed = false;
    sd.block_plain_allowed = true;
    sd.single_quoted_allowed = true;
    sd.block_allowed = false;
    return true;
  }
  // The writers and the tests below walk the value character by character;
  // a value that is not UTF-8 has no characters to walk.
  if (!numutil::ValidUTF8(value)) {
    // The flags still describe an earlier scalar at this point, so no style may be chosen after
    // this failure.
    return SetEmitterError(e, "scalar value must be valid UTF-8");
  }

  bool block_indicators = false, flow_indicators = false, line_breaks = false,
       special_characters = false, leading_space = false, leading_break = false,
       trailing_space = false, trailing_break = false, break_space = false, space_break = false,
       previous_space = false, previous_break = false;
  // The text would look like a document marker at the start of a line. Only the first three
  // characters count, so "---abc" is refused as plain too.
  if (value.size() >= 3 && (value.compare(0, 3, "---") == 0 || value.compare(0, 3, "...") == 0)) {
    block_indicators = true;
    flow_indicators = true;
  }
  bool preceded_by_whitespace = true;
  std::string_view v = value;
  size_t i = 0;
  while (i < v.size()) {
    uint8_t c = at(v, i);
    size_t w = CharWidth(v, i);
    // The end of the value counts as whitespace, so a lone "-" or a final colon as in "a:" is
    // treated like one with a space after it.
    bool followed_by_whitespace = IsBlankz(v, i + w);
    if (i == 0) {
      switch (c) {
        case '#':
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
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
          flow_indicators = true;
          block_indicators = true;
          break;
        // ":a" may be plain in block context but not in flow context; ": a" in neither.
        case '?':
        case ':':
          flow_indicators = true;
          if (followed_by_whitespace) block_indicators = true;
          break;
        // "-a" may be plain anywhere, while "- a" would read as a sequence entry.
        case '-':
          if (followed_by_whitespace) {
            flow_indicators = true;
            block_indicators = true;
          }
          break;
        default:
          break;
      }
    } else {
      switch (c) {
        // These have a meaning only inside flow collections: "a,b" stays plain in block context
        // and is quoted in flow.
        case ',':
        case '?':
        case '[':
        case ']':
        case '{':
        case '}':
          flow_indicators = true;
          break;
        // "a:b" can be plain in block context only; "a: b" would read as a key and its value, so
        // it can be plain in neither.
        case ':':
          flow_indicators = true;
          if (followed_by_whitespace) block_indicators = true;
          break;
        // "a #b" would lose its end as a comment, while "a#b" is ordinary text.
        case '#':
          if (preceded_by_whitespace) {
            flow_indicators = true;
            block_indicators = true;
          }
          break;
        default:
          break;
      }
    }
    // A tab is not printable by is_printable_at, so a value with a tab ends up in double quotes,
    // as does non-ASCII text when unicode is off.
    if (!IsPrintable(v, i) || (!is_ascii(c) && !e->unicode)) special_characters = true;
    if (IsSpace(v, i)) {
      if (i == 0) leading_space = true;
      if (i + w == v.size()) trailing_space = true;
      // break_space means a space right after a break, as in "a\n b"; space_break, set below,
      // means one right before it, as in "a \nb".
      if (previous_break) break_space = true;
      previous_space = true;
      previous_break = false;
    } else if (IsBreak(v, i)) {
      line_breaks = true;
      if (i == 0) leading_break = true;
      if (i + w == v.size()) trailing_break = true;
      if (previous_space) space_break = true;
      previous_space = false;
      previous_break = true;
    } else {
      previous_space = false;
      previous_break = false;
    }
    // Describes the current character, for the '#' test on the next one.
    preceded_by_whitespace = IsBlankz(v, i);
    i += w;
  }

  // The flags start out permissive and are only ever cleared from here on, so the order of the
  // tests does not matter.
  sd.multiline = line_breaks;
  sd.flow_plain_allowed = true;
  sd.block_plain_allowed = true;
  sd.single_quoted_allowed = true;
  sd.block_allowed = true;
  if (leading_space || leading_break || trailing_space || trailing_break) {
    sd.flow_plain_allowed = false;
    sd.block_plain_allowed = false;
  }
  if (trailing_space) sd.block_allowed = false;
  // Quoted styles drop the spaces that begin a continued line; a block scalar keeps them, so
  // block_allowed stays.
  if (break_space) {
    sd.flow_plain_allowed = false;
    sd.block_plain_allowed = false;
    sd.single_quoted_allowed = false;
  }
  // Only double quotes remain, where special characters can be escaped and breaks are written as
  // escapes.
  if (space_break || special_characters) {
    sd.flow_plain_allowed = false;
    sd.block_plain_allowed = false;
    sd.single_quoted_allowed = false;
    sd.block_allowed = false;
  }
  if (line_breaks) {
    sd.flow_plain_allowed = false;
    sd.block_plain_allowed = false;
  }
  if (flow_indicators) sd.flow_plain_allowed = false;
  if (block_indicators) sd.block_plain_allowed = false;
  return true;
}

// Needs the analysed value and tag_data to be in place. Styles only fall back: plain to single
// quotes to double quotes, and the block styles straight to double quotes.
bool yaml_emitter_select_scalar_style(yaml_emitter_t* e, const yaml_event_t& event) {
  yaml_scalar_data_t& sd = e->scalar_data;
  bool no_tag = e->tag_data.handle.empty() && e->tag_data.suffix.empty();
  if (no_tag && !event.implicit && !event.quoted_implicit) {
    return SetEmitterError(e, "neither tag nor implicit flags are specified");
  }
  yaml_style_t style = event.style;
  if (style == yaml_ANY_SCALAR_STYLE) style = yaml_PLAIN_SCALAR_STYLE;
  if (e->canonical) style = yaml_DOUBLE_QUOTED_SCALAR_STYLE;
  // A simple key has to fit on one line, and double quotes write breaks as escapes.
  if (e->simple_key_context && sd.multiline) style = yaml_DOUBLE_QUOTED_SCALAR_STYLE;

  if (style == yaml_PLAIN_SCALAR_STYLE) {
    if ((e->flow_level > 0 && !sd.flow_plain_allowed) ||
        (e->flow_level == 0 && !sd.block_plain_allowed)) {
      style = yaml_SINGLE_QUOTED_SCALAR_STYLE;
    }
    // Nothing at all would be visible here, so '' is written. In block context outside a simple
    // key, an empty plain scalar is allowed.
    if (sd.value.empty() && (e->flow_level > 0 || e->simple_key_context)) {
      style = yaml_SINGLE_QUOTED_SCALAR_STYLE;
    }
    // Without a tag, a plain scalar leaves its type to the reader; the event has not allowed that,
    // so it is quoted.
    if (no_tag && !event.implicit) style = yaml_SINGLE_QUOTED_SCALAR_STYLE;
  }
  // Has to follow the plain step, which may just have chosen single quotes without asking whether
  // they are allowed.
  if (style == yaml_SINGLE_QUOTED_SCALAR_STYLE && !sd.single_quoted_allowed) {
    style = yaml_DOUBLE_QUOTED_SCALAR_STYLE;
  }
  if (style == yaml_LITERAL_SCALAR_STYLE || style == yaml_FOLDED_SCALAR_STYLE) {
    if (!sd.block_allowed || e->flow_level > 0 || e->simple_key_context) {
      style = yaml_DOUBLE_QUOTED_SCALAR_STYLE;
    }
  }
  // Must come after the style is final. The "!" tells a reader not to resolve the type by itself,
  // and since it changes tag_data, the tag must be written after this call.
  if (no_tag && !event.quoted_implicit && style != yaml_PLAIN_SCALAR_STYLE) {
    e->tag_data.handle = "!";
  }
  // A style number outside the enumeration passes through the tests above unchanged and makes
  // yaml_emitter_process_scalar throw.
  sd.style = static_cast<yaml_scalar_style_t>(style);
  return true;
}

bool yaml_emitter_process_scalar(yaml_emitter_t* e) {
  const std::string& v = e->scalar_data.value;
  // Folding would spread a simple key over several lines. The block writers take no such flag,
  // because the style choice never gives them a simple key.
  bool allow_breaks = !e->simple_key_context;
  switch (e->scalar_data.style) {
    case yaml_PLAIN_SCALAR_STYLE:
      return yaml_emitter_write_plain_scalar(e, v, allow_breaks);
    case yaml_SINGLE_QUOTED_SCALAR_STYLE:
      return yaml_emitter_write_single_quoted_scalar(e, v, allow_breaks);
    case yaml_DOUBLE_QUOTED_SCALAR_STYLE:
      return yaml_emitter_write_double_quoted_scalar(e, v, allow_breaks);
    case yaml_LITERAL_SCALAR_STYLE:
      return yaml_emitter_write_literal_scalar(e, v);
    case yaml_FOLDED_SCALAR_STYLE:
      return yaml_emitter_write_folded_scalar(e, v);
    default:
      throw Abort("unknown scalar");
  }
}

// A missing handler or encoding throws even when nothing is buffered; with both set, an empty
// buffer succeeds without calling the handler.
bool yaml_emitter_flush(yaml_emitter_t* e) {
  if (!e->write_handler) throw Abort("Write handler must be set");
  if (e->encoding == yaml_ANY_ENCODING) throw Abort("Encoding must be set");
  if (e->buffer_pos == 0) return true;

  // Passes a view, not a copy, and turns a failed status into the emitter's error fields.
  auto hand_over = [e](std::string_view bytes) {
    Status st = e->write_handler(e, bytes);
    if (!st.ok()) {
      e->error = yaml_WRITER_ERROR;
      e->problem = "write error: " + st.ToString();
      return false;
    }
    return true;
  };

  if (e->encoding == yaml_UTF8_ENCODING) {
    if (!hand_over(
            std::string_view(reinterpret_cast<const char*>(e->buffer.data()), e->buffer_pos))) {
      return false;
    }
    // Reset only after a successful write, so a failure leaves the buffered bytes in place.
    e->buffer_pos = 0;
    return true;
  }

  bool le = e->encoding == yaml_UTF16LE_ENCODING;
  // Appends one 16-bit unit in the chosen byte order: 0x20AC becomes AC 20 in little-endian and 20
  // AC in big-endian.
  auto unit = [e, le](uint32_t u) {
    uint8_t hi = static_cast<uint8_t>(u >> 8);
    uint8_t lo = static_cast<uint8_t>(u & 0xFF);
    e->raw_buffer.push_back(le ? lo : hi);
    e->raw_buffer.push_back(le ? hi : lo);
  };
  std::string_view used(reinterpret_cast<const char*>(e->buffer.data()), e->buffer_pos);
  size_t i = 0;
  // Nothing is carried over to the next flush, so the buffer must end on a whole character.
  while (i < used.size()) {
    numutil::DecodedRune r = numutil::DecodeRune(used.substr(i));
    uint32_t value = r.rune;
    i += static_cast<size_t>(r.size);
    if (value < 0x10000) {
      unit(value);
    } else {
      // Code points above U+FFFF become a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
      // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      value -= 0x10000;
      unit(0xD800 + (value >> 10));
      unit(0xDC00 + (value & 0x3FF));
    }
  }
  if (!hand_over(std::string_view(reinterpret_cast<const char*>(e->raw_buffer.data()),
                                  e->raw_buffer.size()))) {
    return false;
  }
  e->buffer_pos = 0;
  // The converted bytes are dropped once written; otherwise the next flush would append to them
  // and send them again.
  e->raw_buffer.clear();
  return true;
}

}  // namespace dravo::tarnyaml
