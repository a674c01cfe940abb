/*
 * Runs SQL texts through the tokenizer and compares token names, texts, read positions and error
 * messages with expected ones. Tokens drives Lex up to the end, a lexical error or its own limit,
 * and calls Error after each token, so the large table also exercises the second scan that
 * produces the near text. Tests of positions use a Tokenizer directly; position() counts reads,
 * including those past the end, so it can exceed the text's length.
 */
#include "parser/tokenizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "parser/keywords.h"

namespace dravo::parser {
namespace {

// The tokenizer keeps a view of its text, so it takes texts that outlive it and
// refuses a temporary string at compile time.
static_assert(std::is_constructible_v<Tokenizer, std::string_view>);
// For an lvalue the deleted constructor template deduces a reference type, which is not
// std::string, so it drops out and the string_view constructor is chosen.
static_assert(std::is_constructible_v<Tokenizer, const std::string&>);
static_assert(std::is_constructible_v<Tokenizer, std::string&>);
static_assert(std::is_constructible_v<Tokenizer, const char*>);
// An rvalue deduces exactly std::string and picks the deleted template, which makes the type count
// as not constructible. The plain std::string below is tested as an rvalue too.
static_assert(!std::is_constructible_v<Tokenizer, std::string&&>);
static_assert(!std::is_constructible_v<Tokenizer, std::string>);

// "NAME" for a token without text, "NAME:text" for one with text.
std::vector<std::string> Tokens(std::string_view sql, bool allow_comments = false) {
  Tokenizer t(sql);
  t.set_allow_comments(allow_comments);
  std::vector<std::string> out;
  // The limit ends the loop even if Lex never returned 0; a text with more than 100 tokens would
  // be cut short here.
  for (int i = 0; i < 100; ++i) {
    std::string value;
    const int token = t.Lex(&value);
    if (token == 0) break;
    std::string s(TokenName(token));
    // Lex keeps the "near" text only for tokens that carry one, and it is the value.
    t.Error("x");
    // The message "x" and the position contain no " near ", so the first match is the separator
    // even if the token's own text contains that word. The 6 below is the separator's length.
    if (const size_t near = t.last_error().find(" near "); near != std::string::npos) {
      // Error scans the token again from the state saved by Lex, so equality shows that this state
      // is complete. For the second ? the saved placeholder count must be 1 to give :v2 again.
      EXPECT_EQ(t.last_error().substr(near + 6), value) << sql;
      s += ":" + value;
    }
    out.push_back(s);
    if (token == TokenNumber(Token::LEX_ERROR)) break;  // the parser stops there
  }
  return out;
}

using ::testing::ElementsAre;

TEST(TokenizerTest, ScansTheTableOfTokens) {
  struct Case {
    // A std::string holds the row with an embedded NUL at its full nine bytes, and it outlives the
    // tokenizer that views it.
    std::string sql;
    std::vector<std::string> tokens;
  };
  // Some rows follow from the scan order. 08 fails because 8 is no octal digit and no point or
  // exponent follows, while 08.5 and 09e1 go on as decimals. 1..2 splits because a number takes
  // one point and the next point starts .2. X'414' has an odd number of digits, so it fails after
  // the closing quote. A semicolon inside a -- comment is an error unless one was already skipped
  // between tokens, hence the two a;b rows.
  const std::vector<Case> cases = {
      {"SELECT `select` FROM t", {"SELECT:SELECT", "ID:select", "FROM:FROM", "ID:t"}},
      {"Select", {"SELECT:Select"}},
      {"'it''s'", {"STRING:it's"}},
      {"'it\\'s'", {"STRING:it's"}},
      {"\"it\"\"s\"", {"STRING:it\"s"}},
      {"'a\\qb'", {"STRING:aqb"}},
      {"'50\\%'", {"STRING:50\\%"}},
      {"'a\\_b'", {"STRING:a\\_b"}},
      {"'\\Z\\0\\n'", {std::string("STRING:\x1a") + '\0' + "\n"}},
      {"0x1F", {"NUMBER:0x1F"}},
      {"0X", {"NUMBER:0X"}},
      {".5e3", {"NUMBER:.5e3"}},
      {"1.e5", {"NUMBER:1.e5"}},
      {"1e+", {"NUMBER:1e+"}},
      {"08.5", {"NUMBER:08.5"}},
      {"0755", {"NUMBER:0755"}},
      {"08", {"LEX_ERROR:08"}},
      {"019", {"LEX_ERROR:019"}},
      {"1abc", {"NUMBER:1", "ID:abc"}},
      {"1..2", {"NUMBER:1.", "NUMBER:.2"}},
      {"? + ?", {"VALUE_ARG::v1", "PLUS", "VALUE_ARG::v2"}},
      {":name :a.b", {"VALUE_ARG::name", "VALUE_ARG::a.b"}},
      {":", {"LEX_ERROR::"}},
      {"a<=>b", {"ID:a", "NULL_SAFE_EQUAL", "ID:b"}},
      {"a<>b", {"ID:a", "NE", "ID:b"}},
      {"a!=b", {"ID:a", "NE", "ID:b"}},
      {"a<=b>=c<d>e", {"ID:a", "LE", "ID:b", "GE", "ID:c", "LT", "ID:d", "GT", "ID:e"}},
      {"!a", {"EXCLAMATION", "ID:a"}},
      {"a && b", {"ID:a", "AND", "ID:b"}},
      {"a || b", {"ID:a", "OR", "ID:b"}},
      {"a & b | c ^ d ~e",
       {"ID:a", "BIT_AND", "ID:b", "BIT_OR", "ID:c", "CARET", "ID:d", "TILDE", "ID:e"}},
      {"a and b OR c Not d", {"ID:a", "AND:and", "ID:b", "OR:OR", "ID:c", "NOT:Not", "ID:d"}},
      {"a % b mod c", {"ID:a", "MOD", "ID:b", "MOD:mod", "ID:c"}},
      {"a / b div c", {"ID:a", "DIV", "ID:b", "IDIV:div", "ID:c"}},
      {"fields Columns COMMENT objectid number",
       {"COLUMNS:fields", "COLUMNS:Columns", "COMMENT_KWD:COMMENT", "OBJECT_ID:objectid",
        "ID:number"}},
      {"@@version @x t.a", {"ID:@@version", "ID:@x", "ID:t", "DOT", "ID:a"}},
      {"{fn (x)}", {"LBRACE", "FN:fn", "LPAREN", "ID:x", "RPAREN", "RBRACE"}},
      {"select 1 -- note", {"SELECT:select", "NUMBER:1"}},
      {"select 1 # note\n+ 2", {"SELECT:select", "NUMBER:1", "PLUS", "NUMBER:2"}},
      {"select /* a */ 1", {"SELECT:select", "NUMBER:1"}},
      {"select 1 --note", {"SELECT:select", "NUMBER:1", "LEX_ERROR:--"}},
      {"select 1 --", {"SELECT:select", "NUMBER:1", "LEX_ERROR:--"}},
      {"select 1 -- a;b", {"SELECT:select", "NUMBER:1", "LEX_ERROR:;"}},
      {"select 1; -- a;b", {"SELECT:select", "NUMBER:1"}},
      {";;select 1;;", {"SELECT:select", "NUMBER:1"}},
      {"select 'abc", {"SELECT:select", "LEX_ERROR:abc"}},
      {"select `abc", {"SELECT:select", "LEX_ERROR:abc"}},
      {"'ab\\", {"LEX_ERROR:ab"}},
      {"/* open", {"LEX_ERROR:/* open"}},
      {"$", {"LEX_ERROR:$"}},
      {"[", {"LEX_ERROR:["}},
      {"\\", {"LEX_ERROR:\\"}},
      {"\xc3\xa9", {"LEX_ERROR:\xc3"}},
      {"\f", {"LEX_ERROR:\f"}},
      {"'\xc3\xa9'", {"STRING:\xc3\xa9"}},
      // Runs of plain bytes between escapes and doubled delimiters.
      {"'abc\\ndef''g' h", {"STRING:abc\ndef'g", "ID:h"}},
      {"\"a'b\" 'c\"d'", {"STRING:a'b", "STRING:c\"d"}},
      {"'x\\%y''' z", {"STRING:x\\%y'", "ID:z"}},
      {"'abc\\", {"LEX_ERROR:abc"}},
      {"select 'a', ? , 'b' c",
       {"SELECT:select", "STRING:a", "COMMA", "VALUE_ARG::v1", "COMMA", "STRING:b", "ID:c"}},
      {"1.5.3", {"NUMBER:1.5", "NUMBER:.3"}},
      {"0x1g", {"NUMBER:0x1", "ID:g"}},
      // Hexadecimal and bit literals in quotes read as the number texts of the same bytes.
      {"X'4a1F' x'' b'0101' B''", {"NUMBER:0x4a1F", "NUMBER:0x", "NUMBER:0b0101", "NUMBER:0b"}},
      {"0b101 0b12 0b2 0B1", {"NUMBER:0b101", "NUMBER:0b1", "NUMBER:2", "NUMBER:0", "ID:b2",
                              "NUMBER:0", "ID:B1"}},
      {"X'414'", {"LEX_ERROR:0x414"}},
      {"X'4G'", {"LEX_ERROR:0x4"}},
      {"b'012'", {"LEX_ERROR:0b01"}},
      {"x'41", {"LEX_ERROR:0x41"}},
      {"x 'ab' xy'1'", {"ID:x", "STRING:ab", "ID:xy", "STRING:1"}},
      {"09e1", {"NUMBER:09e1"}},
      {"1e-", {"NUMBER:1e-"}},
      {"`a``b`", {"ID:a`b"}},
      {"a--b", {"ID:a", "LEX_ERROR:--"}},
      {":a.b@c_d", {"VALUE_ARG::a.b@c_d"}},
      {"&&& |||", {"AND", "BIT_AND", "OR", "BIT_OR"}},
      // A NUL byte where a token may begin is passed over.
      {std::string("select\0 1", 9), {"SELECT:select", "NUMBER:1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokens(c.sql), c.tokens) << c.sql;
  }
}

TEST(TokenizerTest, HandsCommentsToTheParserOnlyWhenAllowed) {
  // A line comment keeps its newline as part of the text; the last one ends with the input and has
  // none.
  EXPECT_THAT(Tokens("a /* b */ -- c\n# d", true),
              ElementsAre("ID:a", "COMMENT:/* b */", "COMMENT:-- c\n", "COMMENT:# d"));
  // One Lex call passes over all three comments and then returns 0.
  EXPECT_THAT(Tokens("a /* b */ -- c\n# d", false), ElementsAre("ID:a"));
}

TEST(TokenizerTest, CountsPositionsInReads) {
  Tokenizer t("select");
  std::string value;
  EXPECT_EQ(t.Lex(&value), TokenNumber(Token::SELECT));
  EXPECT_EQ(value, "select");
  // Six reads fetch the word and a seventh finds the end of the text.
  EXPECT_EQ(t.position(), 7);
  EXPECT_EQ(t.Lex(&value), 0);
  EXPECT_EQ(t.position(), 8);
  // Past the end every scan is one more read.
  EXPECT_EQ(t.Lex(&value), 0);
  EXPECT_EQ(t.position(), 9);
}

// ScanString takes the plain run ab in one step and adds the skipped reads to the position, so the
// count must match reading byte by byte.
TEST(TokenizerTest, CountsPositionsInReadsThroughAString) {
  Tokenizer t("'ab''c' d");
  std::string value;
  EXPECT_EQ(t.Lex(&value), TokenNumber(Token::STRING));
  EXPECT_EQ(value, "ab'c");
  EXPECT_EQ(t.position(), 8);  // the seven bytes and the blank after them
  t.Error("unexpected STRING");
  // The near text is the decoded value, with the doubled quote already reduced to one.
  EXPECT_EQ(t.last_error(), "unexpected STRING at position 8 near ab'c");
  // Error scanned with a separate Tokenizer, so this one carries on at the blank before d.
  EXPECT_EQ(t.Lex(&value), TokenNumber(Token::ID));
  EXPECT_EQ(t.position(), 10);
}

// ScanIdentifier consumes blanks and semicolons behind a word before it returns, while ScanNumber
// leaves them to the next Scan.
TEST(TokenizerTest, SkipsBlanksAfterAWordButNotAfterANumber) {
  Tokenizer t("ab  ;c 1  d");
  std::string value;
  t.Lex(&value);
  EXPECT_EQ(t.position(), 6);  // at "c"
  // The semicolon follows the first word, so the first Lex has already recorded it.
  EXPECT_TRUE(t.seen_semi());
  t.Lex(&value);
  EXPECT_EQ(t.position(), 8);  // at "1"
  t.Lex(&value);
  EXPECT_EQ(t.position(), 9);  // right after "1"
}

TEST(TokenizerTest, FormatsErrorsWithPositionAndNearText) {
  Tokenizer t("select 'abc");
  std::string value;
  t.Lex(&value);
  EXPECT_EQ(t.Lex(&value), TokenNumber(Token::LEX_ERROR));
  t.Error("unexpected LEX_ERROR");
  // The text has 11 bytes; read 12 finds the end, and ScanString makes read 13 before it tests for
  // the end.
  EXPECT_EQ(t.last_error(), "unexpected LEX_ERROR at position 13 near abc");

  Tokenizer u("a +");
  u.Lex(&value);
  u.Lex(&value);
  u.Error("unexpected PLUS");
  // An operator carries no text, so the near part is left out.
  EXPECT_EQ(u.last_error(), "unexpected PLUS at position 4");

  // An empty text still counts as a text.
  Tokenizer v("''");
  v.Lex(&value);
  v.Error("oops");
  // The near part depends on whether the token carries a text and not on that text's length, so
  // the message ends in a blank.
  EXPECT_EQ(v.last_error(), "oops at position 3 near ");
}

// The placeholder count belongs to the Tokenizer, and each Tokens call creates its own, so the
// second text starts at :v1 again. The Error calls in between do not advance it.
TEST(TokenizerTest, NumbersPlaceholdersPerStatement) {
  EXPECT_THAT(Tokens("?,?"), ElementsAre("VALUE_ARG::v1", "COMMA", "VALUE_ARG::v2"));
  EXPECT_THAT(Tokens("?"), ElementsAre("VALUE_ARG::v1"));
}

TEST(TokenizerTest, ForcedEndStopsAtOnce) {
  Tokenizer t("select 1");
  // Scan tests this flag before its first read, so the words in the text are never looked at.
  t.set_force_eof(true);
  std::string value;
  EXPECT_EQ(t.Lex(&value), 0);
}

}  // namespace
}  // namespace dravo::parser
