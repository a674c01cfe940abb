/*
 * Drives extJSONParser directly over text in memory, without the reader on top. Some tests call
 * peekType, readKey and readValue in the order a reader would and check the types, keys and end
 * markers. The others go through Walk, which only calls advanceState and so checks token order,
 * bracket matching and the nesting limit apart from wrapper recognition. Positions in the expected
 * errors count from zero, and an early end of input is reported at the length of the text.
 */
#include "dravo-driver/bson/bsonrw/extjson_parser.h"

#include <gtest/gtest.h>

#include "dravo-driver/bson/bsonrw/errors.h"

namespace dravo::bsonrw {
namespace {

using bsontype::Type;

// The members are initialised in the order they are declared: the text, the source built from it,
// then the parser that is given the source's address. Reordering them would build one from a
// member that does not exist yet.
struct Parser {
  explicit Parser(std::string text, bool canonical = false)
      : text_(std::move(text)), src_(text_), p(&src_, canonical) {}
  std::string text_;
  MemorySource src_;
  extJSONParser p;
};

TEST(ExtJSONParserTest, EmptyObjectEndsAtTheNextKey) {
  Parser t("{}");
  EXPECT_EQ(*t.p.peekType(), Type::EmbeddedDocument);
  EXPECT_TRUE(t.p.emptyObject());
  EXPECT_TRUE(t.p.readKey().status().Is(ErrEOD()));
  EXPECT_FALSE(t.p.emptyObject());
}

// A first key selects a wrapper type only below the outermost level, so here it comes back as an
// ordinary key with a string value.
TEST(ExtJSONParserTest, OutermostObjectIsADocumentWhateverItsKey) {
  Parser t(R"({"$numberLong": "5"})");
  EXPECT_EQ(*t.p.peekType(), Type::EmbeddedDocument);
  auto k = t.p.readKey();
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(k->key, "$numberLong");
  EXPECT_EQ(k->t, Type::String);
}

TEST(ExtJSONParserTest, ArrayOfWrappers) {
  Parser t(R"([{"$oid": "5e3b0f2a9c1d4e7f80a1b2c3"}])");
  EXPECT_EQ(*t.p.peekType(), Type::Array);
  EXPECT_EQ(*t.p.peekType(), Type::ObjectID);
  auto v = t.p.readValue(Type::ObjectID);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->s, "5e3b0f2a9c1d4e7f80a1b2c3");
  EXPECT_TRUE(t.p.peekType().status().Is(ErrEOA()));
}

// Steps through every token; the first error, or "done".
std::string Walk(const std::string& text) {
  Parser t(text);
  // The bound turns a parser that never reaches a final state into a "no end" result instead of a
  // hang.
  for (int i = 0; i < 100000; ++i) {
    t.p.advanceState();
    if (t.p.state() == jsonParseState::jpsDoneState) return "done";
    if (t.p.state() == jsonParseState::jpsInvalidState) return t.p.err().ToString();
  }
  return "no end";
}

TEST(ExtJSONParserTest, StructureErrors) {
  // A complete top-level object may be followed by another one, but an array or a scalar may not:
  // "{}{}" walks to the end while "[] []" stops at the second bracket.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}{}", "done"},
      {"{} {\"a\":[1]}", "done"},
      {"[{}{}]", "invalid JSON input; unexpected { at position 3"},
      {"1 2", "invalid JSON input; unexpected number (2) at position 2"},
      {"[1,]", "invalid JSON input; unexpected ] at position 3"},
      {"{\"a\":1,}", "invalid JSON input; unexpected } at position 7"},
      {"{\"a\" 1}", "invalid JSON input; unexpected number (1) at position 5"},
      {"[", "invalid JSON input; unexpected end of input at position 1"},
      {"{\"a\":1", "invalid JSON input; unexpected end of input at position 6"},
      {"[}", "invalid JSON input; unexpected } at position 1"},
      {"{\"a\":1]", "invalid JSON input; unexpected ] at position 6"},
      {"[] []", "invalid JSON input; unexpected [ at position 3"},
      {"{,}", "invalid JSON input; unexpected , at position 1"},
      {"{true :2}", "invalid JSON input; unexpected boolean literal (true) at position 1"},
      {"[1,,2]", "invalid JSON input; unexpected , at position 3"},
      {"", "done"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Walk(text), want) << text;
}

TEST(ExtJSONParserTest, NestingCountsObjectsAndArraysTogether) {
  EXPECT_EQ(Walk(std::string(200, '[') + std::string(200, ']')), "done");
  EXPECT_EQ(Walk(std::string(201, '[') + std::string(201, ']')),
            "invalid JSON input; nesting too deep (201 levels) at position 200");
  std::string mixed;
  // Each copy is six characters and two levels, so 100 copies open 200 levels and the next brace
  // is level 201 at position 600.
  for (int i = 0; i < 100; ++i) mixed += "{\"a\":[";
  EXPECT_EQ(Walk(mixed + "{}"),
            "invalid JSON input; nesting too deep (201 levels) at position 600");
  // Thousands of brackets are refused long before they reach any stack.
  EXPECT_EQ(Walk(std::string(100000, '[')),
            "invalid JSON input; nesting too deep (201 levels) at position 200");
}

TEST(ExtJSONParserTest, EveryCallAfterAFailureGivesTheSameError) {
  Parser t("[1 2]");
  EXPECT_EQ(*t.p.peekType(), Type::Array);
  EXPECT_EQ(*t.p.peekType(), Type::Int32);
  ASSERT_TRUE(t.p.readValue(Type::Int32).ok());
  // Reading the 1 succeeds; the missing comma shows only when the next value is peeked. From then
  // on a read returns this kept error too.
  const Status first = t.p.peekType().status();
  EXPECT_EQ(first.ToString(), "invalid JSON input; unexpected number (2) at position 3");
  EXPECT_TRUE(t.p.peekType().status() == first);
  EXPECT_TRUE(t.p.readValue(Type::Int32).status() == first);
  EXPECT_TRUE(t.p.peekType().status() == first);
}

TEST(ExtJSONParserTest, ReadRequestsOutOfPlace) {
  Parser t(R"({"a": 1})");
  EXPECT_EQ(*t.p.peekType(), Type::EmbeddedDocument);
  EXPECT_EQ(t.p.readValue(Type::String).status().ToString(), "invalid request to read string");
  // A refused request is not kept the way an input error is: this call names its own type and does
  // not repeat the previous message.
  EXPECT_EQ(t.p.readValue(Type::EmbeddedDocument).status().ToString(),
            "invalid request to read embedded document");
  Parser arr("[1]");
  EXPECT_EQ(*arr.p.peekType(), Type::Array);
  EXPECT_EQ(arr.p.readKey().status().ToString(), "invalid request to read key");
}

}  // namespace
}  // namespace dravo::bsonrw
