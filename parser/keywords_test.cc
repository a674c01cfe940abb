/*
 * Checks the lookups on the real tables; the literal token numbers pin positions in tokens.def, so
 * inserting a token ahead of them breaks these tests.
 */
#include "parser/keywords.h"

#include <gtest/gtest.h>

namespace dravo::parser {
namespace {

TEST(KeywordsTest, LooksUpWordsInAnyCase) {
  EXPECT_EQ(LookupKeyword("SeLeCt"), Token::SELECT);
  EXPECT_EQ(LookupKeyword("year_month"), Token::YEAR_MONTH);
  EXPECT_EQ(LookupKeyword("null"), Token::NULL_KWD);
  // "number" is no keyword and yields no token, yet IsKeywordAsID accepts it below.
  EXPECT_EQ(LookupKeyword("number"), std::nullopt);
  EXPECT_EQ(LookupKeyword(""), std::nullopt);
  EXPECT_EQ(LookupKeyword("selectx"), std::nullopt);
  EXPECT_TRUE(IsKeywordAsID("Status"));
  EXPECT_TRUE(IsKeywordAsID("number"));
  EXPECT_FALSE(IsKeywordAsID("select"));
  EXPECT_FALSE(IsKeywordAsID("key"));
  EXPECT_TRUE(IsAggregationFunction("stddev_samp"));
  EXPECT_FALSE(IsAggregationFunction("now"));
  EXPECT_TRUE(IsComplexInterval("day_hour"));
  // "day" is a prefix of "day_hour", where the binary search lands, so this covers the final
  // equality test.
  EXPECT_FALSE(IsComplexInterval("day"));
}

TEST(KeywordsTest, NamesTokensAsSyntaxErrorsPrintThem) {
  EXPECT_EQ(TokenName(57344), "$end");
  EXPECT_EQ(TokenName(57346), "LEX_ERROR");
  EXPECT_EQ(TokenName(TokenNumber(Token::NULL_KWD)), "NULL");
  EXPECT_EQ(TokenName(57632), "INTERVAL");
  EXPECT_EQ(TokenNumber(Token::COMMENT_KWD), 57364);
  EXPECT_EQ(TokenNumber(Token::SELECT), 57452);
  EXPECT_EQ(TokenNumber(Token::INTERVAL), 57632);
  EXPECT_EQ(TokenName(57634), "UTC_TIME");
}

}  // namespace
}  // namespace dravo::parser
