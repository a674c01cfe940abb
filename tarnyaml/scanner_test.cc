/*
 * Checks the YAML scanner by feeding it short texts and comparing the tokens, scalar values, error
 * messages and positions that come out. The table tests go through ScanTokens, which renders the
 * token stream as strings and puts a failure last as an "ERROR: " entry. The tests on positions
 * and version numbers drive a parser record directly: initialize it, attach a BytesSource, then
 * alternate peek_token, which yields the current token or null on failure, with skip_token, which
 * moves past it. The source is attached by pointer, so it has to stay alive while tokens are
 * pulled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarnyaml/test_util.h"
#include "tarnyaml/yaml_privateh.h"

namespace dravo::tarnyaml {
namespace {

using testing::ScanTokens;
using V = std::vector<std::string>;

// Compares whole streams, so structural tokens without text of their own count too. In "k:\n- a\n-
// b\n" the dashes sit at the column of k, and the entries appear with no BLOCK-SEQUENCE-START or
// matching BLOCK-END. The lone "]" scans without error, because matching brackets is not the
// scanner's job. In "[!x]" the tag takes the bracket as part of its suffix, so no
// FLOW-SEQUENCE-END follows.
TEST(ScannerTest, TokenStreams) {
  struct Case {
    std::string input;
    // A tag is rendered as handle, '|', suffix: "!e!x" gives "!e!|x", "!local" gives "!|local",
    // and the verbatim "!<abc>" has an empty handle, "|abc". Percent escapes are already decoded
    // here, so "%C3%A9" is expected as the two bytes C3 A9.
    V tokens;
  } cases[] = {
      {"", {"STREAM-START", "STREAM-END"}},
      {"a: b",
       {"STREAM-START", "BLOCK-MAPPING-START", "KEY", "SCALAR:a", "VALUE", "SCALAR:b", "BLOCK-END",
        "STREAM-END"}},
      {"- a\n- b\n",
       {"STREAM-START", "BLOCK-SEQUENCE-START", "BLOCK-ENTRY", "SCALAR:a", "BLOCK-ENTRY",
        "SCALAR:b", "BLOCK-END", "STREAM-END"}},
      {"k:\n- a\n- b\n",
       {"STREAM-START", "BLOCK-MAPPING-START", "KEY", "SCALAR:k", "VALUE", "BLOCK-ENTRY",
        "SCALAR:a", "BLOCK-ENTRY", "SCALAR:b", "BLOCK-END", "STREAM-END"}},
      {"{a: b}",
       {"STREAM-START", "FLOW-MAPPING-START", "KEY", "SCALAR:a", "VALUE", "SCALAR:b",
        "FLOW-MAPPING-END", "STREAM-END"}},
      {"[a, b]",
       {"STREAM-START", "FLOW-SEQUENCE-START", "SCALAR:a", "FLOW-ENTRY", "SCALAR:b",
        "FLOW-SEQUENCE-END", "STREAM-END"}},
      {"]", {"STREAM-START", "FLOW-SEQUENCE-END", "STREAM-END"}},
      {"--- a\n...\n",
       {"STREAM-START", "DOCUMENT-START", "SCALAR:a", "DOCUMENT-END", "STREAM-END"}},
      {"---a", {"STREAM-START", "SCALAR:---a", "STREAM-END"}},
      {"-1", {"STREAM-START", "SCALAR:-1", "STREAM-END"}},
      {"? a\n: b\n",
       {"STREAM-START", "BLOCK-MAPPING-START", "KEY", "SCALAR:a", "VALUE", "SCALAR:b", "BLOCK-END",
        "STREAM-END"}},
      {"&a1 x: *a1",
       {"STREAM-START", "BLOCK-MAPPING-START", "KEY", "ANCHOR:a1", "SCALAR:x", "VALUE", "ALIAS:a1",
        "BLOCK-END", "STREAM-END"}},
      {"[*a]",
       {"STREAM-START", "FLOW-SEQUENCE-START", "ALIAS:a", "FLOW-SEQUENCE-END", "STREAM-END"}},
      {"{&a: 1}",
       {"STREAM-START", "FLOW-MAPPING-START", "KEY", "ANCHOR:a", "VALUE", "SCALAR:1",
        "FLOW-MAPPING-END", "STREAM-END"}},
      {"!!str a", {"STREAM-START", "TAG:!!|str", "SCALAR:a", "STREAM-END"}},
      {"!local a", {"STREAM-START", "TAG:!|local", "SCALAR:a", "STREAM-END"}},
      {"!e!x a", {"STREAM-START", "TAG:!e!|x", "SCALAR:a", "STREAM-END"}},
      {"!foo.bar a", {"STREAM-START", "TAG:!|foo.bar", "SCALAR:a", "STREAM-END"}},
      {"!<abc> a", {"STREAM-START", "TAG:|abc", "SCALAR:a", "STREAM-END"}},
      {"! a", {"STREAM-START", "TAG:|", "SCALAR:a", "STREAM-END"}},
      {"!a%20b c", {"STREAM-START", "TAG:!|a b", "SCALAR:c", "STREAM-END"}},
      {"!a%C3%A9 c", {"STREAM-START", "TAG:!|a\xC3\xA9", "SCALAR:c", "STREAM-END"}},
      {"[!x, y]",
       {"STREAM-START", "FLOW-SEQUENCE-START", "TAG:!|x,", "SCALAR:y", "FLOW-SEQUENCE-END",
        "STREAM-END"}},
      {"\xEF\xBB\xBF"
       "a",
       {"STREAM-START", "SCALAR:a", "STREAM-END"}},
      {"[a,\n\xEF\xBB\xBF"
       "b]",
       {"STREAM-START", "FLOW-SEQUENCE-START", "SCALAR:a", "FLOW-ENTRY", "SCALAR:b",
        "FLOW-SEQUENCE-END", "STREAM-END"}},
      {"a\t: b",
       {"STREAM-START", "BLOCK-MAPPING-START", "KEY", "SCALAR:a", "VALUE", "SCALAR:b", "BLOCK-END",
        "STREAM-END"}},
      {"a:\tb",
       {"STREAM-START", "BLOCK-MAPPING-START", "KEY", "SCALAR:a", "VALUE", "SCALAR:b", "BLOCK-END",
        "STREAM-END"}},
      {"[a?b]",
       {"STREAM-START", "FLOW-SEQUENCE-START", "SCALAR:a", "KEY", "SCALAR:b", "FLOW-SEQUENCE-END",
        "STREAM-END"}},
      {"[a{b}]",
       {"STREAM-START", "FLOW-SEQUENCE-START", "SCALAR:a", "FLOW-MAPPING-START", "SCALAR:b",
        "FLOW-MAPPING-END", "FLOW-SEQUENCE-END", "STREAM-END"}},
      {"[a[b]]",
       {"STREAM-START", "FLOW-SEQUENCE-START", "SCALAR:a", "FLOW-SEQUENCE-START", "SCALAR:b",
        "FLOW-SEQUENCE-END", "FLOW-SEQUENCE-END", "STREAM-END"}},
      {"{a}", {"STREAM-START", "FLOW-MAPPING-START", "SCALAR:a", "FLOW-MAPPING-END", "STREAM-END"}},
      {"[!x]", {"STREAM-START", "FLOW-SEQUENCE-START", "TAG:!|x]", "STREAM-END"}},
      {"&a: b",
       {"STREAM-START", "BLOCK-MAPPING-START", "KEY", "ANCHOR:a", "VALUE", "SCALAR:b", "BLOCK-END",
        "STREAM-END"}},
      {"- -1\n- - a",
       {"STREAM-START", "BLOCK-SEQUENCE-START", "BLOCK-ENTRY", "SCALAR:-1", "BLOCK-ENTRY",
        "BLOCK-SEQUENCE-START", "BLOCK-ENTRY", "SCALAR:a", "BLOCK-END", "BLOCK-END", "STREAM-END"}},
      {"%TAG !e! tag:x:\n--- a",
       {"STREAM-START", "TAG-DIRECTIVE", "DOCUMENT-START", "SCALAR:a", "STREAM-END"}},
      {"%YAML 1.1 # c\n--- a",
       {"STREAM-START", "VERSION-DIRECTIVE", "DOCUMENT-START", "SCALAR:a", "STREAM-END"}},
  };
  for (const auto& c : cases) {
    // A mismatch is not fatal, so the remaining cases still run, and the streamed input identifies
    // which one failed.
    EXPECT_EQ(ScanTokens(c.input), c.tokens) << c.input;
  }
}

// Covers how line breaks, indentation and escapes shape a scalar's value. After a block scalar,
// '-' drops the final breaks, '+' keeps them all and no sign keeps one. Folding turns a single
// break into a space and a blank line into a newline, but breaks around a more indented line stay.
// With "|2\n   a\n" two of the three spaces are indentation and one remains in the value.
TEST(ScannerTest, Scalars) {
  struct Case {
    std::string input;
    // The expected value may contain a NUL byte. The case with the long run of escapes therefore
    // builds its string with an explicit length of 16, since a plain literal would stop at the
    // leading \0.
    std::string value;
  } cases[] = {
      {"|\n a\n b\n", "a\nb\n"},
      {"|-\n a\n b\n", "a\nb"},
      {"|+\n a\n b\n\n\n", "a\nb\n\n\n"},
      {">\n a\n b\n\n c\n", "a b\nc\n"},
      {">\n a\n  b\n c\n", "a\n b\nc\n"},
      {"|\n\n\n a\n", "\n\na\n"},
      {">\n\n a\n", "\na\n"},
      {"|2\n   a\n", " a\n"},
      {"|2-\n  a\n", "a"},
      {"|-2\n  a\n", "a"},
      {"| # comment\n a\n", "a\n"},
      {"|# comment\n a\n", "a\n"},
      {"|", ""},
      {"|\n  \n a\n", ""},
      {"|\n a\t\n", "a\t\n"},
      {"'it''s'", "it's"},
      {"'a\\b'", "a\\b"},
      {"\"a\\/b\"", "a/b"},
      {"\"\\x41\"", "A"},
      {"\"\\u00e9\"", "\xC3\xA9"},
      {"\"\\U0001F600\"", "\xF0\x9F\x98\x80"},
      {"\"\\0\\a\\t\\\t\\e\\N\\_\\L\\P\\ \"",
       std::string("\0\a\t\t\x1B\xC2\x85\xC2\xA0\xE2\x80\xA8\xE2\x80\xA9 ", 16)},
      {"'a\n    b'", "a b"},
      {"'a\n\n b'", "a\nb"},
      {"\"a\\\n  b\"", "ab"},
      {"\"a  \\\n b\"", "a  b"},
      {"\"a   \n b\"", "a b"},
      {"a #b", "a"},
      {"a#b", "a#b"},
      {"a:b", "a:b"},
      {"a\n b\n\n c", "a b\nc"},
      {"\"a\n\n b\"", "a\nb"},
      {"\"a\n    b\"", "a b"},
      {"'a\\\n b'", "a\\ b"},
      {"\"\\x41b\"", "Ab"},
      {">\n a\n b\n", "a b\n"},
      {">-\n a\n\n\n b\n", "a\n\nb"},
      {"|\n a\n\n", "a\n"},
      {"|-\n a\n\n", "a"},
      {"|\n  a\n   b\n", "a\n b\n"},
      {"'a\n\n\n b'", "a\n\nb"},
      {"a \t#b", "a"},
  };
  for (const auto& c : cases) {
    V tokens = ScanTokens(c.input);
    // Guards the index below. The bound is a minimum because text can follow the scalar: in "|\n
    // \n a\n" the blank line's two spaces set the indentation to 2, so " a" at column 1 ends an
    // empty block scalar and becomes a token of its own.
    ASSERT_GE(tokens.size(), 3u) << c.input;
    EXPECT_EQ(tokens[1], "SCALAR:" + c.value) << c.input;
  }
}

// Here an indentation indicator counts from the enclosing mapping, not from column 0. In "m:\n  k:
// |2\n      x\n" the inner mapping is at column 2, so content starts at column 4 and two of the
// six spaces before x belong to the value.
TEST(ScannerTest, ScalarsInsideBlockMappings) {
  struct Case {
    std::string input;
    std::string value;  // the value of the first key
  } cases[] = {
      {"k: a\n  b\nz: 1", "a b"},          {"k: a\nb: 1", "a"},           {"k: |2\n   x\n", " x\n"},
      {"m:\n  k: |2\n      x\n", "  x\n"}, {"k: >\n  a\n  b\n", "a b\n"}, {"k: \"a\n b\"", "a b"},
  };
  for (const auto& c : cases) {
    V tokens = ScanTokens(c.input);
    auto key = std::find(tokens.begin(), tokens.end(), "SCALAR:k");
    // These two checks are fatal because the code after them dereferences key and steps two tokens
    // past it.
    ASSERT_NE(key, tokens.end()) << c.input;
    ASSERT_EQ(*(key + 1), "VALUE") << c.input;
    // Cuts off the seven characters of "SCALAR:". An empty scalar would still pass through substr,
    // giving an empty value.
    std::string value = (key + 2)->substr(7);
    EXPECT_EQ(value, c.value) << c.input;
  }
}

TEST(ScannerTest, Errors) {
  struct Case {
    std::string input;
    std::string problem;
  } cases[] = {
      {"@a", "found character that cannot start any token"},
      {"`a", "found character that cannot start any token"},
      {"a: %b", "found character that cannot start any token"},
      {"[|]", "found character that cannot start any token"},
      {"\ta: b", "found character that cannot start any token"},
      {"a: 'b'\n\t\nc: d", "found character that cannot start any token"},
      {"\t# c\na: b", "found character that cannot start any token"},
      {"{|}", "found character that cannot start any token"},
      {"[>]", "found character that cannot start any token"},
      {"\"abc", "found unexpected end of stream"},
      {"\"a\n--- b\"", "found unexpected document indicator"},
      {"\"a\n... b\"", "found unexpected document indicator"},
      {"a: 'b'\n\t# c\n", "found character that cannot start any token"},
      {"a: b\n\tc", "found a tab character that violate indentation"},
      {"-\ta", "found character that cannot start any token"},
      {"a: b\nc\nd: e", "could not find expected ':'"},
      {"--- a: b", "mapping values are not allowed in this context"},
      {"a: b: c", "mapping values are not allowed in this context"},
      {"a: - b", "block sequence entries are not allowed in this context"},
      {"a: ? b", "mapping keys are not allowed in this context"},
      {"|0\n", "found an indentation indicator equal to 0"},
      {"|-0\n", "found an indentation indicator equal to 0"},
      {"|+-\n", "did not find expected comment or line break"},
      {"|12\n", "did not find expected comment or line break"},
      {"|\n\ta\n", "found a tab character where an indentation space is expected"},
      {"'abc", "found unexpected end of stream"},
      {"'a\n--- b'", "found unexpected document indicator"},
      {"\"\\'\"", "found unknown escape character"},
      {"\"\\uD800\"", "found invalid Unicode character escape code"},
      {"\"\\x4\"", "did not find expected hexdecimal number"},
      {"[a:b]", "found unexpected ':'"},
      {"a:\n  b\n\tc", "found a tab character that violate indentation"},
      {"%FOO", "found uknown directive name"},
      {"%", "could not find expected directive name"},
      {"%YA.ML", "found unexpected non-alphabetical character"},
      {"%YAML 1", "did not find expected digit or '.' character"},
      {"%YAML 1.1x", "did not find expected comment or line break"},
      {"%YAML 1234567890.1", "found extremely long version number"},
      {"%YAML .1", "did not find expected version number"},
      {"%TAG !e !x", "did not find expected '!'"},
      {"%TAG !e!x", "did not find expected whitespace"},
      {"& a", "did not find expected alphabetic or numeric character"},
      {"*a.b", "did not find expected alphabetic or numeric character"},
      {"!<abc d", "did not find the expected '>'"},
      {"!", "did not find expected tag URI"},
      {"!\n", "did not find expected tag URI"},
      {"!a%2 b", "did not find URI escaped octet"},
      {"!a%FF b", "found an incorrect leading UTF-8 octet"},
      {"!a%C3%41 b", "found an incorrect trailing UTF-8 octet"},
      {"!a\"b", "did not find expected whitespace or line break"},
  };
  for (const auto& c : cases) {
    V tokens = ScanTokens(c.input);
    // Only the last entry is compared, so tokens produced before the failure do not matter.
    EXPECT_EQ(tokens.back(), "ERROR: " + c.problem) << c.input;
  }
}

// Scans to the first error and returns the parser record.
yaml_parser_t ScanToError(const std::string& input, BytesSource* source) {
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  // The caller owns the source, which lets it outlive this function along with the returned
  // record.
  yaml_parser_set_input_reader(&p, source);
  for (;;) {
    yaml_token_t* t = peek_token(&p);
    // Stopping at the stream end as well keeps the loop finite for input that scans cleanly; the
    // caller's check on p.error then reports the missing error.
    if (t == nullptr || t->token_type == yaml_STREAM_END_TOKEN) break;
    skip_token(&p);
  }
  (void)input;
  return p;
}

TEST(ScannerTest, ErrorContextsAndMarks) {
  struct Case {
    std::string input;
    std::string context;
    // Where the construct being scanned began. When there is no enclosing construct, as in "--- a:
    // b" with its empty context, it equals the problem mark.
    YAML_mark_t context_mark;
    // Where scanning stopped making sense. In "x: \"\\x4\"" that is index 6, the first hex digit
    // after the \x, while the context mark stays on the opening quote at 3.
    YAML_mark_t problem_mark;
  } cases[] = {
      {"a: b\nc\nd: e", "while scanning a simple key", {5, 1, 0}, {7, 2, 0}},
      {"a: @", "while scanning for the next token", {3, 0, 3}, {3, 0, 3}},
      {"--- a: b", "", {5, 0, 5}, {5, 0, 5}},
      {"\"\\q\"", "while parsing a quoted scalar", {0, 0, 0}, {1, 0, 1}},
      {"x: \"\\x4\"", "while parsing a quoted scalar", {3, 0, 3}, {6, 0, 6}},
      {"'ab", "while scanning a quoted scalar", {0, 0, 0}, {3, 0, 3}},
      {"|0", "while scanning a block scalar", {0, 0, 0}, {1, 0, 1}},
      {"[a:b]", "while scanning a plain scalar", {1, 0, 1}, {2, 0, 2}},
      {"%FOO x", "while scanning a directive", {0, 0, 0}, {4, 0, 4}},
      {"%YAML 1", "while scanning a %YAML directive", {0, 0, 0}, {7, 0, 7}},
      {"%TAG !e !x", "while parsing a %TAG directive", {0, 0, 0}, {7, 0, 7}},
      {"- &", "while scanning an anchor", {2, 0, 2}, {3, 0, 3}},
      {"*", "while scanning an alias", {0, 0, 0}, {1, 0, 1}},
      {"!a%2 b", "while parsing a tag", {0, 0, 0}, {2, 0, 2}},
  };
  for (const auto& c : cases) {
    // Declared before p, so it is destroyed after it.
    BytesSource source(c.input);
    yaml_parser_t p = ScanToError(c.input, &source);
    EXPECT_EQ(p.error, yaml_SCANNER_ERROR) << c.input;
    EXPECT_EQ(p.context, c.context) << c.input;
    EXPECT_EQ(p.context_mark, c.context_mark) << c.input << " " << p.context_mark.String();
    EXPECT_EQ(p.problem_mark, c.problem_mark) << c.input << " " << p.problem_mark.String();
  }
}

// Pins start and end positions for one simple mapping. End marks are exclusive: "key" covers
// indexes 0 to 2 and ends at 3, where the ':' token starts.
TEST(ScannerTest, TokenMarks) {
  BytesSource source("key: value\n");
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  yaml_parser_set_input_reader(&p, &source);
  std::vector<yaml_token_t> tokens;
  for (;;) {
    yaml_token_t* t = peek_token(&p);
    ASSERT_NE(t, nullptr);
    // The token is copied before skip_token consumes it, and the loop condition reads the copy
    // instead of t.
    tokens.push_back(*t);
    skip_token(&p);
    if (tokens.back().token_type == yaml_STREAM_END_TOKEN) break;
  }
  // Fatal, because the checks below index up to 7.
  ASSERT_EQ(tokens.size(), 8u);
  EXPECT_EQ(tokens[1].token_type, yaml_BLOCK_MAPPING_START_TOKEN);
  // The mapping is recognized only when ':' is reached, yet its start token and the KEY token both
  // carry the position where the key text began.
  EXPECT_EQ(tokens[1].start_mark, (YAML_mark_t{0, 0, 0}));
  EXPECT_EQ(tokens[2].token_type, yaml_KEY_TOKEN);
  EXPECT_EQ(tokens[2].start_mark, (YAML_mark_t{0, 0, 0}));
  EXPECT_EQ(tokens[3].end_mark, (YAML_mark_t{3, 0, 3}));
  EXPECT_EQ(tokens[4].start_mark, (YAML_mark_t{3, 0, 3}));
  EXPECT_EQ(tokens[5].start_mark, (YAML_mark_t{5, 0, 5}));
  EXPECT_EQ(tokens[5].end_mark, (YAML_mark_t{10, 0, 10}));
  EXPECT_EQ(tokens[6].start_mark, (YAML_mark_t{11, 1, 0}));
  EXPECT_EQ(tokens[7].start_mark, (YAML_mark_t{11, 1, 0}));
}

// Without a final line break the index stays at 4, the input's length, but the line still advances
// to 1 and the column returns to 0. The closing tokens thus sit at a line start, as they do for
// input that ends in a break.
TEST(ScannerTest, StreamEndWithoutFinalBreakMovesToNextLine) {
  BytesSource source("a: b");
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  yaml_parser_set_input_reader(&p, &source);
  std::vector<yaml_token_t> tokens;
  for (;;) {
    yaml_token_t* t = peek_token(&p);
    ASSERT_NE(t, nullptr);
    tokens.push_back(*t);
    skip_token(&p);
    if (tokens.back().token_type == yaml_STREAM_END_TOKEN) break;
  }
  EXPECT_EQ(tokens[tokens.size() - 2].token_type, yaml_BLOCK_END_TOKEN);
  EXPECT_EQ(tokens[tokens.size() - 2].start_mark, (YAML_mark_t{4, 1, 0}));
  EXPECT_EQ(tokens.back().start_mark, (YAML_mark_t{4, 1, 0}));
}

// The scanner has to look past the blanks and the break to learn whether the plain scalar
// continues on the next line. The end mark must nevertheless stay right after b, at index 6, and
// not move to the break at index 8.
TEST(ScannerTest, PlainScalarEndMarkExcludesTrailingBlanks) {
  BytesSource source("a:\n  b  \nc: d\n");
  yaml_parser_t p;
  yaml_parser_initialize(&p);
  yaml_parser_set_input_reader(&p, &source);
  for (;;) {
    yaml_token_t* t = peek_token(&p);
    // Ends the test if scanning fails before the scalar b is reached.
    ASSERT_NE(t, nullptr);
    if (t->token_type == yaml_SCALAR_TOKEN && t->value == "b") {
      EXPECT_EQ(t->start_mark, (YAML_mark_t{5, 1, 2}));
      EXPECT_EQ(t->end_mark, (YAML_mark_t{6, 1, 3}));
      break;
    }
    skip_token(&p);
  }
}

// The longest key that can precede ':' is 1024 characters; one more is refused. Which error
// follows depends on whether a mapping is already open at that column.
TEST(ScannerTest, SimpleKeyLengthLimit) {
  std::string k1024(1024, 'k');
  std::string k1025(1025, 'k');
  // Index 3 is the key text, after STREAM-START, BLOCK-MAPPING-START and KEY.
  EXPECT_EQ(ScanTokens(k1024 + ": v")[3], "SCALAR:" + k1024);
  // The first key of a document: the key is dropped and ':' finds no key.
  EXPECT_EQ(ScanTokens(k1025 + ": v").back(),
            "ERROR: mapping values are not allowed in this context");
  // At the indentation column of an open mapping the key was required.
  EXPECT_EQ(ScanTokens("a: b\n" + k1025 + ": v").back(), "ERROR: could not find expected ':'");
  // The pair "a: b" puts the second key's text at index 7, which shows that the limit is the same
  // for later keys.
  EXPECT_EQ(ScanTokens("a: b\n" + k1024 + ": v")[7], "SCALAR:" + k1024);
}

// Nine digits is the longest version number accepted; the ten-digit one in the Errors table is
// rejected. Any nine-digit number fits in a 32-bit signed integer.
TEST(ScannerTest, VersionDirectiveNumbers) {
  BytesSource source2("%YAML 123456789.1 # c\n--- a");
  yaml_parser_t q;
  yaml_parser_initialize(&q);
  yaml_parser_set_input_reader(&q, &source2);
  // The first token is STREAM-START, which has to be skipped to reach the directive.
  ASSERT_NE(peek_token(&q), nullptr);
  skip_token(&q);
  yaml_token_t* t = peek_token(&q);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->token_type, yaml_VERSION_DIRECTIVE_TOKEN);
  EXPECT_EQ(t->major, 123456789);
  EXPECT_EQ(t->minor, 1);
  // The token ends after the minor number: 6 characters for "%YAML ", 9 digits, the dot and one
  // digit make 17. The trailing blank and comment are not part of it.
  EXPECT_EQ(t->end_mark, (YAML_mark_t{17, 0, 17}));
}

}  // namespace
}  // namespace dravo::tarnyaml
