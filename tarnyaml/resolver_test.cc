/*
 * Checks scalar resolution and its two text encoders against hand-built events, with no scanner or
 * parser involved. Plain and Quoted build the events; Typed runs one through typed resolution into
 * a fresh target, and ErrorOf turns the outcome into a string, so both values and exact messages
 * can be compared. The dynamic cases go through a table that pairs an event with its expected tag
 * and value. Expected positions come from the fixed mark that Plain sets, so changing that mark
 * changes the expected messages. The tests share no state and can run in any order.
 */
#include "tarnyaml/resolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dravo::tarnyaml {
namespace {

yaml_event_t Plain(std::string value, std::string tag = "") {
  yaml_event_t e;
  e.event_type = yaml_SCALAR_EVENT;
  e.value = std::move(value);
  e.tag = std::move(tag);
  e.implicit = e.tag.empty();
  e.style = yaml_PLAIN_SCALAR_STYLE;
  e.start_mark = YAML_mark_t{7, 2, 3};
  return e;
}

// Clears the implicit flag that Plain set and raises the quoted one, so flags and style agree that
// the text was written in quotes.
yaml_event_t Quoted(std::string value) {
  yaml_event_t e = Plain(std::move(value));
  e.implicit = false;
  e.quoted_implicit = true;
  e.style = yaml_SINGLE_QUOTED_SCALAR_STYLE;
  return e;
}

// Resolves into a local that starts as `initial`, then returns either that local or the failure
// status. A non-default `initial` lets a test tell a target that was reset from one that was never
// written.
template <typename T>
Result<T> Typed(const yaml_event_t& e, T initial = T(), bool use_number = false) {
  T v = initial;
  Result<std::string> tag = resolve(e, TypeOf<T>(), &v, use_number);
  if (!tag.ok()) return tag.status();
  return v;
}

template <typename T>
Result<T> Typed(const std::string& text) {
  return Typed<T>(Plain(text));
}

// Gives "ok" on success, so a text that is accepted by mistake shows up as a readable mismatch
// against the expected message.
template <typename T>
std::string ErrorOf(const std::string& text) {
  auto r = Typed<T>(text);
  return r.ok() ? "ok" : r.status().ToString();
}

// The targets start as "x", 5 or Value(1), so the expected empty, zero and null results prove that
// a null word overwrites the old content.
TEST(ResolveTest, NullWordsGiveZeroValues) {
  for (std::string word : {"~", "null", "Null", "NULL"}) {
    EXPECT_EQ(*Typed<std::string>(Plain(word), "x"), "");
    EXPECT_EQ(*Typed<std::string>(Quoted(word), "x"), word);  // quoted: a text, kept
    EXPECT_EQ(*Typed<int32_t>(Plain(word), 5), 0);
    // An int target does not read text, so quoting does not protect the word here: '"null"' still
    // gives 0, unlike the string target above.
    EXPECT_EQ(*Typed<int32_t>(Quoted(word), 5), 0);
    EXPECT_TRUE(Typed<Value>(Plain(word), Value(1))->is_null());
    EXPECT_EQ(*Typed<Value>(Quoted(word), Value(1)), Value(word));
  }
  // Only the four listed spellings are null words; other mixed case is ordinary text.
  EXPECT_EQ(*Typed<std::string>("nULL"), "nULL");
  // The temporary unique_ptr lives until the end of the full expression, so the pointer stays
  // valid throughout the call.
  std::string tag = *resolve(Plain("~"), TypeOf<bool>(), std::make_unique<bool>().get(), false);
  EXPECT_EQ(tag, "tag:yaml.org,2002:null");
}

// Covers prefixes, signs, underscores and range limits for signed targets.
TEST(ResolveTest, Integers) {
  // Each spelling is 15: octal 17 is 1*8+7, binary 1111 is 8+4+2+1, and the underscore in 1_5 is
  // ignored.
  for (std::string s : {"0o17", "0O17", "017", "0x0F", "0b1111", "0B1111", "+15", "1_5"}) {
    EXPECT_EQ(*Typed<int64_t>(s), 15) << s;
  }
  EXPECT_EQ(*Typed<int64_t>("1_000"), 1000);
  EXPECT_EQ(*Typed<int64_t>("0"), 0);
  EXPECT_EQ(*Typed<int64_t>("-0"), 0);
  EXPECT_EQ(*Typed<int64_t>("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(*Typed<int8_t>("-128"), -128);
  // "08" fails because a leading 0 means octal and 8 is no octal digit; 9223372036854775808 is one
  // above the int64 maximum; "1:30" is not read as base 60. The message quotes the text as it was
  // written.
  for (std::string s : {"08", "_", "", "0x", "1.5", "9223372036854775808", "1:30", "--1", "0b2",
                        "18446744073709551616"}) {
    EXPECT_EQ(ErrorOf<int64_t>(s), "Invalid integer: '" + s + "' at line 2, column 3") << s;
  }
  EXPECT_EQ(ErrorOf<uint8_t>("300"), "Invalid unsigned integer: '300' at line 2, column 3");
  EXPECT_EQ(ErrorOf<int8_t>("-129"), "Invalid integer: '-129' at line 2, column 3");
  // 1_28 means 128, one above the int8 maximum, so it is the range that fails; the message still
  // shows the underscore.
  EXPECT_EQ(ErrorOf<int8_t>("1_28"), "Invalid integer: '1_28' at line 2, column 3");
}

// Unsigned targets accept a leading '+' but reject a leading '-', even on zero.
TEST(ResolveTest, UnsignedIntegers) {
  EXPECT_EQ(*Typed<uint64_t>("+18446744073709551615"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(*Typed<uint16_t>("0xFFFF"), 0xFFFF);
  EXPECT_EQ(ErrorOf<uint64_t>("-0"), "Unsigned int with negative value: '-0' at line 2, column 3");
  // Unlike the signed messages, these quote the text left after cleaning: the '+' is gone here,
  // and below "0o19" shows as '19' and "1_x" as '1x'.
  EXPECT_EQ(ErrorOf<uint64_t>("+18446744073709551616"),
            "Invalid unsigned integer: '18446744073709551616' at line 2, column 3");
  EXPECT_EQ(ErrorOf<uint32_t>("0o19"), "Invalid unsigned integer: '19' at line 2, column 3");
  EXPECT_EQ(ErrorOf<uint32_t>("1_x"), "Invalid unsigned integer: '1x' at line 2, column 3");
}

// Covers the accepted spellings, both infinities, NaN and the difference between underflow and
// overflow.
TEST(ResolveTest, Floats) {
  EXPECT_EQ(*Typed<double>("1_0.5"), 10.5);
  EXPECT_EQ(*Typed<double>(".5"), 0.5);
  EXPECT_EQ(*Typed<double>("5."), 5.0);
  EXPECT_EQ(*Typed<double>("1e3"), 1000.0);
  EXPECT_EQ(*Typed<double>("1E+3"), 1000.0);
  // Hexadecimal floats need the binary exponent: 0x1p-2 is 1 * 2^-2 = 0.25, while a bare "0x1" is
  // among the rejected texts below.
  EXPECT_EQ(*Typed<double>("0x1p-2"), 0.25);
  // Underflow quietly gives 0, whereas overflow, as in 1e400, is an error.
  EXPECT_EQ(*Typed<double>("1e-400"), 0.0);
  double neg_zero = *Typed<double>("-0");
  EXPECT_EQ(neg_zero, 0.0);
  // -0.0 == 0.0 holds, so only the sign bit can show that the minus survived.
  EXPECT_TRUE(std::signbit(neg_zero));
  EXPECT_EQ(*Typed<double>("Infinity"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*Typed<double>("-.InF"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*Typed<double>("-.NaN")));
  EXPECT_EQ(*Typed<float>("-.INF"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(*Typed<float>("0.1"), 0.1f);
  // 1e39 fits a double but exceeds the largest float, about 3.4e38, so the target's width decides.
  EXPECT_EQ(ErrorOf<float>("1e39"), "Invalid float: '1e39' at line 2, column 3");
  // The message lacks the minus sign of the input.
  EXPECT_EQ(ErrorOf<double>("-1e400"), "Invalid float: '1e400' at line 2, column 3");
  for (std::string s : {".", "", "_", "1e", "0x1", "--1", "+-1", "1.5.5", "nan(1)", "e5", "1:30"}) {
    EXPECT_FALSE(Typed<double>(s).ok()) << s;
  }
}

TEST(ResolveTest, Booleans) {
  for (std::string s : {"y", "Y", "yes", "Yes", "on", "ON", "true", "True"}) {
    EXPECT_TRUE(*Typed<bool>(s)) << s;
  }
  for (std::string s : {"n", "N", "no", "OFF", "false", "FALSE"}) {
    EXPECT_FALSE(*Typed<bool>(s)) << s;
  }
  // Single letters count only as y and n; "t" and "1" are refused, although some other parsers
  // take them.
  EXPECT_EQ(ErrorOf<bool>("t"), "Invalid boolean: 't' at line 2, column 3");
  EXPECT_EQ(ErrorOf<bool>("1"), "Invalid boolean: '1' at line 2, column 3");
}

// Covers the separators, fractions, zone offsets, out-of-range fields and trailing characters.
TEST(ResolveTest, Timestamps) {
  Time midnight = *Typed<Time>("2001-12-14");
  EXPECT_EQ(midnight.Format(), "2001-12-14T00:00:00Z");
  Time t1 = *Typed<Time>("2001-12-14t21:59:43.10-05:00");
  EXPECT_EQ(t1.Format(), "2001-12-14T21:59:43.1-05:00");
  EXPECT_EQ(t1.offset, -5 * 3600);
  // The blank-separated form with a bare "-5" offset names the same instant as t1, and .10 is
  // 100,000,000 nanoseconds.
  Time t2 = *Typed<Time>("2001-12-14 21:59:43.10 -5");
  EXPECT_EQ(t2.seconds, t1.seconds);
  EXPECT_EQ(t2.nanos, 100000000);
  EXPECT_EQ(Typed<Time>("2001-12-14T21:59:43Z")->Format(), "2001-12-14T21:59:43Z");
  // Twelve fraction digits come down to nine, and an offset that ends in ':' reads as whole hours.
  EXPECT_EQ(Typed<Time>("2001-12-14T21:59:43.123456789123+01:")->Format(),
            "2001-12-14T21:59:43.123456789+01:00");
  // Out-of-range fields roll over instead of failing: month 13 of 2001 is January 2002, October 32
  // is November 1, March 0 is the last day of February, and 3:60 is 4:00.
  EXPECT_EQ(Typed<Time>("2001-13-01")->Format(), "2002-01-01T00:00:00Z");
  EXPECT_EQ(Typed<Time>("2001-10-32")->Format(), "2001-11-01T00:00:00Z");
  EXPECT_EQ(Typed<Time>("2001-03-00")->Format(), "2001-02-28T00:00:00Z");
  EXPECT_EQ(Typed<Time>("2001-1-2 3:60:00")->Format(), "2001-01-02T04:00:00Z");
  EXPECT_EQ(ErrorOf<Time>("2001-12-14 21:59"),
            "Invalid timestamp: '2001-12-14 21:59' at line 2, column 3");
  // A trailing blank or line break, a two-digit year and an offset without a colon are all
  // refused.
  for (std::string s : {"2001-12-14 ", "01-12-14", "2001-12-14T21:59:43 ", "2001-12-14x",
                        "2001-12-14 21:59:43 -0500", "2001-12-14\n"}) {
    EXPECT_FALSE(Typed<Time>(s).ok()) << s;
  }
}

TEST(ResolveTest, BytesAndOtherTargets) {
  EXPECT_EQ(*Typed<Bytes>("SGVsbG8="), (Bytes{'H', 'e', 'l', 'l', 'o'}));
  // Line breaks inside base64 text are skipped, but the blank in "SG Vs" below is an error.
  EXPECT_EQ(*Typed<Bytes>("SGVs\nbG8="), (Bytes{'H', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(*Typed<Bytes>("SGVsbA=="), (Bytes{'H', 'e', 'l', 'l'}));
  // Padding must be complete and must end the text: "SGVsbG8" has 7 characters and lacks its '=',
  // and "S=Vs" has one in the middle.
  for (std::string s : {"SGVsbG8", "SGVsbG8=x", "S=Vs", "SGVsbG8=SGVs", "SG Vs", "SGVsb==="}) {
    EXPECT_EQ(ErrorOf<Bytes>(s), "Invalid base64 text: '" + s + "' at line 2, column 3") << s;
  }
  // A binary tag turns a text target's content into the decoded bytes.
  EXPECT_EQ(*Typed<std::string>(Plain("SGVsbG8=", "tag:yaml.org,2002:binary")), "Hello");
  EXPECT_EQ(*Typed<std::string>(Plain("SGVsbG8=", "!binary")), "Hello");
  // The unexpanded "!!binary" is neither of the two recognised spellings, so the text stays
  // undecoded.
  EXPECT_EQ(*Typed<std::string>(Plain("SGVsbG8=", "!!binary")), "SGVsbG8=");

  EXPECT_EQ(ErrorOf<std::vector<int>>("a"),
            "Cannot resolve a into <[]int32 Value> at line 2, column 3");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // template argument list.
  EXPECT_EQ((ErrorOf<std::map<std::string, int>>("a")),
            "Unknown resolution for 'a' using <map[string]int32 Value> at line 2, column 3");
  EXPECT_EQ((ErrorOf<std::array<int, 2>>("a")),
            "Unknown resolution for 'a' using <[2]int32 Value> at line 2, column 3");
}

// With the number option on, a Number holds a normalised text: 0x1F becomes 31 and 1e3 becomes
// 1000. A quoted scalar is then refused, even if it looks numeric.
TEST(ResolveTest, NumberTargets) {
  Number n = *Typed<Number>(Plain("0x1F"), Number(), true);
  EXPECT_EQ(n.String(), "31");
  EXPECT_EQ(Typed<Number>(Plain("1.50"), Number(), true)->String(), "1.5");
  EXPECT_EQ(Typed<Number>(Plain("1e3"), Number(), true)->String(), "1000");
  EXPECT_EQ(Typed<Number>(Plain("-.inf"), Number(), true)->String(), "-Inf");
  EXPECT_EQ(Typed<Number>(Plain(".nan"), Number(), true)->String(), "NaN");
  EXPECT_EQ(Typed<Number>(Plain("+5"), Number(), true)->String(), "5");
  auto q = Typed<Number>(Quoted("12"), Number(), true);
  EXPECT_EQ(q.status().ToString(), "Not a number: '12' at line 2, column 3");
  // Without the number option a Number takes the text.
  EXPECT_EQ(Typed<Number>(Plain("abc"))->String(), "abc");
  EXPECT_EQ(*Number("31").Int64(), 31);
  EXPECT_EQ(*Number("1.5").Float64(), 1.5);
  EXPECT_FALSE(Number("x").Int64().ok());
}

// One row of the dynamic table: the event, and the tag and value it must give. An empty tag is a
// real expectation, used for timestamps and for quoted text without a tag.
struct DynCase {
  yaml_event_t event;
  std::string tag;
  Value value;
};

std::string Full(const char* name) { return CoreTag(name); }

TEST(ResolveInterfaceTest, ChoosesTheKindFromTheText) {
  double inf = std::numeric_limits<double>::infinity();
  // Several rows show fallbacks. "08" is no octal integer, so it becomes the float 8;
  // 9223372036854775808 overflows int64 and becomes a float; 1e400 overflows a double and stays
  // text. Under the binary tag "1234" decodes to three bytes, but "12" is incomplete base64 and
  // resolves as the integer 12.
  DynCase cases[] = {
      {Plain("123"), Full("int"), Value(int64_t{123})},
      {Plain("0x1F"), Full("int"), Value(int64_t{31})},
      {Plain("-17"), Full("int"), Value(int64_t{-17})},
      {Plain("08"), Full("float"), Value(8.0)},
      {Plain("1e3"), Full("float"), Value(1000.0)},
      {Plain("9223372036854775808"), Full("float"), Value(9223372036854775808.0)},
      {Plain("1e400"), Full("str"), Value("1e400")},
      {Plain(".5"), Full("float"), Value(0.5)},
      {Plain(".Inf"), Full("float"), Value(inf)},
      {Plain("+.inf"), Full("float"), Value(inf)},
      {Plain("-.inf"), Full("float"), Value(-inf)},
      {Plain("-"), Full("str"), Value("-")},
      {Plain("."), Full("str"), Value(".")},
      {Plain("1:30"), Full("str"), Value("1:30")},
      {Plain("2001-12-14"), "", Value(Time::Date(2001, 12, 14, 0, 0, 0, 0, 0))},
      {Plain("-2001-12-14"), Full("str"), Value("-2001-12-14")},
      {Plain("Yes"), Full("bool"), Value(true)},
      {Plain("ON"), Full("bool"), Value(true)},
      {Plain("n"), Full("bool"), Value(false)},
      {Plain("off"), Full("bool"), Value(false)},
      {Plain("t"), Full("str"), Value("t")},
      {Plain("~"), Full("null"), Value()},
      {Plain("NULL"), Full("null"), Value()},
      {Plain("nUll"), Full("str"), Value("nUll")},
      {Plain(""), Full("null"), Value()},
      {Plain("hello"), Full("str"), Value("hello")},
      {Quoted("123"), "", Value("123")},
      {Quoted("null"), "", Value("null")},
      {Plain("123", Full("str")), Full("str"), Value("123")},
      {Plain("0123", Full("str")), Full("str"), Value("0123")},
      {Plain("", Full("str")), Full("str"), Value("")},
      {Plain("~", Full("str")), Full("str"), Value("~")},
      {Plain("123", Full("int")), Full("int"), Value(int64_t{123})},
      {Plain("SGVsbG8=", Full("binary")), Full("binary"), Value(Bytes{'H', 'e', 'l', 'l', 'o'})},
      {Plain("1234", Full("binary")), Full("binary"), Value(Bytes{0xD7, 0x6D, 0xF8})},
      {Plain("12", Full("binary")), Full("int"), Value(int64_t{12})},
      {Plain("not base64!", "!binary"), Full("str"), Value("not base64!")},
  };
  // The event's text is streamed into each failure, because the loop would otherwise not show
  // which row failed.
  for (const auto& c : cases) {
    auto [tag, v] = resolveInterface(c.event, false);
    EXPECT_EQ(tag, c.tag) << c.event.value;
    EXPECT_EQ(v, c.value) << c.event.value << " gave " << v.DebugString();
  }
  // The number option changes the value, not the tag: it is still an int, held as the normalised
  // text "31".
  auto [tag, v] = resolveInterface(Plain("0x1F"), true);
  EXPECT_EQ(tag, Full("int"));
  EXPECT_EQ(v, Value(Number("31")));
  EXPECT_EQ(resolveInterface(Plain("1.50"), true).second, Value(Number("1.5")));
  EXPECT_EQ(resolveInterface(Plain(".5"), true).second, Value(Number("0.5")));
}

// The plain form ends just below 1e+06, so 100000 is written out, while 123456789 takes an
// exponent and keeps all its digits. 0.1f widened to double is not exactly 0.1; asking for 32 bits
// is what gives "0.1".
TEST(ShortestFloatTest, ExponentRule) {
  struct Case {
    double v;
    int bits;
    std::string text;
  } cases[] = {
      {100000, 64, "100000"},
      {1e6, 64, "1e+06"},
      {1.5e-7, 64, "1.5e-07"},
      {1e21, 64, "1e+21"},
      {1.5, 64, "1.5"},
      {0.0001, 64, "0.0001"},
      {0.00001, 64, "1e-05"},
      {123456789, 64, "1.23456789e+08"},
      {-0.0, 64, "-0"},
      {0.1f, 32, "0.1"},
      {1, 64, "1"},
      {std::numeric_limits<double>::infinity(), 64, "+Inf"},
      {std::nan(""), 64, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortestFloat(c.v, c.bits), c.text) << c.text;
}

// One leftover byte needs "==", two need "=": "Hello" is 3 + 2 bytes, hence a single '='.
TEST(Base64Test, EncodesWithPadding) {
  EXPECT_EQ(EncodeBase64(""), "");
  EXPECT_EQ(EncodeBase64("H"), "SA==");
  EXPECT_EQ(EncodeBase64("He"), "SGU=");
  EXPECT_EQ(EncodeBase64("Hello"), "SGVsbG8=");
}

}  // namespace
}  // namespace dravo::tarnyaml
