#include "internal/textfmt/sqlquote.h"

#include <gtest/gtest.h>

namespace dravo::textfmt {
namespace {

TEST(SQLQuote, IdentifiersDoubleTheirBackquotes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "``"},
      {"a", "`a`"},
      {"a`b", "`a``b`"},
      {"`", "````"},
      {"x' \\ \"", "`x' \\ \"`"},
  };
  for (const Case& c : cases) EXPECT_EQ(SQLQuotedIdentifier(c.in), c.want) << c.in;
}

TEST(SQLQuote, LiteralsDoubleQuotesAndEscapeBackslashes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "''"},
      {"it's", "'it''s'"},
      // A backslash before a quote must not escape the quote's double.
      {"a\\', b", "'a\\\\'', b'"},
      {std::string("n\0l\n\r", 5), "'n\\0l\\n\\r'"},
      {"\"`%_\t", "'\"`%_\t'"},
  };
  for (const Case& c : cases) EXPECT_EQ(SQLStringLiteral(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace dravo::textfmt
