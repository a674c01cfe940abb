#include "internal/textfmt/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::textfmt {
namespace {

struct QuoteCase {
  std::string in;
  std::string want;
};

TEST(QuoteTest, EscapesExactlyWhatCannotBeShown) {
  const std::vector<QuoteCase> cases = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"it's", R"("it's")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      // Invalid UTF-8: each offending byte as \xHH, lower-case.
      {"\xff", R"("\xff")"},
      {"a\xe2\x82"
       "b",
       R"("a\xe2\x82b")"},
      {"\xc0\x80", R"("\xc0\x80")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      // Printable Unicode is kept, a real U+FFFD included.
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"e\xcc\x81", "\"e\xcc\x81\""},  // combining mark
      // Non-printable runes: \u below U+10000, \U above.
      {"\xc2\x85", R"("\u0085")"},              // C1 control
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space
      {"\xc2\xad", R"("\u00ad")"},              // soft hyphen
      {"\xe2\x80\x8b", R"("\u200b")"},          // zero-width space (format)
      {"\xe2\x80\xa8", R"("\u2028")"},          // line separator
      {"\xe3\x80\x80", R"("\u3000")"},          // ideographic space
      {"\xef\xbb\xbf", R"("\ufeff")"},          // byte order mark
      {"\xee\x80\x80", R"("\ue000")"},          // private use
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},  // noncharacter
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << testing::PrintToString(c.in);
  }
}

TEST(QuoteTest, AppendQuoteKeepsWhatIsThere) {
  std::string out = "key: ";
  AppendQuote(out, "a\nb");
  EXPECT_EQ(out, R"(key: "a\nb")");
}

TEST(QuoteRuneTest, UsesSingleQuotes) {
  EXPECT_EQ(QuoteRune('a'), "'a'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune('"'), R"('"')");
  EXPECT_EQ(QuoteRune('\n'), R"('\n')");
  EXPECT_EQ(QuoteRune(0), R"('\x00')");
  EXPECT_EQ(QuoteRune(0x263A), "'\xe2\x98\xba'");
  EXPECT_EQ(QuoteRune(0xD800), "'\xef\xbf\xbd'");
  EXPECT_EQ(QuoteRune(0x110000), "'\xef\xbf\xbd'");
}

TEST(IsPrintTest, FollowsUnicodeCategories) {
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_TRUE(IsPrint('~'));
  EXPECT_FALSE(IsPrint('\t'));
  EXPECT_FALSE(IsPrint(0x7F));
  EXPECT_FALSE(IsPrint(0xA0));
  EXPECT_TRUE(IsPrint(0xA1));
  EXPECT_FALSE(IsPrint(0xAD));
  EXPECT_TRUE(IsPrint(0x4E2D));   // CJK ideograph
  EXPECT_TRUE(IsPrint(0x0301));   // combining mark
  EXPECT_FALSE(IsPrint(0x2028));  // line separator
  EXPECT_FALSE(IsPrint(0xD800));  // surrogate
  EXPECT_FALSE(IsPrint(0x110000));
}

TEST(UnquoteTest, ReadsGoEscapes) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("a b")", "a b"},
      {R"("\a\b\f\n\r\t\v\\\"\'")", "\a\b\f\n\r\t\v\\\"'"},
      {R"("\x00\xff")", std::string("\0\xff", 2)},
      {R"("\101\377")", "A\xff"},
      {R"("\u263a\U0001F600")", "\xe2\x98\xba\xf0\x9f\x98\x80"},
      {"\"\xe4\xb8\xad\"", "\xe4\xb8\xad"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = Unquote(c.in);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.out) << c.in;
  }
}

TEST(UnquoteTest, RefusesMalformedTexts) {
  for (std::string_view bad :
       {"", "\"", "abc", R"("abc)", R"("a"b")", "\"a\nb\"", R"("\")", R"("\q")", R"("\x4")",
        R"("\xg0")", R"("\400")", R"("\12")", R"("\uD800")", R"("\U00110000")", R"("\u12")"}) {
    EXPECT_FALSE(Unquote(bad).has_value()) << bad;
  }
}

TEST(UnquoteTest, InvertsQuote) {
  for (std::string_view s :
       {std::string_view("plain"), std::string_view("\x01\x7f\"\\\n"),
        std::string_view("\xff\xfe bad utf-8"), std::string_view("\xe2\x80\xa8 line separator")}) {
    EXPECT_EQ(Unquote(Quote(s)), std::string(s));
  }
}

}  // namespace
}  // namespace dravo::textfmt
