/*
 * Builds message texts from printf-style formats and typed arguments. FormatMessage scans the
 * format once from left to right, collects flags, width and precision into a Spec, and hands it
 * with the next argument to FormatOne, which turns the value into text by verb and lets Pad append
 * it to the output. Arguments are taken strictly in order, and a * for width or precision uses one
 * up before the verb takes its own. A missing argument, an unknown verb or an unusable * leaves a
 * %! marker in the text instead of raising an error.
 */
#include "internal/mysqlerrors/format.h"

#include <cmath>
#include <limits>

#include "internal/numutil/ascii.h"
#include "internal/numutil/utf8.h"
#include "internal/textfmt/float.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"

namespace dravo::mysqlerrors {
namespace {

using Kind = FormatArg::Kind;

// What stands between the % and the verb. Zero is a real precision, distinct from none, so -1
// marks absence.
struct Spec {
  bool minus = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  int width = -1;      // -1: none
  int precision = -1;  // -1: none
};

// A width or precision read from digits is capped so that a hostile format cannot
// ask for gigabytes of padding.
constexpr int kMaxWidth = 1 << 16;

bool IsText(const FormatArg& a) { return a.kind() == Kind::kText || a.kind() == Kind::kError; }

bool IsNumber(const FormatArg& a) {
  return a.kind() == Kind::kInt || a.kind() == Kind::kUint || a.kind() == Kind::kDouble;
}

double AsDouble(const FormatArg& a) {
  switch (a.kind()) {
    case Kind::kInt:
      return static_cast<double>(a.int_value());
    case Kind::kUint:
      return static_cast<double>(a.uint_value());
    case Kind::kDouble:
      return a.double_value();
    default:
      return 0;
  }
}

// The integer value of a * argument: integers (clamped to int) only.
std::optional<int> AsStarInt(const FormatArg& a) {
  if (a.kind() == Kind::kInt) {
    int64_t v = a.int_value();
    if (v > kMaxWidth) v = kMaxWidth;
    if (v < -kMaxWidth) v = -kMaxWidth;
    return static_cast<int>(v);
  }
  if (a.kind() == Kind::kUint) {
    // Compared as unsigned before the cast, so a value beyond int's range becomes 65536 rather
    // than wrapping.
    return static_cast<int>(a.uint_value() > uint64_t{kMaxWidth} ? kMaxWidth : a.uint_value());
  }
  return std::nullopt;
}

// The longest prefix of s holding at most n characters.
std::string_view CutChars(std::string_view s, int n) {
  // Steps over whole characters, so that a cut never splits a multi-byte one; n beyond the end
  // keeps the whole text.
  size_t pos = 0;
  for (int i = 0; i < n && pos < s.size(); ++i) {
    pos += static_cast<size_t>(numutil::DecodeRune(s.substr(pos)).size);
  }
  return s.substr(0, pos);
}

// Appends body to out, filled up to the width, which counts characters rather than bytes; a body
// already that wide goes in uncut. Left alignment wins over zero fill, and zeros apply only to
// numbers: -42 under %06d has 3 characters to fill and becomes -00042.
void Pad(std::string& out, std::string_view body, const Spec& spec, bool numeric) {
  size_t chars = numutil::RuneCount(body);
  size_t width = spec.width < 0 ? 0 : static_cast<size_t>(spec.width);
  if (chars >= width) {
    out += body;
    return;
  }
  size_t fill = width - chars;
  if (spec.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (spec.zero && numeric) {
    // Zeros go after the sign.
    size_t sign = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

// Plus wins over space, and digits that already start with a minus stay as they are.
std::string WithSign(std::string digits, const Spec& spec) {
  if (!digits.empty() && digits[0] != '-') {
    if (spec.plus) return "+" + digits;
    if (spec.space) return " " + digits;
  }
  return digits;
}

std::string Decimal(const FormatArg& a) {
  switch (a.kind()) {
    case Kind::kInt:
      return textfmt::FormatInt(a.int_value());
    case Kind::kUint:
      return textfmt::FormatUint(a.uint_value());
    // A double, bool or text under an integer verb keeps its plain form instead of being
    // converted.
    default:
      return PlainText(a);
  }
}

std::string Based(const FormatArg& a, int base, bool upper) {
  std::string s;
  if (a.kind() == Kind::kInt) {
    s = textfmt::FormatInt(a.int_value(), base);
  } else if (a.kind() == Kind::kUint) {
    s = textfmt::FormatUint(a.uint_value(), base);
  } else if (IsText(a) && base == 16) {
    // A text in base 16 prints the hex of its bytes, with the case settled there, so the return
    // skips the upper-casing below.
    return textfmt::HexBytes(a.text(), upper);
  } else {
    return PlainText(a);
  }
  return upper ? numutil::AsciiUpper(s) : s;
}

std::string TypeName(const FormatArg& a) {
  switch (a.kind()) {
    case Kind::kInt:
      return "int64";
    case Kind::kUint:
      return "uint64";
    case Kind::kDouble:
      return "float64";
    case Kind::kBool:
      return "bool";
    case Kind::kText:
      return "string";
    case Kind::kError:
      return "error";
  }
  return "";
}

void FormatOne(std::string& out, char verb, const Spec& spec, const FormatArg& a) {
  switch (verb) {
    case 's':
    case 'v': {
      if (verb == 'v' && a.kind() == Kind::kDouble && spec.precision >= 0) {
        Pad(out, WithSign(textfmt::FormatFloat(a.double_value(), 'g', spec.precision, 64), spec),
            spec, true);
        return;
      }
      if (IsText(a)) {
        std::string_view t = a.text();
        if (spec.precision >= 0) t = CutChars(t, spec.precision);
        Pad(out, t, spec, false);
        return;
      }
      std::string plain = PlainText(a);
      Pad(out, IsNumber(a) ? WithSign(plain, spec) : plain, spec, IsNumber(a));
      return;
    }
    case 'd':
    case 'i':
    case 'u':
      Pad(out, IsNumber(a) ? WithSign(Decimal(a), spec) : Decimal(a), spec, IsNumber(a));
      return;
    case 'x':
    case 'X':
      Pad(out, Based(a, 16, verb == 'X'), spec, IsNumber(a));
      return;
    case 'o':
      Pad(out, Based(a, 8, false), spec, IsNumber(a));
      return;
    case 'c':
      if (a.kind() == Kind::kInt || a.kind() == Kind::kUint) {
        // A negative integer turns into a huge unsigned value here, so the one check against
        // kMaxRune replaces it along with the too large ones.
        uint64_t r = a.kind() == Kind::kInt ? static_cast<uint64_t>(a.int_value()) : a.uint_value();
        char32_t rune = r > numutil::kMaxRune ? numutil::kRuneError : static_cast<char32_t>(r);
        Pad(out, textfmt::FormatChar(rune), spec, false);
      } else {
        Pad(out, PlainText(a), spec, false);
      }
      return;
    case 'q':
      // The string from PlainText lives until the end of this statement, so the view on it is
      // still valid while Quote reads it.
      Pad(out, textfmt::Quote(IsText(a) ? a.text() : std::string_view(PlainText(a))), spec, false);
      return;
    case 't':
      Pad(out, PlainText(a), spec, false);
      return;
    case 'T':
      Pad(out, TypeName(a), spec, false);
      return;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
      if (!IsNumber(a)) {
        Pad(out, PlainText(a), spec, false);
        return;
      }
      char fmt = verb == 'F' ? 'f' : verb;
      int prec = spec.precision;
      // Without a precision, the e and f verbs get 6 decimals, while g and G pass the negative
      // value on to FormatFloat.
      if (prec < 0 && fmt != 'g' && fmt != 'G') prec = 6;
      Pad(out, WithSign(textfmt::FormatFloat(AsDouble(a), fmt, prec, 64), spec), spec, true);
      return;
    }
    default:
      // An unknown verb still uses up its argument and shows it: the integer 5 under %y gives
      // %!y(int64=5).
      out += "%!";
      out += verb;
      out += '(';
      out += TypeName(a);
      out += '=';
      out += PlainText(a);
      out += ')';
      return;
  }
}

}  // namespace

std::string PlainText(const FormatArg& a) {
  switch (a.kind()) {
    case Kind::kInt:
      return textfmt::FormatInt(a.int_value());
    case Kind::kUint:
      return textfmt::FormatUint(a.uint_value());
    case Kind::kDouble:
      return textfmt::FormatG(a.double_value());
    case Kind::kBool:
      return a.bool_value() ? "true" : "false";
    case Kind::kText:
    case Kind::kError:
      return std::string(a.text());
  }
  return "";
}

// A space goes in only between two neighbours that are both not text: 1 and 2 give "1 2", while
// the text a and 1 give "a1".
std::string PrintArgs(std::span<const FormatArg> args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    // An error argument is not text here: it is spaced like a number.
    if (i > 0 && args[i - 1].kind() != Kind::kText && args[i].kind() != Kind::kText) out += ' ';
    out += PlainText(args[i]);
  }
  return out;
}

std::string FormatMessage(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size());
  size_t next_arg = 0;
  size_t i = 0;
  auto take_arg = [&]() -> const FormatArg* {
    return next_arg < args.size() ? &args[next_arg++] : nullptr;
  };
  while (i < format.size()) {
    char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    Spec spec;
    // Flags.
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-') {
        spec.minus = true;
      } else if (f == '+') {
        spec.plus = true;
      } else if (f == ' ') {
        spec.space = true;
      } else if (f == '0') {
        spec.zero = true;
      } else if (f == '#') {
        // The alternate forms are not used by any message; accepted and ignored.
      } else {
        break;
      }
    }
    // Width.
    if (i < format.size() && format[i] == '*') {
      ++i;
      const FormatArg* a = take_arg();
      std::optional<int> w = a != nullptr ? AsStarInt(*a) : std::nullopt;
      if (!w) {
        // The bad argument is already used up and the width stays unset, yet the verb that follows
        // is still formatted.
        out += "%!(BADWIDTH)";
      } else if (*w < 0) {
        // A negative width means left alignment: -5 acts as the - flag with width 5. The clamp in
        // AsStarInt keeps the negation in range.
        spec.minus = true;
        spec.width = -*w;
      } else {
        spec.width = *w;
      }
    } else {
      int w = -1;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        // Capped at each digit, so w * 10 stays at 655360 or less and a long run of digits cannot
        // overflow.
        w = std::min(kMaxWidth, (w < 0 ? 0 : w * 10) + (format[i] - '0'));
        ++i;
      }
      spec.width = w;
    }
    // Precision.
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        ++i;
        const FormatArg* a = take_arg();
        std::optional<int> p = a != nullptr ? AsStarInt(*a) : std::nullopt;
        if (!p) {
          out += "%!(BADPREC)";
        } else {
          spec.precision = *p < 0 ? -1 : *p;
        }
      } else {
        // A point with no digits means precision 0, so %.s prints an empty text.
        int p = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
          p = std::min(kMaxWidth, p * 10 + (format[i] - '0'));
          ++i;
        }
        spec.precision = p;
      }
    }
    // C length modifiers carry no meaning here: every integer is 64 bits wide.
    while (i < format.size() &&
           (format[i] == 'l' || format[i] == 'h' || format[i] == 'z' || format[i] == 'j')) {
      ++i;
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i++];
    // Tested before the verb's argument is taken, so %% uses none up; flags and digits read before
    // it have no effect.
    if (verb == '%') {
      out += '%';
      continue;
    }
    const FormatArg* a = take_arg();
    if (a == nullptr) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    FormatOne(out, verb, spec, *a);
  }
  return out;
}

}  // namespace dravo::mysqlerrors
