/*
 * Turns namespace patterns into RE2 expressions and answers queries against them. NewMatcher trims
 * and checks the patterns, sorts them into inclusions and exclusions, and builds a Matcher for
 * each group, the exclusion one held inside the other. The same patterns are kept in two views:
 * one joined expression over full namespaces, which Has uses, and a list of entries by database
 * part, which the database and collection queries use. AddPattern must update both, or the answers
 * drift apart.
 */
#include "internal/strutil/matcher.h"

#include <re2/re2.h>

#include <array>
#include <set>
#include <utility>

#include "internal/textfmt/quote.h"

namespace dravo::strutil {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// Left to right; at each position the first entry whose source starts there wins,
// and replaced text is not scanned again.
template <size_t N>
std::string ReplaceAll(std::string_view text, const std::array<Replacement, N>& table) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // Sources in the table must not be empty: an empty one would match at every position without
  // moving i, and the loop would not end.
  while (i < text.size()) {
    bool replaced = false;
    for (const auto& [from, to] : table) {
      if (text.compare(i, from.size(), from) == 0) {
        out.append(to);
        i += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// Order matters: the escape pairs must come before the lone backslash, or that entry would drop
// the backslash and leave a bare "*" to act as a wildcard. The placeholders hide escaped
// characters from the second table, and rely on ValidatePattern refusing "$" in patterns.
constexpr std::array<Replacement, 5> kEscapeReplacer{{
    {"\\~", "$escapedTilde$"},
    {"\\\\", "$escapedSlash$"},
    {"\\*", "$escapedAsterisk$"},
    {".", "$dot$"},
    {"\\", ""},
}};
constexpr std::array<Replacement, 5> kRegexpReplacer{{
    {"*", ".*"},
    {"$escapedAsterisk$", "\\*"},
    {"$escapedTilde$", "~"},
    {"$escapedSlash$", "\\\\"},
    {"$dot$", "\\."},
}};
constexpr std::array<Replacement, 1> kTildeUnescaper{{{"\\~", "~"}}};

// Backslash, star and dot are left out because, when quoting runs, they are expression syntax made
// by kRegexpReplacer; quoting them would turn that syntax into literal text.
constexpr std::string_view kSpecialRegexpChars = "`+?()|[]{}^`";

std::string QuoteSpecialRegexpChars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (kSpecialRegexpChars.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Escapes are hidden first, so a star that is left is a real wildcard: true for "c*", false for
// "a\*b".
bool UsesWildcard(std::string_view p) {
  return ReplaceAll(p, kEscapeReplacer).find('*') != std::string::npos;
}
bool IsWildcard(std::string_view p) { return ReplaceAll(p, kEscapeReplacer) == "*"; }

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t start = s.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  return s.substr(start, s.find_last_not_of(kSpace) - start + 1);
}

Status ValidatePattern(std::string_view p) {
  if (p.find('$') != std::string_view::npos) return NewError("'$' is not allowed in pattern");
  if (!p.empty() && (p.front() == '.' || p.back() == '.')) {
    return NewError("pattern may not begin or end with a '.'");
  }
  // "~.coll" gets past the check above because its first character is "~", so its empty database
  // part is caught here.
  if (p.find('.') == std::string_view::npos || p.starts_with("~.")) {
    return NewError("pattern must be of the format '<db>.<collection>' or '~<db>.<collection>'");
  }
  if (p == "~*.*") return NewError("can not exclude all namespaces");
  return Status::OK();
}

std::unique_ptr<re2::RE2> Compile(const std::string& expression, std::string* error) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(expression, options);
  if (!re->ok()) {
    *error = re->error();
    return nullptr;
  }
  return re;
}

// Each alternative brings its own "^" and "$", so the joined expression still matches whole names
// only, even through PartialMatch.
std::string Union(const std::string& newest, const std::string& before) {
  return before.empty() ? newest : newest + "|" + before;
}

}  // namespace

// Works from the inside out: "my\*db.c(1)" becomes "my$escapedAsterisk$db$dot$c(1)", then
// "my\*db\.c(1)", then "my\*db\.c\(1\)", and last gets its anchors. Quoting earlier would put
// backslashes in front of the escape table, which drops them.
std::string BuildRegexpPattern(std::string_view pattern) {
  return "^" +
         QuoteSpecialRegexpChars(
             ReplaceAll(ReplaceAll(pattern, kEscapeReplacer), kRegexpReplacer)) +
         "$";
}

struct Matcher::DBMatcher {
  std::string db_pattern;
  std::unique_ptr<re2::RE2> db_regexp;
  std::vector<std::string> collection_patterns;  // distinct, in the order given
  std::string collection_pattern;
  std::unique_ptr<re2::RE2> collection_matcher;

  bool MatchesDB(std::string_view name) const { return re2::RE2::PartialMatch(name, *db_regexp); }
  std::vector<std::string> Collections() const {
    // One wildcard empties the whole answer, since the literal names alone would be an incomplete
    // list.
    for (const std::string& c : collection_patterns) {
      if (UsesWildcard(c)) return {};
    }
    return collection_patterns;
  }
  // Looks for a bare "*", which covers the whole database; "tmp*" does not count here but does in
  // UsesWildcardCollection.
  bool HasWildcardCollection() const {
    for (const std::string& c : collection_patterns) {
      if (IsWildcard(c)) return true;
    }
    return false;
  }
  bool UsesWildcardCollection() const {
    for (const std::string& c : collection_patterns) {
      if (UsesWildcard(c)) return true;
    }
    return false;
  }
  Status AddPattern(const std::string& collection) {
    for (const std::string& c : collection_patterns) {
      if (c == collection) return Status::OK();
    }
    collection_patterns.push_back(collection);
    collection_pattern = Union(BuildRegexpPattern(collection), collection_pattern);
    std::string error;
    collection_matcher = Compile(collection_pattern, &error);
    if (collection_matcher == nullptr) {
      return NewError("could not add collection pattern " + textfmt::Quote(collection) +
                      " to db matcher: " + error);
    }
    return Status::OK();
  }
};

// Defined here, where DBMatcher and RE2 are complete types, as the unique_ptr members need in
// order to destroy them.
Matcher::Matcher() = default;
Matcher::~Matcher() = default;

Status Matcher::AddPattern(const std::string& pattern) {
  std::string unescaped = ReplaceAll(pattern, kTildeUnescaper);
  // The first dot splits, so a collection may contain dots: "db.a.b" gives "db" and "a.b".
  size_t dot = unescaped.find('.');
  std::string db = unescaped.substr(0, dot);
  std::string collection = dot == std::string::npos ? "" : unescaped.substr(dot + 1);
  DBMatcher* db_matcher;
  if (auto it = db_index_.find(db); it != db_index_.end()) {
    db_matcher = it->second;
  } else {
    auto made = std::make_unique<DBMatcher>();
    made->db_pattern = db;
    std::string error;
    made->db_regexp = Compile(BuildRegexpPattern(db), &error);
    if (made->db_regexp == nullptr) {
      return NewError("could not create new db matcher with db pattern " + textfmt::Quote(db) +
                      ": " + error);
    }
    db_matcher = made.get();
    db_matchers_.push_back(std::move(made));
    // The index only borrows: growth of db_matchers_ moves the owning pointers but not the
    // objects, so these raw pointers stay valid.
    db_index_.emplace(db, db_matcher);
  }
  DRAVO_RETURN_IF_ERROR(db_matcher->AddPattern(collection));
  regexp_pattern_ = Union(BuildRegexpPattern(pattern), regexp_pattern_);
  std::string error;
  regexp_matcher_ = Compile(regexp_pattern_, &error);
  if (regexp_matcher_ == nullptr) return NewError(error);
  return Status::OK();
}

Result<std::unique_ptr<Matcher>> Matcher::Build(const std::vector<std::string>& patterns) {
  // Null is a success here; in exclusion_matcher_ it means there are no exclusions.
  if (patterns.empty()) return std::unique_ptr<Matcher>();
  std::unique_ptr<Matcher> m(new Matcher());
  for (const std::string& p : patterns) {
    if (Status s = m->AddPattern(p); !s.ok()) {
      return NewError("could not use sample namespace pattern '" + p + "': " + s.ToString());
    }
  }
  return m;
}

Result<std::unique_ptr<Matcher>> NewMatcher(const std::vector<std::string>& patterns) {
  if (patterns.empty()) return NewError("no pattern supplied");
  std::vector<std::string> inclusions, exclusions;
  for (const std::string& raw : patterns) {
    std::string_view p = Trim(raw);
    DRAVO_RETURN_IF_ERROR(ValidatePattern(p));
    if (p.starts_with('~')) {
      exclusions.emplace_back(p.substr(1));
    } else {
      inclusions.emplace_back(p);
    }
  }
  // Exclusions given alone subtract from everything: "~test.*" still selects "x.y".
  if (inclusions.empty()) inclusions.push_back("*.*");
  DRAVO_ASSIGN_OR_RETURN(std::unique_ptr<Matcher> matcher, Matcher::Build(inclusions));
  DRAVO_ASSIGN_OR_RETURN(matcher->exclusion_matcher_, Matcher::Build(exclusions));
  return matcher;
}

bool Matcher::Has(std::string_view ns) const {
  if (!re2::RE2::PartialMatch(ns, *regexp_matcher_)) return false;
  return exclusion_matcher_ == nullptr ||
         !re2::RE2::PartialMatch(ns, *exclusion_matcher_->regexp_matcher_);
}

bool Matcher::HasDatabase(std::string_view db) const {
  for (const auto& m : db_matchers_) {
    // The first match can decide, because the exclusion test depends on the database name and not
    // on which entry matched.
    if (m->MatchesDB(db)) return !MustExcludeDatabase(db);
  }
  return false;
}

bool Matcher::MustExcludeDatabase(std::string_view db) const {
  if (exclusion_matcher_ == nullptr) return false;
  for (const auto& m : exclusion_matcher_->db_matchers_) {
    // An exclusion such as "~test.tmp*" leaves other collections of test selectable, so it must
    // not rule out the database.
    if (m->HasWildcardCollection() && m->MatchesDB(db)) return true;
  }
  return false;
}

bool Matcher::UsesWildcardDB() const {
  for (const auto& m : db_matchers_) {
    if (UsesWildcard(m->db_pattern)) return true;
  }
  return false;
}

bool Matcher::UsesWildcardCollection(std::string_view db) const {
  for (const auto& m : db_matchers_) {
    if (m->MatchesDB(db) && m->UsesWildcardCollection()) return true;
  }
  return false;
}

bool Matcher::UsesAnyWildcardCollection() const {
  for (const auto& m : db_matchers_) {
    if (m->UsesWildcardCollection()) return true;
  }
  return false;
}

std::vector<std::string> Matcher::Databases() const {
  std::vector<std::string> out;
  if (UsesWildcardDB()) return out;
  for (const auto& m : db_matchers_) {
    if (!MustExcludeDatabase(m->db_pattern)) out.push_back(m->db_pattern);
  }
  return out;
}

std::vector<std::string> Matcher::Collections(std::string_view db) const {
  std::set<std::string> excluded;
  if (exclusion_matcher_ != nullptr) {
    // Only literal names come back from the exclusion side: with "db.tmp1" and "~db.tmp*" nothing
    // is subtracted and tmp1 stays listed, although Has refuses it.
    for (std::string& c : exclusion_matcher_->Collections(db)) excluded.insert(std::move(c));
  }
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& m : db_matchers_) {
    if (!m->MatchesDB(db)) continue;
    for (std::string& c : m->Collections()) {
      // Overlapping database parts such as "te*" and "test" can offer the same collection; the
      // first one seen keeps its place.
      if (excluded.count(c) == 0 && seen.insert(c).second) out.push_back(std::move(c));
    }
  }
  return out;
}

std::optional<std::map<std::string, std::vector<std::string>>> Matcher::Namespaces() const {
  if (UsesWildcardDB() || UsesAnyWildcardCollection()) return std::nullopt;
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& m : db_matchers_) {
    for (const std::string& c : m->collection_patterns) {
      // Tests the full namespace, so wildcard exclusions count here, unlike in Collections:
      // "db.tmp1", "db.x" and "~db.tmp*" leave only x. A database with nothing left gets no key,
      // because the map entry is made when a collection is kept.
      if (exclusion_matcher_ != nullptr && exclusion_matcher_->Has(m->db_pattern + "." + c)) {
        continue;
      }
      out[m->db_pattern].push_back(c);
    }
  }
  return out;
}

}  // namespace dravo::strutil
