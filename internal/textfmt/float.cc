#include "internal/textfmt/float.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "internal/status/fault.h"

namespace dravo::textfmt {
namespace {

// A decimal number 0.d1d2d3... x 10^dp, digits without leading or trailing zeros
// (zero has no digits and dp 0).
struct Digits {
  std::string d;
  int dp = 0;
  int nd() const { return static_cast<int>(d.size()); }
};

// Reads the magnitude text std::to_chars wrote ("1.2345e+06", "123.45", "0e+00")
// into Digits. The text is well-formed by construction.
Digits ParseDigits(std::string_view text) {
  Digits out;
  int exp10 = 0;
  const size_t e = text.find('e');
  if (e != std::string_view::npos) {
    std::string_view ex = text.substr(e + 1);
    if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exp10);
    text = text.substr(0, e);
  }
  int int_digits = 0;
  bool seen_point = false;
  for (char c : text) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) ++int_digits;
    out.d.push_back(c);
  }
  size_t lead = 0;
  while (lead < out.d.size() && out.d[lead] == '0') ++lead;
  out.d.erase(0, lead);
  while (!out.d.empty() && out.d.back() == '0') out.d.pop_back();
  out.dp = out.d.empty() ? 0 : int_digits - static_cast<int>(lead) + exp10;
  return out;
}

// Hands `use` the to_chars text of v. Fixed notation of the largest double has 309
// integer digits; the text is written on the stack unless the precision is large.
template <typename F, typename Use>
void WithToChars(F v, std::chars_format format, int precision, Use&& use) {
  constexpr size_t kSlack = 330;
  char small[kSlack + 64];
  std::string large;
  char* buf = small;
  size_t cap = sizeof small;
  if (precision > 64) {
    large.resize(static_cast<size_t>(precision) + kSlack);
    buf = large.data();
    cap = large.size();
  }
  const std::to_chars_result r = precision < 0
                                     ? std::to_chars(buf, buf + cap, v, format)
                                     : std::to_chars(buf, buf + cap, v, format, precision);
  if (r.ec != std::errc()) throw InternalFault("float text does not fit its buffer");
  use(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

template <typename F>
Digits ToCharsDigits(F v, std::chars_format format, int precision) {
  Digits out;
  WithToChars(v, format, precision, [&](std::string_view text) { out = ParseDigits(text); });
  return out;
}

// Shortest digits, or digits rounded to `significant` significant digits, or
// (fixed_frac >= 0) digits rounded to that many digits after the point.
template <typename F>
Digits MakeDigits(F v, int significant, int fixed_frac) {
  if (fixed_frac >= 0) return ToCharsDigits(v, std::chars_format::fixed, fixed_frac);
  if (significant < 0) return ToCharsDigits(v, std::chars_format::scientific, -1);
  return ToCharsDigits(v, std::chars_format::scientific, significant - 1);
}

void FmtE(std::string& out, const Digits& d, int prec, char fmt) {
  out.push_back(d.nd() == 0 ? '0' : d.d[0]);
  if (prec > 0) {
    out.push_back('.');
    int i = 1;
    const int m = std::min(d.nd(), prec + 1);
    if (i < m) {
      out.append(d.d, 1, static_cast<size_t>(m - 1));
      i = m;
    }
    for (; i <= prec; ++i) out.push_back('0');
  }
  out.push_back(fmt);
  int exp = d.nd() == 0 ? 0 : d.dp - 1;
  out.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) {
    out.push_back('0');
    out.push_back(static_cast<char>('0' + exp));
  } else if (exp < 100) {
    out.push_back(static_cast<char>('0' + exp / 10));
    out.push_back(static_cast<char>('0' + exp % 10));
  } else {
    out.push_back(static_cast<char>('0' + exp / 100));
    out.push_back(static_cast<char>('0' + exp / 10 % 10));
    out.push_back(static_cast<char>('0' + exp % 10));
  }
}

void FmtF(std::string& out, const Digits& d, int prec) {
  if (d.dp > 0) {
    const int m = std::min(d.nd(), d.dp);
    out.append(d.d, 0, static_cast<size_t>(m));
    out.append(static_cast<size_t>(d.dp - m), '0');
  } else {
    out.push_back('0');
  }
  if (prec > 0) {
    out.push_back('.');
    for (int i = 1; i <= prec; ++i) {
      const int j = d.dp + i - 1;
      out.push_back(j >= 0 && j < d.nd() ? d.d[static_cast<size_t>(j)] : '0');
    }
  }
}

template <typename F>
std::string Format(F v, char fmt, int prec) {
  std::string out;
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (std::signbit(v)) out.push_back('-');
  const F mag = std::fabs(v);
  const bool shortest = prec < 0;
  Digits d;
  switch (fmt) {
    case 'e':
    case 'E':
      d = MakeDigits(mag, shortest ? -1 : prec + 1, -1);
      if (shortest) prec = std::max(d.nd() - 1, 0);
      FmtE(out, d, prec, fmt);
      return out;
    case 'f':
      d = MakeDigits(mag, -1, shortest ? -1 : prec);
      if (shortest) prec = std::max(d.nd() - d.dp, 0);
      FmtF(out, d, prec);
      return out;
    case 'g':
    case 'G': {
      if (prec == 0) prec = 1;
      d = MakeDigits(mag, shortest ? -1 : prec, -1);
      int eprec = prec;
      if (shortest) {
        prec = d.nd();
        eprec = 6;
      } else if (eprec > d.nd() && d.nd() >= d.dp) {
        eprec = d.nd();
      }
      const int exp = d.dp - 1;
      if (exp < -4 || exp >= eprec) {
        if (prec > d.nd()) prec = d.nd();
        FmtE(out, d, prec - 1, fmt == 'g' ? 'e' : 'E');
        return out;
      }
      if (prec > d.dp) prec = d.nd();
      FmtF(out, d, std::max(prec - d.dp, 0));
      return out;
    }
    default:
      return std::string("%") + fmt;
  }
}

// The nearest float to v, rounding to even, with overflow to infinity; the plain
// conversion is undefined for doubles beyond the float range.
float ToFloat(double v) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  // Halfway between the largest float and the next power of two: from here up,
  // rounding gives infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::fabs(v) <= kFloatMax || std::isnan(v)) return static_cast<float>(v);
  if (std::fabs(v) >= kOverflow) {
    return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
}

}  // namespace

std::string FormatFloat(double v, char fmt, int prec, int bitsize) {
  if (bitsize == 64) return Format(v, fmt, prec);
  if (bitsize == 32) return Format(ToFloat(v), fmt, prec);
  throw InternalFault("FormatFloat: illegal bit size " + std::to_string(bitsize));
}

namespace {

// The shortest digits of a finite double from std::to_chars's shortest scientific
// text ("-1.2345e+06"), which every shown double goes through.
struct ShortestScientific {
  char text[40];
  size_t size = 0;
  bool negative = false;
  char digits[24];  // without the point; "0" for zero
  int nd = 0;
  int exp = 0;  // of the first digit

  explicit ShortestScientific(double v) {
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, v, std::chars_format::scientific);
    size = static_cast<size_t>(r.ptr - text);
    const char* p = text;
    negative = *p == '-';
    if (negative) ++p;
    const char* e = r.ptr - 1;
    while (*e != 'e') --e;
    for (const char* q = e + 2; q < r.ptr; ++q) exp = exp * 10 + (*q - '0');
    if (e[1] == '-') exp = -exp;
    digits[nd++] = p[0];
    for (const char* q = p + 2; q < e; ++q) digits[nd++] = *q;
  }
};

// The digits laid out in fixed notation, sign included; out grows as needed.
void AppendFixed(std::string& out, const ShortestScientific& s) {
  if (s.negative) out += '-';
  if (s.nd == 1 && s.digits[0] == '0') {
    out += '0';
  } else if (s.exp >= 0) {
    const int int_digits = s.exp + 1;
    if (s.nd >= int_digits) {
      out.append(s.digits, static_cast<size_t>(int_digits));
      if (s.nd > int_digits) {
        out += '.';
        out.append(s.digits + int_digits, static_cast<size_t>(s.nd - int_digits));
      }
    } else {
      out.append(s.digits, static_cast<size_t>(s.nd));
      out.append(static_cast<size_t>(int_digits - s.nd), '0');
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-s.exp - 1), '0');
    out.append(s.digits, static_cast<size_t>(s.nd));
  }
}

}  // namespace

// The shortest 'g' form straight from std::to_chars's shortest scientific text, which
// is already the exponent form ("1e+06", "-2.5e-07"): only the fixed form (exponents
// -4 to 5) moves the point.
std::string FormatG(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const ShortestScientific s(v);
  if (s.exp < -4 || s.exp >= 6) return std::string(s.text, s.size);
  std::string out;
  AppendFixed(out, s);
  return out;
}

void AppendShortestFixed(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
  } else {
    AppendFixed(out, ShortestScientific(v));
  }
}

namespace {

// d.ddd followed by "e" and the exponent without a plus sign or leading zeros.
void AppendExponentForm(std::string& out, const ShortestScientific& s) {
  if (s.negative) out += '-';
  out += s.digits[0];
  if (s.nd > 1) {
    out += '.';
    out.append(s.digits + 1, static_cast<size_t>(s.nd - 1));
  }
  out += 'e';
  out += std::to_string(s.exp);
}

// Writes a zero, NaN or an infinity; false for any other number.
bool AppendUnshaped(std::string& out, double v) {
  // A zero is written 0 whatever its sign (0e0 / -2.5), as the MySQL family writes it.
  if (v == 0) {
    out += '0';
    return true;
  }
  if (!std::isnan(v) && !std::isinf(v)) return false;
  AppendShortestFixed(out, v);
  return true;
}

}  // namespace

void AppendMySQLDouble(std::string& out, double v) {
  if (AppendUnshaped(out, v)) return;
  const ShortestScientific s(v);
  if (s.exp >= -15 && s.exp < 15) {
    AppendFixed(out, s);
    return;
  }
  AppendExponentForm(out, s);
}

void AppendMySQLFloat(std::string& out, double v) {
  if (AppendUnshaped(out, v)) return;
  // The six significant digits every float holds, as the double nearest them, whose
  // shortest digits are those.
  char buf[32];
  const std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 5);
  double six = v;
  std::from_chars(buf, r.ptr, six);
  const ShortestScientific s(six);
  // The characters of the fixed form: "0.000ddd", "ddd.ddd" or "ddd000".
  const int point = s.exp + 1;
  const int fixed = point <= 0 ? s.nd - point + 2 : point < s.nd ? s.nd + 1 : point;
  constexpr int kWidth = 12;
  if (fixed <= kWidth - (s.negative ? 1 : 0)) {
    AppendFixed(out, s);
    return;
  }
  AppendExponentForm(out, s);
}

void AppendFixedMySQLDouble(std::string& out, double v, int decimals) {
  if (std::isnan(v) || std::isinf(v)) {
    AppendShortestFixed(out, v);
    return;
  }
  // Every row's value is written this way: no string of its own.
  WithToChars(v, std::chars_format::fixed, decimals, [&](std::string_view text) {
    // A value that rounds to zero has no sign.
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string_view::npos) {
      text.remove_prefix(1);
    }
    out += text;
  });
}

std::string FormatG(float v) { return Format(v, 'g', -1); }

}  // namespace dravo::textfmt
