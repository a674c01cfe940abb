/*
 * Exercises Matcher through NewMatcher, and BuildRegexpPattern directly. The cases go from refused
 * patterns, through the expression text, to the queries, and set what Has accepts beside what the
 * enumeration methods list. Backslashes are doubled in the literals, so "\\*" is the two-character
 * escape.
 */
#include "internal/strutil/matcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dravo::strutil {
namespace {

using ::testing::UnorderedElementsAre;

// Returns null after recording a failure when the patterns are refused. The tests dereference the
// result without a check, so they must pass valid patterns.
std::unique_ptr<Matcher> Make(const std::vector<std::string>& patterns) {
  Result<std::unique_ptr<Matcher>> m = NewMatcher(patterns);
  EXPECT_TRUE(m.ok()) << m.status().ToString();
  return m.ok() ? std::move(m).value() : nullptr;
}

// The messages also fix the order of the checks: "." breaks both the end rule and the format, and
// the end rule reports first. One bad entry refuses the whole list, even after a good one.
TEST(MatcherTest, RefusesMalformedPatterns) {
  const std::string kFormat =
      "pattern must be of the format '<db>.<collection>' or '~<db>.<collection>'";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no pattern supplied"},
      {{""}, kFormat},
      {{"   "}, kFormat},
      {{"db."}, "pattern may not begin or end with a '.'"},
      {{".coll"}, "pattern may not begin or end with a '.'"},
      {{"."}, "pattern may not begin or end with a '.'"},
      {{"dbcoll"}, kFormat},
      {{"~.coll"}, kFormat},
      {{"db.$cmd"}, "'$' is not allowed in pattern"},
      {{" ~*.* "}, "can not exclude all namespaces"},
      {{"a.b", "bad"}, kFormat},
  };
  for (const auto& [patterns, message] : cases) {
    Result<std::unique_ptr<Matcher>> m = NewMatcher(patterns);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.status().ToString(), message);
  }
}

TEST(MatcherTest, BuildsExpressions) {
  EXPECT_EQ(BuildRegexpPattern("test.foo*"), "^test\\.foo.*$");
  EXPECT_EQ(BuildRegexpPattern("my\\*db.c(1)"), "^my\\*db\\.c\\(1\\)$");
  EXPECT_EQ(Make({"a.b", "c.d"})->regexp_pattern(), "^c\\.d$|^a\\.b$");
}

TEST(MatcherTest, DefaultSelectsEverything) {
  auto m = Make({"*.*"});
  EXPECT_TRUE(m->Has("x.y"));
  EXPECT_TRUE(m->UsesWildcardDB());
  EXPECT_TRUE(m->Databases().empty());
  EXPECT_FALSE(m->Namespaces().has_value());
}

// With no inclusion given, NewMatcher adds "*.*", so the database part counts as a wildcard and
// Databases is empty although the exclusion names a database.
TEST(MatcherTest, ExclusionsOnly) {
  auto m = Make({"~test.*"});
  EXPECT_TRUE(m->UsesWildcardDB());
  EXPECT_TRUE(m->Databases().empty());
  EXPECT_FALSE(m->Has("test.a"));
  EXPECT_TRUE(m->Has("x.y"));
  EXPECT_TRUE(m->MustExcludeDatabase("test"));
  EXPECT_FALSE(m->HasDatabase("test"));
}

TEST(MatcherTest, ExclusionsWin) {
  auto both = Make({"test.*", "~test.*"});
  EXPECT_FALSE(both->HasDatabase("test"));
  auto prefix = Make({"te*.a", "~test.*"});
  EXPECT_FALSE(prefix->HasDatabase("test"));
  EXPECT_TRUE(prefix->HasDatabase("tex"));
  // Only some collections of test are excluded, so the database itself stays while "test.tmp1" is
  // refused.
  auto tmp = Make({"*.*", "~test.tmp*"});
  EXPECT_FALSE(tmp->MustExcludeDatabase("test"));
  EXPECT_FALSE(tmp->Has("test.tmp1"));
  EXPECT_TRUE(tmp->Has("test.data"));
}

TEST(MatcherTest, LiteralPatternsEnumerate) {
  auto dotted = Make({"db.a.b"});
  EXPECT_TRUE(dotted->Has("db.a.b"));
  EXPECT_FALSE(dotted->Has("db.a"));
  EXPECT_EQ(*dotted->Namespaces(),
            (std::map<std::string, std::vector<std::string>>{{"db", {"a.b"}}}));

  auto m = Make({"db.c1", "db.c2", "~db.c2"});
  EXPECT_TRUE(m->CanEnumerateAllNamespaces());
  EXPECT_EQ(*m->Namespaces(), (std::map<std::string, std::vector<std::string>>{{"db", {"c1"}}}));
  EXPECT_THAT(m->Collections("db"), UnorderedElementsAre("c1"));
  EXPECT_THAT(m->Databases(), UnorderedElementsAre("db"));

  // An empty map says that nothing is selected, unlike nullopt, which says that the patterns
  // cannot be listed.
  auto all_excluded = Make({"db.c1", "~db.c1"});
  EXPECT_TRUE(all_excluded->Namespaces()->empty());

  auto repeated = Make({"db.c1", "db.c1"});
  EXPECT_THAT(repeated->Collections("db"), UnorderedElementsAre("c1"));
  // The duplicate is left out of the collection list but still joins the full expression.
  EXPECT_EQ(repeated->regexp_pattern(), "^db\\.c1$|^db\\.c1$");
}

TEST(MatcherTest, WildcardsAndEscapes) {
  // The wildcard crosses dots: "*" takes "a.b" here.
  EXPECT_TRUE(Make({"*.x"})->Has("a.b.x"));
  auto tilde = Make({"\\~x.y"});
  EXPECT_TRUE(tilde->Has("~x.y"));
  EXPECT_THAT(tilde->Databases(), UnorderedElementsAre("~x"));
  // Listed names keep this escape, so Collections gives "a\*b" while Has takes the real name
  // "a*b".
  auto star = Make({"db.a\\*b"});
  EXPECT_TRUE(star->Has("db.a*b"));
  EXPECT_FALSE(star->Has("db.axb"));
  EXPECT_FALSE(star->UsesAnyWildcardCollection());
  EXPECT_THAT(star->Collections("db"), UnorderedElementsAre("a\\*b"));
  EXPECT_FALSE(Make({"Sales.orders"})->Has("sales.orders"));
  // The wildcard in one entry affects only its own database in the per-database queries, but it
  // makes Namespaces give up on the whole list.
  auto wild = Make({"db.c*", "other.x"});
  EXPECT_TRUE(wild->UsesWildcardCollection("db"));
  EXPECT_FALSE(wild->UsesWildcardCollection("other"));
  EXPECT_TRUE(wild->Collections("db").empty());
  EXPECT_FALSE(wild->Namespaces().has_value());
}

}  // namespace
}  // namespace dravo::strutil
