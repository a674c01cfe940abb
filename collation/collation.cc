#include "collation/collation.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <array>
#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <unordered_map>

#include "collation/collator_build.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/ascii.h"
#include "internal/numutil/utf8.h"
#include "internal/status/fault.h"
#include "log/log.h"

namespace dravo::collation {
namespace {

struct CollationRow {
  uint8_t id;
  std::string_view name;
  bool is_default;
};

constexpr CollationRow kCollationRows[] = {
#define DRAVO_COLLATION(id, name, is_default) {id, #name, is_default},
#include "collation/collations.def"
#undef DRAVO_COLLATION
};
static_assert(std::size(kCollationRows) == kCollationCount);

constexpr bool CollationIdsAscend() {
  for (size_t i = 1; i < std::size(kCollationRows); ++i) {
    if (kCollationRows[i - 1].id >= kCollationRows[i].id) return false;
  }
  return true;
}
static_assert(CollationIdsAscend());

constexpr int CountDefaults() {
  int n = 0;
  for (const CollationRow& r : kCollationRows) n += r.is_default ? 1 : 0;
  return n;
}
static_assert(CountDefaults() == kDefaultCollationCount);

struct CharsetRow {
  std::string_view name;
  std::string_view default_collation;
  std::string_view description;
  uint8_t max_len;
  std::string_view converter;
};

constexpr CharsetRow kCharsetRows[] = {
#define DRAVO_CHARSET(name, default_collation, description, max_len, converter) \
  {#name, #default_collation, description, max_len, converter},
#include "collation/charsets.def"
#undef DRAVO_CHARSET
};
static_assert(std::size(kCharsetRows) == kCharsetCount);

constexpr std::string_view kUTF8Converter = "utf-8";

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The language tag of the language word (the second part of the name).
std::string_view LanguageOf(std::string_view name, std::string_view charset) {
  // koi8r's general collation follows the Ukrainian rules; koi8u's the root rules.
  if (name == "koi8r_general_ci") return "uk";
  size_t first = name.find('_');
  if (first == std::string_view::npos) return "und";
  std::string_view rest = name.substr(first + 1);
  std::string_view word = rest.substr(0, rest.find('_'));
  struct Entry {
    std::string_view word;
    std::string_view tag;
  };
  static constexpr Entry kWords[] = {
      {"czech", "cs"},       {"swedish", "sv"},    {"german1", "de"},    {"german2", "de-AT"},
      {"english", "en-GB"},  {"bulgarian", "bg"},  {"danish", "da"},     {"thai", "th"},
      {"korean", "ko"},      {"estonian", "et"},   {"hungarian", "hu"},  {"ukrainian", "uk"},
      {"croatian", "hr"},    {"lithuanian", "lt"}, {"turkish", "tr"},    {"spanish", "es"},
      {"spanish2", "es-ES"}, {"polish", "pl"},     {"japanese", "ja"},   {"icelandic", "is"},
      {"latvian", "lv"},     {"romanian", "ro"},   {"slovenian", "sl"},  {"slovak", "sk"},
      {"persian", "fa"},     {"sinhala", "si"},    {"vietnamese", "vi"},
  };
  if (word == "chinese") return charset == "big5" ? "zh-Hant" : "zh-Hans";
  for (const Entry& e : kWords) {
    if (e.word == word) return e.tag;
  }
  return "und";
}

uint8_t SortLenOf(uint8_t id, std::string_view name) {
  auto in = [id](int lo, int hi) { return id >= lo && id <= hi; };
  if (in(101, 124) || in(128, 151) || in(160, 183) || in(192, 215) || in(224, 247)) return 8;
  if (name == "latin2_czech_cs" || name == "tis620_thai_ci") return 4;
  if (name == "latin1_german2_ci" || name == "cp1250_czech_cs") return 2;
  return 1;
}

// UTF-16 (as a converter produces it) as UTF-8; unpaired surrogates become U+FFFD.
std::string ToUTF8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = numutil::kRuneError;
    }
    numutil::AppendRune(out, c);
  }
  return out;
}

// Valid UTF-8 unchanged; otherwise each invalid byte replaced by U+FFFD.
std::string SanitizeUTF8(std::string_view s) {
  if (numutil::ValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  while (!s.empty()) {
    numutil::DecodedRune d = numutil::DecodeRune(s);
    numutil::AppendRune(out, d.rune);
    s.remove_prefix(static_cast<size_t>(d.size));
  }
  return out;
}

// Decoders write U+FFFD for every byte sequence they cannot map (ICU's own
// substitution would give U+001A for some unassigned single bytes).
void ReplaceUndecodable(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                        UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close and clone notifications
  *err = U_ZERO_ERROR;
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Texts a converter takes are measured in int32_t; larger inputs are refused.
constexpr size_t kMaxConvertBytes = size_t{1} << 30;

std::string Printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes.substr(0, 64)) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The IBM PC code pages (and ICU's Shift JIS table, which follows them) exchange the
// controls SUB, FS and DEL: byte 0x1A reads as U+001C, 0x1C as U+007F, 0x7F as U+001A.
// Clients expect the bytes below 0x80 to be ASCII, so the three are put back.
bool SwapsControls(std::string_view converter) {
  return converter == "ibm-850" || converter == "ibm-866" || converter == "ibm-852" ||
         converter == "Shift_JIS";
}

void UnswapDecodedControls(std::u16string& s) {
  for (char16_t& c : s) {
    if (c == 0x1C) {
      c = 0x1A;
    } else if (c == 0x7F) {
      c = 0x1C;
    } else if (c == 0x1A) {
      c = 0x7F;
    }
  }
}

void SwapControlsForEncoding(std::u16string& s) {
  for (char16_t& c : s) {
    if (c == 0x1A) {
      c = 0x1C;
    } else if (c == 0x1C) {
      c = 0x7F;
    } else if (c == 0x7F) {
      c = 0x1A;
    }
  }
}

Result<ConverterPtr> OpenConverter(const char* name, std::string_view charset) {
  UErrorCode err = U_ZERO_ERROR;
  ConverterPtr conv(ucnv_open(name, &err));
  if (U_FAILURE(err) || conv == nullptr) {
    return mysqlerrors::Unknownf("cannot open the converter of character set %s: %s", charset,
                                 u_errorName(err));
  }
  return conv;
}

// Runs a decoder over all of `bytes`, undecodable sequences giving U+FFFD.
Result<std::u16string> DecodeWith(UConverter* conv, std::string_view bytes,
                                  std::string_view charset) {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv, ReplaceUndecodable, nullptr, nullptr, nullptr, &err);
  std::u16string out(bytes.size() * 2 + 16, u'\0');
  int32_t n =
      ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                    bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n) + 1, u'\0');
    n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  }
  if (U_FAILURE(err)) {
    return mysqlerrors::Defaultf(mysqlerrors::ErInvalidCharacterString, charset, Printable(bytes));
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

// HZ (RFC 1843): ASCII, with GB 2312 characters between "~{" and "~}" written as
// pairs of 7-bit bytes, and "~~" for a tilde. The pairs are read through the EUC
// form of GB 2312 (each byte with its high bit set).
constexpr const char* kGB2312Converter = "GB2312";

Result<std::string> DecodeHZ(std::string_view bytes, std::string_view charset) {
  DRAVO_ASSIGN_OR_RETURN(ConverterPtr gb, OpenConverter(kGB2312Converter, charset));
  std::u16string out;
  std::string run;  // EUC bytes of the current GB run
  auto flush = [&]() -> Status {
    if (run.empty()) return Status::OK();
    DRAVO_ASSIGN_OR_RETURN(std::u16string chars, DecodeWith(gb.get(), run, charset));
    out += chars;
    run.clear();
    return Status::OK();
  };
  bool gb_mode = false;
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    unsigned char next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (!gb_mode) {
      if (c == '~' && next == '~') {
        out += u'~';
        i += 2;
      } else if (c == '~' && next == '{') {
        gb_mode = true;
        i += 2;
      } else if (c == '~' && (next == '}' || next == '\n')) {
        i += 2;  // a redundant switch, or a line continuation
      } else if (c == '~' || c >= 0x80) {
        out += static_cast<char16_t>(numutil::kRuneError);
        ++i;
      } else {
        out += static_cast<char16_t>(c);
        ++i;
      }
      continue;
    }
    if (c == '~' && next == '}') {
      DRAVO_RETURN_IF_ERROR(flush());
      gb_mode = false;
      i += 2;
    } else if (c >= 0x21 && c <= 0x7E && next >= 0x21 && next <= 0x7E) {
      run += static_cast<char>(c | 0x80);
      run += static_cast<char>(next | 0x80);
      i += 2;
    } else {
      DRAVO_RETURN_IF_ERROR(flush());
      if (c == '\n') {
        out += u'\n';  // a line end ends the GB run
        gb_mode = false;
      } else {
        out += static_cast<char16_t>(numutil::kRuneError);
      }
      ++i;
    }
  }
  DRAVO_RETURN_IF_ERROR(flush());
  return ToUTF8(out);
}

Result<std::string> EncodeHZ(std::string_view utf8, std::string_view charset) {
  DRAVO_ASSIGN_OR_RETURN(ConverterPtr gb, OpenConverter(kGB2312Converter, charset));
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(gb.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  std::string out;
  bool gb_mode = false;
  auto to_ascii = [&] {
    if (gb_mode) out += "~}";
    gb_mode = false;
  };
  while (!utf8.empty()) {
    numutil::DecodedRune d = numutil::DecodeRune(utf8);
    utf8.remove_prefix(static_cast<size_t>(d.size));
    if (d.rune < 0x80) {
      to_ascii();
      out += d.rune == '~' ? "~~" : std::string(1, static_cast<char>(d.rune));
      continue;
    }
    char bytes[8];
    int32_t n = 0;
    if (d.rune < 0x10000) {
      const UChar u = static_cast<UChar>(d.rune);
      err = U_ZERO_ERROR;
      n = ucnv_fromUChars(gb.get(), bytes, sizeof(bytes), &u, 1, &err);
      if (U_FAILURE(err)) n = 0;
    }
    unsigned char b1 = static_cast<unsigned char>(bytes[0]);
    unsigned char b2 = static_cast<unsigned char>(bytes[1]);
    if (n == 2 && b1 >= 0xA1 && b1 <= 0xFE && b2 >= 0xA1 && b2 <= 0xFE) {
      if (!gb_mode) out += "~{";
      gb_mode = true;
      out += static_cast<char>(b1 & 0x7F);
      out += static_cast<char>(b2 & 0x7F);
    } else {
      to_ascii();
      out += '\x1A';
    }
  }
  to_ascii();
  return out;
}

}  // namespace

// The collator of one Unicode collation, built once (a table collation's on its first
// use) and never changed after: the master that each thread clones its own working
// collator from (a collator keeps working state during a comparison, so two threads
// never share one).
struct Collation::Collator {
  std::once_flag built;
  UCollator* coll = nullptr;  // nullptr when ICU could not build it

  ~Collator() {
    if (coll != nullptr) ucol_close(coll);
  }
};

namespace {

// The working collators of this thread, by collation id, cloned on first use. A plain
// array, so that the compare path reads its slot without any initialisation check; the
// closer, made when the thread clones its first collator, closes them when it ends.
thread_local std::array<UCollator*, 256> thread_collators{};

struct ThreadCollatorCloser {
  ~ThreadCollatorCloser() {
    for (UCollator*& c : thread_collators) {
      if (c != nullptr) ucol_close(c);
      c = nullptr;
    }
  }
};

}  // namespace

namespace internal {

std::u16string ToUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  while (!s.empty()) {
    numutil::DecodedRune d = numutil::DecodeRune(s);
    s.remove_prefix(static_cast<size_t>(d.size));
    char32_t r = d.rune;
    if (r >= 0x10000) {
      r -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (r >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(r));
    }
  }
  return out;
}

std::u16string AsciiRules(AsciiOrder order) {
  // Each character quoted (an apostrophe is written twice), as the rules take it.
  auto quoted = [](char c) {
    return c == '\'' ? std::u16string(u"''") : std::u16string{u'\'', char16_t(c), u'\''};
  };
  auto chain = [&](std::u16string& rules, char reset, char first, char last) {
    rules += u"&" + quoted(reset);
    for (char c = first; c <= last; ++c) rules += u"<" + quoted(c);
  };
  std::u16string rules;
  switch (order) {
    case AsciiOrder::kCollator:
      break;
    case AsciiOrder::kUCA:
      rules = u"&' '<'`'<'^'";
      break;
    case AsciiOrder::kCodePoint:
      chain(rules, ' ', '!', '/');
      chain(rules, '9', ':', '@');
      chain(rules, 'z', '[', '`');
      chain(rules, '`', '{', '~');
      break;
  }
  return rules;
}

namespace {
// The collator `base` with `rules` after its own tailoring, or nullptr when ICU
// refuses them. Building from rules is costly (a CJK language's tailoring takes a tenth
// of a second), and many collations share a language and an order, so each pair is
// built once and cloned for the next collation that asks for it.
UCollator* Tailored(const UCollator* base, const char* locale, const std::u16string& rules) {
  static std::mutex mu;
  static auto* built = new std::map<std::pair<std::string, std::u16string>, UCollator*>();
  std::lock_guard<std::mutex> lock(mu);
  UCollator*& master = (*built)[{locale, rules}];
  if (master == nullptr) {
    int32_t length = 0;
    const UChar* own = ucol_getRules(base, &length);
    std::u16string all(reinterpret_cast<const char16_t*>(own), static_cast<size_t>(length));
    all += rules;
    UParseError where;
    UErrorCode err = U_ZERO_ERROR;
    master =
        ucol_openRules(reinterpret_cast<const UChar*>(all.data()), static_cast<int32_t>(all.size()),
                       UCOL_ON, UCOL_DEFAULT_STRENGTH, &where, &err);
    if (U_FAILURE(err)) {
      if (master != nullptr) ucol_close(master);
      master = nullptr;
      return nullptr;
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  UCollator* clone = ucol_clone(master, &err);
  if (U_SUCCESS(err)) return clone;
  if (clone != nullptr) ucol_close(clone);
  return nullptr;
}
}  // namespace

UCollator* BuildCollator(std::string_view name, const CollatorOptions& options,
                         OpenCollatorFunc open, const log::Logger& logger) {
  UErrorCode err = U_ZERO_ERROR;
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  int32_t parsed = 0;
  // The root collation has the empty locale; "und" maps to it.
  if (options.language != "und") {
    const std::string tag(options.language);
    uloc_forLanguageTag(tag.c_str(), locale, sizeof(locale), &parsed, &err);
    if (U_FAILURE(err)) {
      locale[0] = '\0';
      err = U_ZERO_ERROR;
    }
  }
  UCollator* coll = open(locale, &err);
  const std::u16string rules = AsciiRules(options.ascii_order);
  if (U_SUCCESS(err) && coll != nullptr && !rules.empty()) {
    UCollator* tailored = Tailored(coll, locale, rules);
    ucol_close(coll);
    coll = tailored;
    if (coll == nullptr) err = U_INVALID_FORMAT_ERROR;
  }
  if (U_SUCCESS(err) && coll != nullptr) {
    // Strength: diacritics are secondary differences, case and width tertiary ones.
    // ICU cannot ignore width alone: a collation that keeps case but ignores width
    // drops the whole tertiary level and keeps case through the case level.
    UColAttributeValue strength = UCOL_TERTIARY;
    if (options.ignore_diacritics) {
      strength = UCOL_PRIMARY;
    } else if (options.ignore_case || options.ignore_width) {
      strength = UCOL_SECONDARY;
    }
    ucol_setAttribute(coll, UCOL_STRENGTH, strength, &err);
    if (!options.ignore_case && strength != UCOL_TERTIARY) {
      ucol_setAttribute(coll, UCOL_CASE_LEVEL, UCOL_ON, &err);
    }
    // MySQL's tables give punctuation a weight of its own; some language rules (Thai) shift it.
    ucol_setAttribute(coll, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &err);
    if (options.upper_first) ucol_setAttribute(coll, UCOL_CASE_FIRST, UCOL_UPPER_FIRST, &err);
    ucol_setAttribute(coll, UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
    if (U_SUCCESS(err)) return coll;
  }
  if (coll != nullptr) ucol_close(coll);
  logger.Errf(log::kAlways,
              "collation {}: ICU cannot build its collator for language {} ({}); it compares "
              "bytes instead",
              name, options.language, u_errorName(err));
  return nullptr;
}

}  // namespace internal

namespace {
bool UnicodeCharset(std::string_view name) {
  return name == "utf8" || name == "utf8mb4" || name == "utf16" || name == "utf16le" ||
         name == "utf32" || name == "ucs2";
}
}  // namespace

namespace internal {

// What MySQL's table of the collation does that its language's Unicode collator does not:
// the general and single-byte tables order ASCII by code point, the UCA ones keep two
// accents of their own early; the case-sensitive single-byte tables put capitals first.
// The Baltic (latin7) and latin2 Czech tables keep the collator's order.
CollatorOptions OptionsOf(const Collation& c) {
  CollatorOptions o{c.Language(), c.IgnoreCase(), c.IgnoreDiacritics(), c.IgnoreWidth()};
  const std::string_view name = c.Name();
  const bool quirky = c.CharsetName() == "latin7" || name == "latin2_czech_cs";
  if (UnicodeCharset(c.CharsetName())) {
    o.ascii_order = name.find("_general_") != std::string_view::npos ? AsciiOrder::kCodePoint
                                                                     : AsciiOrder::kUCA;
  } else if (!quirky) {
    o.ascii_order = AsciiOrder::kCodePoint;
  }
  o.upper_first = EndsWith(name, "_cs") && name != "latin2_czech_cs";
  return o;
}
}  // namespace internal

struct CollationTables {
  std::vector<std::unique_ptr<Collation>> owned_collations;
  std::vector<const Collation*> collations;
  std::unordered_map<std::string_view, const Collation*> collation_by_name;
  std::array<const Collation*, 256> collation_by_id{};
  std::vector<std::unique_ptr<Charset>> owned_charsets;
  std::vector<const Charset*> charsets;
  std::unordered_map<std::string_view, const Charset*> charset_by_name;
  const Collation* default_collation = nullptr;
  const Charset* default_charset = nullptr;
  Charset null_charset;

  CollationTables() {
    for (const CharsetRow& r : kCharsetRows) {
      auto cs = std::make_unique<Charset>();
      cs->name_ = r.name;
      cs->default_collation_name_ = r.default_collation;
      cs->description_ = r.description;
      cs->max_len_ = r.max_len;
      cs->converter_ = r.converter;
      charsets.push_back(cs.get());
      charset_by_name.emplace(cs->Name(), cs.get());
      owned_charsets.push_back(std::move(cs));
    }
    for (const CollationRow& r : kCollationRows) {
      std::unique_ptr<Collation> c(new Collation(r.id, r.name, r.is_default));
      collations.push_back(c.get());
      collation_by_name.emplace(c->Name(), c.get());
      collation_by_id[r.id] = c.get();
      owned_collations.push_back(std::move(c));
    }
    auto found = collation_by_name.find("utf8_bin");
    if (found == collation_by_name.end()) {
      throw InternalFault(
          "internal error: ERROR 1273 (HY000): Unknown collation: 'name(utf8_bin)'");
    }
    default_collation = found->second;
    auto cs = charset_by_name.find(default_collation->CharsetName());
    if (cs == charset_by_name.end()) {
      throw InternalFault("internal error: ERROR 1115 (42000): Unknown character set: 'utf8'");
    }
    default_charset = cs->second;
    null_charset.name_ = "";
    null_charset.default_collation_name_ = "utf8_bin";
    null_charset.description_ = default_charset->description_;
    null_charset.max_len_ = default_charset->max_len_;
    null_charset.converter_ = default_charset->converter_;
  }
};

namespace {
const CollationTables& Tables() {
  static const CollationTables* tables = new CollationTables();  // never destroyed
  return *tables;
}
}  // namespace

Collation::Collation(uint8_t id, std::string_view name, bool is_default)
    : sort_len_(SortLenOf(id, name)), name_(name), id_(id), default_(is_default) {
  charset_name_ = std::string(name.substr(0, name.find('_')));
  const bool bin_suffix = name == "binary" || EndsWith(name, "_bin");
  // Every binary collation of a Unicode set orders by code point, which is UTF-8's byte order.
  binary_ = bin_suffix;
  if (binary_) return;
  language_ = std::string(LanguageOf(name, charset_name_));
  if (EndsWith(name, "_ci")) {
    ignore_case_ = true;
    ignore_diacritics_ = true;
    ignore_width_ = name.find("_general_") != std::string_view::npos;
  } else if (EndsWith(name, "_cs")) {
    ignore_width_ = EndsWith(name, "_general_cs");
  }
  collator_ = std::make_unique<Collator>();
}

Collation::~Collation() = default;

namespace {

// The working collators of this thread for collations made by NewCollation, by serial.
// Such collations come and go with catalogs, so the map is emptied (its clones closed)
// when it grows past a bound instead of growing with every catalog a thread has seen.
struct OwnedThreadCollators {
  std::unordered_map<uint64_t, UCollator*> by_serial;
  void Clear() {
    for (auto& [serial, c] : by_serial) ucol_close(c);
    by_serial.clear();
  }
  ~OwnedThreadCollators() { Clear(); }
};
thread_local OwnedThreadCollators owned_thread_collators;
constexpr size_t kMaxOwnedThreadCollators = 64;
std::atomic<uint64_t> next_collation_serial{1};

}  // namespace

Result<std::shared_ptr<const Collation>> NewCollation(std::string_view language_tag,
                                                      std::string_view charset_name,
                                                      uint8_t sort_len) {
  const std::string tag(language_tag);
  char locale[ULOC_FULLNAME_CAPACITY] = {};
  int32_t parsed = 0;
  UErrorCode err = U_ZERO_ERROR;
  uloc_forLanguageTag(tag.c_str(), locale, sizeof(locale), &parsed, &err);
  if (U_FAILURE(err) || tag.empty() || parsed != static_cast<int32_t>(tag.size())) {
    return NewError("language: tag is not well-formed");
  }
  err = U_ZERO_ERROR;
  UCollator* coll = ucol_open(locale, &err);
  if (U_FAILURE(err) || coll == nullptr) {
    if (coll != nullptr) ucol_close(coll);
    return NewError(std::string("cannot open a collator for ") + tag + " (" + u_errorName(err) +
                    ")");
  }
  std::shared_ptr<Collation> c(new Collation());
  c->language_ = tag;
  c->collator_ = std::make_unique<Collation::Collator>();
  c->collator_->coll = coll;
  c->sort_len_ = sort_len;
  c->charset_name_ = std::string(charset_name);
  c->serial_ = next_collation_serial.fetch_add(1, std::memory_order_relaxed);
  return std::shared_ptr<const Collation>(std::move(c));
}

UCollator* Collation::ThreadCollator() const {
  if (serial_ != 0) {
    auto& cache = owned_thread_collators.by_serial;
    auto found = cache.find(serial_);
    if (found != cache.end()) return found->second;
    UErrorCode err = U_ZERO_ERROR;
    UCollator* clone = ucol_clone(collator_->coll, &err);
    if (U_FAILURE(err)) {
      if (clone != nullptr) ucol_close(clone);
      return nullptr;
    }
    if (cache.size() >= kMaxOwnedThreadCollators) owned_thread_collators.Clear();
    cache.emplace(serial_, clone);
    return clone;
  }
  UCollator* mine = thread_collators[id_];
  if (mine != nullptr) return mine;
  if (collator_ == nullptr) return nullptr;
  // A collator is built when a collation is first used: a process uses a few of the
  // table's collations, and a collator built from tailoring rules costs time and memory
  // (a CJK language's a tenth of a second). A collator ICU refuses is logged then.
  std::call_once(collator_->built, [this] {
    const std::shared_ptr<log::Logger> logger =
        log::NewComponentLogger("COLLATION", *log::GlobalLogger());
    collator_->coll =
        internal::BuildCollator(Name(), internal::OptionsOf(*this), &ucol_open, *logger);
  });
  const UCollator* master = collator_->coll;
  if (master == nullptr) return nullptr;
  thread_local ThreadCollatorCloser closer;
  (void)&closer;  // constructed here, on the thread's first clone
  UErrorCode err = U_ZERO_ERROR;
  UCollator* clone = ucol_clone(master, &err);
  if (U_FAILURE(err)) {
    if (clone != nullptr) ucol_close(clone);
    return nullptr;
  }
  thread_collators[id_] = clone;
  return clone;
}

namespace {
int CompareBytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
}  // namespace

namespace {
int CompareUTF8(UCollator* coll, std::string_view a, std::string_view b) {
  UErrorCode err = U_ZERO_ERROR;
  const UCollationResult r = ucol_strcollUTF8(coll, a.data(), static_cast<int32_t>(a.size()),
                                              b.data(), static_cast<int32_t>(b.size()), &err);
  if (U_FAILURE(err)) return CompareBytes(a, b);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}
}  // namespace

int Collation::CompareString(std::string_view a, std::string_view b) const {
  if (binary_) return CompareBytes(a, b);
  if (a.size() > kMaxConvertBytes || b.size() > kMaxConvertBytes) return CompareBytes(a, b);
  UCollator* coll = ThreadCollator();
  if (coll == nullptr) return CompareBytes(a, b);
  // ICU reads each maximal ill-formed subsequence as one U+FFFD; validating the texts
  // first (to count every invalid byte instead) would cost more than the compare, which
  // mostly stops at the first letters.
  return CompareUTF8(coll, a, b);
}

std::string Collation::KeyFromString(KeyBuffer& buffer, std::string_view s) const {
  return std::string(KeyView(buffer, s));
}

std::string_view Collation::KeyView(KeyBuffer& buffer, std::string_view s) const {
  if (binary_) return s;
  if (s.size() > kMaxConvertBytes) return s;
  UCollator* coll = ThreadCollator();
  if (coll == nullptr) return s;
  UCharIterator it;
  uiter_setUTF8(&it, s.data(), static_cast<int32_t>(s.size()));
  // The key comes in parts straight from the UTF-8 text; the buffer is scratch space,
  // each key written over the previous one.
  std::vector<uint8_t>& storage = buffer.storage_;
  if (storage.size() < 64 + s.size() * 2) storage.resize(64 + s.size() * 2);
  uint32_t state[2] = {0, 0};
  size_t used = 0;
  while (true) {
    UErrorCode err = U_ZERO_ERROR;
    const size_t room = std::min<size_t>(storage.size() - used, INT32_MAX);
    const int32_t n = ucol_nextSortKeyPart(coll, &it, state, storage.data() + used,
                                           static_cast<int32_t>(room), &err);
    if (U_FAILURE(err)) return s;
    used += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < room) break;
    storage.resize(storage.size() * 2);
  }
  return std::string_view(reinterpret_cast<const char*>(storage.data()), used);
}

Result<std::string> Charset::Decode(std::string_view bytes) const {
  if (converter_.empty()) return std::string(bytes);
  if (converter_ == kUTF8Converter) return SanitizeUTF8(bytes);
  if (bytes.size() > kMaxConvertBytes) {
    return mysqlerrors::Defaultf(mysqlerrors::ErInvalidCharacterString, name_, Printable(bytes));
  }
  if (converter_ == "HZ-GB-2312") return DecodeHZ(bytes, name_);
  DRAVO_ASSIGN_OR_RETURN(ConverterPtr conv, OpenConverter(converter_.c_str(), name_));
  DRAVO_ASSIGN_OR_RETURN(std::u16string out, DecodeWith(conv.get(), bytes, name_));
  if (SwapsControls(converter_)) UnswapDecodedControls(out);
  return ToUTF8(out);
}

bool Charset::EncodesAsItself(std::string_view utf8) const {
  return converter_.empty() || (converter_ == kUTF8Converter && numutil::ValidUTF8(utf8));
}

Result<std::string> Charset::Encode(std::string_view utf8) const {
  if (converter_.empty()) return std::string(utf8);
  if (converter_ == kUTF8Converter) return SanitizeUTF8(utf8);
  if (utf8.size() > kMaxConvertBytes) {
    return mysqlerrors::Defaultf(mysqlerrors::ErInvalidCharacterString, name_, Printable(utf8));
  }
  if (converter_ == "HZ-GB-2312") return EncodeHZ(utf8, name_);
  DRAVO_ASSIGN_OR_RETURN(ConverterPtr conv, OpenConverter(converter_.c_str(), name_));
  UErrorCode err = U_ZERO_ERROR;
  // Characters the set cannot represent become the byte SUB (0x1A), except in the
  // Unicode encodings, which represent everything.
  if (converter_.rfind("UTF-", 0) != 0) {
    ucnv_setSubstChars(conv.get(), "\x1A", 1, &err);
    if (U_FAILURE(err)) {
      return mysqlerrors::Unknownf("cannot set up the converter of character set %s: %s", name_,
                                   u_errorName(err));
    }
  }
  std::u16string in = internal::ToUTF16(utf8);
  if (SwapsControls(converter_)) SwapControlsForEncoding(in);
  std::string out(in.size() * 4 + 16, '\0');
  int32_t n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(in.data()),
                              static_cast<int32_t>(in.size()), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(n) + 1, '\0');
    n = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                        reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()),
                        &err);
  }
  if (U_FAILURE(err)) {
    return mysqlerrors::Defaultf(mysqlerrors::ErInvalidCharacterString, name_, Printable(utf8));
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

Result<const Collation*> Get(std::string_view name) {
  const CollationTables& t = Tables();
  auto it = t.collation_by_name.find(numutil::AsciiLower(name));
  if (it == t.collation_by_name.end()) {
    return mysqlerrors::Defaultf(mysqlerrors::ErUnknownCollation,
                                 "name(" + std::string(name) + ")");
  }
  return it->second;
}

const Collation& BinaryCollation() {
  static const Collation* const binary = *Get("binary");
  return *binary;
}

Result<const Collation*> GetByID(ID id) {
  const Collation* c = Tables().collation_by_id[id];
  if (c == nullptr) {
    return mysqlerrors::Defaultf(mysqlerrors::ErUnknownCollation, "id(" + std::to_string(id) + ")");
  }
  return c;
}

Result<const Charset*> GetCharset(std::string_view name) {
  const CollationTables& t = Tables();
  auto it = t.charset_by_name.find(numutil::AsciiLower(name));
  if (it == t.charset_by_name.end()) {
    return mysqlerrors::Defaultf(mysqlerrors::ErUnknownCharacterSet, name);
  }
  return it->second;
}

const Collation& Default() { return *Tables().default_collation; }
const Charset& DefaultCharset() { return *Tables().default_charset; }
const Charset& NullCharset() { return Tables().null_charset; }

std::span<const Charset* const> Charsets() { return Tables().charsets; }
std::span<const Collation* const> Collations() { return Tables().collations; }

}  // namespace dravo::collation
