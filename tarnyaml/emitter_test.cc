/*
 * Feeds hand-built event lists to the emitter and compares the exact text, or the exact error,
 * that comes back. Small helpers make the events, Doc wraps a body in stream and document events,
 * and Emit runs a list through an emitter of its own, applying an optional setup first and
 * stopping at the first refused event. The tables pair an input with its expected text and cover
 * layout, tags, settings, encodings, refusals and the choice of scalar style.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tarnyaml/yamlh.h"

namespace dravo::tarnyaml {
namespace {

yaml_event_t Ev(yaml_event_type_t type) {
  yaml_event_t e;
  e.event_type = type;
  return e;
}
yaml_event_t StreamStart(yaml_encoding_t enc = yaml_UTF8_ENCODING) {
  yaml_event_t e = Ev(yaml_STREAM_START_EVENT);
  e.encoding = enc;
  return e;
}
yaml_event_t StreamEnd() { return Ev(yaml_STREAM_END_EVENT); }
yaml_event_t DocStart(bool implicit = true) {
  yaml_event_t e = Ev(yaml_DOCUMENT_START_EVENT);
  e.implicit = implicit;
  return e;
}
yaml_event_t DocEnd(bool implicit = true) {
  yaml_event_t e = Ev(yaml_DOCUMENT_END_EVENT);
  e.implicit = implicit;
  return e;
}
yaml_event_t MapStart(yaml_mapping_style_t style = yaml_BLOCK_MAPPING_STYLE, std::string tag = "") {
  yaml_event_t e = Ev(yaml_MAPPING_START_EVENT);
  e.style = style;
  // Must be read before the tag is moved away on the next line.
  e.implicit = tag.empty();
  e.tag = std::move(tag);
  return e;
}
yaml_event_t MapEnd() { return Ev(yaml_MAPPING_END_EVENT); }
yaml_event_t Seq(yaml_sequence_style_t style = yaml_BLOCK_SEQUENCE_STYLE) {
  yaml_event_t e = Ev(yaml_SEQUENCE_START_EVENT);
  e.style = style;
  e.implicit = true;
  return e;
}
yaml_event_t SeqEnd() { return Ev(yaml_SEQUENCE_END_EVENT); }
// Both implicit flags follow from the tag: without one, the emitter may leave the tag out for
// plain and quoted styles alike. A test that needs another combination changes the flags on the
// returned event.
yaml_event_t Scalar(std::string value, yaml_scalar_style_t style = yaml_PLAIN_SCALAR_STYLE,
                    std::string tag = "", std::string anchor = "") {
  yaml_event_t e = Ev(yaml_SCALAR_EVENT);
  e.value = std::move(value);
  e.style = style;
  e.implicit = tag.empty();
  e.quoted_implicit = tag.empty();
  e.tag = std::move(tag);
  e.anchor = std::move(anchor);
  return e;
}
yaml_event_t Alias(std::string name) {
  yaml_event_t e = Ev(yaml_ALIAS_EVENT);
  e.anchor = std::move(name);
  return e;
}

struct Emitted {
  bool ok = true;
  std::string out;
  YAML_error_type_t error = yaml_NO_ERROR;
  std::string problem;
};

// setup runs after initialisation and before the first event, so its settings replace the initial
// ones. Nothing is flushed here, so a list whose text is compared has to run to StreamEnd. With a
// sink from the caller, out stays empty.
Emitted Emit(const std::vector<yaml_event_t>& events,
             const std::function<void(yaml_emitter_t*)>& setup = nullptr,
             ByteSink* sink = nullptr) {
  Emitted r;
  StringSink own(&r.out);
  yaml_emitter_t e;
  yaml_emitter_initialize(&e, sink != nullptr ? sink : &own);
  if (setup) setup(&e);
  for (const auto& ev : events) {
    if (!yaml_emitter_emit(&e, ev)) {
      r.ok = false;
      r.error = e.error;
      r.problem = e.problem;
      break;
    }
  }
  return r;
}

// One document holding `body` as its root node.
std::vector<yaml_event_t> Doc(std::vector<yaml_event_t> body) {
  // Both document events are implicit, so a "---" or "..." in an expected text is the emitter's
  // own decision.
  std::vector<yaml_event_t> v = {StreamStart(), DocStart()};
  v.insert(v.end(), body.begin(), body.end());
  v.push_back(DocEnd());
  v.push_back(StreamEnd());
  return v;
}

// Writes the value under the key k of a block mapping, so expected texts begin with "k: " and
// continuation lines are indented by two.
std::string Root(const std::string& value, yaml_scalar_style_t style = yaml_PLAIN_SCALAR_STYLE,
                 const std::function<void(yaml_emitter_t*)>& setup = nullptr) {
  Emitted r = Emit(Doc({MapStart(), Scalar("k"), Scalar(value, style), MapEnd()}), setup);
  EXPECT_TRUE(r.ok) << r.problem;
  return r.out;
}

// The key cases pin the limit for a simple key: 128 bytes still give "key: v", while 129 bytes, or
// a line break in the key, need the "? key" and ": v" form. In tags, bytes that can't stand as
// they are get percent-escaped one at a time, so the two bytes C3 A9 become %C3%A9.
TEST(EmitterTest, Layouts) {
  struct Case {
    std::string name;
    std::vector<yaml_event_t> events;
    std::string out;
  } cases[] = {
      {"scalar root", Doc({Scalar("hello")}),
       "hello\n..."
       "\n"},
      {"indentless sequence of mappings",
       Doc({MapStart(), Scalar("items"), Seq(), MapStart(), Scalar("a"), Scalar("1"), Scalar("b"),
            Scalar("2"), MapEnd(), MapStart(), Scalar("a"), Scalar("3"), MapEnd(), SeqEnd(),
            MapEnd()}),
       "items:\n- a: 1\n  b: 2\n- a: 3\n"},
      {"nested sequences",
       Doc({Seq(), Seq(), Scalar("a"), Scalar("b"), SeqEnd(), Scalar("c"), SeqEnd()}),
       "- - a\n  - b\n- c\n"},
      {"nested mappings",
       Doc({MapStart(), Scalar("a"), MapStart(), Scalar("b"), Scalar("c"), MapEnd(), MapEnd()}),
       "a:\n  b: c\n"},
      {"empty collections",
       Doc({MapStart(), Scalar("a"), Seq(), SeqEnd(), Scalar("b"), MapStart(), MapEnd(),
            Scalar("c"), Seq(), Seq(), SeqEnd(), SeqEnd(), MapEnd()}),
       "a: []\nb: {}\nc:\n- []\n"},
      {"flow collections",
       Doc({MapStart(yaml_FLOW_MAPPING_STYLE), Scalar("a"), Seq(yaml_FLOW_SEQUENCE_STYLE),
            Scalar("1"), Scalar("2"), SeqEnd(), Scalar("b"), Scalar("c"), MapEnd()}),
       "{a: [1, 2], b: c}\n"},
      {"complex key", Doc({MapStart(), Scalar(std::string(129, 'k')), Scalar("v"), MapEnd()}),
       "? " + std::string(129, 'k') + "\n: v\n"},
      {"key of 128 bytes is simple",
       Doc({MapStart(), Scalar(std::string(128, 'k')), Scalar("v"), MapEnd()}),
       std::string(128, 'k') + ": v\n"},
      {"multiline key", Doc({MapStart(), Scalar("a\nb"), Scalar("v"), MapEnd()}),
       "? 'a\n\n  b'\n: v\n"},
      {"anchor and alias",
       Doc({MapStart(), Scalar("x", yaml_PLAIN_SCALAR_STYLE, "", "a"), Scalar("y"), Alias("a"),
            Scalar("z"), MapEnd()}),
       "&a x: y\n*a: z\n"},
      {"two documents",
       {StreamStart(), DocStart(), Scalar("a"), DocEnd(), DocStart(), Scalar("b"), DocEnd(),
        StreamEnd()},
       "a\n--- b\n...\n"},
      {"explicit markers",
       {StreamStart(), DocStart(false), MapStart(), Scalar("a"), Scalar("b"), MapEnd(),
        DocEnd(false), StreamEnd()},
       "---\na: b\n...\n"},
      {"core tag", Doc({Scalar("a", yaml_PLAIN_SCALAR_STYLE, std::string(kCoreTagPrefix) + "str")}),
       "!!str a\n...\n"},
      {"local tag", Doc({Scalar("a", yaml_PLAIN_SCALAR_STYLE, "!x")}), "!x a\n...\n"},
      {"verbatim tag", Doc({Scalar("a", yaml_PLAIN_SCALAR_STYLE, "tag:x")}), "!<tag:x> a\n...\n"},
      {"tag content escapes", Doc({Scalar("a", yaml_PLAIN_SCALAR_STYLE, "!a b\xC3\xA9")}),
       "!a%20b%C3%A9 a\n...\n"},
      {"collection tag",
       Doc({MapStart(yaml_BLOCK_MAPPING_STYLE, "!m"), Scalar("a"), Scalar("b"), MapEnd()}),
       "!m\na: b\n"},
  };
  for (const auto& c : cases) {
    Emitted r = Emit(c.events);
    EXPECT_TRUE(r.ok) << c.name << ": " << r.problem;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

// A declared prefix is replaced by its handle and the rest of the tag is appended: a rest of "x"
// gives "!e!x", and a tag equal to the prefix is written as "!e!" alone.
TEST(EmitterTest, TagDirectives) {
  yaml_event_t doc = DocStart(false);
  doc.tag_directives = {{"!e!", "tag:e.com,2000:"}};
  doc.version_directive = yaml_version_directive_t{1, 1};
  Emitted r = Emit({StreamStart(), doc, Seq(yaml_FLOW_SEQUENCE_STYLE),
                    Scalar("a", yaml_PLAIN_SCALAR_STYLE, "tag:e.com,2000:x"),
                    Scalar("b", yaml_PLAIN_SCALAR_STYLE, "tag:e.com,2000:"), SeqEnd(), DocEnd(),
                    StreamEnd()});
  EXPECT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.out, "%YAML 1.1\n%TAG !e! tag:e.com,2000:\n--- [!e!x a, !e! b]\n");

  // Redefining "!!" holds for one document only. The first document writes its own tag as "!!str",
  // and the second writes the core tag as "!!str" again, which shows that the directive was
  // dropped in between.
  yaml_event_t bang = DocStart(false);
  bang.tag_directives = {{"!!", "tag:mine:"}};
  r = Emit({StreamStart(), bang, Scalar("a", yaml_PLAIN_SCALAR_STYLE, "tag:mine:str"), DocEnd(),
            DocStart(), Scalar("b", yaml_PLAIN_SCALAR_STYLE, std::string(kCoreTagPrefix) + "str"),
            DocEnd(), StreamEnd()});
  EXPECT_TRUE(r.ok) << r.problem;
  EXPECT_EQ(r.out, "%TAG !! tag:mine:\n--- !!str a\n--- !!str b\n...\n");

  struct Bad {
    std::vector<yaml_tag_directive_t> directives;
    std::string problem;
  } bad[] = {
      {{{"!e!", "a:"}, {"!e!", "b:"}}, "duplicat %TAG directive"},
      {{{"", "a:"}}, "tag handle must not be empty"},
      {{{"e!", "a:"}}, "tag handle must start with '!'"},
      {{{"!e", "a:"}}, "tag handle must end with '!'"},
      {{{"!a.b!", "a:"}}, "tag handle must contain alphanumerical characters only"},
      {{{"!e!", ""}}, "tag prefix must not be empty"},
  };
  for (const auto& b : bad) {
    yaml_event_t d = DocStart(false);
    d.tag_directives = b.directives;
    Emitted e = Emit({StreamStart(), d, Scalar("a"), DocEnd(), StreamEnd()});
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.error, yaml_EMITTER_ERROR);
    EXPECT_EQ(e.problem, b.problem);
  }
}

// Indentations of 1 and 10 both fall back to two spaces, while 4 is kept.
TEST(EmitterTest, SettingsAreNormalised) {
  auto doc =
      Doc({MapStart(), Scalar("a"), MapStart(), Scalar("b"), Scalar("c"), MapEnd(), MapEnd()});
  for (int indent : {1, 10}) {
    EXPECT_EQ(Emit(doc, [indent](yaml_emitter_t* e) { e->best_indent = indent; }).out,
              "a:\n  b: c\n");
  }
  EXPECT_EQ(Emit(doc, [](yaml_emitter_t* e) { e->best_indent = 4; }).out, "a:\n    b: c\n");

  std::string words;
  for (int i = 0; i < 30; i++) words += "word ";
  words += "end";
  // Width 4 with indentation 2 becomes 80: the plain text is broken after column 80.
  std::string broken = Emit(Doc({Scalar(words)}), [](yaml_emitter_t* e) { e->best_width = 4; }).out;
  EXPECT_NE(broken.find('\n'), broken.size() - 1);
  // The spaces sit at 4, 9 and so on up to 79 and 84. The one at 84 is the first past column 80,
  // and the line break takes its place.
  EXPECT_EQ(broken.find('\n'), 84u);
  // A negative width never breaks.
  std::string unbroken =
      Emit(Doc({Scalar(words)}), [](yaml_emitter_t* e) { e->best_width = -1; }).out;
  EXPECT_EQ(unbroken, words + "\n...\n");
}

// Thirty items of "item, " need about 180 columns, so the sequence can't stay on one line at the
// width the emitter starts with.
TEST(EmitterTest, FlowCollectionsBreakAtTheWidth) {
  std::vector<yaml_event_t> body = {Seq(yaml_FLOW_SEQUENCE_STYLE)};
  for (int i = 0; i < 30; i++) body.push_back(Scalar("item"));
  body.push_back(SeqEnd());
  Emitted r = Emit(Doc(body));
  ASSERT_TRUE(r.ok);
  size_t first_break = r.out.find('\n');
  EXPECT_LT(first_break, r.out.size() - 1);
  EXPECT_EQ(r.out.substr(first_break + 1, 6), "  item");
}

TEST(EmitterTest, LineBreaksAndEncodings) {
  auto doc = Doc({MapStart(), Scalar("a"), Scalar("x\ny\n", yaml_LITERAL_SCALAR_STYLE), MapEnd()});
  EXPECT_EQ(Emit(doc, [](yaml_emitter_t* e) { e->line_break = yaml_CRLN_BREAK; }).out,
            "a: |\r\n  x\r\n  y\r\n");
  EXPECT_EQ(Emit(doc, [](yaml_emitter_t* e) { e->line_break = yaml_CR_BREAK; }).out,
            "a: |\r  x\r  y\r");

  // Four-byte characters are always escaped in scalars, so the conversion of
  // the buffer is checked directly.
  for (auto enc : {yaml_UTF16BE_ENCODING, yaml_UTF16LE_ENCODING}) {
    std::string out;
    StringSink sink(&out);
    yaml_emitter_t e;
    yaml_emitter_initialize(&e, &sink);
    // The encoding set here wins over the UTF-8 that the StreamStart event carries, as the UTF-16
    // output shows.
    e.encoding = enc;
    ASSERT_TRUE(yaml_emitter_emit(&e, StreamStart()));
    // Split in two because "a" is a hex digit and would otherwise be read as part of the \x80
    // escape.
    std::string smile =
        "\xF0\x9F\x98\x80"
        "a";
    // Goes round the scalar writer by placing UTF-8 bytes straight into the buffer. buffer_pos has
    // to move on by the same count, or the flush would not take them in.
    std::copy(smile.begin(), smile.end(), e.buffer.begin() + static_cast<long>(e.buffer_pos));
    e.buffer_pos += smile.size();
    ASSERT_TRUE(yaml_emitter_flush(&e));
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the unit D83D and its lower
    // ten, 0x200, give DE00. With the byte-order mark and "a" that makes eight bytes; the length
    // is passed because the text holds NUL bytes.
    if (enc == yaml_UTF16BE_ENCODING) {
      EXPECT_EQ(out, std::string("\xFE\xFF\xD8\x3D\xDE\x00\x00"
                                 "a",
                                 8));
    } else {
      EXPECT_EQ(out, std::string("\xFF\xFE\x3D\xD8\x00\xDE"
                                 "a\0",
                                 8));
    }
  }
  // The whole stream in UTF-16: a byte-order mark, then every character as units.
  Emitted r =
      Emit(Doc({Scalar("ab")}), [](yaml_emitter_t* e) { e->encoding = yaml_UTF16LE_ENCODING; });
  // Seven characters ("ab", a break, three dots and a break) at two bytes each, plus the two-byte
  // mark, give 16.
  EXPECT_EQ(r.out, std::string("\xFF\xFE"
                               "a\0b\0\n\0.\0.\0.\0\n\0",
                               16));
}

// Refuses every write, so that an error of the sink, reported as yaml_WRITER_ERROR, can be told
// from an error in the events, reported as yaml_EMITTER_ERROR.
class FailingSink : public ByteSink {
 public:
  Status Write(std::string_view) override { return NewError("disk full"); }
};

TEST(EmitterTest, Failures) {
  FailingSink failing;
  Emitted w = Emit(Doc({Scalar("a")}), nullptr, &failing);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.error, yaml_WRITER_ERROR);
  EXPECT_EQ(w.problem, "write error: disk full");

  struct Case {
    std::vector<yaml_event_t> events;
    std::string problem;
  } cases[] = {
      {{DocStart(), Scalar("a")}, "expected STREAM-START"},
      {{StreamStart(), Scalar("a")}, "expected DOCUMENT-START or STREAM-END"},
      {{StreamStart(), DocStart(), Scalar("a"), Scalar("b")}, "expected DOCUMENT-END"},
      {{StreamStart(), DocStart(), DocEnd()},
       "expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS"},
      {{StreamStart(), DocStart(), Seq(), MapEnd()},
       "expected SCALAR, SEQUENCE-START, MAPPING-START, or ALIAS"},
      {{StreamStart(), StreamEnd(), StreamStart()}, "expected nothing after STREAM-END"},
      {{StreamStart(), DocStart(), Alias("")}, "alias value must not be empty"},
      {{StreamStart(), DocStart(), Alias("a b")},
       "alias value must contain alphanumerical characters only"},
      {{StreamStart(), DocStart(), Scalar("v", yaml_PLAIN_SCALAR_STYLE, "", "a.b")},
       "anchor value must contain alphanumerical characters only"},
      {{StreamStart(), DocStart(),
        [] {
          yaml_event_t e = Scalar("v");
          e.implicit = false;
          e.quoted_implicit = false;
          return e;
        }()},
       "neither tag nor implicit flags are specified"},
  };
  for (const auto& c : cases) {
    Emitted r = Emit(c.events);
    EXPECT_FALSE(r.ok) << c.problem;
    EXPECT_EQ(r.error, yaml_EMITTER_ERROR);
    EXPECT_EQ(r.problem, c.problem);
  }

  yaml_event_t doc = DocStart(false);
  doc.version_directive = yaml_version_directive_t{1, 2};
  Emitted v = Emit({StreamStart(), doc, Scalar("a")});
  EXPECT_EQ(v.problem, "incompatible %YAML directive");

  // A style the emitter can't handle ends in a thrown Abort instead of a false result, so a caller
  // that must not throw has to catch it.
  yaml_event_t odd = Scalar("x");
  odd.style = 9;
  EXPECT_THROW(Emit(Doc({odd})), Abort);
}

// An indicator counts by its surroundings: "-1", "?a" and ":a" stay plain, while the same signs
// followed by a space or by the end are quoted; "a#b" stays plain, while "a #b" would start a
// comment. Single quotes serve until a character needs an escape or a space touches a line break;
// then double quotes take over. A break inside single quotes is written twice, because a reader
// folds a single one into a space.
TEST(ScalarStyleTest, PlainOrQuoted) {
  struct Case {
    std::string value;
    std::string out;  // as the value of key k
  } cases[] = {
      {"", "k: \n"},
      {"hello world", "k: hello world\n"},
      {"---", "k: '---'\n"},
      {"...x", "k: '...x'\n"},
      {"- a", "k: '- a'\n"},
      {"-1", "k: -1\n"},
      {"-", "k: '-'\n"},
      {"? a", "k: '? a'\n"},
      {": a", "k: ': a'\n"},
      {"a: b", "k: 'a: b'\n"},
      {"a:b", "k: a:b\n"},
      {"a #b", "k: 'a #b'\n"},
      {"a#b", "k: a#b\n"},
      {"#a", "k: '#a'\n"},
      {"a,b[c]", "k: a,b[c]\n"},
      {" a", "k: ' a'\n"},
      {"a ", "k: 'a '\n"},
      {"'a", "k: '''a'\n"},
      {"a'b", "k: a'b\n"},
      {"\xC3\xA9", "k: \"\\xE9\"\n"},
      {"\xE2\x82\xAC", "k: \"\\u20AC\"\n"},
      {"\xF0\x9F\x98\x80", "k: \"\\U0001F600\"\n"},
      {"\xC2\xA0", "k: \"\\_\"\n"},
      {"a\tb", "k: \"a\\tb\"\n"},
      {std::string("a\0b", 3), "k: \"a\\0b\"\n"},
      {"a\"b\\", "k: a\"b\\\n"},
      {"\x07\x1B\x7F", "k: \"\\a\\e\\x7F\"\n"},
      {"\xEF\xBB\xBF", "k: \"\\uFEFF\"\n"},
      {"...", "k: '...'\n"},
      {"--", "k: --\n"},
      {"?", "k: '?'\n"},
      {":", "k: ':'\n"},
      {"?a", "k: ?a\n"},
      {":a", "k: :a\n"},
      {"a:", "k: 'a:'\n"},
      {"a?b", "k: a?b\n"},
      {"a #", "k: 'a #'\n"},
      {"&a", "k: '&a'\n"},
      {"*a", "k: '*a'\n"},
      {"!a", "k: '!a'\n"},
      {"|a", "k: '|a'\n"},
      {">a", "k: '>a'\n"},
      {"%a", "k: '%a'\n"},
      {"@a", "k: '@a'\n"},
      {"`a", "k: '`a'\n"},
      {"\"a", "k: '\"a'\n"},
      {",a", "k: ',a'\n"},
      {"[a", "k: '[a'\n"},
      {"}a", "k: '}a'\n"},
      {"~", "k: ~\n"},
      {"a\n", "k: 'a\n\n'\n"},
      {"\na", "k: '\n\n  a'\n"},
      {"a \nb", "k: \"a \\nb\"\n"},
      {"a\n b", "k: \"a\\n b\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Root(c.value), c.out) << c.value;

  // Lets non-ASCII text be written as it is, yet U+1F600, which lies beyond U+FFFF, is still
  // escaped.
  auto unicode = [](yaml_emitter_t* e) { e->unicode = true; };
  EXPECT_EQ(Root("\xC3\xA9", yaml_PLAIN_SCALAR_STYLE, unicode), "k: \xC3\xA9\n");
  EXPECT_EQ(Root("\xF0\x9F\x98\x80", yaml_PLAIN_SCALAR_STYLE, unicode), "k: \"\\U0001F600\"\n");

  // Inside a flow collection any flow indicator forces quotes.
  Emitted flow = Emit(
      Doc({Seq(yaml_FLOW_SEQUENCE_STYLE), Scalar("a,b"), Scalar(""), Scalar("a:b"), SeqEnd()}));
  EXPECT_EQ(flow.out, "['a,b', '', 'a:b']\n");
  // An empty simple key is quoted.
  EXPECT_EQ(Emit(Doc({MapStart(), Scalar(""), Scalar("b"), MapEnd()})).out, "'': b\n");
  // An empty root writes nothing but leaves the document open.
  EXPECT_EQ(Emit(Doc({Scalar("")})).out, "\n...\n");
  // Invalid UTF-8 is refused instead of being walked.
  Emitted bad = Emit(Doc({Scalar("a\xFF")}));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, yaml_EMITTER_ERROR);
}

// The style in the event is a request that gives way when the text would not survive it. The sign
// after "|" keeps trailing breaks exact: "-" for none, no sign for one, "+" for more or for a text
// that is only a break. The digit 2 states the indentation when the text begins with a space or a
// break, since a reader couldn't infer it: " a" is written with two spaces of indentation and one
// of its own.
TEST(ScalarStyleTest, RequestedStyles) {
  struct Case {
    std::string value;
    yaml_scalar_style_t style;
    std::string out;
  } cases[] = {
      {"a\nb", yaml_SINGLE_QUOTED_SCALAR_STYLE, "k: 'a\n\n  b'\n"},
      {"a", yaml_LITERAL_SCALAR_STYLE, "k: |-\n  a\n"},
      {"a\n", yaml_LITERAL_SCALAR_STYLE, "k: |\n  a\n"},
      {"a\n\n", yaml_LITERAL_SCALAR_STYLE, "k: |+\n  a\n\n"},
      {"\n", yaml_LITERAL_SCALAR_STYLE, "k: |2+\n\n"},
      {" a\n", yaml_LITERAL_SCALAR_STYLE, "k: |2\n   a\n"},
      {"a\nb\n", yaml_FOLDED_SCALAR_STYLE, "k: >\n  a\n\n  b\n"},
      {"a \n", yaml_LITERAL_SCALAR_STYLE, "k: \"a \\n\"\n"},
      {"a\n b", yaml_SINGLE_QUOTED_SCALAR_STYLE, "k: \"a\\n b\"\n"},
      {"x", yaml_DOUBLE_QUOTED_SCALAR_STYLE, "k: \"x\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Root(c.value, c.style), c.out) << c.value;

  // Quoted scalars without the quoted-implicit flag carry the non-specific tag.
  yaml_event_t s = Scalar("x", yaml_DOUBLE_QUOTED_SCALAR_STYLE);
  // implicit stays set, so the event is still accepted; with both flags cleared and no tag it
  // would be refused.
  s.quoted_implicit = false;
  EXPECT_EQ(Emit(Doc({s})).out, "! \"x\"\n");
}

TEST(ScalarStyleTest, LongDoubleQuotedValuesBreakAtSpaces) {
  std::string value = "\xC3\xA9";
  for (int i = 0; i < 20; i++) value += " word";
  value += "  two";
  std::string out = Root(value);
  // The break replaces the first space after column 80.
  size_t nl = out.find('\n');
  ASSERT_LT(nl, out.size() - 1);
  EXPECT_GT(nl, 80u);
  EXPECT_EQ(out[nl - 1], 'd');
  EXPECT_EQ(out.substr(nl + 1, 2), "  ");
  // Reading it back must give the same text; the continuation keeps a
  // backslash before a doubled space.
  std::string long_spaces = "\xC3\xA9" + std::string(100, 'x') + "  y";
  std::string out2 = Root(long_spaces);
  // The first space comes after column 80 and turns into the break. The second would be lost as
  // indentation on the new line, so it is escaped with a backslash.
  EXPECT_NE(out2.find("\n  \\ y\""), std::string::npos) << out2;

  // A simple key is never broken.
  std::string key = "\xC3\xA9";
  // The key has 82 bytes: past column 80 once quoted and escaped, but within the 128 bytes a
  // simple key may have.
  for (int i = 0; i < 40; i++) key += " w";
  Emitted k = Emit(Doc({MapStart(), Scalar(key), Scalar("v"), MapEnd()}));
  EXPECT_EQ(std::count(k.out.begin(), k.out.end(), '\n'), 1);  // past column 80, one line
}

}  // namespace
}  // namespace dravo::tarnyaml
