/*
 * Checks the exact text Marshal gives for many kinds of value, and that such texts decode back to
 * equal values. Most tests call Yaml, which folds a failure into the returned string, so one
 * comparison covers both outcomes. The record types describe themselves through a static Fields()
 * that pairs names with member pointers and optional yaml tags, and some types answer through a
 * MarshalYAML hook instead. Where a case concerns the Encoder itself, a test builds one over its
 * own sink. The round-trip tests go through RoundTrip, which marshals, decodes in strict mode and
 * also hands back the text.
 */
#include "tarnyaml/encode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnyaml/decode.h"

namespace dravo::tarnyaml {
namespace {

// Gives the YAML text or, on failure, "ERROR: " and the status text, so failing cases are compared
// with the same EXPECT_EQ as good ones.
template <typename T>
std::string Yaml(const T& v) {
  Result<std::string> r = Marshal(v);
  return r.ok() ? *r : "ERROR: " + r.status().ToString();
}

TEST(EncodeTest, TextQuoting) {
  EXPECT_EQ(Yaml(std::string("hello")), "hello\n");
  // Written plain, texts such as 123, yes, ~ and 2001-12-14 would read back as a number, truth
  // value, null or date, so each must get double quotes. Empty text needs them too, since a blank
  // node reads as null.
  for (std::string s : {"123", "0x1F", "1e3", ".inf", "-1", "yes", "No", "ON", "~", "null", "NULL",
                        "2001-12-14", "", "1_000", ".5", "+inf", "2001-12-14 21:59:43.10 -5"}) {
    EXPECT_EQ(Yaml(s), "\"" + s + "\"\n") << s;
  }
  // Near misses stay plain: nUll in mixed case is no null word, and a dash starts a list item only
  // when a space follows it, so -a is ordinary text.
  for (std::string s : {"1:30", "nUll", "a b", "-a", "t"}) {
    EXPECT_EQ(Yaml(s), s + "\n") << s;
  }
  // The minus in |- drops the final line break on reading; without it the text would come back as
  // "a\nb\n".
  EXPECT_EQ(Yaml(std::string("a\nb")), "|-\n  a\n  b\n");
  // A colon followed by a space would start a mapping, so this text needs quotes although it looks
  // like no other scalar type.
  EXPECT_EQ(Yaml(std::string("a: b")), "'a: b'\n");
  // The bytes C3 A9 are one character, U+00E9, so each pair becomes a single \xE9 rather than two
  // escapes.
  EXPECT_EQ(Yaml(std::string("\xC3\xA9t\xC3\xA9")), "\"\\xE9t\\xE9\"\n");
  EXPECT_EQ(Yaml(std::string("bell\x07")), "\"bell\\a\"\n");
  EXPECT_EQ(Yaml(std::string("\xF0\x9F\x98\x80")), "\"\\U0001F600\"\n");
  // The explicit length 6 keeps the zero byte, at which a plain C string would end. EF BF BE is
  // one character, U+FFFE, so it takes the four-digit escape, while 1F fits the two-digit one.
  EXPECT_EQ(Yaml(std::string("a\0\xEF\xBF\xBE\x1F", 6)), "\"a\\0\\uFFFE\\x1F\"\n");
  // Texts with characters outside the printable set read back as the same
  // texts, also into dynamic values.
  for (std::string s : {std::string("bell\x07"), std::string("\xF0\x9F\x98\x80 x"),
                        std::string("a\0b\xEF\xBF\xBF\n\x7F", 8), std::string("\x1B[0m")}) {
    // Decoding into a Value leaves the type to be found from the YAML alone, so this half fails if
    // a text is written in a way that resolves to something else. The std::string half below has
    // its type fixed by the target.
    Value v;
    ASSERT_TRUE(NewDecoder(Yaml(Value(s)))->Decode(&v).ok()) << s;
    EXPECT_EQ(v, Value(s));
    std::string t;
    ASSERT_TRUE(NewDecoder(Yaml(s))->Decode(&t).ok()) << s;
    EXPECT_EQ(t, s);
  }
  // The same digits come out differently by type: a Number is written bare, a text is quoted so
  // that it stays a text.
  EXPECT_EQ(Yaml(Number("123")), "123\n");
  EXPECT_EQ(Yaml(Value("123")), "\"123\"\n");
}

struct Keys {
  int y = 1;
  int n = 2;
  int plain = 3;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Y", &Keys::y, R"(yaml:"y")"),
                            typedesc::Field("N", &Keys::n, R"(yaml:"null")"),
                            typedesc::Field("Plain", &Keys::plain));
  }
};

TEST(EncodeTest, RecordKeysFollowTheSameQuoting) {
  // In YAML 1.1 a bare y can be a truth value and a bare null is a null, so both keys are quoted.
  // The third field has no tag and keeps its given name, capital included.
  EXPECT_EQ(Yaml(Keys()), "\"y\": 1\n\"null\": 2\nPlain: 3\n");
}

TEST(EncodeTest, Numbers) {
  EXPECT_EQ(Yaml(1.0), "1\n");
  // 100000 and 0.0001 are written out in full, while ten times more and ten times less switch to
  // an exponent of two digits.
  EXPECT_EQ(Yaml(1000000.0), "1e+06\n");
  EXPECT_EQ(Yaml(100000.0), "100000\n");
  EXPECT_EQ(Yaml(0.0001), "0.0001\n");
  EXPECT_EQ(Yaml(0.00001), "1e-05\n");
  // Widened to double, 0.1f is about 0.100000001490116, so getting 0.1 means the digits are chosen
  // at float precision.
  EXPECT_EQ(Yaml(0.1f), "0.1\n");
  EXPECT_EQ(Yaml(std::nan("")), ".nan\n");
  EXPECT_EQ(Yaml(-std::numeric_limits<double>::infinity()), "-.inf\n");
  EXPECT_EQ(Yaml(std::numeric_limits<double>::infinity()), "+.inf\n");
  // int8_t is usually a character type, so this guards against writing it as a character instead
  // of a number.
  EXPECT_EQ(Yaml(int8_t{-5}), "-5\n");
  // 2^64 - 1 does not fit a signed 64-bit integer; passing through one would give -1.
  EXPECT_EQ(Yaml(std::numeric_limits<uint64_t>::max()), "18446744073709551615\n");
  EXPECT_EQ(Yaml(true), "true\n");
}

TEST(EncodeTest, NullsAndEmptyCollections) {
  std::unique_ptr<int> none;
  EXPECT_EQ(Yaml(none), "null\n");
  EXPECT_EQ(Yaml(Value()), "null\n");
  EXPECT_EQ(Yaml(std::optional<int>()), "null\n");
  // A list with no elements is still a list: it gives [] and not the null of an unset pointer or
  // optional.
  EXPECT_EQ(Yaml(std::vector<int>()), "[]\n");
  // std::vector<bool> packs its elements into bits, so they have no address of their own and
  // cannot be read through an element pointer as in other vectors.
  EXPECT_EQ(Yaml(std::vector<bool>{true, false}), "- true\n- false\n");
  EXPECT_EQ(Yaml(std::map<std::string, int>()), "{}\n");
  EXPECT_EQ(Yaml(Bytes()), "!!binary \n");  // the tag forces the plain style
  EXPECT_EQ(Yaml(Bytes{'H', 'i'}), "!!binary SGk=\n");
  // Base64 that also spells a number still reads back as the bytes.
  Bytes digits{0xD7, 0x6D, 0xF8};
  // The 24 bits split into the six-bit values 53, 54, 55 and 56, which base64 spells 1, 2, 3 and
  // 4.
  EXPECT_EQ(Yaml(Value(digits)), "!!binary 1234\n");
  Value back;
  ASSERT_TRUE(NewDecoder("!!binary 1234\n")->Decode(&back).ok());
  EXPECT_EQ(back, Value(digits));
  // 100000000 nanoseconds are 0.1 seconds, written without trailing zeros, and the offset of
  // -18000 seconds becomes -05:00.
  EXPECT_EQ(Yaml(Time::Date(2001, 12, 14, 21, 59, 43, 100000000, -5 * 3600)),
            "2001-12-14T21:59:43.1-05:00\n");
  // A default Time is the start of year 1, an ordinary date, so it is not written as null.
  EXPECT_EQ(Yaml(Time()), "0001-01-01T00:00:00Z\n");
  EXPECT_EQ(Yaml(Time::Date(10000, 1, 1, 0, 0, 0, 0, 0)),
            "ERROR: Can't marshal a time outside the years 0 to 9999");
  EXPECT_EQ(Yaml(Time::Date(9999, 12, 31, 23, 59, 59, 0, 0)), "9999-12-31T23:59:59Z\n");
  // Calendar carry takes a read date past the year 9999.
  Value carried;
  // Month 13 of 9999 becomes January 10000, so the read succeeds and only the writing fails.
  ASSERT_TRUE(NewDecoder("9999-13-01")->Decode(&carried).ok());
  EXPECT_EQ(Yaml(carried), "ERROR: Can't marshal a time outside the years 0 to 9999");
  // Year 0 is the lowest year accepted and is padded to four digits.
  EXPECT_EQ(Yaml(Time::Date(0, 1, 1, 0, 0, 0, 0, 0)), "0000-01-01T00:00:00Z\n");
}

TEST(EncodeTest, MapKeyOrder) {
  std::map<std::string, int> m = {{"b", 1}, {"a", 2}};
  EXPECT_EQ(Yaml(m), "a: 2\nb: 1\n");
  Map dyn;
  // The keys are set in the reverse of the expected order, so insertion order cannot pass the
  // test: the truth value comes first, then the number, then the text.
  dyn.Set(Value("a"), Value(1));
  dyn.Set(Value(int64_t{2}), Value(2));
  dyn.Set(Value(true), Value(3));
  EXPECT_EQ(Yaml(Value(dyn)), "true: 3\n2: 2\na: 1\n");
}

// The first seven fields carry omitempty and start at their defaults; the two flow fields start
// filled, so that their bracketed form shows in every output.
struct Optional {
  int i = 0;
  bool b = false;
  std::string s;
  std::vector<int> list;
  std::unique_ptr<int> ptr;
  Time t;
  double f = 0;
  std::vector<int> flow_list = {1, 2};
  std::map<std::string, int> flow_map = {{"k", 1}};
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("I", &Optional::i, R"(yaml:"i,omitempty")"),
                            typedesc::Field("B", &Optional::b, R"(yaml:"b,omitempty")"),
                            typedesc::Field("S", &Optional::s, R"(yaml:"s,omitempty")"),
                            typedesc::Field("List", &Optional::list, R"(yaml:"list,omitempty")"),
                            typedesc::Field("Ptr", &Optional::ptr, R"(yaml:"ptr,omitempty")"),
                            typedesc::Field("T", &Optional::t, R"(yaml:"t,omitempty")"),
                            typedesc::Field("F", &Optional::f, R"(yaml:"f,omitempty")"),
                            typedesc::Field("FlowList", &Optional::flow_list, R"(yaml:"fl,flow")"),
                            typedesc::Field("FlowMap", &Optional::flow_map, R"(yaml:"fm,flow")"));
  }
};

TEST(EncodeTest, OmitEmptyAndFlow) {
  // The default time is written despite omitempty, as it does not count as empty. The number,
  // flag, text, list and null pointer are all dropped.
  EXPECT_EQ(Yaml(Optional()), "t: 0001-01-01T00:00:00Z\nfl: [1, 2]\nfm: {k: 1}\n");
  Optional full;
  full.i = 1;
  // Emptiness is judged by the pointer and not by what it points to, so a pointer to 0 is kept and
  // gives "ptr: 0".
  full.ptr = std::make_unique<int>(0);
  // Negative zero compares equal to zero, so omitempty drops this field as well.
  full.f = -0.0;
  EXPECT_EQ(Yaml(full), "i: 1\nptr: 0\nt: 0001-01-01T00:00:00Z\nfl: [1, 2]\nfm: {k: 1}\n");
}

TEST(EncodeTest, UnsupportedKinds) {
  std::array<int, 3> a{};
  EXPECT_EQ(Yaml(a), "ERROR: Can't marshal type yet: [3]int32");
  EXPECT_EQ(Yaml(std::complex<double>(1, 2)), "ERROR: Can't marshal type yet: complex128");
  // One element is enough to make the failure arise inside a list; the whole call then fails and
  // no partial text is returned.
  std::vector<std::array<int, 1>> nested(1);
  EXPECT_EQ(Yaml(nested), "ERROR: Can't marshal type yet: [1]int32");
}

// The mode picks what the hook returns: an error, an empty value, a value under a standard tag, a
// list under a custom tag, or by default an untagged text. The method is const, so it can run on a
// value that is not reached by address.
struct ValueHook {
  int mode = 0;
  Result<Marshaled> MarshalYAML() const {
    if (mode == 1) return NewError("hook failed");
    // An empty AnyValue with no tag is written as null, not as an error.
    if (mode == 2) return Marshaled{"", AnyValue()};
    if (mode == 3) return Marshaled{"tag:yaml.org,2002:str", MakeAny(std::string("x"))};
    if (mode == 4) return Marshaled{"!custom", MakeAny(std::vector<int>{1})};
    return Marshaled{"", MakeAny(std::string("hooked"))};
  }
};

struct Inner {
  int a = 1;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("A", &Inner::a, R"(yaml:"a")"));
  }
};

// Offers its hook through an address only, like the schema file's tables.
struct AddrHook {
  int a = 1;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("A", &AddrHook::a, R"(yaml:"a")"));
  }
  // Not const, unlike the hook of ValueHook, so it applies only where the encoder holds the object
  // by address. Elsewhere the record is written from Fields() as "a: 1", which lets the test tell
  // the two paths apart.
  Result<Marshaled> MarshalYAML() { return Marshaled{"", MakeAny(std::string("via address"))}; }
};

struct HoldsAddrHook {
  AddrHook field;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Field", &HoldsAddrHook::field, R"(yaml:"field")"));
  }
};

TEST(EncodeTest, Hooks) {
  EXPECT_EQ(Yaml(ValueHook{0}), "hooked\n");
  EXPECT_EQ(Yaml(ValueHook{1}), "ERROR: hook failed");
  EXPECT_EQ(Yaml(ValueHook{2}), "null\n");
  EXPECT_EQ(Yaml(ValueHook{3}), "!!str x\n");
  EXPECT_EQ(Yaml(ValueHook{4}), "!custom\n- 1\n");

  // Elements of a vector count as reached by address, even when the vector itself is passed
  // directly.
  std::vector<AddrHook> list(1);
  EXPECT_EQ(Yaml(list), "- via address\n");
  HoldsAddrHook holder;
  // Starting from a pointer makes the holder reachable by address, and this carries down to its
  // field. The const on the pointee does not stop the hook.
  const HoldsAddrHook* ptr = &holder;
  EXPECT_EQ(Yaml(ptr), "field: via address\n");
  // The same object passed directly is not reached by address, so its field falls back to the
  // plain record form.
  EXPECT_EQ(Yaml(holder), "field:\n  a: 1\n");
  // Values inside a map are not reached by address either, so the hook is passed over.
  std::map<std::string, AddrHook> by_key = {{"k", AddrHook()}};
  EXPECT_EQ(Yaml(by_key), "k:\n  a: 1\n");
  EXPECT_EQ(Yaml(AddrHook()), "a: 1\n");
}

TEST(EncodeTest, EncoderWritesOneDocument) {
  std::string out;
  StringSink sink(&out);
  Encoder enc(&sink);
  ASSERT_TRUE(enc.Encode(std::string("hello")).ok());
  // The text is complete as soon as Encode returns; no flush or close call is needed, and the
  // encoder is still alive here.
  EXPECT_EQ(out, "hello\n");
  EXPECT_EQ(enc.Encode(std::string("again")).ToString(), "bad emit");
}

// Refuses each write, to show how a sink's failure comes out of the encoder.
class BrokenSink : public ByteSink {
 public:
  Status Write(std::string_view) override { return NewError("no space"); }
};

TEST(EncodeTest, WriterFailureIsBadEmit) {
  BrokenSink sink;
  Encoder enc(&sink);
  // The sink's own message, "no space", does not reach the caller, who sees the same "bad emit" as
  // for a second Encode.
  EXPECT_EQ(enc.Encode(std::string("x")).ToString(), "bad emit");
}

// The shape of a schema file: tables are written through a hook reached by
// pointer, their pipelines as lists of maps of dynamic values.
struct SColumn {
  // These fields have no tags, so the names given in Fields() become the keys unchanged. The test
  // fills the record with a brace list, so the member order matters.
  std::string name, dravo_type, sql_name, sql_type;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Name", &SColumn::name),
                            typedesc::Field("DravoType", &SColumn::dravo_type),
                            typedesc::Field("SqlName", &SColumn::sql_name),
                            typedesc::Field("SqlType", &SColumn::sql_type));
  }
};
struct STableOut {
  std::string table, collection;
  std::vector<std::map<std::string, Value>> pipeline;
  std::vector<SColumn> columns;
  static constexpr auto Fields() {
    return typedesc::Fields(
        typedesc::Field("Table", &STableOut::table, R"(yaml:"table")"),
        typedesc::Field("Collection", &STableOut::collection, R"(yaml:"collection")"),
        typedesc::Field("Pipeline", &STableOut::pipeline, R"(yaml:"pipeline")"),
        typedesc::Field("Columns", &STableOut::columns, R"(yaml:"columns")"));
  }
};
// Has no Fields() and is written only through its hook, which hands over the STableOut record. The
// hook is not const; SDatabase holds tables by unique_ptr, which gives the encoder the address it
// needs.
struct STable {
  STableOut out;
  Result<Marshaled> MarshalYAML() { return Marshaled{"", MakeAny(out)}; }
};
struct SDatabase {
  std::string db;
  std::vector<std::unique_ptr<STable>> tables;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("DB", &SDatabase::db, R"(yaml:"db")"),
                            typedesc::Field("Tables", &SDatabase::tables, R"(yaml:"tables")"));
  }
};
struct SSchema {
  std::vector<SDatabase> databases;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Databases", &SSchema::databases, R"(yaml:"schema")"));
  }
};

TEST(EncodeTest, SchemaFileLayout) {
  SSchema s;
  s.databases.emplace_back();
  s.databases[0].db = "test";
  auto t = std::make_unique<STable>();
  t->out.table = "orders";
  t->out.collection = "orders";
  Map match;
  match.Set(Value("status"), Value("A"));
  // std::map sorts its keys, so $limit comes out before $match although it is listed second.
  std::map<std::string, Value> stage = {{"$match", Value(match)}, {"$limit", Value(int64_t{5})}};
  t->out.pipeline.push_back(stage);
  t->out.columns.push_back({"_id", "bson.ObjectId", "_id", "varchar"});
  // The name n could be a truth value in YAML 1.1 and 123 a number, so both are expected in quotes
  // while their neighbours stay plain.
  t->out.columns.push_back({"n", "int", "123", "numeric"});
  s.databases[0].tables.push_back(std::move(t));
  s.databases.emplace_back();
  // This database gets no tables, to show that an empty list inside a record appears as "tables:
  // []" and is not left out.
  s.databases[1].db = "empty";

  const SSchema* root = &s;
  EXPECT_EQ(Yaml(root),
            "schema:\n"
            "- db: test\n"
            "  tables:\n"
            "  - table: orders\n"
            "    collection: orders\n"
            "    pipeline:\n"
            "    - $limit: 5\n"
            "      $match:\n"
            "        status: A\n"
            "    columns:\n"
            "    - Name: _id\n"
            "      DravoType: bson.ObjectId\n"
            "      SqlName: _id\n"
            "      SqlType: varchar\n"
            "    - Name: \"n\"\n"
            "      DravoType: int\n"
            "      SqlName: \"123\"\n"
            "      SqlType: numeric\n"
            "- db: empty\n"
            "  tables: []\n");
}

TEST(EncodeTest, LongAndMultilineTexts) {
  std::map<std::string, std::string> m;
  std::string long_text;
  // 25 times 5 characters plus "end" makes 128, well past the column at which the emitter breaks
  // lines.
  for (int i = 0; i < 25; i++) long_text += "word ";
  long_text += "end";
  m["k"] = long_text;
  // This text ends in a line break, so its block header is a bare | and not |-.
  m["m"] = "line one\nline two\n";
  std::string out = Yaml(m);
  EXPECT_EQ(out.substr(0, 3), "k: ");
  EXPECT_NE(out.find("\n  word"), std::string::npos);  // broken after column 80
  EXPECT_NE(out.find("m: |\n  line one\n  line two\n"), std::string::npos);

  // Each text is decoded into a Value and written again, so the expected YAML shows the encoder's
  // own choices: flow input becomes block form, {} and [] stay, and quotes are chosen anew. For
  // example, it's needs none, but a leading quote gives '''q', with the inner quote doubled. A tab
  // needs double quotes for its escape, and a key of several lines needs the ? form.
  struct Case {
    std::string text;
    std::string yaml;
  } cases[] = {
      {"- - a: 1\n", "- - a: 1\n"},
      {"a: [[1]]", "a:\n- - 1\n"},
      {"a: {b: [1]}", "a:\n  b:\n  - 1\n"},
      {"- {}\n- []", "- {}\n- []\n"},
      {"a: ''", "a: \"\"\n"},
      {"- \"a\\nb\"", "- |-\n  a\n  b\n"},
      {"a: {b: \"x\\n\"}", "a:\n  b: |\n    x\n"},
      {"\"a\\nb\": 1", "? |-\n  a\n  b\n: 1\n"},
      {"- ' a'\n- 'a '", "- ' a'\n- 'a '\n"},
      {"- 'a: b'\n- '#x'\n- '- x'", "- 'a: b'\n- '#x'\n- '- x'\n"},
      {"- \"it's\"\n- \"'q\"", "- it's\n- '''q'\n"},
      {"a: \"\\tb\"", "a: \"\\tb\"\n"},
  };
  for (const auto& c : cases) {
    Value v;
    auto d = NewDecoder(c.text);
    ASSERT_TRUE(d->Decode(&v).ok()) << c.text;
    EXPECT_EQ(Yaml(v), c.yaml) << c.text;
  }
}

// --- Round trips.

struct EncKV {
  // A vector of these pairs is written as one mapping and not as a list of two-field records.
  // Unlike std::map it keeps the order of its entries and allows a key to repeat.
  std::string key;
  Value value;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Key", &EncKV::key),
                            typedesc::Field("Value", &EncKV::value));
  }
};
using EncOrdered = std::vector<EncKV>;

// Gathers many kinds of field in one record for a single round trip. The type contains itself
// through child, whose omitempty drops the key at the innermost level, where the pointer is null.
struct Everything {
  std::string text;
  std::string tricky;
  int32_t i = 0;
  uint64_t u = 0;
  double f = 0;
  float f32 = 0;
  bool b = false;
  Time when;
  Bytes blob;
  std::vector<std::string> list;
  std::map<std::string, int64_t> counts;
  std::unique_ptr<Everything> child;
  std::optional<std::string> maybe;
  EncOrdered stage;
  Value any;
  static constexpr auto Fields() {
    return typedesc::Fields(
        typedesc::Field("Text", &Everything::text, R"(yaml:"text")"),
        typedesc::Field("Tricky", &Everything::tricky, R"(yaml:"tricky")"),
        typedesc::Field("I", &Everything::i, R"(yaml:"i")"),
        typedesc::Field("U", &Everything::u, R"(yaml:"u")"),
        typedesc::Field("F", &Everything::f, R"(yaml:"f")"),
        typedesc::Field("F32", &Everything::f32, R"(yaml:"f32")"),
        typedesc::Field("B", &Everything::b, R"(yaml:"b")"),
        typedesc::Field("When", &Everything::when, R"(yaml:"when")"),
        typedesc::Field("Blob", &Everything::blob, R"(yaml:"blob")"),
        typedesc::Field("List", &Everything::list, R"(yaml:"list")"),
        typedesc::Field("Counts", &Everything::counts, R"(yaml:"counts")"),
        typedesc::Field("Child", &Everything::child, R"(yaml:"child,omitempty")"),
        typedesc::Field("Maybe", &Everything::maybe, R"(yaml:"maybe")"),
        typedesc::Field("Stage", &Everything::stage, R"(yaml:"stage")"),
        typedesc::Field("Any", &Everything::any, R"(yaml:"any")"));
  }
};

// Returns what the decoder makes of the written text and stores that text in *text for callers to
// compare or print. It uses EXPECT because ASSERT macros work only in functions returning void, so
// after a failed Marshal it goes on with empty text.
template <typename T>
T RoundTrip(const T& in, std::string* text) {
  Result<std::string> y = Marshal(in);
  EXPECT_TRUE(y.ok()) << y.status().ToString();
  *text = y.value_or(std::string());
  T out{};
  auto d = NewDecoder(*text);
  d->StrictMode(true);
  Status st = d->Decode(&out);
  EXPECT_TRUE(st.ok()) << st.ToString() << "\n" << *text;
  return out;
}

TEST(RoundTripTest, Records) {
  Everything e;
  e.text = "plain words";
  // Combines the cases that break plain style: outer spaces, a colon and a hash next to spaces,
  // quotes, a line break followed by a tab, and a character outside ASCII.
  e.tricky = " leading, trailing: \"quoted\" # not a comment\n\ttabbed\xC3\xA9 ";
  e.i = -42;
  e.u = 18446744073709551615u;
  e.f = 0.1;
  e.f32 = 3.25f;
  e.b = true;
  // All nine digits of the nanoseconds are in use, so any rounding of the fraction would show, and
  // the offset is not UTC.
  e.when = Time::Date(2020, 2, 29, 23, 59, 59, 123456789, 3600);
  e.blob = {0, 1, 2, 255};
  // Null words as texts: written quoted, they must read back as the same texts.
  e.list = {"a", "123", "", "yes", "- x", "2001-12-14", "null", "~", "NULL"};
  e.counts = {{"x", 1}, {"y", -2}};
  e.child = std::make_unique<Everything>();
  e.child->text = "nested";
  // The text null must come back as a filled optional holding that word, not as an empty optional.
  e.maybe = "null";
  // The key z appears twice and out of sorted order, so a detour through a sorted or unique map
  // would lose an entry or move one.
  e.stage = {{"z", Value(int64_t{1})}, {"a", Value("text")}, {"z", Value(2.5)}};
  List l = {Value(int64_t{1}), Value("two"), Value(), Value(false)};
  e.any = Value(l);

  std::string text;
  Everything back = RoundTrip(e, &text);
  EXPECT_EQ(back.text, e.text);
  EXPECT_EQ(back.tricky, e.tricky) << text;
  EXPECT_EQ(back.i, e.i);
  EXPECT_EQ(back.u, e.u);
  // Compared exactly, so the written digits must be enough to restore the very same double.
  EXPECT_EQ(back.f, e.f);
  EXPECT_EQ(back.f32, e.f32);
  EXPECT_EQ(back.b, e.b);
  EXPECT_EQ(back.when, e.when);
  EXPECT_EQ(back.blob, e.blob);
  EXPECT_EQ(back.list, e.list);
  EXPECT_EQ(back.counts, e.counts);
  ASSERT_NE(back.child, nullptr);
  EXPECT_EQ(back.child->text, "nested");
  EXPECT_EQ(back.maybe, e.maybe);
  // Stops the test on a wrong size, since the indexing below would otherwise run past the end.
  ASSERT_EQ(back.stage.size(), 3u);
  EXPECT_EQ(back.stage[0].key, "z");
  EXPECT_EQ(back.stage[1].key, "a");
  EXPECT_EQ(back.stage[2].value, Value(2.5));
  EXPECT_EQ(back.any, e.any);
}

TEST(RoundTripTest, OrderedMappingsAndValueTrees) {
  EncOrdered doc = {{"b", Value(int64_t{1})}, {"a", Value("x")}};
  std::string text;
  EncOrdered back = RoundTrip(doc, &text);
  // Written back as the mapping it is read from, in its own order.
  EXPECT_EQ(text, "b: 1\na: x\n");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].key, "b");

  // Nested ordered lists (what decoding leaves in dynamic values) and
  // repeated keys keep their order too.
  EncOrdered inner = {{"z", Value(int64_t{2})}, {"y", Value(List{Value("p"), Value()})}};
  // The inner list is wrapped in an AnyValue, yet it must be written as a nested mapping just like
  // the outer one. The key s repeats with a different value, and both entries must survive.
  EncOrdered outer = {{"s", Value(MakeAny(inner))}, {"s", Value(true)}, {"a", Value()}};
  back = RoundTrip(outer, &text);
  EXPECT_EQ(text, "s:\n  z: 2\n  \"y\":\n  - p\n  - null\ns: true\na: null\n");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].key, "s");
  const AnyValue* nested = back[0].value.get_if<AnyValue>();
  ASSERT_NE(nested, nullptr);
  // The cast below is unchecked, so the stored type must be confirmed first; ASSERT ends the test
  // before a wrong cast can happen.
  ASSERT_EQ(nested->type(), TypeOf<EncOrdered>());
  EXPECT_EQ(static_cast<const EncOrdered*>(nested->get())->at(0).key, "z");

  Value tree;
  auto d = NewDecoder("a: [1, {b: c}, \"2\"]\nd: ~\ne: 2001-12-14\nf: !!binary SGk=\n");
  ASSERT_TRUE(d->Decode(&tree).ok());
  // Only the values are compared, because the flow parts of the input are written back in block
  // form. The quoted "2" beside the number 1 must stay a text, and the date and the binary must
  // keep their types.
  Value again = RoundTrip(tree, &text);
  EXPECT_EQ(again, tree) << text;
}

}  // namespace
}  // namespace dravo::tarnyaml
