/*
 * Turns the text of a scalar event into a typed value and reports the tag it resolved to. Control
 * enters either through resolve, which is given a destination type and picks the step for its
 * kind, or through resolveInterface, which has no type and guesses from the tag and the first
 * character. Both rely on the same resolve_ steps, and these sit on parsers that return an empty
 * optional for text they do not accept. A step adds the event's position to its error message;
 * resolveInterface drops such errors and tries the next reading, with a string as the last resort.
 */
#include "tarnyaml/resolver.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "fmt/format.h"
#include "internal/numutil/ascii.h"
#include "internal/textfmt/base64.h"
#include "internal/textfmt/float.h"

namespace dravo::tarnyaml {

std::string CoreTag(std::string_view name) {
  return std::string(kCoreTagPrefix) + std::string(name);
}

namespace {

// Like the tag functions below, this builds its string on first use and does not delete it, so the
// reference stays valid even while other static objects are being destroyed.
const std::string& NullTag() {
  static const std::string* t = new std::string(CoreTag("null"));
  return *t;
}
const std::string& BoolTag() {
  static const std::string* t = new std::string(CoreTag("bool"));
  return *t;
}
const std::string& StrTag() {
  static const std::string* t = new std::string(CoreTag("str"));
  return *t;
}
const std::string& IntTag() {
  static const std::string* t = new std::string(CoreTag("int"));
  return *t;
}
const std::string& FloatTag() {
  static const std::string* t = new std::string(CoreTag("float"));
  return *t;
}
const std::string& BinaryTag() {
  static const std::string* t = new std::string(CoreTag("binary"));
  return *t;
}

// Only these exact spellings count: "nULL" is no null word, and neither is the empty string.
bool IsNullWord(std::string_view s) {
  return s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Removes underscores wherever they stand, so "1_000" becomes "1000" and "_" becomes empty.
// Callers must therefore test for emptiness after this step, not before.
std::string WithoutUnderscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '_') out.push_back(c);
  }
  return out;
}

// The format is checked only at run time, so each message passed in must fit exactly these
// arguments: the text first, then the position.
Status Fail(const char* format, std::string_view text, const yaml_event_t& event) {
  return NewError(fmt::format(fmt::runtime(format), text, event.start_mark.String()));
}

// --- Bytes.

Result<Bytes> decode_binary(std::string_view text, const yaml_event_t& event) {
  Bytes b;
  if (!textfmt::Base64Decode(text, &b)) {
    return Fail("Invalid base64 text: '{}' at {}", event.value, event);
  }
  return b;
}

// --- Integers.

// Reads the magnitude of an integer text (no sign, no underscores): 0x, 0b
// and 0o prefixes, a leading 0 for octal, else decimal.
std::optional<uint64_t> ParseMagnitude(std::string_view s) {
  int base = 10;
  std::string_view digits = s;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    digits = s.substr(2);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'b' || s[1] == 'B')) {
    base = 2;
    digits = s.substr(2);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'O')) {
    base = 8;
    digits = s.substr(2);
  } else if (!s.empty() && s[0] == '0') {
    // A single "0" has no digits after its prefix, so without this case it would be refused below
    // as empty.
    if (s.size() == 1) return 0;
    // A leading zero means octal, so "0123" is 64 + 16 + 3 = 83.
    base = 8;
    digits = s.substr(1);
  }
  // Refuses a bare prefix such as "0x", as well as empty text.
  if (digits.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : digits) {
    const int d = numutil::HexDigitValue(c);
    if (d < 0) return std::nullopt;
    // HexDigitValue also accepts digits the base does not have, so the 8 in "08" or the 2 in "0b2"
    // is refused here.
    if (d >= base) return std::nullopt;
    // Tests for overflow before multiplying. With base 10 and v at 1844674407370955161, a next
    // digit of 5 just fits the 64-bit maximum, while for 6 the limit drops to 1844674407370955160
    // and the text is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) /
                static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return v;
}

std::optional<int64_t> ParseSigned(std::string_view text) {
  std::string s = WithoutUnderscores(text);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  std::string_view rest = s;
  // At most one sign is taken off. In "--5" the second one reaches ParseMagnitude, which refuses
  // it as a non-digit.
  if (rest[0] == '-' || rest[0] == '+') {
    neg = rest[0] == '-';
    rest.remove_prefix(1);
  }
  std::optional<uint64_t> mag = ParseMagnitude(rest);
  if (!mag) return std::nullopt;
  if (!neg) {
    if (*mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(*mag);
  }
  // A negative number may have a magnitude of 2^63, one more than a positive one. Subtracting from
  // zero in unsigned arithmetic wraps, so 2^63 becomes INT64_MIN without a signed overflow.
  if (*mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
  return static_cast<int64_t>(0 - *mag);
}

bool FitsSigned(int64_t v, TypeKind k) {
  switch (k) {
    case TypeKind::kInt8:
      return v >= INT8_MIN && v <= INT8_MAX;
    case TypeKind::kInt16:
      return v >= INT16_MIN && v <= INT16_MAX;
    case TypeKind::kInt32:
      return v >= INT32_MIN && v <= INT32_MAX;
    // The value is already an int64_t, so the remaining kinds need no further range check.
    default:
      return true;
  }
}

bool FitsUnsigned(uint64_t v, TypeKind k) {
  switch (k) {
    case TypeKind::kUint8:
      return v <= UINT8_MAX;
    case TypeKind::kUint16:
      return v <= UINT16_MAX;
    case TypeKind::kUint32:
      return v <= UINT32_MAX;
    default:
      return true;
  }
}

// --- Floats.

// The decimal (or, for hex, binary) order of magnitude of a literal that the
// reader found out of range: positive for an overflow, otherwise an underflow.
int64_t OrderOfMagnitude(std::string_view lit, bool hex) {
  // Expects text that std::from_chars has already matched in full, without sign or 0x prefix, so
  // the characters after the exponent sign can be taken as decimal digits.
  size_t e = lit.find_first_of(hex ? "pP" : "eE");
  std::string_view mant = lit.substr(0, e);
  int64_t exp = 0;
  if (e != std::string_view::npos) {
    std::string_view x = lit.substr(e + 1);
    bool neg = false;
    if (!x.empty() && (x[0] == '+' || x[0] == '-')) {
      neg = x[0] == '-';
      x.remove_prefix(1);
    }
    for (char c : x) {
      // The cap stops a very long exponent from overflowing int64_t, and it is far beyond the
      // range of either float type.
      exp = std::min<int64_t>(exp * 10 + (c - '0'), 1000000000);
    }
    if (neg) exp = -exp;
  }
  int64_t order = 0;
  bool seen_point = false, seen_digit = false;
  int64_t int_digits = 0, leading_frac_zeros = 0;
  for (char c : mant) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    // Zeros before the first significant digit say nothing about size unless they follow the
    // point, where each one lowers the order.
    if (!seen_digit && c == '0') {
      if (seen_point) leading_frac_zeros++;
      continue;
    }
    if (!seen_point) {
      int_digits++;
    }
    seen_digit = true;
  }
  // For "123.4e400" this is 3, giving 403 with the exponent. For "0.001" there is no integer digit
  // and two zeros follow the point, giving -2.
  order = int_digits > 0 ? int_digits : -leading_frac_zeros;
  // A hexadecimal digit is worth four binary places and the p exponent is already binary, so
  // "1p2000" gives 4 + 2000 = 2004.
  return (hex ? order * 4 : order) + exp;
}

// Reads a float literal without sign at 32 or 64 bits: decimal with optional
// point and exponent, hexadecimal with a binary exponent, inf, infinity, nan.
std::optional<double> ParseFloatLiteral(std::string_view s, int bits) {
  std::string low = numutil::AsciiLower(s);
  // Bare words without a sign get here only for a typed float destination, since resolveInterface
  // attempts no number for text starting with i or n.
  if (low == "inf" || low == "infinity") return std::numeric_limits<double>::infinity();
  if (low == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (s.empty()) return std::nullopt;
  bool hex = low.size() > 2 && low[0] == '0' && low[1] == 'x';
  std::string_view body = s;
  if (hex) {
    body.remove_prefix(2);
    // Without a binary exponent the text is left to the integer parser, so "0x1F" is not a float.
    if (low.find('p') == std::string::npos) return std::nullopt;
    // std::from_chars would itself take a minus sign or a word such as "nan" here, so the first
    // character is checked to keep forms like "0x-1p3" out.
    if (body.empty() || !(std::isxdigit(static_cast<unsigned char>(body[0])) || body[0] == '.')) {
      return std::nullopt;
    }
  } else {
    if (!(std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '.')) return std::nullopt;
    for (char c : s) {
      if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
            c == '+' || c == '-')) {
        return std::nullopt;
      }
    }
  }
  auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
  const char* b = body.data();
  const char* e = b + body.size();
  double result;
  std::errc ec;
  const char* end;
  // Parsing straight to float rounds once and applies the limits of that type: "1e39" is out of
  // range at 32 bits but fine at 64.
  if (bits == 32) {
    float f = 0;
    auto r = std::from_chars(b, e, f, fmt);
    ec = r.ec;
    end = r.ptr;
    result = f;
  } else {
    double d = 0;
    auto r = std::from_chars(b, e, d, fmt);
    ec = r.ec;
    end = r.ptr;
    result = d;
  }
  // The literal must be used up completely; "1.5.2" stops at the second point and is refused.
  if (end != e) return std::nullopt;
  // std::from_chars gives the same code for too large and too small, so the order of magnitude
  // decides: "1e400" is refused, while "1e-400" has order -399 and becomes zero.
  if (ec == std::errc::result_out_of_range) {
    if (OrderOfMagnitude(body, hex) > 0) return std::nullopt;
    return 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return result;
}

std::optional<double> ParseFloat(std::string_view text, int bits) {
  std::string s = WithoutUnderscores(text);
  if (s.empty()) return std::nullopt;
  bool neg = false;
  std::string_view rest = s;
  if (rest[0] == '-' || rest[0] == '+') {
    neg = rest[0] == '-';
    rest.remove_prefix(1);
  }
  std::string low = numutil::AsciiLower(rest);
  double v;
  if (low == ".inf") {
    v = std::numeric_limits<double>::infinity();
  } else if (low == ".nan") {
    // Returns before the sign is applied, so "-.nan" gives the same result as ".nan".
    return std::numeric_limits<double>::quiet_NaN();
  } else {
    std::optional<double> lit = ParseFloatLiteral(rest, bits);
    if (!lit) return std::nullopt;
    v = *lit;
  }
  return neg ? -v : v;
}

// The text of the float failure message: underscores and the sign removed.
std::string FloatMessageText(std::string_view text) {
  std::string s = WithoutUnderscores(text);
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.erase(0, 1);
  return s;
}

// --- Timestamps.

struct Cursor {
  // A forward-only reader over the text. A failed Digits call may already have moved i, so
  // ParseTimestamp gives up at the first failure and does not try another form.
  std::string_view s;
  size_t i = 0;
  bool done() const { return i >= s.size(); }
  char peek() const { return i < s.size() ? s[i] : '\0'; }
  bool Digit() const { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
  // Reads between min and max digits.
  bool Digits(size_t min, size_t max, int64_t* v, std::string_view* text = nullptr) {
    // Stops after max digits even if more follow; the surplus is left for the next step, which
    // expects a separator and so fails.
    size_t start = i;
    *v = 0;
    while (i - start < max && Digit()) *v = *v * 10 + (s[i++] - '0');
    if (text) *text = s.substr(start, i - start);
    return i - start >= min;
  }
  bool Eat(char c) {
    // peek returns NUL at the end of the text, so done is needed to tell that apart from a real
    // NUL character.
    if (peek() != c || done()) return false;
    i++;
    return true;
  }
};

// Matches the date form, or the timestamp form, in full.
std::optional<Time> ParseTimestamp(std::string_view text) {
  Cursor c{text};
  int64_t year, month, day;
  if (!c.Digits(4, 4, &year) || !c.Eat('-') || !c.Digits(1, 2, &month) || !c.Eat('-') ||
      !c.Digits(1, 2, &day)) {
    return std::nullopt;
  }
  // The text may end right after the day, which means midnight at offset zero.
  if (c.done()) return Time::Date(year, month, day, 0, 0, 0, 0, 0);
  // Time part: [Tt] or blanks, h:mm:ss, optional fraction and zone.
  if (c.peek() == 'T' || c.peek() == 't') {
    c.i++;
  } else if (c.peek() == ' ' || c.peek() == '\t') {
    while (c.peek() == ' ' || c.peek() == '\t') c.i++;
  } else {
    return std::nullopt;
  }
  int64_t hour, minute, second;
  if (!c.Digits(1, 2, &hour) || !c.Eat(':') || !c.Digits(2, 2, &minute) || !c.Eat(':') ||
      !c.Digits(2, 2, &second)) {
    return std::nullopt;
  }
  int64_t nanos = 0;
  if (c.Eat('.')) {
    // The first digit is worth 100,000,000 nanoseconds, so ".5" gives 500,000,000. After nine
    // digits the integer division brings the scale to 0, and further digits add nothing.
    int64_t scale = 100000000;
    while (c.Digit()) {
      // Digits beyond the ninth are below a nanosecond and are dropped.
      nanos += (c.s[c.i++] - '0') * scale;
      scale /= 10;
    }
  }
  int32_t offset = 0;
  // Text without a zone keeps offset 0, the same as "Z".
  if (!c.done()) {
    while (c.peek() == ' ' || c.peek() == '\t') c.i++;
    if (c.Eat('Z')) {
    } else if (c.peek() == '-' || c.peek() == '+') {
      bool neg = c.s[c.i++] == '-';
      int64_t zh, zm = 0;
      if (!c.Digits(1, 2, &zh)) return std::nullopt;
      if (c.Eat(':')) {
        if (c.Digit() && !c.Digits(2, 2, &zm)) return std::nullopt;
      }
      // Seconds east of UTC: "-05:30" gives 5 * 3600 + 30 * 60 = 19800, then -19800.
      offset = static_cast<int32_t>(zh * 3600 + zm * 60);
      if (neg) offset = -offset;
    } else {
      return std::nullopt;
    }
  }
  // Anything left over makes the whole text no timestamp.
  if (!c.done()) return std::nullopt;
  return Time::Date(year, month, day, hour, minute, second, nanos, offset);
}

// --- Typed steps.

Result<std::string> resolve_string(std::string_view text, const Type* type, void* place,
                                   const yaml_event_t& event) {
  // A string destination receives the decoded bytes of a binary scalar, but the tag returned is
  // still the string tag.
  if (!event.tag.empty() && hasBinaryTag(event)) {
    DRAVO_ASSIGN_OR_RETURN(Bytes b, decode_binary(text, event));
    type->SetString(place, std::string(b.begin(), b.end()));
    return StrTag();
  }
  type->SetString(place, std::string(text));
  return StrTag();
}

// Ignores case, so "yEs" is true. The first letters of these words must also be listed in
// resolveInterface, which calls this only for text starting with one of them.
std::optional<bool> BoolWord(std::string_view text) {
  std::string low = numutil::AsciiLower(text);
  if (low == "y" || low == "yes" || low == "true" || low == "on") return true;
  if (low == "n" || low == "no" || low == "false" || low == "off") return false;
  return std::nullopt;
}

Result<std::string> resolve_bool(std::string_view text, const Type* type, void* place,
                                 const yaml_event_t& event) {
  std::optional<bool> b = BoolWord(text);
  if (!b) return Fail("Invalid boolean: '{}' at {}", text, event);
  type->SetBool(place, *b);
  return BoolTag();
}

Result<std::string> resolve_int(std::string_view text, const Type* type, void* place,
                                const yaml_event_t& event) {
  std::optional<int64_t> v = ParseSigned(text);
  if (!v) return Fail("Invalid integer: '{}' at {}", text, event);
  auto* st = type;
  // A Number stores text, so the value is written in decimal, "0x10" as "16", and no check against
  // a narrower kind applies.
  if (type == NumberType()) {
    st->SetString(place, std::to_string(*v));
    return IntTag();
  }
  if (!FitsSigned(*v, type->kind())) return Fail("Invalid integer: '{}' at {}", text, event);
  st->SetInt(place, *v);
  return IntTag();
}

Result<std::string> resolve_uint(std::string_view text, const Type* type, void* place,
                                 const yaml_event_t& event) {
  std::string s = WithoutUnderscores(text);
  // The sign is tested before the digits are parsed, so "-0" is refused as negative too.
  if (!s.empty() && s[0] == '-') {
    return Fail("Unsigned int with negative value: '{}' at {}", text, event);
  }
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  std::optional<uint64_t> v;
  if (!s.empty()) v = ParseMagnitude(s);
  if (!v || !FitsUnsigned(*v, type->kind())) {
    // The message shows the text without underscores, a plus sign or an 0o prefix, unlike the
    // negative case above, which shows it unchanged.
    std::string shown = s;
    if (shown.compare(0, 2, "0o") == 0) shown.erase(0, 2);
    return Fail("Invalid unsigned integer: '{}' at {}", shown, event);
  }
  type->SetUint(place, *v);
  return IntTag();
}

Result<std::string> resolve_float(std::string_view text, const Type* type, void* place,
                                  const yaml_event_t& event) {
  auto* st = type;
  bool number = type == NumberType();
  // A Number is read at 64 bits; only a kFloat32 destination uses the narrower range and rounding.
  int bits = (!number && type->kind() == TypeKind::kFloat32) ? 32 : 64;
  std::optional<double> v = ParseFloat(text, bits);
  if (!v) return Fail("Invalid float: '{}' at {}", FloatMessageText(text), event);
  if (number) {
    st->SetString(place, ShortestFloat(*v, 64));
  } else {
    st->SetFloat(place, *v);
  }
  return FloatTag();
}

Result<std::string> resolve_time(std::string_view text, const yaml_event_t& event, Time* out) {
  std::optional<Time> t = ParseTimestamp(text);
  if (!t) return Fail("Invalid timestamp: '{}' at {}", text, event);
  *out = *t;
  // Timestamps have no core tag here, so success is reported with an empty string, and callers
  // must not read that as failure.
  return std::string();
}

bool IsScalarKind(TypeKind k) {
  return k == TypeKind::kBool || IsSignedKind(k) || IsUnsignedKind(k) || IsFloatKind(k) ||
         k == TypeKind::kString;
}

}  // namespace

bool isQuotedScalar(const yaml_event_t& event) {
  return event.style == yaml_SINGLE_QUOTED_SCALAR_STYLE ||
         event.style == yaml_DOUBLE_QUOTED_SCALAR_STYLE;
}

bool hasBinaryTag(const yaml_event_t& event) {
  return event.tag == "!binary" || event.tag == BinaryTag();
}

std::string ShortestFloat(double v, int bits) { return textfmt::FormatFloat(v, 'g', -1, bits); }

std::string EncodeBase64(std::string_view bytes) {
  return textfmt::Base64Encode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::pair<std::string, Value> resolveInterface(const yaml_event_t& event, bool use_number) {
  const std::string& text = event.value;
  // An untagged scalar that is not implicit is taken as text, with no guessing and an empty tag.
  if (event.tag.empty() && !event.implicit) return {"", Value(text)};
  // An explicit tag that names the content wins over what the text looks
  // like: "!!str 0123" is that text, not the number 83, and a base64 text
  // tagged as binary is bytes even when its characters also spell a number.
  if (event.tag == StrTag()) return {StrTag(), Value(text)};
  // There is no error to return from this function, so base64 text that fails to decode goes on to
  // the guesses below.
  if (hasBinaryTag(event)) {
    Result<Bytes> b = decode_binary(text, event);
    if (b.ok()) return {BinaryTag(), Value(std::move(b).value())};
  }
  // Has to come before the first character is read further down.
  if (text.empty()) return {NullTag(), Value()};

  // The order matters. Integers come first because "12" would also parse as a float; an integer
  // too large for int64_t, such as 9223372036854775808, then becomes a float. Time comes last: in
  // "2001-12-14" both number parsers fail at the first dash, so the date form gets its turn.
  auto number_attempts = [&](bool with_time) -> std::optional<std::pair<std::string, Value>> {
    if (use_number) {
      Number n;
      if (resolve_int(text, NumberType(), &n, event).ok()) return std::pair{IntTag(), Value(n)};
      if (resolve_float(text, NumberType(), &n, event).ok()) {
        return std::pair{FloatTag(), Value(n)};
      }
    } else {
      int64_t i = 0;
      if (resolve_int(text, TypeOf<int64_t>(), &i, event).ok()) {
        return std::pair{IntTag(), Value(i)};
      }
      double d = 0;
      if (resolve_float(text, TypeOf<double>(), &d, event).ok()) {
        return std::pair{FloatTag(), Value(d)};
      }
    }
    if (with_time) {
      Time t;
      if (resolve_time(text, event, &t).ok()) return std::pair{std::string(), Value(t)};
    }
    return std::nullopt;
  };

  std::optional<std::pair<std::string, Value>> hit;
  char c = text[0];
  if (c == '-' || c == '+') {
    // A timestamp starts with a digit of the year, so signed text skips that attempt.
    hit = number_attempts(false);
  } else if (c >= '0' && c <= '9') {
    hit = number_attempts(true);
  } else if (c == '~' || c == 'n' || c == 'N') {
    // "n" and "no" share their first letter with the null words, so both sets are tried.
    if (IsNullWord(text)) {
      hit = std::pair{NullTag(), Value()};
    } else if (std::optional<bool> b = BoolWord(text)) {
      hit = std::pair{BoolTag(), Value(*b)};
    }
  } else if (c == '.') {
    // Text starting with a point, such as ".5" or ".inf", can only be a float, so no integer is
    // attempted.
    if (use_number) {
      Number n;
      if (resolve_float(text, NumberType(), &n, event).ok()) hit = std::pair{FloatTag(), Value(n)};
    } else {
      double d = 0;
      if (resolve_float(text, TypeOf<double>(), &d, event).ok()) {
        hit = std::pair{FloatTag(), Value(d)};
      }
    }
  } else if (c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'y' || c == 'Y' || c == 'o' ||
             c == 'O') {
    if (std::optional<bool> b = BoolWord(text)) hit = std::pair{BoolTag(), Value(*b)};
  }
  if (hit) return std::move(*hit);
  // Text that matched nothing, such as "1.2.3" or "-abc", stays a string.
  return {StrTag(), Value(text)};
}

bool IsNullScalar(const yaml_event_t& event, const Type* type) {
  if (!IsNullWord(event.value)) return false;
  // An unquoted null word is null for every destination type, strings included.
  if (!isQuotedScalar(event)) return true;
  while (type->kind() == TypeKind::kPtr) type = type->elem();
  const TypeKind k = type->kind();
  // Pointers have been followed, so a quoted "null" stays text for a pointer to string too. It is
  // also kept for interfaces and for types with their own unmarshaler, while an integer
  // destination, for example, still takes it as null.
  return !(k == TypeKind::kString || k == TypeKind::kInterface || HooksOf(type).HasUnmarshaler());
}

Result<std::string> resolve(const yaml_event_t& event, const Type* type, void* place,
                            bool use_number) {
  const std::string& text = event.value;
  TypeKind k = type->kind();
  // Nulls are handled before the kind is looked at, so the typed steps below do not have to know
  // about them.
  if (IsNullScalar(event, type)) {
    type->SetZero(place);
    return NullTag();
  }
  auto* st = IsScalarKind(k) ? type : nullptr;
  // Lets the untyped guess choose between integer and float, so the returned tag tells which was
  // found. A quoted "12" comes back as a string and is refused. Without use_number the type
  // continues to the branch for its own kind.
  if (type == NumberType() && use_number) {
    auto [tag, v] = resolveInterface(event, true);
    const Number* n = v.get_if<Number>();
    if (n == nullptr) return Fail("Not a number: '{}' at {}", text, event);
    st->SetString(place, n->String());
    return tag;
  }
  if (k == TypeKind::kString) return resolve_string(text, st, place, event);
  if (k == TypeKind::kBool) return resolve_bool(text, st, place, event);
  if (IsSignedKind(k)) return resolve_int(text, type, place, event);
  if (IsUnsignedKind(k)) return resolve_uint(text, st, place, event);
  if (IsFloatKind(k)) return resolve_float(text, type, place, event);
  if (k == TypeKind::kInterface) {
    auto [tag, v] = resolveInterface(event, use_number);
    DRAVO_RETURN_IF_ERROR(HooksOf(type).Store(place, std::move(v)));
    return StrTag();
  }
  if (k == TypeKind::kStruct) {
    Time t;
    // The text is parsed before the type is compared, so for any struct type malformed text gives
    // a timestamp error, and the type error appears only for a valid timestamp.
    DRAVO_ASSIGN_OR_RETURN(std::string tag, resolve_time(text, event, &t));
    if (type != TimeType()) {
      return NewError(fmt::format("value of type {} is not assignable to type {} at {}",
                                  TimeType()->name(), type->name(), event.start_mark.String()));
    }
    *static_cast<Time*>(place) = t;
    return tag;
  }
  if (k == TypeKind::kSlice) {
    // Bytes are read as base64 whether or not the scalar has a binary tag. Other slice types
    // cannot be filled from a scalar.
    if (type == BytesType()) {
      DRAVO_ASSIGN_OR_RETURN(Bytes b, decode_binary(text, event));
      *static_cast<Bytes*>(place) = std::move(b);
      return StrTag();
    }
    return NewError(fmt::format("Cannot resolve {} into {} at {}", text, type->Describe(),
                                event.start_mark.String()));
  }
  // Reached for kinds without a branch above. A pointer is among them, so unless the scalar is
  // null the caller must pass the type and place it points to.
  return NewError(fmt::format("Unknown resolution for '{}' using {} at {}", text, type->Describe(),
                              event.start_mark.String()));
}

}  // namespace dravo::tarnyaml
