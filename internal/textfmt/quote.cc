/*
 * Turns arbitrary bytes into quoted, printable text and back. AppendQuote copies plain ASCII in
 * runs and hands other characters to AppendEscapedRune, which uses IsPrint to choose between the
 * character itself and an escape; bytes that do not decode become \x escapes, so no input is
 * refused. Quote and QuoteRune wrap these steps, and Unquote reverses the double-quoted form,
 * returning nullopt for malformed text.
 */
#include "internal/textfmt/quote.h"

#include <unicode/uchar.h>

#include <cstdint>

#include "internal/numutil/ascii.h"
#include "internal/numutil/utf8.h"

namespace dravo::textfmt {
namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes the highest digit first and pads with zeros: 0xA in two digits gives "0a". Bits above the
// requested digits are dropped.
void AppendHexDigits(std::string& out, uint32_t v, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kLowerHex[(v >> shift) & 0xF]);
  }
}

// The quote and the backslash come first because both are printable and would otherwise be written
// bare. Only the quote in use is escaped, so an apostrophe stays plain inside double quotes.
void AppendEscapedRune(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(r));
    return;
  }
  if (IsPrint(r)) {
    numutil::AppendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += "\\x";
    AppendHexDigits(out, r, 2);
  } else if (!numutil::ValidRune(r) || r < 0x10000) {
    out += "\\u";
    AppendHexDigits(out, numutil::ValidRune(r) ? r : numutil::kRuneError, 4);
  } else {
    out += "\\U";
    AppendHexDigits(out, r, 8);
  }
}

}  // namespace

// Letters, marks, numbers, punctuation and symbols print. Of the spaces only U+0020 does; the
// no-break space 0xA0 and the separators, controls and unassigned characters of the table are
// refused.
bool IsPrint(char32_t r) {
  // Latin-1 answers without the property table; it is most of what is quoted.
  if (r <= 0xFF) {
    if (r >= 0x20 && r <= 0x7E) return true;
    if (r >= 0xA1 && r <= 0xFF) return r != 0xAD;  // soft hyphen is a format char
    return false;
  }
  if (!numutil::ValidRune(r)) return false;
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

void AppendQuote(std::string& out, std::string_view s) {
  // Room for both quotes and an unescaped body; escapes may still make it grow.
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // Runs of printable ASCII that need no backslash are copied whole.
    size_t run = i;
    // Bytes from 0x80 up end the run whether char is signed (negative, below 0x20) or unsigned
    // (above 0x7E).
    while (run < s.size() && s[run] >= 0x20 && s[run] < 0x7F && s[run] != '"' && s[run] != '\\') {
      ++run;
    }
    if (run > i) {
      out.append(s, i, run - i);
      i = run;
      continue;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < numutil::kRuneSelf) {
      AppendEscapedRune(out, b, '"');
      ++i;
      continue;
    }
    const numutil::DecodedRune d = numutil::DecodeRune(s.substr(i));
    // A correctly encoded U+FFFD takes three bytes, so it does not end up here.
    if (d.size == 1) {  // an invalid byte: shown as itself, not as U+FFFD
      out += "\\x";
      AppendHexDigits(out, b, 2);
    } else {
      AppendEscapedRune(out, d.rune, '"');
    }
    i += static_cast<size_t>(d.size);
  }
  out.push_back('"');
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuote(out, s);
  return out;
}

std::string QuoteRune(char32_t r) {
  if (!numutil::ValidRune(r)) r = numutil::kRuneError;
  std::string out = "'";
  AppendEscapedRune(out, r, '\'');
  out.push_back('\'');
  return out;
}

// Unescaped bytes are copied without checking that they are UTF-8. Some escapes that Quote does
// not write are accepted too, such as \' and three-digit octal. The size test keeps a lone quote
// from counting as both ends.
std::optional<std::string> Unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view q = quoted.substr(1, quoted.size() - 2);
  std::string out;
  out.reserve(q.size());
  // Reads exactly count digits or fails. The base test turns away 8, 9 and the hex letters in
  // octal, and eight hex digits just fill the 32 bits.
  auto digits = [&](size_t at, size_t count, uint32_t base) -> std::optional<uint32_t> {
    if (at + count > q.size()) return std::nullopt;
    uint32_t v = 0;
    for (size_t k = 0; k < count; ++k) {
      const char c = q[at + k];
      const int h = numutil::HexDigitValue(c);
      if (h < 0) return std::nullopt;
      const auto d = static_cast<uint32_t>(h);
      if (d >= base) return std::nullopt;
      v = v * base + d;
    }
    return v;
  };
  for (size_t i = 0; i < q.size(); ++i) {
    const char c = q[i];
    if (c == '"' || c == '\n') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash at the end of the body means that the closing quote was itself escaped, as in
    // "ab\".
    if (++i >= q.size()) return std::nullopt;
    const char e = q[i];
    switch (e) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case '\'':
        out.push_back('\'');
        break;
      case 'x': {
        std::optional<uint32_t> v = digits(i + 1, 2, 16);
        if (!v) return std::nullopt;
        out.push_back(static_cast<char>(*v));
        i += 2;
        break;
      }
      case 'u':
      case 'U': {
        const size_t n = e == 'u' ? 4 : 8;
        std::optional<uint32_t> v = digits(i + 1, n, 16);
        if (!v || !numutil::ValidRune(static_cast<char32_t>(*v))) return std::nullopt;
        numutil::AppendRune(out, static_cast<char32_t>(*v));
        i += n;
        break;
      }
      default: {
        // The octal form has no letter, so its digits start at i itself and the index moves on by
        // two, the loop adding the third step. \377 is 255 and fits; \400 is 256 and fails.
        std::optional<uint32_t> v = digits(i, 3, 8);
        if (!v || *v > 0xFF) return std::nullopt;
        out.push_back(static_cast<char>(*v));
        i += 2;
      }
    }
  }
  return out;
}

}  // namespace dravo::textfmt
