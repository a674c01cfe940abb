#include "evaluator/expr/pattern.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "evaluator/expr/test_util.h"

namespace dravo::evaluator {
namespace {

using namespace testing;  // NOLINT: builders

TEST(LikePatternTest, TranslatesToAnAnchoredRegularExpression) {
  struct Case {
    const char* like;
    char32_t escape;
    const char* want;
  };
  const Case cases[] = {
      {"a%", '\\', "^a.*$"},
      {"a_c", '\\', "^a.c$"},
      {"a.c", '\\', "^a\\.c$"},
      {".^$*+?()[{\\|]}", 0, "^\\.\\^\\$\\*\\+\\?\\(\\)\\[\\{\\\\\\|]}$"},
      {"a\\%c", '\\', "^a%c$"},
      {"a\\_c", '\\', "^a_c$"},
      {"a\\bc", '\\', "^abc$"},  // the escape protects only _, % and itself
      {"abc\\", '\\', "^abc$"},  // a trailing escape is dropped
      {"\\\\", '\\', "^\\\\$"},  // two escapes give one literal, escaped again
      {"10|%", '|', "^10%$"},
      {"añ_", '\\', "^añ.$"},
      {"a\xff", 0, "^a\xef\xbf\xbd$"},  // an invalid byte is U+FFFD
      {"ñ%ñ", U'ñ', "^%$"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertSQLValueToPattern(VStr(c.like), c.escape), c.want) << c.like;
  }
}

std::string Like(SQLValue subject, SQLValue pattern, SQLValue escape = VStr("\\"),
                 bool binary = false) {
  Result<SQLValue> v = EvaluateLike(kKind, subject, pattern, escape, binary);
  return v.ok() ? D(*v) : v.status().ToString();
}

TEST(LikeTest, MatchesWholeTextsByCodePoint) {
  EXPECT_EQ(Like(VStr("abc"), VStr("a%")), "Bool(1)");
  EXPECT_EQ(Like(VStr("abc"), VStr("A%")), "Bool(1)");
  EXPECT_EQ(Like(VStr("abc"), VStr("A%"), VStr("\\"), true), "Bool(0)");
  EXPECT_EQ(Like(VStr("a.c"), VStr("a.c")), "Bool(1)");
  EXPECT_EQ(Like(VStr("abc"), VStr("a.c")), "Bool(0)");
  EXPECT_EQ(Like(VStr("a(b"), VStr("a(b")), "Bool(1)");
  EXPECT_EQ(Like(VStr("ab"), VStr("a_")), "Bool(1)");
  EXPECT_EQ(Like(VStr("a"), VStr("a_")), "Bool(0)");
  EXPECT_EQ(Like(VStr("añ"), VStr("a_")), "Bool(1)");
  EXPECT_EQ(Like(VStr("first\nsecond"), VStr("first%")), "Bool(1)");
  EXPECT_EQ(Like(VStr("a%c"), VStr("a\\%c")), "Bool(1)");
  EXPECT_EQ(Like(VStr("abc"), VStr("a\\%c")), "Bool(0)");
  EXPECT_EQ(Like(VStr("ab"), VStr("a\\b")), "Bool(1)");
  EXPECT_EQ(Like(VStr("abc"), VStr("abc\\")), "Bool(1)");
  EXPECT_EQ(Like(VStr("\\"), VStr("\\\\")), "Bool(1)");
  EXPECT_EQ(Like(VStr("10%"), VStr("10|%"), VStr("|")), "Bool(1)");
  EXPECT_EQ(Like(VStr("a\\%"), VStr("a\\%"), VStr("")), "Bool(1)");  // no escape at all
  EXPECT_EQ(Like(VStr("a\\b"), VStr("a\\_"), VNull()), "Bool(1)");
  EXPECT_EQ(Like(VStr("a\xff"), VStr("a_")), "Bool(1)");  // an invalid byte is one character
  EXPECT_EQ(Like(VNull(), VStr("a")), "Null");
  EXPECT_EQ(Like(VStr("a"), VNull()), "Null");
  EXPECT_EQ(Like(VStr("a"), VStr("a"), VStr("ab")),
            "ERROR 1210 (HY000): Incorrect arguments to ESCAPE");
}

// A pattern that is one literal between runs of "%" is searched for as bytes when
// the engine would match each of its characters as that byte alone; every other
// pattern goes to the engine. Both forms give what the engine gives, through
// EvaluateLike and through one matcher that meets the patterns one after another.
TEST(LikeTest, PlainPatternsMatchAsTheEngineDoes) {
  struct Case {
    const char* subject;
    const char* pattern;
    const char* escape;
    bool binary;
    const char* want;
  };
  const Case cases[] = {
      {"item-12-5", "%-12%", "\\", false, "Bool(1)"},
      {"item-1-25", "%-12%", "\\", false, "Bool(0)"},
      {"-12", "%-12%", "\\", false, "Bool(1)"},
      {"-12x", "-12%", "\\", false, "Bool(1)"},
      {"x-12", "-12%", "\\", false, "Bool(0)"},
      {"x-12", "%-12", "\\", false, "Bool(1)"},
      {"x-12y", "%-12", "\\", false, "Bool(0)"},
      {"-12", "-12", "\\", false, "Bool(1)"},
      {"-12 ", "-12", "\\", false, "Bool(0)"},
      {"12\n", "12", "\\", false, "Bool(0)"},  // the end is the text's end
      {"12\n", "12%", "\\", false, "Bool(1)"},
      {"", "%", "\\", false, "Bool(1)"},
      {"", "", "\\", false, "Bool(1)"},
      {"a", "", "\\", false, "Bool(0)"},
      {"anything", "%%", "\\", false, "Bool(1)"},
      {"a\xff-12", "%-12%", "\\", false, "Bool(1)"},  // an invalid byte before the literal
      {"\xff", "%\xff%", "\\", false, "Bool(1)"},    // both U+FFFD
      {"50%", "50\\%", "\\", false, "Bool(1)"},
      {"500", "50\\%", "\\", false, "Bool(0)"},
      {"a_b", "%\\_%", "\\", false, "Bool(1)"},
      {"ab", "%\\_%", "\\", false, "Bool(0)"},
      {"10%", "10|%", "|", false, "Bool(1)"},
      {"10", "10%%", "%", false, "Bool(0)"},  // the escape is "%": "%%" is a literal "%"
      {"1x2", "%1_2%", "\\", false, "Bool(1)"},
      {"-1 and -2", "%-1%-2", "\\", false, "Bool(1)"},
      {"-2 and -1", "%-1%-2", "\\", false, "Bool(0)"},
      // Letters: the case-blind form is the engine's, whose folding reaches beyond ASCII.
      {"K", "k", "\\", false, "Bool(1)"},
      {"\xe2\x84\xaa", "k", "\\", false, "Bool(1)"},  // KELVIN SIGN
      {"K", "k", "\\", true, "Bool(0)"},
      {"ABC", "%BC", "\\", true, "Bool(1)"},
      {"aBC", "A%", "\\", true, "Bool(0)"},
  };
  LikeMatcher matcher;
  for (const Case& c : cases) {
    const SQLValue subject = VStr(c.subject), pattern = VStr(c.pattern), escape = VStr(c.escape);
    EXPECT_EQ(Like(subject, pattern, escape, c.binary), c.want) << c.subject << " " << c.pattern;
    Result<SQLValue> v = matcher.Evaluate(kKind, subject, pattern, escape, c.binary);
    EXPECT_EQ(v.ok() ? D(*v) : v.status().ToString(), c.want) << c.subject << " " << c.pattern;
  }
  Result<SQLValue> bad = matcher.Evaluate(kKind, VStr("a"), VStr("a"), VStr("ab"), false);
  EXPECT_EQ(bad.status().ToString(), "ERROR 1210 (HY000): Incorrect arguments to ESCAPE");
  EXPECT_EQ(D(*matcher.Evaluate(kKind, VNull(), VStr("a"), VStr(""), false)), "Null");
}

TEST(LikeTest, ReconcilesFoldsAndPrints) {
  auto n = Col("n", types::EvalInt64);
  ExprPtr like = NewSQLLikeExpr(n, S("12%"), S("\\"), false);
  EXPECT_EQ(Eval(like, MakeRow({{"n", VInt(123)}})), "expected EvalType 2 at index 0, but got 12");
  ExprPtr ok = like->reconcile().value();
  EXPECT_EQ(ok->String(), "Convert(d.t.n, varchar) like 12%");
  EXPECT_EQ(Eval(ok, MakeRow({{"n", VInt(123)}})), "Bool(1)");
  EXPECT_EQ(NewSQLLikeExpr(S("a"), S("b"), S("\\"), true)->String(), "a like binary b");
  EXPECT_EQ(Fold(NewSQLLikeExpr(S("abc"), S("a%"), S("\\"), false)), "lit Bool(1)");
  EXPECT_EQ(Fold(NewSQLLikeExpr(N(), Col("p", types::EvalString), S("\\"), false)), "lit Null");
  EXPECT_EQ(Fold(NewSQLLikeExpr(S("a"), S("a"), S("ab"), false)), "lit Null");
  EXPECT_EQ(Eval(NewSQLLikeExpr(S("a"), S("a"), Col("e", types::EvalString), false),
                 MakeRow({{"e", VStr("ab")}})),
            "ERROR 1210 (HY000): Incorrect arguments to ESCAPE");
}

std::string Regex(std::string subject, std::string pattern, bool case_sensitive = false) {
  Result<SQLValue> v =
      EvaluateRegex(kKind, VStr(std::move(subject)), VStr(std::move(pattern)), case_sensitive);
  return v.ok() ? D(*v) : v.status().ToString();
}

// As MySQL matches: anywhere in the text, letters of either case unless a binary string
// asks otherwise, ^ and $ at the whole text's ends only.
TEST(RegexTest, PosixMatchingAnywhereCaseBlindAnchoredAtTheTextsEnds) {
  EXPECT_EQ(Regex("abc", "b"), "Bool(1)");
  EXPECT_EQ(Regex("abc", "^b"), "Bool(0)");
  EXPECT_EQ(Regex("ABC", "b"), "Bool(1)");
  EXPECT_EQ(Regex("ABC", "b", true), "Bool(0)");
  EXPECT_EQ(Regex("ABC", "B", true), "Bool(1)");
  EXPECT_EQ(Regex("a\nbc", "^b"), "Bool(0)");
  EXPECT_EQ(Regex("a\nb", "a$"), "Bool(0)");
  EXPECT_EQ(Regex("a\nb", "^a.*b$"), "Bool(0)");
  EXPECT_EQ(Regex("a1", "[[:digit:]]"), "Bool(1)");
  EXPECT_EQ(Regex("a\nb", "a.b"), "Bool(0)");
  EXPECT_EQ(Regex("a1", "\\d"), "error parsing regexp: invalid escape sequence: \\d");
  EXPECT_EQ(Regex("a", "(a"), "error parsing regexp: missing ): (a");
  EXPECT_EQ(Regex("a", "(?i)a").substr(0, 21), "error parsing regexp:");
  EXPECT_EQ(Eval(NewSQLRegexExpr(N(), S("a"))), "Null");
  EXPECT_EQ(Eval(NewSQLRegexExpr(S("a"), N())), "Null");
}

TEST(RegexTest, AdaptsTheEngineWhereItDiffers) {
  // A negated class matches a line feed, as MySQL's does (a dot does not); its set is
  // kept whole, a leading ] and a named class too.
  struct Case {
    const char* text;
    const char* pattern;
    const char* want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a\nb", "a[^x]b", "Bool(1)"},
           {"axb", "a[^x]b", "Bool(0)"},
           {"ayb", "a[^x]b", "Bool(1)"},
           {"a\nb", "a[^]x]b", "Bool(1)"},
           {"a]b", "a[^]x]b", "Bool(0)"},
           {"a]b", "a[]x]b", "Bool(1)"},
           {"a\nb", "a[^[:alpha:]]b", "Bool(1)"},
           {"acb", "a[^[:alpha:]]b", "Bool(0)"},
           {"line\nbreak", "^[^0-9]*$", "Bool(1)"},
           {"line\n1", "^[^0-9]*$", "Bool(0)"},
           {"a\nb", "a\\[^x]b", "Bool(0)"},  // an escaped bracket is no class
           {"a\nb", "a.b", "Bool(0)"},
           // $ holds before one line feed that ends the text, and at the end.
           {"ab\n", "b$", "Bool(1)"},
           {"ab\n", "^ab$", "Bool(1)"},
           {"\n", "^$", "Bool(1)"},
           {"ab\n", "b\n$", "Bool(1)"},
           {"ab\n\n", "b$", "Bool(0)"},
           {"ab\nc", "b$", "Bool(0)"},
           {"ab\n", "b$|x", "Bool(1)"},
           {"ab\n", "c$", "Bool(0)"},
       }) {
    EXPECT_EQ(Regex(c.text, c.pattern), c.want) << c.text << " REGEXP " << c.pattern;
  }
  // Nested repetition is refused rather than read as a doubled one.
  EXPECT_EQ(Regex("aa", "a**"), "error parsing regexp: invalid nested repetition operator: `**`");
  EXPECT_EQ(Regex("aa", "a+?"), "error parsing regexp: invalid nested repetition operator: `+?`");
  EXPECT_EQ(Regex("aa", "a{2}{3}"),
            "error parsing regexp: invalid nested repetition operator: `{2}{3}`");
  EXPECT_EQ(Regex("a*", "a\\**"), "Bool(1)");
  EXPECT_EQ(Regex("a{x}", "a{x}*"), "Bool(1)");  // a brace that is no repetition
  EXPECT_EQ(Regex("aa", "(a*)*"), "Bool(1)");
  // Invalid UTF-8 bytes read as U+FFFD.
  EXPECT_EQ(Regex("a\xff", "a.$"), "Bool(1)");
  EXPECT_EQ(Regex("a\xff", "a[^b]"), "Bool(1)");
  EXPECT_EQ(Regex("a\xff", "a\xef\xbf\xbd"), "Bool(1)");
}

TEST(RegexTest, ReconcilesInPlaceAndFoldsBadPatternsToNull) {
  auto n = Col("n", types::EvalInt64);
  ExprPtr r = NewSQLRegexExpr(n, S("^1"));
  EXPECT_EQ(r->reconcile().value(), r);
  EXPECT_EQ(r->String(), "Convert(d.t.n, varchar) matches ^1");
  EXPECT_EQ(Eval(r, MakeRow({{"n", VInt(12)}})), "Bool(1)");
  EXPECT_EQ(Fold(NewSQLRegexExpr(S("abc"), S("b"))), "lit Bool(1)");
  EXPECT_EQ(Fold(NewSQLRegexExpr(S("abc"), S("(b"))), "lit Null");
  EXPECT_EQ(Fold(NewSQLRegexExpr(S("abc"), S("\\d"))), "lit Null");
  EXPECT_EQ(Eval(NewSQLRegexExpr(Col("s", types::EvalString), Col("p", types::EvalString)),
                 MakeRow({{"s", VStr("a")}, {"p", VStr("(b")}})),
            "error parsing regexp: missing ): (b");
}

TEST(RegexTest, CompiledPatternsAreReusedAcrossRows) {
  ExprPtr r = NewSQLRegexExpr(Col("s", types::EvalString), S("b+c"));
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(Eval(r, MakeRow({{"s", VStr(i % 2 ? "abbc" : "ac")}})),
              i % 2 ? "Bool(1)" : "Bool(0)");
  }
  // More distinct patterns than the cache holds still match correctly.
  for (int i = 0; i < 40; ++i) {
    const std::string p = "x" + std::to_string(i) + "$";
    EXPECT_EQ(Regex("ax" + std::to_string(i), p), "Bool(1)");
    EXPECT_EQ(Like(VStr("ax" + std::to_string(i)), VStr("%" + std::to_string(i))), "Bool(1)");
  }
}

}  // namespace
}  // namespace dravo::evaluator
