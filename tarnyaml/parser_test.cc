/*
 * Checks the parser from text input to events, through the scanner as well as the grammar. Two
 * table tests compare printed event lists and final error messages, and the others look at event
 * fields directly: implicit flags, marks and the version directive. The last test drives
 * yaml_parser_parse by hand to fix what it returns once parsing is over. Inputs are kept small so
 * that a row isolates one grammar rule, and the failing input is printed with most comparisons.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnyaml/test_util.h"

namespace dravo::tarnyaml {
namespace {

using testing::ParseAll;
using testing::ParseEvents;
using V = std::vector<std::string>;

// The full form of "!!str" under the default handles; a row below shows that the verbatim tag
// !<tag:yaml.org,2002:str> gives the same string.
const std::string kStr = std::string(kCoreTagPrefix) + "str";

// Rows use a compact notation: "+" opens and "-" closes a stream, document, sequence or mapping,
// "=VAL" is a scalar and "=ALI" an alias. The character before the text shows the style, ":" for
// plain, "'" for single quoted and "|" for literal; "[]" and "{}" mark flow collections. "---" and
// "..." appear when the marker was in the input. A tag of just "!" is not printed, as the row "!
// a" shows.
TEST(ParserTest, EventStreams) {
  struct Case {
    std::string input;
    V events;
  } cases[] = {
      {"", {"+STR", "-STR"}},
      {"a", {"+STR", "+DOC", "=VAL :a", "-DOC", "-STR"}},
      {"---", {"+STR", "+DOC ---", "=VAL :", "-DOC", "-STR"}},
      {"--- a\n...\n--- b\n",
       {"+STR", "+DOC ---", "=VAL :a", "-DOC ...", "+DOC ---", "=VAL :b", "-DOC", "-STR"}},
      {"a\n...\n...\n--- b",
       {"+STR", "+DOC", "=VAL :a", "-DOC ...", "+DOC ---", "=VAL :b", "-DOC", "-STR"}},
      {"a: b\nc: d\n",
       {"+STR", "+DOC", "+MAP", "=VAL :a", "=VAL :b", "=VAL :c", "=VAL :d", "-MAP", "-DOC",
        "-STR"}},
      {"k:\n- a\n- b\nz: 1",
       {"+STR", "+DOC", "+MAP", "=VAL :k", "+SEQ", "=VAL :a", "=VAL :b", "-SEQ", "=VAL :z",
        "=VAL :1", "-MAP", "-DOC", "-STR"}},
      {"- - a\n  - b\n- c",
       {"+STR", "+DOC", "+SEQ", "+SEQ", "=VAL :a", "=VAL :b", "-SEQ", "=VAL :c", "-SEQ", "-DOC",
        "-STR"}},
      {"-\n- a", {"+STR", "+DOC", "+SEQ", "=VAL :", "=VAL :a", "-SEQ", "-DOC", "-STR"}},
      {"a:\nb:",
       {"+STR", "+DOC", "+MAP", "=VAL :a", "=VAL :", "=VAL :b", "=VAL :", "-MAP", "-DOC", "-STR"}},
      {"? a\n? b\n: c",
       {"+STR", "+DOC", "+MAP", "=VAL :a", "=VAL :", "=VAL :b", "=VAL :c", "-MAP", "-DOC", "-STR"}},
      {"'q'", {"+STR", "+DOC", "=VAL 'q", "-DOC", "-STR"}},
      {"!!str 'q'", {"+STR", "+DOC", "=VAL <" + kStr + "> 'q", "-DOC", "-STR"}},
      {"!foo a", {"+STR", "+DOC", "=VAL <!foo> :a", "-DOC", "-STR"}},
      {"!<tag:x> a", {"+STR", "+DOC", "=VAL <tag:x> :a", "-DOC", "-STR"}},
      {"! a", {"+STR", "+DOC", "=VAL :a", "-DOC", "-STR"}},
      {"%TAG !e! tag:e.com,2000:\n--- !e!bar a",
       {"+STR", "+DOC ---", "=VAL <tag:e.com,2000:bar> :a", "-DOC", "-STR"}},
      {"%TAG !! tag:mine:\n--- !!str a\n--- !!str b",
       {"+STR", "+DOC ---", "=VAL <tag:mine:str> :a", "-DOC", "+DOC ---", "=VAL <" + kStr + "> :b",
        "-DOC", "-STR"}},
      {"a: &x\nb: !!str\n",
       {"+STR", "+DOC", "+MAP", "=VAL :a", "=VAL &x :", "=VAL :b", "=VAL <" + kStr + "> :", "-MAP",
        "-DOC", "-STR"}},
      {"[a, b: c, ? : d, e]",
       {"+STR", "+DOC", "+SEQ []", "=VAL :a", "+MAP {}", "=VAL :b", "=VAL :c", "-MAP", "+MAP {}",
        "=VAL :", "=VAL :d", "-MAP", "=VAL :e", "-SEQ", "-DOC", "-STR"}},
      {"{a, b: c,}",
       {"+STR", "+DOC", "+MAP {}", "=VAL :a", "=VAL :", "=VAL :b", "=VAL :c", "-MAP", "-DOC",
        "-STR"}},
      {"[a,]", {"+STR", "+DOC", "+SEQ []", "=VAL :a", "-SEQ", "-DOC", "-STR"}},
      {"{? a}", {"+STR", "+DOC", "+MAP {}", "=VAL :a", "=VAL :", "-MAP", "-DOC", "-STR"}},
      {"- &a x\n- *a", {"+STR", "+DOC", "+SEQ", "=VAL &a :x", "=ALI *a", "-SEQ", "-DOC", "-STR"}},
      {"[&a, *a]", {"+STR", "+DOC", "+SEQ []", "=VAL &a :", "=ALI *a", "-SEQ", "-DOC", "-STR"}},
      {"&m !!map {a: 1}",
       {"+STR", "+DOC", "+MAP {} &m <" + std::string(kCoreTagPrefix) + "map>", "=VAL :a", "=VAL :1",
        "-MAP", "-DOC", "-STR"}},
      {"[a: b]",
       {"+STR", "+DOC", "+SEQ []", "+MAP {}", "=VAL :a", "=VAL :b", "-MAP", "-SEQ", "-DOC", "-STR"}},
      {"[? : b]",
       {"+STR", "+DOC", "+SEQ []", "+MAP {}", "=VAL :", "=VAL :b", "-MAP", "-SEQ", "-DOC", "-STR"}},
      {"{a,}", {"+STR", "+DOC", "+MAP {}", "=VAL :a", "=VAL :", "-MAP", "-DOC", "-STR"}},
      {"!<tag:yaml.org,2002:str> a", {"+STR", "+DOC", "=VAL <" + kStr + "> :a", "-DOC", "-STR"}},
      {"*a", {"+STR", "+DOC", "=ALI *a", "-DOC", "-STR"}},
      {"%YAML 1.1\n--- a", {"+STR", "+DOC ---", "=VAL :a", "-DOC", "-STR"}},
      {"a\n...\n", {"+STR", "+DOC", "=VAL :a", "-DOC ...", "-STR"}},
      {"- a\n-\n", {"+STR", "+DOC", "+SEQ", "=VAL :a", "=VAL :", "-SEQ", "-DOC", "-STR"}},
      {"? a\n", {"+STR", "+DOC", "+MAP", "=VAL :a", "=VAL :", "-MAP", "-DOC", "-STR"}},
      {"a: |\n x\nb: 'y'",
       {"+STR", "+DOC", "+MAP", "=VAL :a", "=VAL |x\n", "=VAL :b", "=VAL 'y", "-MAP", "-DOC",
        "-STR"}},
  };
  for (const auto& c : cases) {
    // Compares the complete list, so an extra or missing empty scalar fails a row as surely as a
    // wrong value.
    EXPECT_EQ(ParseEvents(c.input), c.events) << c.input;
  }
}

// Covers failures from the grammar and from the layers below it, such as a bad UTF-8 octet, which
// reach the parser as a missing token. Brackets hold the context and are empty when none was
// recorded. Positions in messages count from 1, unlike the marks tested further down.
TEST(ParserTest, Errors) {
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"...",
       "yaml: [while parsing a block node] did not find expected node content at line 1, "
       "column 1"},
      {"%YAML 1.2\n---", "yaml: [] found incompatible YAML document at line 1, column 1"},
      {"%YAML 1.0\n---", "yaml: [] found incompatible YAML document at line 1, column 1"},
      {"%YAML 1.1\n%YAML 1.1\n---", "yaml: [] found duplicate %YAML directive at line 2, column 1"},
      {"%TAG !e! a:\n%TAG !e! b:\n---",
       "yaml: [] found duplicate %TAG directive at line 2, column 1"},
      {"%YAML 1.1\na", "yaml: [] did not find expected <document start> at line 2, column 1"},
      {"a\n...\nb", "yaml: [] did not find expected <document start> at line 3, column 1"},
      {"!e!bar a", "yaml: [while parsing a node] found undefined tag handle at line 1, column 1"},
      {"[, a]",
       "yaml: [while parsing a flow node] did not find expected node content at line 1, "
       "column 2"},
      {"['a' b]",
       "yaml: [while parsing a flow sequence] did not find expected ',' or ']' at "
       "line 1, column 6"},
      {"{a: b c: d}",
       "yaml: [while parsing a flow mapping] did not find expected ',' or '}' at "
       "line 1, column 8"},
      {"- a\nb: c",
       "yaml: [while parsing a block collection] did not find expected '-' "
       "indicator at line 2, column 1"},
      {"a: b\n- c",
       "yaml: [while parsing a block mapping] did not find expected key at line 2, "
       "column 1"},
      {"a: b\nc\nd: e",
       "yaml: [while scanning a simple key] could not find expected ':' at "
       "line 3, column 1"},
      {"\xFF", "yaml: [] invalid leading UTF-8 octet at line 1, column 1"},
      {"&a *a", "yaml: [] did not find expected <document start> at line 1, column 4"},
      {"a\n\xFF", "yaml: [] invalid leading UTF-8 octet at line 1, column 1"},
      {"[a, ]]", "yaml: [] did not find expected <document start> at line 1, column 6"},
      {"{a: 1, , b}",
       "yaml: [while parsing a flow node] did not find expected node content at line 1, "
       "column 8"},
      {"%TAG !! a:\n%TAG !! b:\n---",
       "yaml: [] found duplicate %TAG directive at line 2, column 1"},
      {"%TAG !e! a:\n--- a\n--- !e!b c",
       "yaml: [while parsing a node] found undefined tag handle at line 3, column 5"},
  };
  for (const auto& c : cases) {
    V events = ParseEvents(c.input);
    // Only the last entry is compared, so events emitted before the failure are not checked here.
    // The list must not be empty, since back() needs an element.
    EXPECT_EQ(events.back(), "ERROR: " + c.error) << c.input;
  }
}

// Pins the rule that lets a later stage resolve tags: plain untagged text sets the first flag,
// quoted or literal untagged text the second, and a real tag neither. The last row shows that "!"
// sets the first flag even though the text is quoted.
TEST(ParserTest, ScalarImplicitFlags) {
  struct Case {
    std::string input;
    bool implicit;
    bool quoted_implicit;
    std::string tag;
  } cases[] = {
      {"a", true, false, ""},
      {"'a'", false, true, ""},
      {"\"a\"", false, true, ""},
      {"|\n a\n", false, true, ""},
      {"!!str 'a'", false, false, kStr},
      {"!!str a", false, false, kStr},
      {"!<!> 'a'", true, false, "!"},
  };
  for (const auto& c : cases) {
    auto r = ParseAll(c.input);
    ASSERT_TRUE(r.ok) << c.input;
    // A lone scalar gives stream start, document start, scalar, document end and stream end, so
    // index 2 below is the scalar. The assertion also keeps that index within range.
    ASSERT_EQ(r.events.size(), 5u);
    const auto& e = r.events[2];
    EXPECT_EQ(e.event_type, yaml_SCALAR_EVENT);
    EXPECT_EQ(e.implicit, c.implicit) << c.input;
    EXPECT_EQ(e.quoted_implicit, c.quoted_implicit) << c.input;
    EXPECT_EQ(e.tag, c.tag) << c.input;
  }
}

// Marks are index, line and column, counted from 0. The input places "a" at index 0, "-" at 3, "c"
// at 7 and its colon at 8.
TEST(ParserTest, EventMarks) {
  auto r = ParseAll("a:\n- b\nc:\n");
  ASSERT_TRUE(r.ok);
  // +STR +DOC +MAP a +SEQ b -SEQ c "" -MAP -DOC -STR
  ASSERT_EQ(r.events.size(), 12u);
  EXPECT_EQ(r.events[1].start_mark, (YAML_mark_t{0, 0, 0}));
  EXPECT_EQ(r.events[4].event_type, yaml_SEQUENCE_START_EVENT);
  // The sequence starts at its first dash: index 3, first column of the second line.
  EXPECT_EQ(r.events[4].start_mark, (YAML_mark_t{3, 1, 0}));
  EXPECT_EQ(r.events[6].event_type, yaml_SEQUENCE_END_EVENT);
  // An unindented sequence has no closing token, so both of its end marks sit at "c", the token
  // that ended it.
  EXPECT_EQ(r.events[6].start_mark, (YAML_mark_t{7, 2, 0}));
  EXPECT_EQ(r.events[6].end_mark, (YAML_mark_t{7, 2, 0}));
  EXPECT_EQ(r.events[8].value, "");
  // The missing value of "c:" lies right behind the colon, at index 8 + 1 = 9, and not at the end
  // of the input.
  EXPECT_EQ(r.events[8].start_mark, (YAML_mark_t{9, 2, 2}));
  EXPECT_EQ(r.events[8].end_mark, (YAML_mark_t{9, 2, 2}));

  // After a bare document start the empty node stands where the next token is.
  for (auto [input, at] : {std::pair<std::string, YAML_mark_t>{"---\n", {4, 1, 0}},
                           {"--- # c\n", {8, 1, 0}},
                           {"---\n...", {4, 1, 0}}}) {
    auto e = ParseAll(input);
    ASSERT_TRUE(e.ok) << input;
    // The lower bound is enough for the access at index 2; these inputs are about the position of
    // the empty root, not the number of events.
    ASSERT_GE(e.events.size(), 3u);
    EXPECT_EQ(e.events[2].event_type, yaml_SCALAR_EVENT);
    // For "---\n" the next token is the stream end at index 4, and for "--- # c\n" the comment is
    // skipped, giving index 8. Both are on the second line.
    EXPECT_EQ(e.events[2].start_mark, at) << input;
    EXPECT_EQ(e.events[2].end_mark, at) << input;
  }

  auto d = ParseAll("%YAML 1.1\n--- x");
  ASSERT_TRUE(d.ok);
  // Must hold before the optional is dereferenced in the next check.
  ASSERT_TRUE(d.events[1].version_directive.has_value());
  EXPECT_EQ(d.events[1].version_directive->major, 1);
  EXPECT_EQ(d.events[1].start_mark, (YAML_mark_t{0, 0, 0}));
  // The directive line takes 10 characters with its newline and "---" takes 3 more, so the event
  // ends at index 13 although it began at the directive.
  EXPECT_EQ(d.events[1].end_mark, (YAML_mark_t{13, 1, 3}));
}

// One input fails, as "[a b" lacks its closing bracket, and the other reaches a normal stream end.
// Both must leave the parser giving empty events with a true result.
TEST(ParserTest, GivesEmptyEventsAfterAnErrorAndAfterTheEnd) {
  for (std::string input : {"[a b", ""}) {
    // Declared before the parser, which is given a pointer to it, so it is destroyed after the
    // parser.
    BytesSource source(input);
    yaml_parser_t p;
    yaml_parser_initialize(&p);
    yaml_parser_set_input_reader(&p, &source);
    yaml_event_t e;
    bool failed = false;
    // The limit keeps a parser that neither fails nor ends from hanging the test. The empty input
    // needs two calls, and "[a b" fails on the fifth, after stream, document, sequence and scalar.
    for (int i = 0; i < 10 && !failed; i++) {
      if (!yaml_parser_parse(&p, &e)) failed = true;
      if (e.event_type == yaml_STREAM_END_EVENT) break;
    }
    // Repeated calls show that the finished condition persists and is not used up by the first
    // extra call.
    for (int i = 0; i < 3; i++) {
      EXPECT_TRUE(yaml_parser_parse(&p, &e));
      EXPECT_EQ(e.event_type, yaml_NO_EVENT);
    }
  }
}

}  // namespace
}  // namespace dravo::tarnyaml
