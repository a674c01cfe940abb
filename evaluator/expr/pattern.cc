#include "evaluator/expr/pattern.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <array>

#include "evaluator/expr/leaves.h"
#include "evaluator/expr/reconcile.h"
#include "internal/mysqlerrors/mysql_error.h"
#include "internal/numutil/utf8.h"

namespace dravo::evaluator {

using types::EvalType;
using values::SQLValue;

namespace {

// The text of a value without a copy when it is a string already.
class TextOf {
 public:
  explicit TextOf(const SQLValue& v) {
    if (v.Type() == values::ValueType::kVarchar || v.Type() == values::ValueType::kObjectID) {
      view_ = v.TextVal();
    } else {
      owned_ = values::String(v);
      view_ = owned_;
    }
  }
  std::string_view view() const { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

// The engine reads invalid UTF-8 bytes as no character at all; here each one is the
// replacement character U+FFFD, as everywhere else in the system.
std::string_view Sanitized(std::string_view text, std::string& scratch) {
  if (numutil::ValidUTF8(text)) return text;
  scratch.clear();
  while (!text.empty()) {
    const numutil::DecodedRune r = numutil::DecodeRune(text);
    numutil::AppendRune(scratch, r.rune);
    text.remove_prefix(r.size);
  }
  return scratch;
}

bool IsRepeatStart(std::string_view p, size_t i, size_t* len) {
  const char c = p[i];
  if (c == '*' || c == '+' || c == '?') {
    *len = 1;
    return true;
  }
  if (c != '{') return false;
  // {n}, {n,} or {n,m}; anything else is a literal brace.
  size_t j = i + 1;
  auto digits = [&] {
    const size_t start = j;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9') ++j;
    return j > start;
  };
  if (!digits()) return false;
  if (j < p.size() && p[j] == ',') {
    ++j;
    digits();
  }
  if (j >= p.size() || p[j] != '}') return false;
  *len = j + 1 - i;
  return true;
}

// The adaptation of a REGEXP pattern: a repetition operator directly after another is
// refused rather than read as a doubled repetition. A bracket expression is copied as
// it is (its characters repeat nothing); a negated one matches a line feed, as MySQL's
// and the database's do ('line\nbreak' REGEXP '^[^0-9]*$' is 1 on both roads).
Result<std::string> AdaptPosixPattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  std::string_view last_repeat;
  size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    size_t len = 0;
    if (IsRepeatStart(p, i, &len)) {
      if (!last_repeat.empty()) {
        return NewError(
            fmt::format("error parsing regexp: invalid nested repetition operator: `{}`",
                        std::string(last_repeat) + std::string(p.substr(i, len))));
      }
      last_repeat = p.substr(i, len);
      out.append(p.substr(i, len));
      i += len;
      continue;
    }
    last_repeat = {};
    if (c == '\\') {
      out.append(p.substr(i, std::min<size_t>(2, p.size() - i)));
      i += 2;
      continue;
    }
    if (c != '[') {
      out += c;
      ++i;
      continue;
    }
    // A bracket expression: copy it whole.
    size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;  // a leading ] is literal
    while (j < p.size() && p[j] != ']') {
      if (p[j] == '\\') {
        j += 2;
      } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
        const size_t close = p.find(":]", j + 2);
        j = close == std::string_view::npos ? j + 1 : close + 2;
      } else {
        ++j;
      }
    }
    if (j >= p.size()) {  // unclosed: let the engine report it
      out.append(p.substr(i));
      break;
    }
    out.append(p.substr(i, j + 1 - i));
    i = j + 1;
  }
  return out;
}

std::string LikePattern(std::string_view s, char32_t escape_char);

enum class Mode : uint8_t { kLike, kLikeCaseSensitive, kPosix, kPosixCaseSensitive };

}  // namespace

// A LIKE pattern that is one literal between runs of "%" (none, either or both sides),
// each of whose characters the engine matches as its own byte alone: ASCII, and for the
// case-blind form no letter (some non-ASCII characters fold to letters). Such a pattern
// is a plain search of the text's bytes; invalid UTF-8 in the text needs no repair for
// it, since the repair never moves or drops an ASCII byte.
struct PlainLike {
  bool usable = false;
  bool anchoredStart = true;
  bool anchoredEnd = true;
  std::string literal;
};

struct CompiledPattern {
  std::unique_ptr<const RE2> re;
  Status error;
  PlainLike plain;
};

namespace {

using Compiled = std::shared_ptr<const CompiledPattern>;

// Reads a LIKE pattern as it means: each(c, wildcard) for each character but the escapes,
// wildcard false for one the escape protects; stops when each returns false. The escape
// character is dropped before anything else and at the end.
template <typename Each>
bool ReadLikePattern(std::string_view s, char32_t escape_char, Each each) {
  bool escaped = false;
  while (!s.empty()) {
    const numutil::DecodedRune r = numutil::DecodeRune(s);
    s.remove_prefix(r.size);
    const char32_t c = r.rune;
    if (!escaped && c == escape_char) {
      escaped = true;
      continue;
    }
    const bool wildcard = !escaped;
    escaped = false;
    if (!each(c, wildcard)) return false;
  }
  return true;
}

// The plain form of a LIKE pattern; not usable when the pattern has "_", a "%" inside
// its literal, or a character outside the plain ones.
PlainLike PlainForm(std::string_view s, char32_t escape_char, bool case_sensitive) {
  PlainLike p;
  enum { kLead, kLiteral, kTrail } at = kLead;
  const bool plain = ReadLikePattern(s, escape_char, [&](char32_t c, bool wildcard) {
    if (wildcard && c == '_') return false;
    if (wildcard && c == '%') {
      if (at == kLead) {
        p.anchoredStart = false;
      } else {
        at = kTrail;
        p.anchoredEnd = false;
      }
      return true;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (at == kTrail || c >= 0x80 || (!case_sensitive && letter)) return false;
    at = kLiteral;
    p.literal += static_cast<char>(c);
    return true;
  });
  if (!plain) return {};
  p.usable = true;
  return p;
}

bool PlainMatch(const PlainLike& p, std::string_view text) {
  if (p.anchoredStart && p.anchoredEnd) return text == p.literal;
  if (p.anchoredStart) return text.starts_with(p.literal);
  if (p.anchoredEnd) return text.ends_with(p.literal);
  return text.find(p.literal) != std::string_view::npos;
}

Compiled Compile(std::string_view source, Mode mode, char32_t escape) {
  RE2::Options o;
  o.set_log_errors(false);
  std::string pattern;
  const bool posix = mode == Mode::kPosix || mode == Mode::kPosixCaseSensitive;
  if (posix) {
    o.set_posix_syntax(true);
    o.set_longest_match(true);
    // MySQL's ^ and $ anchor at the whole text's ends, not at each line's.
    o.set_one_line(true);
    o.set_case_sensitive(mode == Mode::kPosixCaseSensitive);
    o.set_perl_classes(false);
    o.set_word_boundary(false);
    Result<std::string> adapted = AdaptPosixPattern(source);
    if (!adapted.ok()) {
      auto failed = std::make_shared<CompiledPattern>();
      failed->error = adapted.status();
      return failed;
    }
    pattern = std::move(adapted).value();
  } else {
    pattern = mode == Mode::kLike ? "(?si)" : "(?s)";
    pattern += LikePattern(source, escape);
  }
  auto c = std::make_shared<CompiledPattern>();
  c->re = std::make_unique<const RE2>(pattern, o);
  if (!c->re->ok()) {
    c->error = NewError("error parsing regexp: " + c->re->error());
  } else if (!posix) {
    c->plain = PlainForm(source, escape, mode == Mode::kLikeCaseSensitive);
  }
  return c;
}

// Compiled patterns of this thread, by source text and mode: a LIKE or REGEXP over a
// constant pattern compiles once, not once per row, and no lock is taken.
struct CacheEntry {
  std::string source;
  Mode mode = Mode::kLike;
  char32_t escape = 0;
  Compiled compiled;
  bool used = false;
};
constexpr size_t kCacheEntries = 16;
constexpr size_t kMaxCachedSource = 4096;
struct PatternCache {
  std::array<CacheEntry, kCacheEntries> entries;
  size_t next = 0;
};
thread_local PatternCache pattern_cache;

Compiled Lookup(std::string_view source, Mode mode, char32_t escape) {
  PatternCache& cache = pattern_cache;
  for (const CacheEntry& e : cache.entries) {
    if (e.used && e.mode == mode && e.escape == escape && e.source == source) return e.compiled;
  }
  Compiled c = Compile(source, mode, escape);
  if (source.size() <= kMaxCachedSource) {
    CacheEntry& e = cache.entries[cache.next];
    cache.next = (cache.next + 1) % kCacheEntries;
    e = {std::string(source), mode, escape, c, true};
  }
  return c;
}

bool IsSpecial(char32_t c) {
  switch (c) {
    case '.':
    case '^':
    case '$':
    case '*':
    case '+':
    case '?':
    case '(':
    case ')':
    case '[':
    case '{':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ConvertSQLValueToPattern(const SQLValue& value, char32_t escape_char) {
  const TextOf text(value);
  return LikePattern(text.view(), escape_char);
}

namespace {

std::string LikePattern(std::string_view s, char32_t escape_char) {
  std::string out = "^";
  out.reserve(s.size() + 8);
  ReadLikePattern(s, escape_char, [&](char32_t c, bool wildcard) {
    if (c == '_') {
      out += wildcard ? "." : "_";
    } else if (c == '%') {
      out += wildcard ? ".*" : "%";
    } else if (IsSpecial(c)) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      numutil::AppendRune(out, c);
    }
    return true;
  });
  out += '$';
  return out;
}

}  // namespace

namespace {

// The escape character of a LIKE (0: none), or MySQL error 1210 for more than one.
Result<char32_t> EscapeOf(const SQLValue& escape) {
  const TextOf esc_text(escape);
  std::string_view e = esc_text.view();
  if (e.empty()) return char32_t{0};
  const numutil::DecodedRune r = numutil::DecodeRune(e);
  if (static_cast<size_t>(r.size) < e.size()) {
    return mysqlerrors::Defaultf(mysqlerrors::ErWrongArguments, "ESCAPE");
  }
  return r.rune;
}

Result<SQLValue> MatchLike(values::SQLValueKind kind, const SQLValue& left,
                           const CompiledPattern& c) {
  DRAVO_RETURN_IF_ERROR(c.error);
  const TextOf subject(left);
  if (c.plain.usable) return values::NewSQLBool(kind, PlainMatch(c.plain, subject.view()));
  std::string scratch;
  const std::string_view text = Sanitized(subject.view(), scratch);
  return values::NewSQLBool(kind,
                            c.re->Match(text, 0, text.size(), RE2::ANCHOR_BOTH, nullptr, 0));
}

}  // namespace

Result<SQLValue> EvaluateLike(values::SQLValueKind kind, const SQLValue& left,
                              const SQLValue& right, const SQLValue& escape, bool case_sensitive) {
  if (left.IsNull()) return left;
  if (right.IsNull()) return right;
  DRAVO_ASSIGN_OR_RETURN(const char32_t esc, EscapeOf(escape));
  const TextOf pattern(right);
  const Compiled c =
      Lookup(pattern.view(), case_sensitive ? Mode::kLikeCaseSensitive : Mode::kLike, esc);
  return MatchLike(kind, left, *c);
}

Result<SQLValue> LikeMatcher::Evaluate(values::SQLValueKind kind, const SQLValue& left,
                                       const SQLValue& right, const SQLValue& escape,
                                       bool case_sensitive) {
  if (left.IsNull()) return left;
  if (right.IsNull()) return right;
  DRAVO_ASSIGN_OR_RETURN(const char32_t esc, EscapeOf(escape));
  const TextOf pattern(right);
  if (compiled_ == nullptr || esc != escape_ || case_sensitive != caseSensitive_ ||
      pattern.view() != source_) {
    compiled_ = Lookup(pattern.view(), case_sensitive ? Mode::kLikeCaseSensitive : Mode::kLike, esc);
    source_.assign(pattern.view());
    escape_ = esc;
    caseSensitive_ = case_sensitive;
  }
  return MatchLike(kind, left, *compiled_);
}

Result<SQLValue> EvaluateRegex(values::SQLValueKind kind, const SQLValue& operand,
                               const SQLValue& pattern, bool case_sensitive) {
  if (operand.IsNull() || pattern.IsNull()) return values::NewSQLNull(kind);
  const TextOf source(pattern);
  const Compiled c =
      Lookup(source.view(), case_sensitive ? Mode::kPosixCaseSensitive : Mode::kPosix, 0);
  DRAVO_RETURN_IF_ERROR(c->error);
  const TextOf subject(operand);
  std::string scratch;
  const std::string_view text = Sanitized(subject.view(), scratch);
  bool found = c->re->Match(text, 0, text.size(), RE2::UNANCHORED, nullptr, 0);
  // $ also holds before a line feed that ends the text, as MySQL's and the database's
  // expressions have it ('ab\n' REGEXP 'b$'); the engine's holds at the very end only.
  // A match there is a match of the text without that line feed.
  if (!found && text.ends_with('\n')) {
    found = c->re->Match(text.substr(0, text.size() - 1), 0, text.size() - 1, RE2::UNANCHORED,
                         nullptr, 0);
  }
  return values::NewSQLBool(kind, found);
}

ExprPtr NewSQLLikeExpr(ExprPtr left, ExprPtr right, ExprPtr escape, bool case_sensitive) {
  return std::make_shared<SQLLikeExpr>(std::move(left), std::move(right), std::move(escape),
                                       case_sensitive);
}

Result<SQLValue> SQLLikeExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                       const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  DRAVO_ASSIGN_OR_RETURN(SQLValue l, EvalChild(0, ctx, cfg, st));
  DRAVO_ASSIGN_OR_RETURN(SQLValue r, EvalChild(1, ctx, cfg, st));
  DRAVO_ASSIGN_OR_RETURN(SQLValue e, EvalChild(2, ctx, cfg, st));
  return EvaluateLike(cfg.sqlValueKind, l, r, e, caseSensitive);
}

Result<ExprPtr> SQLLikeExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  if (IsNullLiteral(Child(0)) || IsNullLiteral(Child(1))) {
    return Literal(values::NewSQLNull(cfg.sqlValueKind));
  }
  const SQLValue* l = LiteralValue(Child(0));
  const SQLValue* r = LiteralValue(Child(1));
  const SQLValue* e = LiteralValue(Child(2));
  if (l == nullptr || r == nullptr || e == nullptr) return self();
  Result<SQLValue> v = EvaluateLike(cfg.sqlValueKind, *l, *r, *e, caseSensitive);
  return Literal(v.ok() ? std::move(v).value() : values::NewSQLNull(cfg.sqlValueKind));
}

void SQLLikeExpr::AppendString(std::string& out) const {
  AppendChild(out, 0);
  out += caseSensitive ? " like binary " : " like ";
  AppendChild(out, 1);
}

Result<ExprPtr> SQLLikeExpr::reconcile() {
  std::vector<ExprPtr> both = ConvertAllExprs({ChildExpr(0), ChildExpr(1)}, types::EvalString);
  if (both[0] == children_[0] && both[1] == children_[1]) return self();
  return NewSQLLikeExpr(std::move(both[0]), std::move(both[1]), ChildExpr(2), caseSensitive);
}

bool SQLLikeExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  out[0] = TypeForTarget(Child(0), types::EvalString);
  out[1] = TypeForTarget(Child(1), types::EvalString);
  out[2] = Child(2).EvalType();
  return true;
}

ExprPtr NewSQLRegexExpr(ExprPtr operand, ExprPtr pattern, bool case_sensitive) {
  return std::make_shared<SQLRegexExpr>(std::move(operand), std::move(pattern), case_sensitive);
}

Result<SQLValue> SQLRegexExpr::Evaluate(const Context& ctx, const ExecutionConfig& cfg,
                                        const ExecutionState& st) const {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  DRAVO_ASSIGN_OR_RETURN(SQLValue o, EvalChild(0, ctx, cfg, st));
  DRAVO_ASSIGN_OR_RETURN(SQLValue p, EvalChild(1, ctx, cfg, st));
  return EvaluateRegex(cfg.sqlValueKind, o, p, caseSensitive);
}

Result<ExprPtr> SQLRegexExpr::FoldConstants(const OptimizerConfig& cfg) {
  DRAVO_RETURN_IF_ERROR(ValidateArgs(*this));
  if (IsNullLiteral(Child(0)) || IsNullLiteral(Child(1))) {
    return Literal(values::NewSQLNull(cfg.sqlValueKind));
  }
  const SQLValue* o = LiteralValue(Child(0));
  const SQLValue* p = LiteralValue(Child(1));
  if (o == nullptr || p == nullptr) return self();
  Result<SQLValue> v = EvaluateRegex(cfg.sqlValueKind, o->SQLVarchar(), p->SQLVarchar(),
                                     caseSensitive);
  return Literal(v.ok() ? std::move(v).value() : values::NewSQLNull(cfg.sqlValueKind));
}

void SQLRegexExpr::AppendString(std::string& out) const {
  AppendChild(out, 0);
  out += " matches ";
  AppendChild(out, 1);
}

Result<ExprPtr> SQLRegexExpr::reconcile() {
  for (size_t i = 0; i < 2; ++i) {
    if (Child(i).EvalType() != types::EvalString) {
      children_[i] = Convert(ChildExpr(i), types::EvalString);
      TreeChanged();
    }
  }
  return self();
}

bool SQLRegexExpr::ReconciledChildTypes(std::span<types::EvalType> out) const {
  out[0] = out[1] = types::EvalString;
  return true;
}

}  // namespace dravo::evaluator
