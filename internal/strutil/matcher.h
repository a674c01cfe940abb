// Namespace patterns: which "database.collection" namespaces the sampler looks at,
// and whether the patterns are literal enough to list databases and collections
// without asking the server. A pattern is <db>.<collection>, or ~<db>.<collection>
// to exclude; "*" is a wildcard, a backslash escapes the next character ("\*",
// "\~", "\\"), and an exclusion always wins. A Matcher is complete when NewMatcher
// returns and is never changed, so any number of threads may query it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/status/status.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace dravo::strutil {

class Matcher {
 public:
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  // Returns true iff `ns` (database, dot, collection) matches an inclusion and no
  // exclusion.
  bool Has(std::string_view ns) const;
  // Returns true iff some inclusion's database part matches `db` and the database is
  // not excluded whole.
  bool HasDatabase(std::string_view db) const;
  // Returns true iff an exclusion with the collection part "*" matches `db`.
  bool MustExcludeDatabase(std::string_view db) const;
  bool UsesWildcardDB() const;
  bool UsesWildcardCollection(std::string_view db) const;
  bool UsesAnyWildcardCollection() const;
  bool CanEnumerateAllDatabases() const { return !UsesWildcardDB(); }
  bool CanEnumerateAllCollections(std::string_view db) const { return !UsesWildcardCollection(db); }
  bool CanEnumerateAllNamespaces() const {
    return !UsesAnyWildcardCollection() && !UsesWildcardDB();
  }
  // The literal database parts, minus those excluded whole; empty when a database
  // part has a wildcard. Names keep every escape but "\~".
  std::vector<std::string> Databases() const;
  // The literal collections selected in `db`, minus the literally excluded ones.
  std::vector<std::string> Collections(std::string_view db) const;
  // Database to collections, excluded namespaces left out; nullopt when any part
  // has a wildcard.
  std::optional<std::map<std::string, std::vector<std::string>>> Namespaces() const;

  // The union of the full-namespace expressions, newest first (for tests).
  const std::string& regexp_pattern() const { return regexp_pattern_; }

  struct DBMatcher;

 private:
  friend Result<std::unique_ptr<Matcher>> NewMatcher(const std::vector<std::string>& patterns);
  // A matcher of the given patterns, or nullptr for none.
  static Result<std::unique_ptr<Matcher>> Build(const std::vector<std::string>& patterns);
  Matcher();
  Status AddPattern(const std::string& pattern);

  std::string regexp_pattern_;
  std::unique_ptr<re2::RE2> regexp_matcher_;
  std::vector<std::unique_ptr<DBMatcher>> db_matchers_;  // in the order first seen
  std::unordered_map<std::string, DBMatcher*> db_index_;
  std::unique_ptr<Matcher> exclusion_matcher_;
};

// Compiles a list of patterns, each trimmed of white space first. Errors: "no pattern
// supplied", a pattern's own fault ("'$' is not allowed in pattern", ...), or "could
// not use sample namespace pattern '<p>': <reason>".
Result<std::unique_ptr<Matcher>> NewMatcher(const std::vector<std::string>& patterns);

// The full-namespace expression of one pattern: "test.foo*" gives "^test\.foo.*$".
std::string BuildRegexpPattern(std::string_view pattern);

}  // namespace dravo::strutil
