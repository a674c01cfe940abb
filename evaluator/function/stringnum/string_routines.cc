// String functions and CAST/CONVERT. Positions and lengths count characters unless
// a routine says bytes; NULL arguments give NULL unless a routine says otherwise.
#include <openssl/evp.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "collation/collation.h"
#include "evaluator/expr/convert_case.h"
#include "evaluator/function/datetime/time_text.h"
#include "evaluator/function/scalar_function.h"
#include "evaluator/function/stringnum/routine_support.h"
#include "evaluator/function/stringnum/routines.h"
#include "evaluator/values/value.h"
#include "internal/numutil/arith.h"
#include "internal/numutil/ascii.h"
#include "internal/numutil/utf8.h"
#include "internal/strutil/strutil.h"

namespace dravo::evaluator {
namespace {

using stringnum::BoundedText;
using stringnum::FromRunes;
using stringnum::Runes;
using stringnum::TooLong;
using values::SQLValue;
using values::SQLValueKind;

SQLValue Null(SQLValueKind k) { return values::NewSQLNull(k); }
SQLValue Text(SQLValueKind k, std::string_view s) { return values::NewSQLVarchar(k, s); }
SQLValue Int(SQLValueKind k, int64_t i) { return values::NewSQLInt64(k, i); }
std::string Str(const SQLValue& v) { return values::String(v); }
bool AnyNull(const RoutineCall& c) { return values::HasNullValue(c.values); }

// The first position of `pattern` in `text` at or after `from`, or -1; an empty
// pattern is found at `from`.
int64_t RunesIndex(std::u32string_view text, std::u32string_view pattern, size_t from = 0) {
  if (pattern.size() > text.size()) return -1;
  for (size_t i = from; i + pattern.size() <= text.size(); ++i) {
    if (text.compare(i, pattern.size(), pattern) == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

// An out-of-memory failure while building a long result becomes the statement's error
// rather than ending the connection's task.
template <typename F>
Result<SQLValue> Guarded(F&& build) {
  try {
    return build();
  } catch (const std::bad_alloc& e) {
    return NewError(e.what());
  } catch (const std::length_error& e) {
    return NewError(e.what());
  }
}

Result<SQLValue> AsciiEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const std::string s = Str(c.values[0]);
  return Int(c.kind, s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

Result<SQLValue> CharEvaluate(const RoutineCall& c) {
  std::string out;
  for (const SQLValue& v : c.values) {
    if (v.IsNull()) continue;
    // The bytes of the number's low 32 bits, from its highest non-zero byte (a negative
    // number gives four).
    const auto n = static_cast<uint32_t>(static_cast<uint64_t>(IntegerArg(v)));
    int shift = 24;
    while (shift > 0 && (n >> shift) == 0) shift -= 8;
    for (; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  return Text(c.kind, out);
}

Result<SQLValue> CharacterLengthEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  return Int(c.kind, static_cast<int64_t>(Runes(Str(c.values[0])).size()));
}

Result<SQLValue> LengthEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  // A text is measured where it lives; a long literal is not copied to be counted.
  const SQLValue& v = c.values[0];
  const bool text =
      v.Type() == values::ValueType::kVarchar || v.Type() == values::ValueType::kObjectID;
  return Int(c.kind, static_cast<int64_t>(text ? v.TextVal().size() : Str(v).size()));
}

Result<SQLValue> ConcatEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  return Guarded([&]() -> Result<SQLValue> {
    std::string out;
    for (const SQLValue& v : c.values) {
      out += Str(v);
      if (TooLong(c, out.size())) return Null(c.kind);
    }
    return Text(c.kind, out);
  });
}

Result<SQLValue> ConcatWsEvaluate(const RoutineCall& c) {
  if (c.values[0].IsNull()) return Null(c.kind);
  return Guarded([&]() -> Result<SQLValue> {
    const std::string sep = Str(c.values[0]);
    std::string out;
    bool first = true;
    for (size_t i = 1; i < c.values.size(); ++i) {
      // A NULL value goes with its separator.
      if (c.values[i].IsNull()) continue;
      if (!first) out += sep;
      first = false;
      out += Str(c.values[i]);
      if (TooLong(c, out.size())) return Null(c.kind);
    }
    return Text(c.kind, out);
  });
}

// The number the leading digits of `s` in `base` write, as MySQL's CONV reads it:
// blanks first are skipped, then a sign, then the longest run of digits (none is 0).
// Signed, the value saturates at the ends of the 64-bit range; unsigned, at 2^64 - 1,
// and a minus sign wraps the magnitude.
uint64_t LeadingInBase(std::string_view s, int base, bool is_signed) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  uint64_t mag = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    const int d = numutil::RadixDigitValue(s[i]);
    if (d >= base) break;
    if (overflow) continue;
    uint64_t m;
    if (__builtin_mul_overflow(mag, static_cast<uint64_t>(base), &m) ||
        __builtin_add_overflow(m, static_cast<uint64_t>(d), &mag)) {
      overflow = true;
    }
  }
  constexpr uint64_t kSignedMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (is_signed) {
    if (negative) return overflow || mag > kSignedMax + 1 ? kSignedMax + 1 : 0 - mag;
    return overflow || mag > kSignedMax ? kSignedMax : mag;
  }
  if (overflow) return std::numeric_limits<uint64_t>::max();
  return negative ? 0 - mag : mag;
}

// CONV(n, from, to): a negative base reads (from) or writes (to) the number signed.
Result<SQLValue> ConvEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const int64_t from = values::Int64(c.values[1]), to = values::Int64(c.values[2]);
  const auto in_range = [](int64_t b) { return (b >= 2 && b <= 36) || (b <= -2 && b >= -36); };
  if (!in_range(from) || !in_range(to)) return Null(c.kind);
  const std::string text = Str(c.values[0]);
  if (text.empty()) return Null(c.kind);
  const int from_base = static_cast<int>(from < 0 ? -from : from);
  const int to_base = static_cast<int>(to < 0 ? -to : to);
  const uint64_t n = LeadingInBase(text, from_base, from < 0);
  char buf[80];
  char* end;
  if (to < 0) {
    end = std::to_chars(buf, buf + sizeof(buf), static_cast<int64_t>(n), to_base).ptr;
  } else {
    end = std::to_chars(buf, buf + sizeof(buf), n, to_base).ptr;
  }
  return Text(c.kind, numutil::AsciiUpper(std::string(buf, end)));
}

// The characters of a text, one unit each: its code points, or a binary string's bytes.
std::u32string Units(std::string_view s, bool binary) {
  if (!binary) return Runes(s);
  std::u32string out;
  out.reserve(s.size());
  for (char ch : s) out.push_back(static_cast<unsigned char>(ch));
  return out;
}
std::string FromUnits(std::u32string_view r, bool binary) {
  if (!binary) return FromRunes(r);
  std::string out;
  out.reserve(r.size());
  for (char32_t u : r) out.push_back(static_cast<char>(u));
  return out;
}

Result<SQLValue> InsertEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const int64_t pos = IntegerArg(c.values[1]);
  const int64_t len = IntegerArg(c.values[2]);
  const bool binary = IsBinaryString(c.fn);
  const std::u32string s = Units(Str(c.values[0]), binary);
  const int64_t n = static_cast<int64_t>(s.size());
  const int64_t p = numutil::WrappingSub<int64_t>(pos, 1);
  if (pos < 1 || p >= n) return c.values[0];
  const std::string head = FromUnits(std::u32string_view(s).substr(0, static_cast<size_t>(p)), binary);
  const std::string repl = Str(c.values[3]);
  // e = pos + len - 1; a negative length, or one past the end (or overflowing),
  // replaces the rest, as MySQL reads the length unsigned.
  const std::optional<int64_t> e = numutil::CheckedAdd<int64_t>(p, len);
  if (len < 0 || !e || *e > n) return BoundedText(c, head + repl);
  return BoundedText(
      c, head + repl + FromUnits(std::u32string_view(s).substr(static_cast<size_t>(*e)), binary));
}

// LOCATE(substr, str[, pos]); INSTR arrives with its values already swapped.
// The first character at or after `from` where `pattern` starts in `text` under `coll`:
// at each character the text's next bytes, as many as the pattern has, are compared
// with it in the collation (so 'A' is found in 'xa' under a case-insensitive one); -1
// when none is equal.
int64_t CollatedIndex(std::string_view text, std::string_view pattern, size_t from,
                      const collation::Collation& coll) {
  size_t at = 0;
  for (int64_t i = 0; at + pattern.size() <= text.size(); ++i) {
    if (static_cast<size_t>(i) >= from &&
        coll.CompareString(text.substr(at, pattern.size()), pattern) == 0) {
      return i;
    }
    if (at == text.size()) break;
    // Characters as Runes counts them, so that a position means the same on both paths.
    at += static_cast<size_t>(numutil::DecodeRune(text.substr(at)).size);
  }
  return -1;
}

Result<SQLValue> LocateEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const std::string pattern = Str(c.values[0]);
  const std::string text = Str(c.values[1]);
  // Beside a binary string both are bytes, compared and counted as such.
  const bool bytes = SearchesBytes(c.fn);
  const bool collated = !bytes && c.collation != nullptr && !c.collation->IsBinary();
  const auto index = [&](size_t from) -> int64_t {
    if (bytes) {
      const size_t at = text.find(pattern, from);
      return at == std::string::npos ? -1 : static_cast<int64_t>(at);
    }
    return collated ? CollatedIndex(text, pattern, from, *c.collation)
                    : RunesIndex(Runes(text), Runes(pattern), from);
  };
  if (c.values.size() < 3) return Int(c.kind, index(0) + 1);
  const int64_t pos = IntegerArg(c.values[2]);
  // The start counts the text's own characters, as MySQL finds it: a text beside a
  // binary pattern is searched by bytes from its pos-th character, and the match is
  // that start and the bytes after it.
  const bool text_bytes = bytes && IsBinaryString(c.fn.Child(1));
  const size_t size = text_bytes ? text.size() : numutil::RuneCount(text);
  if (pos < 1 || pos - 1 >= static_cast<int64_t>(size)) return Int(c.kind, 0);
  const size_t start = static_cast<size_t>(pos - 1);
  if (bytes && !text_bytes) {
    size_t from = 0;
    for (size_t i = 0; i < start; ++i) {
      from += static_cast<size_t>(numutil::DecodeRune(std::string_view(text).substr(from)).size);
    }
    const int64_t at = index(from);
    return Int(c.kind, at < 0 ? 0 : static_cast<int64_t>(start) + (at - static_cast<int64_t>(from)) + 1);
  }
  return Int(c.kind, index(start) + 1);
}

Result<SQLValue> CaseMapped(const RoutineCall& c, bool upper) {
  if (AnyNull(c)) return Null(c.kind);
  if (!upper) return Text(c.kind, strutil::ToLower(Str(c.values[0])));
  std::u32string r = Runes(Str(c.values[0]));
  for (char32_t& ch : r) ch = static_cast<char32_t>(u_toupper(static_cast<UChar32>(ch)));
  return Text(c.kind, FromRunes(r));
}
Result<SQLValue> LcaseEvaluate(const RoutineCall& c) { return CaseMapped(c, false); }
Result<SQLValue> UcaseEvaluate(const RoutineCall& c) { return CaseMapped(c, true); }

// The characters of s from p (0-based, within s) on, at most `count` of them.
std::string Slice(const std::u32string& s, int64_t p, int64_t count) {
  const size_t start = static_cast<size_t>(p);
  const size_t take = std::min<uint64_t>(static_cast<uint64_t>(count), s.size() - start);
  return FromRunes(std::u32string_view(s).substr(start, take));
}

// True iff every byte of s is below 0x80, eight bytes at a time.
bool AllAscii(std::string_view s) {
  uint64_t high = 0;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, sizeof w);
    high |= w;
  }
  for (; i < s.size(); ++i) high |= static_cast<unsigned char>(s[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

// A text seen as characters. A text of ASCII alone is its own characters, one a byte,
// and is cut without decoding, and so is a binary string, whose characters are its
// bytes; any other is decoded, so that its invalid bytes come out as U+FFFD as they
// always have.
class Chars {
 public:
  Chars(std::string_view text, bool binary) : text_(text), ascii_(binary || AllAscii(text)) {
    if (!ascii_) runes_ = Runes(text);
  }
  int64_t size() const { return static_cast<int64_t>(ascii_ ? text_.size() : runes_.size()); }
  // The characters from p (0-based, within the text) on, at most `count` of them.
  SQLValue Slice(SQLValueKind kind, int64_t p, int64_t count) const {
    if (!ascii_) return Text(kind, dravo::evaluator::Slice(runes_, p, count));
    const size_t start = static_cast<size_t>(p);
    return Text(kind, text_.substr(start, std::min<uint64_t>(static_cast<uint64_t>(count),
                                                             text_.size() - start)));
  }

 private:
  std::string_view text_;
  bool ascii_;
  std::u32string runes_;
};

// SUBSTRING over characters; `len` absent takes the rest.
SQLValue Substring(SQLValueKind kind, const Chars& s, int64_t pos, std::optional<int64_t> len) {
  const int64_t n = s.size();
  if (n == 0 || pos == 0 || pos > n) return Text(kind, "");
  int64_t p;
  if (pos < 0) {
    p = n + pos;  // pos >= INT64_MIN and n >= 0: no overflow
    if (p < 0) return Text(kind, "");
  } else {
    p = pos - 1;
  }
  if (len && *len < 1) return Text(kind, "");
  return s.Slice(kind, p, len ? *len : n);
}

// The text form of v: a view of its own bytes when it is a text, else of *scratch.
std::string_view StrView(const SQLValue& v, std::string* scratch) {
  if (v.Type() == values::ValueType::kVarchar) return v.TextVal();
  *scratch = Str(v);
  return *scratch;
}

Result<SQLValue> SubstringEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  std::string scratch;
  const std::string_view text = StrView(c.values[0], &scratch);
  if (text.empty()) return Text(c.kind, "");
  const int64_t pos = IntegerArg(c.values[1]);
  std::optional<int64_t> len;
  if (c.values.size() > 2) len = IntegerArg(c.values[2]);
  return Substring(c.kind, Chars(text, IsBinaryString(c.fn)), pos, len);
}

Result<SQLValue> LeftEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  std::string scratch;
  return Substring(c.kind, Chars(StrView(c.values[0], &scratch), IsBinaryString(c.fn)), 1,
                   IntegerArg(c.values[1]));
}

Result<SQLValue> RightEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const int64_t len = IntegerArg(c.values[1]);
  std::string scratch;
  const Chars s(StrView(c.values[0], &scratch), IsBinaryString(c.fn));
  if (len > s.size()) return s.Slice(c.kind, 0, s.size());
  return len > 0 ? Substring(c.kind, s, -len, std::nullopt) : Text(c.kind, "");
}

Result<SQLValue> PaddingEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const bool left = c.fn.type().param != 0;
  const int64_t len = IntegerArg(c.values[1]);
  const bool binary = IsBinaryString(c.fn);
  const std::u32string s = Units(Str(c.values[0]), binary);
  const std::u32string pad = Units(Str(c.values[2]), binary);
  const int64_t n = static_cast<int64_t>(s.size());
  if (len < 0 || (pad.empty() && n < len)) return Null(c.kind);
  if (n >= len) return Text(c.kind, FromUnits(std::u32string_view(s).substr(0, static_cast<size_t>(len)), binary));
  // MySQL bounds the result by the most bytes its characters may take, whatever
  // they take, and so refuses before building anything huge.
  const std::optional<uint64_t> most =
      numutil::CheckedMul<uint64_t>(static_cast<uint64_t>(len), MaxCharBytes(c.fn));
  if (!most || TooLong(c, *most)) return Null(c.kind);
  const size_t fill = static_cast<size_t>(len - n);
  std::u32string padding;
  padding.reserve(fill);
  for (size_t i = 0; i < fill; ++i) padding.push_back(pad[i % pad.size()]);
  return BoundedText(c, FromUnits(left ? padding + s : s + padding, binary));
}

Result<SQLValue> LtrimEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const std::string s = Str(c.values[0]);
  const size_t i = s.find_first_not_of(' ');
  return Text(c.kind, i == std::string::npos ? "" : std::string_view(s).substr(i));
}

Result<SQLValue> RtrimEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const std::string s = Str(c.values[0]);
  const size_t i = s.find_last_not_of(' ');
  return Text(c.kind, i == std::string::npos ? "" : std::string_view(s).substr(0, i + 1));
}

// The library's MD5, fetched once: handing EVP_Digest the legacy EVP_md5() makes it look
// the algorithm up in the provider store (under its locks) on every call. Never freed:
// rows may still be hashed while the process exits.
const EVP_MD* FetchedMd5() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}

Result<SQLValue> Md5Evaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const EVP_MD* md = FetchedMd5();
  if (md == nullptr) return NewError("md5 digest failed");
  std::string scratch;
  const std::string_view s = StrView(c.values[0], &scratch);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(s.data(), s.size(), digest, &size, md, nullptr) != 1) {
    return NewError("md5 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  char out[2 * EVP_MAX_MD_SIZE];
  for (unsigned int i = 0; i < size; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  return Text(c.kind, std::string_view(out, 2 * size));
}

Result<SQLValue> RepeatEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const std::string s = Str(c.values[0]);
  if (s.empty()) return Text(c.kind, "");
  const int64_t count = IntegerArg(c.values[1]);
  if (count < 1) return Text(c.kind, "");
  const std::optional<uint64_t> total =
      numutil::CheckedMul<uint64_t>(s.size(), static_cast<uint64_t>(count));
  if (!total || TooLong(c, *total)) return Null(c.kind);
  std::string out;
  out.reserve(*total);
  for (int64_t i = 0; i < count; ++i) out += s;
  return Text(c.kind, out);
}

Result<SQLValue> ReplaceEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const std::string s = Str(c.values[0]), from = Str(c.values[1]), to = Str(c.values[2]);
  std::string out;
  if (from.empty()) return Text(c.kind, s);  // nothing to replace
  size_t at = 0;
  for (size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at);
    out += to;
    if (TooLong(c, out.size())) return Null(c.kind);
  }
  out.append(s, at);
  return BoundedText(c, out);
}

Result<SQLValue> ReverseEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const bool binary = IsBinaryString(c.fn);
  std::u32string r = Units(Str(c.values[0]), binary);
  std::reverse(r.begin(), r.end());
  return Text(c.kind, FromUnits(r, binary));
}

Result<SQLValue> SpaceEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  const int64_t n = IntegerArg(c.values[0]);
  if (n < 1) return Text(c.kind, "");
  if (TooLong(c, static_cast<uint64_t>(n))) return Null(c.kind);
  return Text(c.kind, std::string(static_cast<size_t>(n), ' '));
}

Result<SQLValue> SubstringIndexEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  int64_t count = IntegerArg(c.values[2]);
  const bool binary = IsBinaryString(c.fn);
  std::u32string s = Units(Str(c.values[0]), binary);
  std::u32string delim = Units(Str(c.values[1]), binary);
  if (count == 0 || delim.empty()) return Text(c.kind, "");
  const bool from_right = count < 0;
  uint64_t wanted = from_right ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (from_right) {
    std::reverse(s.begin(), s.end());
    std::reverse(delim.begin(), delim.end());
  }
  size_t end = s.size();
  uint64_t found = 0;
  for (size_t i = 0; i + delim.size() <= s.size() && found < wanted;) {
    if (s.compare(i, delim.size(), delim) == 0) {
      ++found;
      end = i;
      i += delim.size();
    } else {
      ++i;
    }
  }
  if (found < wanted) end = s.size();
  std::u32string part = s.substr(0, end);
  if (from_right) std::reverse(part.begin(), part.end());
  return Text(c.kind, FromUnits(part, binary));
}

Result<SQLValue> TrimEvaluate(const RoutineCall& c) {
  if (AnyNull(c)) return Null(c.kind);
  std::string side = "both", rem = " ";
  if (c.values.size() == 3) {
    side = Str(c.values[1]);
    rem = Str(c.values[2]);
  }
  const std::string text = Str(c.values[0]);
  std::string_view s = text;
  const bool leading = side == "both" || side == "leading";
  const bool trailing = side == "both" || side == "trailing";
  if (rem.empty() || (!leading && !trailing)) return c.values[0];
  for (bool changed = true; changed;) {
    changed = false;
    if (leading && s.starts_with(rem)) {
      s.remove_prefix(rem.size());
      changed = true;
    }
    if (trailing && s.ends_with(rem)) {
      s.remove_suffix(rem.size());
      changed = true;
    }
  }
  return Text(c.kind, s);
}

// The text cut to `length` characters of CHAR(n), or to `length` bytes of BINARY(n)
// and padded to them with zero bytes; -1 keeps it whole.
SQLValue FitText(const RoutineCall& c, SQLValue v, const ConvertTarget& target) {
  if (target.length < 0 || v.IsNull()) return v;
  const auto n = static_cast<uint64_t>(target.length);
  std::string s = Str(v);
  if (target.form == ConvertForm::kBinary) {
    s.resize(static_cast<size_t>(std::min<uint64_t>(n, s.size())));
    if (TooLong(c, n)) return Null(c.kind);
    s.resize(static_cast<size_t>(n), '\0');
    return Text(c.kind, s);
  }
  const std::u32string r = Runes(s);
  if (r.size() <= n) return v;
  return Text(c.kind, FromRunes(r.substr(0, static_cast<size_t>(n))));
}

Result<SQLValue> ConvertEvaluate(const RoutineCall& c) {
  if (c.values[0].IsNull()) return Null(c.kind);
  const ConvertTarget target = evalTypeFromSQLTypeValue(c.values[1]);
  // The grammar gives no word that is unsupported.
  if (!target.supported) return Null(c.kind);
  if (target.form == ConvertForm::kTime) {
    std::optional<std::string> t = datetime::TimeCastText(c.values[0]);
    return t ? values::NewSQLTimeText(c.kind, *t) : Null(c.kind);
  }
  if (target.type == types::EvalString) {
    std::optional<int32_t> places;
    if (MayShowPlaces(c.values[0])) places = ConvertedPlaces(c.fn.Child(0), target.type);
    DRAVO_ASSIGN_OR_RETURN(SQLValue v, ConvertShownTo(c.values[0], target.type, places));
    return FitText(c, std::move(v), target);
  }
  DRAVO_ASSIGN_OR_RETURN(SQLValue v, values::ConvertTo(c.values[0], target.type));
  if (target.form == ConvertForm::kSingle && !v.IsNull()) {
    return values::NewSQLSingleFloat(c.kind, values::Float64(v));
  }
  // A DATETIME without digits holds whole seconds: the fraction is dropped.
  if (target.type == types::EvalDatetime && v.Type() == values::ValueType::kTimestamp) {
    return values::NewSQLWholeSecondsTimestamp(c.kind, v.TimeVal());
  }
  if (target.type != types::EvalDecimal128 || v.IsNull()) return v;
  DRAVO_ASSIGN_OR_RETURN(mathutil::Decimal d, FitDecimal(values::Decimal(v), target));
  return values::NewSQLDecimal128(c.kind, std::move(d));
}

}  // namespace

void InstallStringRoutines() {
  SetEvaluationRoutine(RoutineId::kAscii, &AsciiEvaluate);
  SetEvaluationRoutine(RoutineId::kChar, &CharEvaluate);
  SetEvaluationRoutine(RoutineId::kCharacterLength, &CharacterLengthEvaluate);
  SetEvaluationRoutine(RoutineId::kConcat, &ConcatEvaluate);
  SetEvaluationRoutine(RoutineId::kConcatWs, &ConcatWsEvaluate);
  SetEvaluationRoutine(RoutineId::kConv, &ConvEvaluate);
  SetEvaluationRoutine(RoutineId::kConvert, &ConvertEvaluate);
  SetEvaluationRoutine(RoutineId::kInsert, &InsertEvaluate);
  SetEvaluationRoutine(RoutineId::kLcase, &LcaseEvaluate);
  SetEvaluationRoutine(RoutineId::kLeft, &LeftEvaluate);
  SetEvaluationRoutine(RoutineId::kLength, &LengthEvaluate);
  SetEvaluationRoutine(RoutineId::kLocate, &LocateEvaluate);
  SetEvaluationRoutine(RoutineId::kLtrim, &LtrimEvaluate);
  SetEvaluationRoutine(RoutineId::kMd5, &Md5Evaluate);
  SetEvaluationRoutine(RoutineId::kPadding, &PaddingEvaluate);
  SetEvaluationRoutine(RoutineId::kRepeat, &RepeatEvaluate);
  SetEvaluationRoutine(RoutineId::kReplace, &ReplaceEvaluate);
  SetEvaluationRoutine(RoutineId::kReverse, &ReverseEvaluate);
  SetEvaluationRoutine(RoutineId::kRight, &RightEvaluate);
  SetEvaluationRoutine(RoutineId::kRtrim, &RtrimEvaluate);
  SetEvaluationRoutine(RoutineId::kSpace, &SpaceEvaluate);
  SetEvaluationRoutine(RoutineId::kSubstring, &SubstringEvaluate);
  SetEvaluationRoutine(RoutineId::kSubstringIndex, &SubstringIndexEvaluate);
  SetEvaluationRoutine(RoutineId::kTrim, &TrimEvaluate);
  SetEvaluationRoutine(RoutineId::kUcase, &UcaseEvaluate);
}

}  // namespace dravo::evaluator
