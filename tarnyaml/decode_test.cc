/*
 * Checks the decoder from the outside: texts are decoded into described records, containers and
 * dynamic values, then results or exact error texts are compared. DecodeText builds a new decoder
 * for each text, strict by default, and DecodeError and DecodeValue are built on it. Tests that
 * span several documents or need another setting create the decoder themselves. Marks in the
 * decoder's own messages count from zero, while those in parser errors count from one.
 */
#include "tarnyaml/decode.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarnyaml/errors.h"

namespace dravo::tarnyaml {
namespace {

// An ordered key/value pair, the shape of the ordered document form.
struct KV {
  std::string key;
  Value value;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Key", &KV::key), typedesc::Field("Value", &KV::value));
  }
};
using Ordered = std::vector<KV>;

// Only Width has a tag; the other two are found under their described names, Name and SqlType.
struct Column {
  std::string name;
  std::string sql_type;
  int width = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Name", &Column::name),
                            typedesc::Field("SqlType", &Column::sql_type),
                            typedesc::Field("Width", &Column::width, R"(yaml:"width")"));
  }
};

// Each field stands for a different kind of target: a text, ordered mappings, records, a pointer,
// an optional, a fixed array and a list.
struct Table {
  std::string table;
  std::vector<Ordered> pipeline;
  std::vector<Column> columns;
  std::unique_ptr<int> limit;
  std::optional<std::string> note;
  std::array<int, 3> triple{};
  std::vector<std::string> tags;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Table", &Table::table, R"(yaml:"table")"),
                            typedesc::Field("Pipeline", &Table::pipeline, R"(yaml:"pipeline")"),
                            typedesc::Field("Columns", &Table::columns, R"(yaml:"columns")"),
                            typedesc::Field("Limit", &Table::limit, R"(yaml:"limit")"),
                            typedesc::Field("Note", &Table::note, R"(yaml:"note")"),
                            typedesc::Field("Triple", &Table::triple, R"(yaml:"triple")"),
                            typedesc::Field("Tags", &Table::tags, R"(yaml:"tags")"));
  }
};

// The two names differ only in capitals, which lets a test tell an exact match from one that
// ignores them.
struct Cases {
  std::string exact;
  std::string upper;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Key", &Cases::exact, R"(yaml:"key")"),
                            typedesc::Field("KEY", &Cases::upper, R"(yaml:"KEY")"));
  }
};

// A hook that throws instead of returning an error.
struct Throwing {
  Status UnmarshalYAML(const std::string&, const Value&) { throw std::runtime_error("hook threw"); }
};

// Records what its hook received.
struct Hooked {
  std::string tag;
  Value value;
  Status UnmarshalYAML(const std::string& t, const Value& v) {
    // Gives a test a way to make the hook fail through its returned status, without an exception.
    if (v == Value("fail")) return NewError("hook says no");
    tag = t;
    value = v;
    return Status::OK();
  }
};

template <typename T>
Status DecodeText(const std::string& text, T* target, bool strict = true) {
  auto d = NewDecoder(text);
  d->StrictMode(strict);
  return d->Decode(target);
}

template <typename T>
std::string DecodeError(const std::string& text, bool strict = true) {
  T target{};
  Status st = DecodeText(text, &target, strict);
  // Success is reported as "ok", so one string comparison covers both outcomes.
  return st.ok() ? "ok" : st.ToString();
}

Value DecodeValue(const std::string& text) {
  Value v;
  Status st = DecodeText(text, &v);
  // The failure is recorded without stopping the test, so a null value may be returned after it.
  EXPECT_TRUE(st.ok()) << st.ToString();
  return v;
}

TEST(DecodeTest, TargetMustBePresent) {
  auto d = NewDecoder("a: 1");
  int* none = nullptr;
  // The target is refused before any input is read, hence the mark at zero although the text is
  // valid. An int is described by its width, as int32.
  EXPECT_EQ(d->Decode(none).ToString(),
            "Expected a pointer or nil but was a <*int32 Value> at line 0, column 0");
  EXPECT_EQ(d->Decode(nullptr).ToString(),
            "Expected a pointer or nil but was a <invalid Value> at line 0, column 0");
}

TEST(DecodeTest, DocumentBoundaries) {
  EXPECT_EQ(DecodeError<Value>(""), "Expected document start at line 0, column 0");
  // The comment line is passed over, and the error stands at the stream's end on the following
  // line.
  EXPECT_EQ(DecodeError<Value>("# only a comment\n"),
            "Expected document start at line 1, column 0");

  auto d = NewDecoder("a\n--- b\n");
  std::string s;
  ASSERT_TRUE(d->Decode(&s).ok());
  EXPECT_EQ(s, "a");
  ASSERT_TRUE(d->Decode(&s).ok());
  EXPECT_EQ(s, "b");
  // The failed call leaves the stream's end current, so asking again gives the same answer instead
  // of another error.
  EXPECT_EQ(d->Decode(&s).ToString(), "Expected document start at line 2, column 0");
  EXPECT_EQ(d->Decode(&s).ToString(), "Expected document start at line 2, column 0");
}

TEST(DecodeTest, ADocumentMarkerAloneIsAnEmptyDocument) {
  for (const char* text : {"---", "---\n", "--- \n", "---\n...\n", "# c\n---\n"}) {
    EXPECT_EQ(DecodeError<Value>(text), "ok") << text;
    // A record target succeeds too, because the empty scalar after the marker is skipped before
    // any attempt to resolve it into the target's type.
    EXPECT_EQ(DecodeError<Table>(text), "ok") << text;
    using IntMap = std::map<std::string, int>;
    EXPECT_EQ(DecodeError<IntMap>(text), "ok") << text;
  }
}

TEST(DecodeTest, ParserErrorsPassThrough) {
  EXPECT_EQ(DecodeError<Value>("a: [1, 2"),
            "yaml: [while parsing a flow sequence] did not find expected ',' or ']' at line 2, "
            "column 1");
  // The context is empty in this case, but its brackets are still printed.
  EXPECT_EQ(DecodeError<Value>("a\xFF"),
            "yaml: [] invalid leading UTF-8 octet at line 1, column 1");
  Status st;
  Value v;
  st = DecodeText("key: value\n bad: x", &v);
  // The typed error survives inside the Status, so a caller can examine its kind and not just its
  // text.
  ASSERT_NE(st.As<ParserError>(), nullptr);
  EXPECT_EQ(st.As<ParserError>()->ErrorType, yaml_SCANNER_ERROR);
  // The number in brackets is the event's enumerator value, so reordering that enumeration would
  // change the text.
  EXPECT_EQ(UnexpectedEventError("", yaml_MAPPING_END_EVENT, YAML_mark_t{0, 0, 0}).Message(),
            "yaml: Unexpect event [10]: '' at line 1, column 1");
  EXPECT_EQ(ParserError(yaml_PARSER_ERROR, "", {}, "p", YAML_mark_t{9, 2, 4}).Message(),
            "yaml: [] p at line 3, column 5");
}

TEST(DecodeTest, DynamicValues) {
  Value v = DecodeValue("a: 1\nb: [x, 2.5, ~]\nc: {d: true}\n1: one\n");
  const Map* m = v.get_if<Map>();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->size(), 4u);
  EXPECT_EQ(m->entries()[0].key, Value("a"));
  EXPECT_EQ(*m->Find(Value("a")), Value(int64_t{1}));
  EXPECT_EQ(m->Find(Value("b"))->DebugString(), "[\"x\", 2.5, null]");
  EXPECT_EQ(m->Find(Value("c"))->DebugString(), "{\"d\": true}");
  // The plain key 1 is an integer key; looking it up as the text "1" would be a different
  // question.
  EXPECT_EQ(*m->Find(Value(int64_t{1})), Value("one"));
  EXPECT_EQ(DecodeValue("[]").DebugString(), "[]");
  // In a dynamic map a repeated key replaces the earlier value, unlike in the ordered form tested
  // further down.
  EXPECT_EQ(DecodeValue("a: 1\na: 2").DebugString(), "{\"a\": 2}");
  // A quoted null word is a text wherever it lands in a dynamic value.
  EXPECT_EQ(DecodeValue("'null'").DebugString(), "\"null\"");
  EXPECT_EQ(DecodeValue("[\"~\", null]").DebugString(), "[\"~\", null]");
  std::map<std::string, Value> quoted;
  ASSERT_TRUE(DecodeText("a: \"NULL\"\nb: ~\n", &quoted).ok());
  EXPECT_EQ(quoted["a"], Value("NULL"));
  EXPECT_TRUE(quoted["b"].is_null());
  // An explicit tag overrides the guess from the spelling: 0123 and yes stay texts, a tagged empty
  // scalar is "", and 0x10 becomes 16.
  EXPECT_EQ(DecodeValue("- !!str 0123\n- !!str 'yes'\n- !!str\n- !!int 0x10").DebugString(),
            "[\"0123\", \"yes\", \"\", 16]");

  std::map<std::string, Value> config;
  ASSERT_TRUE(DecodeText("net:\n  port: 3307\nlog: {path: /tmp/x}", &config).ok());
  EXPECT_EQ(config["net"].DebugString(), "{\"port\": 3307}");
  EXPECT_EQ(config["log"].DebugString(), "{\"path\": \"/tmp/x\"}");

  // The mark is that of the key: the brace stands at column 0 and the bracket at column 1.
  EXPECT_EQ(DecodeError<Value>("{[1]: a}"),
            "a mapping or a sequence cannot be a mapping key at line 0, column 1");
  // With a string key type the failure comes earlier, when the sequence meets a string target, so
  // the message differs from the dynamic case.
  EXPECT_EQ((DecodeError<std::map<std::string, int>>("? [1]\n: 2")),
            "Expected an array, slice or interface{} but was a <string Value> at line 0, column 2");

  auto d = NewDecoder("[12, 1.5, x]");
  d->UseNumber();
  Value n;
  ASSERT_TRUE(d->Decode(&n).ok());
  // Numbers keep their spelling as Number, while a scalar that is no number stays an ordinary
  // text.
  EXPECT_EQ(n.DebugString(), "[Number(12), Number(1.5), \"x\"]");
}

TEST(DecodeTest, RecordsAndStrictKeys) {
  Table t;
  ASSERT_TRUE(
      DecodeText("table: t1\ncolumns:\n- Name: a\n  SqlType: varchar\n  WIDTH: 3\n", &t).ok());
  EXPECT_EQ(t.table, "t1");
  ASSERT_EQ(t.columns.size(), 1u);
  EXPECT_EQ(t.columns[0].sql_type, "varchar");
  EXPECT_EQ(t.columns[0].width, 3);  // found under other capitals
  // Keys match field names under Unicode simple case folding: U+017F (long s)
  // folds to "s".
  Column folded;
  // The letter q is no hexadecimal digit, so it ends the escape before it, and the literal holds
  // exactly the two bytes of U+017F in front of "qlType".
  ASSERT_TRUE(DecodeText("\xC5\xBFqlType: int\n", &folded).ok());
  EXPECT_EQ(folded.sql_type, "int");

  EXPECT_EQ(DecodeError<Table>("table: t\nbogus:\n  deep: [1, {x: y}]\n"),
            "unable to map key \"bogus\" to a struct field at line 2, column 2");
  // The quoted key takes columns 0 to 5, the colon 6 and the blank 7, so the value is at 8. The
  // message shows the tab escaped again.
  EXPECT_EQ(DecodeError<Table>("table: t\n\"a\\tb\": 1\n"),
            "unable to map key \"a\\tb\" to a struct field at line 1, column 8");
  // Columns count characters, not bytes: the accented letter is two bytes long but one column,
  // which puts the value at 7 and not at 8.
  EXPECT_EQ(DecodeError<Table>("\"\xC3\xA9\\\"\": 1\n"),
            "unable to map key \"\xC3\xA9\\\"\" to a struct field at line 0, column 7");
  EXPECT_EQ(DecodeError<Table>("1: x\n"),
            "unable to map key \"1\" to a struct field at line 0, column 3");
  Table loose;
  // The whole nested value under the unknown key has to be consumed, or tags would not be read as
  // the next key.
  ASSERT_TRUE(DecodeText("table: t\nbogus:\n  deep: [1, {x: y}]\ntags: [a]\n", &loose, false).ok());
  EXPECT_EQ(loose.table, "t");
  EXPECT_EQ(loose.tags, (std::vector<std::string>{"a"}));

  Cases c;
  // Key matches neither name exactly, so it falls to the first field that matches without regard
  // to capitals and overwrites the 1 stored there.
  ASSERT_TRUE(DecodeText("key: 1\nKEY: 2\nKey: 3\n", &c).ok());
  EXPECT_EQ(c.exact, "3");
  EXPECT_EQ(c.upper, "2");

  // A repeated key decodes into the same field twice.
  Column col;
  ASSERT_TRUE(DecodeText("Name: a\nName: b", &col).ok());
  EXPECT_EQ(col.name, "b");
  // A pair decoded into an existing record keeps what the text does not mention.
  Column kept;
  kept.sql_type = "int";
  ASSERT_TRUE(DecodeText("Name: a", &kept).ok());
  EXPECT_EQ(kept.sql_type, "int");

  EXPECT_EQ(DecodeError<Column>("[1]"),
            "Expected an array, slice or interface{} but was a "
            "<tarnyaml.Column Value> at line 0, column 0");
  // The blank at the end belongs to the message for mappings; the one for sequences has none.
  EXPECT_EQ(DecodeError<Column>("Name: {a: 1}"),
            "Expected a struct or map but was a <string Value> at line 0, column 6 ");
  EXPECT_EQ(DecodeError<Column>("Name: [1]"),
            "Expected an array, slice or interface{} but was a <string Value> at line 0, column 6");
  EXPECT_EQ(DecodeError<Column>("width: x"), "Invalid integer: 'x' at line 0, column 7");
  // A key goes through the same typed reading as a value, so a collection used as a key is
  // reported against the string type and at the key's mark.
  EXPECT_EQ(DecodeError<Column>("[a]: 1"),
            "Expected an array, slice or interface{} but was a <string Value> at line 0, column 0");
  EXPECT_EQ(DecodeError<Column>("{a: 1}: 1"),
            "Expected a struct or map but was a <string Value> at line 0, column 0 ");

  // Into a map the later of two equal keys wins; entries the text does not
  // name stay, and a replaced entry is decoded from a fresh value.
  std::map<std::string, Column> by_name;
  by_name["a"].sql_type = "int";
  by_name["b"].sql_type = "text";
  ASSERT_TRUE(DecodeText("a: {Name: x}\nc: {Name: y}\nc: {Width: 2}", &by_name).ok());
  ASSERT_EQ(by_name.size(), 3u);
  EXPECT_EQ(by_name["a"].name, "x");
  EXPECT_EQ(by_name["a"].sql_type, "");
  EXPECT_EQ(by_name["b"].sql_type, "text");
  // The second c starts from a new record, so the name given by the first is gone and only the
  // width remains.
  EXPECT_EQ(by_name["c"].name, "");
  EXPECT_EQ(by_name["c"].width, 2);
}

TEST(DecodeTest, OrderedMappingsKeepDocumentOrder) {
  Table t;
  const char* text =
      "pipeline:\n"
      "- $match: {b: 1, a: 2}\n"
      "- $project:\n"
      "    z: 1\n"
      "    y: [{q: 1, p: 2}, 3]\n"
      "    z: 2\n";
  ASSERT_TRUE(DecodeText(text, &t).ok());
  ASSERT_EQ(t.pipeline.size(), 2u);
  EXPECT_EQ(t.pipeline[0][0].key, "$match");
  const AnyValue* match = t.pipeline[0][0].value.get_if<AnyValue>();
  ASSERT_NE(match, nullptr);
  // get() returns an untyped pointer, so the stored type has to be confirmed before the cast on
  // the next line.
  ASSERT_EQ(match->type(), TypeOf<Ordered>());
  const Ordered& m = *static_cast<const Ordered*>(match->get());
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].key, "b");
  EXPECT_EQ(m[1].key, "a");

  const Ordered& project =
      *static_cast<const Ordered*>(t.pipeline[1][0].value.get_if<AnyValue>()->get());
  ASSERT_EQ(project.size(), 3u);  // the repeated key is kept
  EXPECT_EQ(project[0].key, "z");
  EXPECT_EQ(project[1].key, "y");
  EXPECT_EQ(project[2].key, "z");
  // A sequence inside an ordered mapping is still a dynamic List, but the mappings in it take the
  // ordered form again.
  const List* y = project[1].value.get_if<List>();
  ASSERT_NE(y, nullptr);
  const Ordered& inner = *static_cast<const Ordered*>((*y)[0].get_if<AnyValue>()->get());
  EXPECT_EQ(inner[0].key, "q");
  EXPECT_EQ(inner[1].key, "p");

  // Outside such a list, mappings become maps again.
  Value v = DecodeValue("a: {b: 1}");
  // A new decoder without an ordered target has no remembered list type, so the nested mapping is
  // a Map.
  EXPECT_NE(v.get_if<Map>()->Find(Value("a"))->get_if<Map>(), nullptr);

  // A mapping into a list needs the element's field table. A string has none, while Column below
  // has one that lacks Key and Value.
  EXPECT_EQ(DecodeError<std::vector<std::string>>("a: 1"),
            "cannot list the fields of string: it is not a record");
  EXPECT_EQ(DecodeError<std::vector<Column>>("a: 1"),
            "Expected a slice of a struct with fields called 'Key' and 'Value' ");
}

TEST(DecodeTest, NullsListsAndArrays) {
  Table t;
  ASSERT_TRUE(DecodeText("tags: []\nlimit: 5\nnote: hi", &t).ok());
  EXPECT_TRUE(t.tags.empty());
  ASSERT_NE(t.limit, nullptr);
  EXPECT_EQ(*t.limit, 5);
  EXPECT_EQ(t.note, "hi");
  // The record is reused from above, so the checks show that a null clears values already set.
  ASSERT_TRUE(DecodeText("limit: ~\nnote: null\ntags: ~", &t).ok());
  EXPECT_EQ(t.limit, nullptr);
  EXPECT_FALSE(t.note.has_value());
  // Quoted, a null word is still null for a pointer to a number, and a text
  // for a pointer to a text.
  for (const char* word : {"\"~\"", "'null'", "\"NULL\""}) {
    // Set anew in each round; otherwise the pointer cleared by the previous word would satisfy the
    // check.
    t.limit = std::make_unique<int>(4);
    ASSERT_TRUE(DecodeText(std::string("limit: ") + word + "\nnote: " + word, &t).ok());
    EXPECT_EQ(t.limit, nullptr) << word;
    // The substring strips the quotes, leaving the word itself as the expected text.
    EXPECT_EQ(t.note, std::string(word).substr(1, std::string(word).size() - 2));
  }
  // The scalar is empty, hence the two blanks in the message. A missing value is not taken as a
  // null for a list, although ~ is accepted above.
  EXPECT_EQ(DecodeError<Table>("tags:\n"),
            "Cannot resolve  into <[]string Value> at line 0, column 5");

  std::unique_ptr<int> p = std::make_unique<int>(3);
  ASSERT_TRUE(DecodeText("~", &p).ok());
  EXPECT_EQ(p, nullptr);
  int i = 7;
  // A null sets a plain number to zero instead of leaving the 7 or failing.
  ASSERT_TRUE(DecodeText("~", &i).ok());
  EXPECT_EQ(i, 0);

  Table a;
  a.triple = {9, 9, 9};
  // The fourth and fifth elements are read and dropped, not reported.
  ASSERT_TRUE(DecodeText("triple: [1, 2, 3, 4, 5]", &a).ok());
  EXPECT_EQ(a.triple, (std::array<int, 3>{1, 2, 3}));
  ASSERT_TRUE(DecodeText("triple: [7, 8]", &a).ok());
  // The 3 from the previous decode must not remain: places that the text does not reach are
  // zeroed.
  EXPECT_EQ(a.triple, (std::array<int, 3>{7, 8, 0}));

  std::vector<Column> cols(2);
  cols[0].sql_type = "keep";
  cols[1].sql_type = "gone";
  ASSERT_TRUE(DecodeText("- Name: a", &cols).ok());
  ASSERT_EQ(cols.size(), 1u);
  // The first element is decoded in place and keeps its other field; the second is cut off,
  // because the text has only one.
  EXPECT_EQ(cols[0].sql_type, "keep");

  // Bits have no address of their own; they are read aside and stored.
  std::vector<bool> bits{false};
  ASSERT_TRUE(DecodeText("[true, false, true]", &bits).ok());
  EXPECT_EQ(bits, (std::vector<bool>{true, false, true}));
  // Lists of records that cannot be copied read in place.
  std::vector<std::unique_ptr<Column>> owned;
  ASSERT_TRUE(DecodeText("- Name: a\n- ~", &owned).ok());
  ASSERT_EQ(owned.size(), 2u);
  ASSERT_NE(owned[0], nullptr);
  EXPECT_EQ(owned[0]->name, "a");
  // The null clears the second pointer instead of allocating an empty record for it.
  EXPECT_EQ(owned[1], nullptr);
}

TEST(DecodeTest, Anchors) {
  // The event after the anchored 1 is the key b, which is logged and has to be left out of the
  // recording again.
  EXPECT_EQ(DecodeValue("a: &x 1\nb: *x").DebugString(), "{\"a\": 1, \"b\": 1}");
  EXPECT_EQ(DecodeValue("- &x foo\n- *x").DebugString(), "[\"foo\", \"foo\"]");
  // What follows the anchored list here is an alias, which is never logged, so the end of the
  // recording is worked out the other way.
  EXPECT_EQ(DecodeValue("[&x [1, 2], *x, &y z, *y]").DebugString(),
            "[[1, 2], [1, 2], \"z\", \"z\"]");
  // The inner anchor s lies within m's recording. Replaying m for b records s once more, and the
  // later alias still yields "v".
  EXPECT_EQ(DecodeValue("a: &m {k: &s v, l: 2}\nb: *m\nc: *s").DebugString(),
            "{\"a\": {\"k\": \"v\", \"l\": 2}, \"b\": {\"k\": \"v\", \"l\": 2}, \"c\": \"v\"}");
  // An alias takes the latest anchor of that name read before it.
  EXPECT_EQ(DecodeValue("a: &x 1\nb: &x 2\nc: *x").DebugString(), "{\"a\": 1, \"b\": 2, \"c\": 2}");
  EXPECT_EQ(DecodeError<Value>("a: *x\nb: &x 1"), "missing anchor: 'x' at line 0, column 3");
  // A node's anchor is registered after the node ends, so a node cannot contain itself.
  EXPECT_EQ(DecodeError<Value>("&x [*x]"), "missing anchor: 'x' at line 0, column 4");

  // Aliases into typed targets replay the recorded events.
  std::vector<Column> cols;
  // The strict decoder also accepts width from the replay, since recorded events take the same
  // path as fresh ones.
  ASSERT_TRUE(DecodeText("- &c {Name: a, width: 2}\n- *c", &cols).ok());
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[1].width, 2);

  // The anchor table lives as long as the decoder.
  auto d = NewDecoder("&x 5\n--- *x\n");
  int first = 0, second = 0;
  ASSERT_TRUE(d->Decode(&first).ok());
  ASSERT_TRUE(d->Decode(&second).ok());
  EXPECT_EQ(second, 5);
}

TEST(DecodeTest, LimitsBoundExpansionAndNesting) {
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  for (char c = 'b'; c <= 'j'; c++) {
    laughs += std::string(1, c) + ": &" + c + " [";
    // Each line aliases the one before it ten times. Lines b, c and d replay 120, 1,220 and 12,220
    // events; line e would need 122,220 more and crosses the limit partway.
    for (int i = 0; i < 10; i++) laughs += std::string(i ? ", *" : "*") + prev;
    laughs += "]\n";
    prev = c;
  }
  std::string err = DecodeError<Value>(laughs);
  // Searching only at position 0 tests for a prefix, which leaves the mark out of the comparison.
  EXPECT_EQ(err.rfind("alias expansion exceeds the limit of 100000 events at ", 0), 0u) << err;

  // Bytes replayed are bounded too: a small file aliasing a large scalar many
  // times stays far below the event bound. 10 MiB pass, or 100 times the input.
  auto repeated = [](size_t scalar, int aliases) {
    std::string text = "- &s " + std::string(scalar, 'x') + "\n";
    for (int i = 0; i < aliases; ++i) text += "- *s\n";
    return text;
  };
  std::vector<std::string> texts;
  // 150 replays of 51,200 bytes are 7,680,000, below the floor of 10,485,760; 300 replays below
  // are 15,360,000 and exceed it.
  EXPECT_TRUE(DecodeText(repeated(50 << 10, 150), &texts).ok());
  EXPECT_EQ(texts.size(), 151u);
  err = DecodeText(repeated(50 << 10, 300), &texts).ToString();
  EXPECT_EQ(err.rfind("alias expansion exceeds the limit of 10485760 bytes at line ", 0), 0u)
      << err;
  // 90 replays of 204,800 bytes are 18,432,000: above the floor, but within 100 times the input,
  // which is a little over 20,480,000.
  EXPECT_TRUE(DecodeText(repeated(200 << 10, 90), &texts).ok());
  err = DecodeText(repeated(200 << 10, 120), &texts).ToString();
  // Only the leading digits are compared, since the exact limit depends on how much input had been
  // read when the error was raised.
  EXPECT_EQ(err.rfind("alias expansion exceeds the limit of 20", 0), 0u) << err;

  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
  };
  EXPECT_EQ(DecodeError<Value>(nested(kMaxDecodeDepth)), "ok");
  // Bracket number 1001 is the first one refused, and counted from zero it stands at column 1000.
  EXPECT_EQ(DecodeError<Value>(nested(kMaxDecodeDepth + 1)),
            "document nesting exceeds the limit of 1000 at line 0, column 1000");
  std::vector<Value> typed;
  // The outer lists are read by the typed path and the inner ones by the dynamic path, so both
  // must add to the same depth count.
  EXPECT_EQ(DecodeText(nested(kMaxDecodeDepth + 1), &typed).ToString(),
            "document nesting exceeds the limit of 1000 at line 0, column 1000");
  std::string maps;
  // Each line is indented one blank more than the last, which nests 1200 mappings without any
  // brackets.
  for (int i = 0; i < 1200; i++) maps += std::string(static_cast<size_t>(i), ' ') + "k:\n";
  EXPECT_EQ(DecodeError<Value>(maps).rfind("document nesting exceeds", 0), 0u);
}

TEST(DecodeTest, Hooks) {
  Hooked h;
  ASSERT_TRUE(DecodeText("12", &h).ok());
  // The hook is given the string tag here although the value it receives is the integer 12.
  EXPECT_EQ(h.tag, "tag:yaml.org,2002:str");
  EXPECT_EQ(h.value, Value(int64_t{12}));
  ASSERT_TRUE(DecodeText("[1]", &h).ok());
  EXPECT_EQ(h.tag, "tag:yaml.org,2002:seq");
  ASSERT_TRUE(DecodeText("{a: 1}", &h).ok());
  EXPECT_EQ(h.tag, "tag:yaml.org,2002:map");
  EXPECT_EQ(h.value.DebugString(), "{\"a\": 1}");
  // A status returned by the hook comes back unchanged, while an exception gets a prefix, as the
  // next check shows.
  EXPECT_EQ(DecodeError<Hooked>("fail"), "hook says no");
  EXPECT_EQ(DecodeError<Throwing>("x"), "decoding failed: hook threw");
  std::unique_ptr<Hooked> hp;
  ASSERT_TRUE(DecodeText("x", &hp).ok());
  // The pointer was empty: the record is allocated on the way to the hook, which then runs on the
  // new object.
  ASSERT_NE(hp, nullptr);
  EXPECT_EQ(hp->value, Value("x"));
}

TEST(DecodeTest, TypedScalarsAndTimes) {
  struct All {
    bool b = false;
    int8_t i8 = 0;
    uint16_t u16 = 0;
    double f = 0;
    Time t;
    Bytes bytes;
    Number n;
    static constexpr auto Fields() {
      return typedesc::Fields(typedesc::Field("B", &All::b, R"(yaml:"b")"),
                              typedesc::Field("I8", &All::i8, R"(yaml:"i8")"),
                              typedesc::Field("U16", &All::u16, R"(yaml:"u16")"),
                              typedesc::Field("F", &All::f, R"(yaml:"f")"),
                              typedesc::Field("T", &All::t, R"(yaml:"t")"),
                              typedesc::Field("Bytes", &All::bytes, R"(yaml:"bytes")"),
                              typedesc::Field("N", &All::n, R"(yaml:"n")"));
    }
  };
  All a;
  // Spellings beyond plain decimals are read as well: -0x10 is -16, 0b101 is 4 + 1 = 5 and 1e3 is
  // 1000.
  ASSERT_TRUE(DecodeText("b: yes\ni8: -0x10\nu16: 0b101\nf: 1e3\nt: 2001-12-14 21:59:43.10 -5\n"
                         "bytes: SGVsbG8=\nn: 0x1F\n",
                         &a)
                  .ok());
  EXPECT_TRUE(a.b);
  EXPECT_EQ(a.i8, -16);
  EXPECT_EQ(a.u16, 5);
  EXPECT_EQ(a.f, 1000.0);
  // Formatting normalises the text: the trailing zero of the fraction goes, and the offset -5 is
  // written with hours and minutes.
  EXPECT_EQ(a.t.Format(), "2001-12-14T21:59:43.1-05:00");
  EXPECT_EQ(a.bytes, (Bytes{'H', 'e', 'l', 'l', 'o'}));
  // A Number target keeps the source spelling without UseNumber being set, so the hexadecimal form
  // is not turned into 31.
  EXPECT_EQ(a.n.String(), "0x1F");
  // For a record target a scalar is tried as a timestamp. Text that is none fails there, while a
  // valid date gets as far as the assignment and fails on the type.
  EXPECT_EQ(DecodeError<Column>("x"), "Invalid timestamp: 'x' at line 0, column 0");
  EXPECT_EQ(DecodeError<Column>("2001-12-14"),
            "value of type tarnyaml.Time is not assignable to type "
            "tarnyaml.Column at line 0, column 0");
}

}  // namespace
}  // namespace dravo::tarnyaml
