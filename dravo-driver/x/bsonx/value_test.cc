/*
 * Checks Val through its public face: constructors, typed getters, text form, equality and binary
 * form. A table of getters is crossed with one value per stored code, so the plain form, the OK
 * form and the error text are tested against the same expectation. The binary tests compare with
 * hand-written bytes and then read those bytes back, so writer and reader cannot agree on a shared
 * mistake unnoticed. Malformed, short and deeply nested input follows, with checks on what the
 * target value holds after a failure. The helpers keep no shared state, so the tests do not depend
 * on their order.
 */
#include "dravo-driver/x/bsonx/value.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/errors.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::bsonx {
namespace {

using BT = bsontype::Type;
using Bytes = std::vector<uint8_t>;

// Fills the identifier with consecutive bytes from seed, so a swapped or dropped byte shows.
// Oid(0) gives 00, 01, 02 up to 0b, the hex text the text form cases expect.
primitive::ObjectID Oid(uint8_t seed) {
  primitive::ObjectID oid;
  for (size_t i = 0; i < oid.bytes.size(); ++i) oid.bytes[i] = static_cast<uint8_t>(seed + i);
  return oid;
}

// The error a plain getter threw, or an empty text when it did not throw.
std::string Thrown(const std::function<void()>& f) {
  // Catches RawFault alone; an exception of another kind escapes and fails the calling test. A
  // RawFault with a different error inside gives a text that matches no expected message.
  try {
    f();
  } catch (const RawFault& fault) {
    const auto* e = fault.error().As<ElementTypeError>();
    return e == nullptr ? "not an ElementTypeError" : e->Message();
  }
  return "";
}

// One row of the getter table. The accepts list holds stored codes, not what Type() reports, so
// the null getter has to list both null and code 0.
struct Getter {
  std::string method;
  std::vector<BT> accepts;
  std::function<void(const Val&)> call;
  std::function<bool(const Val&)> ok;
};

std::vector<Getter> Getters() {
  // The plain getters return different types, so call is wrapped in a lambda that drops the result
  // and fits one std::function signature. It is captured by copy because the row outlives this
  // helper's arguments. The prefix makes the name equal to the one the error carries.
  auto g = [](std::string name, std::vector<BT> accepts, auto call, auto ok) {
    return Getter{"bson.Value." + name, std::move(accepts), [call](const Val& v) { (void)call(v); },
                  ok};
  };
  // Two codes are accepted by two rows: an embedded document by Document and MDocument, a datetime
  // by DateTime and Time. A new getter needs a row here and a new count in the test that walks the
  // table.
  return {
      g(
          "Double", {BT::Double}, [](const Val& v) { return v.Double(); },
          [](const Val& v) { return v.DoubleOK().has_value(); }),
      g(
          "StringValue", {BT::String}, [](const Val& v) { return v.StringValue(); },
          [](const Val& v) { return v.StringValueOK().has_value(); }),
      g(
          "Document", {BT::EmbeddedDocument}, [](const Val& v) { return v.Document(); },
          [](const Val& v) { return v.DocumentOK().has_value(); }),
      g(
          "MDocument", {BT::EmbeddedDocument}, [](const Val& v) { return v.MDocument(); },
          [](const Val& v) { return v.MDocumentOK().has_value(); }),
      g(
          "Array", {BT::Array}, [](const Val& v) { return v.Array(); },
          [](const Val& v) { return v.ArrayOK().has_value(); }),
      g(
          "Binary", {BT::Binary}, [](const Val& v) { return v.Binary(); },
          [](const Val& v) { return v.BinaryOK().has_value(); }),
      g(
          "Undefined", {BT::Undefined},
          [](const Val& v) {
            v.Undefined();
            return 0;
          },
          [](const Val& v) { return v.UndefinedOK(); }),
      g(
          "ObjectID", {BT::ObjectID}, [](const Val& v) { return v.ObjectID(); },
          [](const Val& v) { return v.ObjectIDOK().has_value(); }),
      g(
          "Boolean", {BT::Boolean}, [](const Val& v) { return v.Boolean(); },
          [](const Val& v) { return v.BooleanOK().has_value(); }),
      g(
          "DateTime", {BT::DateTime}, [](const Val& v) { return v.DateTime(); },
          [](const Val& v) { return v.DateTimeOK().has_value(); }),
      g(
          "Time", {BT::DateTime}, [](const Val& v) { return v.Time(); },
          [](const Val& v) { return v.TimeOK().has_value(); }),
      g(
          "Null", {BT::Null, BT{}},
          [](const Val& v) {
            v.Null();
            return 0;
          },
          [](const Val& v) { return v.NullOK(); }),
      g(
          "Regex", {BT::Regex}, [](const Val& v) { return v.Regex(); },
          [](const Val& v) { return v.RegexOK().has_value(); }),
      g(
          "DBPointer", {BT::DBPointer}, [](const Val& v) { return v.DBPointer(); },
          [](const Val& v) { return v.DBPointerOK().has_value(); }),
      g(
          "JavaScript", {BT::JavaScript}, [](const Val& v) { return v.JavaScript(); },
          [](const Val& v) { return v.JavaScriptOK().has_value(); }),
      g(
          "Symbol", {BT::Symbol}, [](const Val& v) { return v.Symbol(); },
          [](const Val& v) { return v.SymbolOK().has_value(); }),
      g(
          "CodeWithScope", {BT::CodeWithScope}, [](const Val& v) { return v.CodeWithScope(); },
          [](const Val& v) { return v.CodeWithScopeOK().has_value(); }),
      g(
          "Int32", {BT::Int32}, [](const Val& v) { return v.Int32(); },
          [](const Val& v) { return v.Int32OK().has_value(); }),
      g(
          "Timestamp", {BT::Timestamp}, [](const Val& v) { return v.Timestamp(); },
          [](const Val& v) { return v.TimestampOK().has_value(); }),
      g(
          "Int64", {BT::Int64}, [](const Val& v) { return v.Int64(); },
          [](const Val& v) { return v.Int64OK().has_value(); }),
      g(
          "Decimal128", {BT::Decimal128}, [](const Val& v) { return v.Decimal128(); },
          [](const Val& v) { return v.Decimal128OK().has_value(); }),
      g(
          "MinKey", {BT::MinKey},
          [](const Val& v) {
            v.MinKey();
            return 0;
          },
          [](const Val& v) { return v.MinKeyOK(); }),
      g(
          "MaxKey", {BT::MaxKey},
          [](const Val& v) {
            v.MaxKey();
            return 0;
          },
          [](const Val& v) { return v.MaxKeyOK(); }),
  };
}

// One value of each type, with its stored code.
std::vector<std::pair<Val, BT>> OneOfEach() {
  // The code is written beside the value since it cannot be asked back: Type() reports null for
  // the default-made value, while errors name the stored 0. That value and Null() are therefore
  // separate rows.
  return {
      {Val(), BT{}},
      {Double(1.5), BT::Double},
      {String("s"), BT::String},
      {Document(Doc{{"a", Int32(1)}}), BT::EmbeddedDocument},
      {Array(Arr{Int32(1)}), BT::Array},
      {Binary(0, {1}), BT::Binary},
      {Undefined(), BT::Undefined},
      {ObjectID(Oid(1)), BT::ObjectID},
      {Boolean(true), BT::Boolean},
      {DateTime(5), BT::DateTime},
      {Null(), BT::Null},
      {Regex("p", "i"), BT::Regex},
      {DBPointer("db.c", Oid(2)), BT::DBPointer},
      {JavaScript("f()"), BT::JavaScript},
      {Symbol("sym"), BT::Symbol},
      {CodeWithScope("x", Doc::Empty()), BT::CodeWithScope},
      {Int32(7), BT::Int32},
      {Timestamp(5, 7), BT::Timestamp},
      {Int64(9), BT::Int64},
      {Decimal128(primitive::Decimal128(1, 2)), BT::Decimal128},
      {MinKey(), BT::MinKey},
      {MaxKey(), BT::MaxKey},
  };
}

// Crosses 23 getters with 22 values. A pair matches when the stored code is in the getter's accept
// list; otherwise the OK form must refuse and the plain form must throw.
TEST(ValGetterTest, EveryGetterOnEveryType) {
  const std::vector<Getter> getters = Getters();
  ASSERT_EQ(getters.size(), 23u);
  for (const auto& [v, code] : OneOfEach()) {
    for (const Getter& g : getters) {
      const bool match = std::find(g.accepts.begin(), g.accepts.end(), code) != g.accepts.end();
      EXPECT_EQ(g.ok(v), match) << g.method << " on " << bsontype::String(code);
      const std::string thrown = Thrown([&] { g.call(v); });
      if (match) {
        EXPECT_EQ(thrown, "") << g.method;
      } else {
        // The expected text is built from the stored code: Int32 called on the default-made value
        // must give "Call of bson.Value.Int32 on invalid type", not "null type".
        EXPECT_EQ(thrown,
                  "Call of " + g.method + " on " + std::string(bsontype::String(code)) + " type");
      }
    }
  }
}

TEST(ValGetterTest, ErrorCarriesMethodAndStoredCode) {
  try {
    (void)Val().Double();
    // Reached when the getter returns normally. FAIL records the failure and returns from the
    // test, so the handler below does not swallow it.
    FAIL() << "no throw";
  } catch (const RawFault& f) {
    const auto* e = f.error().As<ElementTypeError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Method(), "bson.Value.Double");
    // The error keeps the raw 0 even though Type() would report null for the same value.
    EXPECT_EQ(e->Type(), BT{});
    EXPECT_EQ(e->Message(), "Call of bson.Value.Double on invalid type");
  }
}

TEST(ValTest, DefaultMadeValueReadsAsNull) {
  Val v;
  EXPECT_EQ(v.Type(), BT::Null);
  EXPECT_TRUE(v.IsZero());
  EXPECT_NO_THROW(v.Null());
  EXPECT_TRUE(v.NullOK());
  EXPECT_EQ(v.Interface().type(), typeid(primitive::Null));
  EXPECT_EQ(v.String(), "{}");
  EXPECT_TRUE(v.Equal(Null()));
  EXPECT_TRUE(Null().Equal(v));
  // Undefined carries no data either, so the type alone has to tell the two apart.
  EXPECT_FALSE(v.Equal(Undefined()));
}

TEST(ValTest, TextsOfAnyLengthReadPrintAndCompareAlike) {
  // The lengths sit on both sides of the storage switch: 14 bytes is the longest inline text, 15
  // the shortest held one. Readers must not notice which storage was used.
  const std::string texts[] = {"", "fourteen bytes", "fifteen bytes!!", std::string(300, 'x')};
  ASSERT_EQ(texts[1].size(), 14u);
  ASSERT_EQ(texts[2].size(), 15u);
  for (const std::string& t : texts) {
    EXPECT_EQ(String(t).StringValue(), t);
    EXPECT_EQ(String(t).String(), t);
    EXPECT_EQ(*JavaScript(t).JavaScriptOK(), t);
    EXPECT_EQ(Symbol(t).Symbol(), t);
    EXPECT_TRUE(String(t).Equal(String(t)));
    // Same bytes, different type: equality looks at the type before the text.
    EXPECT_FALSE(String(t).Equal(Symbol(t)));
  }
  // Compares an inline text with a held one that begins with the same 14 bytes, so a comparison of
  // the common part alone would wrongly succeed.
  EXPECT_FALSE(String(texts[1]).Equal(String(texts[1] + "!")));
  // The explicit length keeps the zero byte inside the string. Text length must come from a stored
  // count, not from a search for a terminator.
  const std::string with_nul("a\0b", 3);
  EXPECT_EQ(String(with_nul).StringValue(), with_nul);
}

TEST(ValTest, DocumentConstructorTakesOnlyNonNullDocuments) {
  const Doc null_doc;
  const MDoc null_map;
  const Arr arr{Int32(1)};
  EXPECT_EQ(Document(nullptr).Type(), BT::Null);
  EXPECT_EQ(Document(null_doc).Type(), BT::Null);
  EXPECT_EQ(Document(null_map).Type(), BT::Null);
  // An Arr converts to const IDoc*, so this call compiles and has to be turned away at run time.
  EXPECT_EQ(Document(&arr).Type(), BT::Null);
  EXPECT_EQ(Document(Doc::Empty()).Type(), BT::EmbeddedDocument);
  EXPECT_EQ(Document(MDoc::Empty()).Type(), BT::EmbeddedDocument);
  // A default-made Arr is null while Arr::Empty() is an existing list without elements; the
  // constructors keep that difference.
  EXPECT_EQ(Array(Arr()).Type(), BT::Null);
  EXPECT_EQ(Array(Arr::Empty()).Type(), BT::Array);
}

TEST(ValTest, DocumentGettersShareOrConvert) {
  // The repeated key is deliberate: a Doc keeps both elements, but a map can keep one.
  Doc d{{"a", Int32(1)}, {"a", Int32(2)}};
  Val v = Document(d);
  // The held list itself: a change through it shows in the value.
  v.Document().Append("b", Int32(3));
  // The length of d itself grew from 2 to 3, because d and the value share one list.
  EXPECT_EQ(d.Len(), 3u);
  MDoc m = v.MDocument();
  // Three elements with keys a, a, b collapse to two entries, and the later a, holding 2, replaces
  // the earlier one.
  EXPECT_EQ(m.Len(), 2u);
  EXPECT_TRUE(m.Entries().at("a").Equal(Int32(2)));
  // A conversion is a copy.
  m.MutableEntries()["c"] = Int32(4);
  EXPECT_EQ(d.Len(), 3u);

  // The value is a document, yet an empty map converts to a null Doc rather than an empty one.
  EXPECT_TRUE(Document(MDoc::Empty()).Document().IsNull());
  Doc from_map = Document(MDoc{{"x", Int32(1)}}).Document();
  ASSERT_EQ(from_map.Len(), 1u);
  EXPECT_EQ(from_map[0].Key, "x");
}

TEST(ValTest, TimestampTimeAndNumbers) {
  Val ts = Timestamp(5, 7);
  EXPECT_EQ(ts.Timestamp().T, 5u);
  EXPECT_EQ(ts.Timestamp().I, 7u);
  const auto native = std::any_cast<primitive::Timestamp>(ts.Interface());
  EXPECT_EQ(native.T, 5u);
  EXPECT_EQ(native.I, 7u);
  // The text puts the time before the increment; the binary form has them the other way round.
  EXPECT_EQ(ts.String(), "{5 7}");

  // A time before the epoch must round down: -1 ms is 23:59:59.999 on 31 December 1969, not a
  // negative fraction of 1 January 1970.
  const primitive::TimeMillis t = DateTime(-1).Time();
  EXPECT_EQ(t, std::chrono::sys_days(std::chrono::year(1969) / 12 / 31) + std::chrono::hours(23) +
                   std::chrono::minutes(59) + std::chrono::seconds(59) +
                   std::chrono::milliseconds(999));
  // any_cast needs the exact type, so this also proves that a datetime comes out as a plain
  // int64_t and not as a time point.
  EXPECT_EQ(std::any_cast<int64_t>(DateTime(-1).Interface()), -1);

  // Datetimes and timestamps are integers underneath but do not count as numbers.
  EXPECT_FALSE(DateTime(1).IsNumber());
  EXPECT_FALSE(Timestamp(1, 1).IsNumber());
  EXPECT_TRUE(Decimal128(primitive::Decimal128()).IsNumber());
  EXPECT_TRUE(Int32(1).IsNumber());
  EXPECT_FALSE(Val().IsNumber());
}

TEST(ValTest, TextForms) {
  primitive::Decimal128 one_five;
  // Parsed from text so that the trailing zero is part of the value; printing must give 1.50, not
  // 1.5.
  ASSERT_TRUE(one_five.UnmarshalJSON("\"1.50\"").ok());
  // Doubles switch to exponent form for very large or small magnitudes: 1e6 and 1.5e-5 use it,
  // 123456.7 and 0.0001 do not. Quotes inside a pattern or identifier are copied unescaped, so
  // these forms need not parse as JSON.
  const std::pair<Val, std::string> cases[] = {
      {Double(1e6), "1e+06"},
      {Double(123456.7), "123456.7"},
      {Double(0.0001), "0.0001"},
      {Double(1.5e-5), "1.5e-05"},
      {Double(-0.0), "-0"},
      {Double(std::numeric_limits<double>::infinity()), "+Inf"},
      {Double(std::nan("")), "NaN"},
      {Binary(0, {1, 2}), "{0 [1 2]}"},
      {Binary(0, {}), "{0 []}"},
      {ObjectID(Oid(0)), "ObjectID(\"000102030405060708090a0b\")"},
      {Boolean(false), "false"},
      {Int32(-3), "-3"},
      {Int64(-4), "-4"},
      {DateTime(12), "12"},
      {Regex("a\"b", "i"), "{\"pattern\": \"a\"b\", \"options\": \"i\"}"},
      {DBPointer("db.c", Oid(0)),
       "{\"db\": \"db.c\", \"pointer\": \"ObjectID(\"000102030405060708090a0b\")\"}"},
      {CodeWithScope("f", Doc{{"a", Boolean(true)}}),
       "{\"code\": \"f\", \"scope\": bson.Document{bson.Element{\"a\": true}}}"},
      {Decimal128(one_five), "1.50"},
      {MaxKey(), "{}"},
      {Array(Arr{Int32(1), String("x")}), "bson.Array[1, x]"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(v.String(), text);
}

TEST(ValTest, EqualityRules) {
  const double nan = std::nan("1");
  // With == a NaN differs from itself and 0.0 equals -0.0. Comparing bit patterns reverses both
  // results, as this line and the next require.
  EXPECT_TRUE(Double(nan).Equal(Double(nan)));
  EXPECT_FALSE(Double(0.0).Equal(Double(-0.0)));
  EXPECT_FALSE(Int32(1).Equal(Int64(1)));
  // Once a map is involved the order of keys is ignored; between two Docs, as in the next check,
  // it counts.
  EXPECT_TRUE(Document(Doc{{"a", Int32(1)}, {"b", Int32(2)}})
                  .Equal(Document(MDoc{{"b", Int32(2)}, {"a", Int32(1)}})));
  EXPECT_FALSE(Document(Doc{{"a", Int32(1)}, {"b", Int32(2)}})
                   .Equal(Document(Doc{{"b", Int32(2)}, {"a", Int32(1)}})));
  EXPECT_TRUE(Binary(3, {1}).Equal(Binary(3, {1})));
  EXPECT_FALSE(Binary(3, {1}).Equal(Binary(4, {1})));
  EXPECT_FALSE(
      Decimal128(primitive::Decimal128(1, 1)).Equal(Decimal128(primitive::Decimal128(1, 2))));

  // Code with scope: the first scope decides.
  const Doc scope{{"a", Int32(1)}};
  const MDoc map_scope{{"a", Int32(1)}};
  const Arr arr_scope{Int32(1)};
  EXPECT_TRUE(CodeWithScope("c", scope).Equal(CodeWithScope("c", &map_scope)));
  EXPECT_TRUE(CodeWithScope("c", &map_scope).Equal(CodeWithScope("c", scope)));
  EXPECT_TRUE(CodeWithScope("c", nullptr).Equal(CodeWithScope("c", nullptr)));
  EXPECT_FALSE(CodeWithScope("c", nullptr).Equal(CodeWithScope("c", scope)));
  EXPECT_FALSE(CodeWithScope("c", scope).Equal(CodeWithScope("c", nullptr)));
  // An Arr as scope makes the values unequal even when both sides use the same Arr, unlike two
  // absent scopes.
  EXPECT_FALSE(CodeWithScope("c", &arr_scope).Equal(CodeWithScope("c", &arr_scope)));
  EXPECT_FALSE(CodeWithScope("c", scope).Equal(CodeWithScope("d", scope)));
}

// ---- Binary form ----

Bytes ValueBytes(const Val& v) {
  Bytes out;
  v.MarshalAppendBSONValue(out);
  return out;
}

TEST(ValBinaryTest, ByteGoldens) {
  // Lengths are little-endian. Binary subtype 2 nests a second length: outer 7 = 4 length bytes +
  // 3 data bytes. The code with scope totals 15 = 4 for the total + 6 for the string "x" (length,
  // letter, zero) + 5 for the empty document. A string's length counts its closing zero, hence 16
  // for 15 characters. A timestamp stores the increment first.
  const std::pair<Val, Bytes> cases[] = {
      {Binary(2, {1, 2, 3}), {0x07, 0, 0, 0, 0x02, 0x03, 0, 0, 0, 1, 2, 3}},
      {Binary(0, {1, 2, 3}), {0x03, 0, 0, 0, 0x00, 1, 2, 3}},
      {Timestamp(5, 7), {7, 0, 0, 0, 5, 0, 0, 0}},
      {CodeWithScope("x", Doc::Empty()), {0x0f, 0, 0, 0, 2, 0, 0, 0, 'x', 0, 5, 0, 0, 0, 0}},
      {String("fifteen bytes!!"),
       {16, 0, 0, 0, 'f', 'i', 'f', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e', 's', '!', '!', 0}},
      {Boolean(true), {1}},
      {Int32(-2), {0xfe, 0xff, 0xff, 0xff}},
      {Regex("a", "mi"), {'a', 0, 'm', 'i', 0}},
      {Val(), {}},
      {MinKey(), {}},
  };
  for (const auto& [v, bytes] : cases) {
    EXPECT_EQ(ValueBytes(v), bytes) << v.String();
    Result<bsoncodec::MarshaledValue> m = v.MarshalBSONValue();
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->type, v.Type());
    Val back;
    // Reads with Type(), not the stored code: the default-made value goes out as null, and a
    // stored 0 would be refused here.
    ASSERT_TRUE(back.UnmarshalBSONValue(v.Type(), bytes).ok()) << v.String();
    EXPECT_TRUE(back.Equal(v)) << v.String();
  }
}

TEST(ValBinaryTest, AppendsBehindWhatTheBufferHeld) {
  Bytes buf = {0xaa, 0xbb};
  EXPECT_EQ(Int32(1).MarshalAppendBSONValue(buf), BT::Int32);
  EXPECT_EQ(buf, (Bytes{0xaa, 0xbb, 1, 0, 0, 0}));
  Bytes doc_buf = {0xaa, 0xbb};
  EXPECT_EQ(Document(Doc::Empty()).MarshalAppendBSONValue(doc_buf), BT::EmbeddedDocument);
  // The document's length is 5, its own size, although the buffer holds 7 bytes; the length must
  // be counted from where the document starts.
  EXPECT_EQ(doc_buf, (Bytes{0xaa, 0xbb, 5, 0, 0, 0, 0}));
}

TEST(ValBinaryTest, ShortOrBadInputLeavesTheZeroValue) {
  Val v = String("keep");
  // Seven bytes are one short of a double. They are nonzero, so a partly copied number would show
  // up as something other than 0.
  Status st = v.UnmarshalBSONValue(BT::Double, Bytes(7, 1));
  EXPECT_EQ(st.ToString(), "too few bytes to read next component");
  EXPECT_NE(st.As<bsoncore::InsufficientBytesError>(), nullptr);
  EXPECT_TRUE(v.Equal(Double(0)));

  Bytes nine(9, 0);
  // Bytes beyond the eight of a double are ignored; the nonzero ninth would change the result if
  // it were read.
  nine[8] = 0x7f;
  EXPECT_TRUE(v.UnmarshalBSONValue(BT::Double, nine).ok());
  EXPECT_TRUE(v.Equal(Double(0)));

  // A string length includes the closing zero, so 0 is invalid and 1 is the least that can be
  // read.
  EXPECT_FALSE(v.UnmarshalBSONValue(BT::String, Bytes{0, 0, 0, 0, 0}).ok());
  EXPECT_TRUE(v.Equal(String("")));
  ASSERT_TRUE(v.UnmarshalBSONValue(BT::String, Bytes{1, 0, 0, 0, 'z'}).ok());
  EXPECT_EQ(v.StringValue(), "");

  // A byte of 2 reads successfully as false, unlike a C++ conversion, where nonzero means true.
  ASSERT_TRUE(v.UnmarshalBSONValue(BT::Boolean, Bytes{2}).ok());
  EXPECT_FALSE(v.Boolean());

  v = Int32(3);
  st = v.UnmarshalBSONValue(static_cast<BT>(20), Bytes{1, 2, 3, 4});
  EXPECT_EQ(st.ToString(), "invalid BSON type invalid");
  // An unknown type is refused before the value is touched, whereas short input for a known type
  // replaces it.
  EXPECT_TRUE(v.Equal(Int32(3)));
  EXPECT_FALSE(v.UnmarshalBSONValue(BT{}, Bytes{}).ok());

  // A document that fails validation: a null value and the validation error.
  st = v.UnmarshalBSONValue(BT::EmbeddedDocument, Bytes{5, 0, 0, 0, 1});
  // The length of 5 fits the input, but the last byte is 1 where the closing zero belongs.
  EXPECT_EQ(st.ToString(), "document or array end is missing null byte");
  EXPECT_EQ(v.Type(), BT::Null);
  // Set to a non-null value again, so the null seen afterwards must come from the failed read.
  v = Int32(3);
  EXPECT_FALSE(v.UnmarshalBSONValue(BT::EmbeddedDocument, Bytes{5, 0}).ok());
  EXPECT_EQ(v.Type(), BT::Null);

  v = Int32(3);
  EXPECT_FALSE(v.UnmarshalBSONValue(BT::CodeWithScope, Bytes{1, 2}).ok());
  // The type is already code with scope after the failure, so the plain getter does not throw and
  // shows an empty code and a null scope.
  EXPECT_EQ(v.CodeWithScope().Code, "");
  EXPECT_TRUE(v.CodeWithScope().Scope.IsNull());

  for (BT marker : {BT::Undefined, BT::Null, BT::MaxKey, BT::MinKey}) {
    // These types have no bytes of their own, so empty input is complete.
    EXPECT_TRUE(v.UnmarshalBSONValue(marker, {}).ok());
    EXPECT_EQ(v.Type(), marker);
  }
}

TEST(ValBinaryTest, BinaryValuesCopyTheirBytes) {
  for (uint8_t subtype : {uint8_t{0}, uint8_t{3}, uint8_t{4}}) {
    Bytes input;
    bsoncore::AppendBinary(input, subtype, Bytes(16, 0x5a));
    Val v;
    ASSERT_TRUE(v.UnmarshalBSONValue(BT::Binary, input).ok());
    // Overwrites and then releases the input, so a value that merely pointed into it could not
    // still show the 0x5a bytes.
    std::fill(input.begin(), input.end(), 0);
    input.clear();
    input.shrink_to_fit();
    EXPECT_EQ(v.Binary().Subtype, subtype);
    // The two Binary() calls may be paired as begin and end because both views refer to the same
    // bytes held by v.
    EXPECT_EQ(Bytes(v.Binary().Data.begin(), v.Binary().Data.end()), Bytes(16, 0x5a));
    EXPECT_TRUE(v.Equal(Binary(subtype, Bytes(16, 0x5a))));
  }
}

// A document nested `levels` deep: {"a": {"a": ... {}}}.
Bytes Nested(int levels) {
  // The innermost empty document counts as level 1. A wrapping adds 8 bytes: 4 length, 1 type, 2
  // for the key "a" with its zero, 1 closing zero. Nested(2) is thus 13 bytes and Nested(5000) is
  // 39997.
  Bytes inner = {5, 0, 0, 0, 0};
  for (int i = 1; i < levels; ++i) {
    Bytes outer;
    const int32_t start = bsoncore::ReserveLength(outer);
    bsoncore::AppendDocumentElement(outer, "a", inner);
    outer.push_back(0);
    // Must come after the closing zero, which the length includes. The whole buffer size is the
    // right length here because outer began empty.
    bsoncore::UpdateLength(outer, start, static_cast<int32_t>(outer.size()));
    inner = std::move(outer);
  }
  return inner;
}

TEST(ValBinaryTest, NestingDeeperThanTheReadersLimitIsRefused) {
  Result<Doc> ok = ReadDoc(Nested(200));
  ASSERT_TRUE(ok.ok()) << ok.status().ToString();
  // Pins the limit from both sides: 200 levels pass and 201 fail, with the outermost document
  // counted as a level.
  Result<Doc> deep = ReadDoc(Nested(201));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.status().ToString(), "nesting too deep (201 levels, at most 200 allowed)");
  ASSERT_NE(deep.status().As<bsonrw::NestingDepthError>(), nullptr);

  // A very deep input costs no stack: it stops at the limit.
  Bytes huge = Nested(5000);
  Val v;
  EXPECT_NE(v.UnmarshalBSONValue(BT::EmbeddedDocument, huge).As<bsonrw::NestingDepthError>(),
            nullptr);
  // The same input goes through the array and map readers too, since each entry point has to
  // enforce the limit.
  Arr a;
  EXPECT_NE(a.UnmarshalBSONValue(BT::Array, huge).As<bsonrw::NestingDepthError>(), nullptr);
  MDoc m;
  EXPECT_NE(m.UnmarshalBSON(huge).As<bsonrw::NestingDepthError>(), nullptr);
}

}  // namespace
}  // namespace dravo::bsonx
