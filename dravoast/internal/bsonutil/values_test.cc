/*
 * Checks the raw BSON helpers by comparing their exact bytes, texts and errors with literal
 * expectations. Most tests build owned values, hand views of them to the function under test and
 * compare the result. Text flattens a result, null or error into one string, so that the
 * conversion and concatenation tests can use plain string comparisons. The registry test goes
 * further and sends raw values through the driver's marshalling and back. A view borrows its
 * bytes, so the owned value behind it has to stay alive until the call that reads it has finished.
 */
#include "dravoast/internal/bsonutil/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dravo-driver/bson/bsonrw/bson_value_reader.h"
#include "dravo-driver/bson/bsonrw/bson_value_writer.h"
#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravoast/internal/bsonutil/numeric.h"
#include "dravoast/internal/bsonutil/test_util.h"
#include "internal/typedesc/fields.h"

namespace dravo::dravoast::bsonutil {
namespace {

using Bytes = std::vector<uint8_t>;

// Numbers are laid out little-endian. The length in front of a string counts its closing 0 but not
// the length field itself, so "ab" is stored with length 3 and the empty string with length 1.
TEST(BuildersTest, ByteLayouts) {
  EXPECT_EQ(ArrayFromValues(std::span<const Value>()).Type, Type::Array);
  EXPECT_EQ(ArrayFromValues(std::span<const Value>()).Data, (Bytes{5, 0, 0, 0, 0}));
  EXPECT_EQ(EmptyDocument().Type, Type::EmbeddedDocument);
  EXPECT_EQ(EmptyDocument().Data, (Bytes{5, 0, 0, 0, 0}));
  EXPECT_EQ(Boolean(true).Data, (Bytes{1}));
  EXPECT_EQ(Boolean(false).Data, (Bytes{0}));
  EXPECT_EQ(String("ab").Data, (Bytes{3, 0, 0, 0, 'a', 'b', 0}));
  EXPECT_EQ(String("").Data, (Bytes{1, 0, 0, 0, 0}));
  EXPECT_EQ(Int32(-2).Data, (Bytes{0xfe, 0xff, 0xff, 0xff}));
  EXPECT_EQ(Int64(1).Data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  // -1 in two's complement is eight 0xff bytes, which shows that dates before the epoch keep their
  // sign.
  EXPECT_EQ(DateTime(-1).Data, (Bytes(8, 0xff)));
  EXPECT_EQ(Double(1.0).Data, (Bytes{0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
  EXPECT_EQ(True().Data, Boolean(true).Data);
  EXPECT_EQ(False().Data, Boolean(false).Data);
}

TEST(BuildersTest, ArraysAndDocuments) {
  OwnedValue one = Int32(1), two = Int32(2);
  OwnedValue arr = ArrayFromValues({one.View(), two.View()});
  EXPECT_EQ(arr.Type, Type::Array);
  // The total of 19 is 4 length bytes, two elements of 7 bytes each (type, one-digit key, 0, four
  // bytes of int32) and the closing 0.
  EXPECT_EQ(arr.Data, (Bytes{19, 0, 0, 0, 0x10, '0', 0, 1, 0, 0, 0, 0x10, '1', 0, 2, 0, 0, 0, 0}));
  std::vector<OwnedValue> owned = {Int32(1), Int32(2)};
  EXPECT_EQ(ArrayFromValues(std::span<const OwnedValue>(owned)).Data, arr.Data);

  // The repeated key is deliberate: both elements must survive, in the order given.
  OwnedValue doc = DocumentFromElements({"a", one.View(), "a", two.View()});
  EXPECT_EQ(doc.Type, Type::EmbeddedDocument);
  EXPECT_EQ(doc.View().String(), R"({"a": {"$numberInt":"1"},"a": {"$numberInt":"2"}})");
  EXPECT_EQ(DocumentFromElements({}).Data, (Bytes{5, 0, 0, 0, 0}));

  // The fault is caught by hand because its text matters here; EXPECT_THROW would check only its
  // type.
  try {
    DocumentFromElements({"a", one.View(), "b"});
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "must have an even number of elems");
  }
  // Both lists have an even number of items, so the count check cannot be what raises the fault.
  // The first puts a value in a key's place, the second a key in a value's place.
  EXPECT_THROW(DocumentFromElements({one.View(), one.View()}), InternalFault);
  EXPECT_THROW(DocumentFromElements({"a", "b"}), InternalFault);

  // The buffer starts with a stray 9 to show that the element goes after existing content, with no
  // document length or closing 0 added.
  Bytes buf = {9};
  AppendValueElement(buf, "k", one.View());
  EXPECT_EQ(buf, (Bytes{9, 0x10, 'k', 0, 1, 0, 0, 0}));
}

TEST(TruthTest, CoerceToBoolean) {
  struct Case {
    OwnedValue v;
    bool want;
  };
  // Zero decimals come with several exponents and signs, so their bytes differ although all of
  // them are false. 1E-6176 is the smallest positive decimal and must still count as true. The
  // empty string, document and array are true, as is the date at the epoch.
  const std::vector<Case> cases = {
      {Double(std::nan("")), true},
      {Double(-0.0), false},
      {Double(0.0), false},
      {Double(std::numeric_limits<double>::infinity()), true},
      {Double(0.5), true},
      {Dec("0E+10"), false},
      {Dec("-0"), false},
      {Dec("0.000"), false},
      {Dec("NaN"), true},
      {Dec("-Infinity"), true},
      {Dec("1E-6176"), true},
      {String(""), true},
      {EmptyDocument(), true},
      {ArrayFromValues(std::span<const Value>()), true},
      {Undefined(), false},
      {Null(), false},
      {Boolean(false), false},
      {Boolean(true), true},
      {Int32(0), false},
      {Int32(-1), true},
      {Int64(0), false},
      {Int64(5), true},
      {DateTime(0), true},
      {OwnedValue{Type::MinKey, {}}, true},
      {OwnedValue{Type::MaxKey, {}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoerceToBoolean(c.v.View()), c.want) << c.v.View().DebugString();
  }
  // Code 20 lies just past the run of known codes 1 to 19. The message holds the type's name,
  // which is "invalid" for such a code, and then the number.
  try {
    CoerceToBoolean(Value{static_cast<Type>(20), {}});
    ADD_FAILURE() << "no fault";
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "unknown type invalid 20");
  }
}

TEST(LogicTest, OperatorsGiveThePackageBooleans) {
  OwnedValue null = Null(), zero = Int32(0), one = Int32(1);
  // A false left operand decides; the right one would fault if it were examined.
  Value bad{static_cast<Type>(0), {}};
  EXPECT_EQ(And(False().View(), bad)->Data, False().Data);
  EXPECT_EQ(Or(True().View(), bad)->Data, True().Data);
  EXPECT_EQ(Nor(True().View(), bad)->Data, False().Data);
  // Null and zero are both false, so Nor gives true. Neither operand is a boolean, which shows
  // that operands are coerced first.
  EXPECT_EQ(Nor(null.View(), zero.View())->Data, True().Data);
  EXPECT_EQ(Not(null.View())->Data, True().Data);
  EXPECT_EQ(Not(one.View())->Data, False().Data);
  EXPECT_EQ(And(one.View(), one.View())->Data, True().Data);
  EXPECT_EQ(Or(zero.View(), null.View())->Data, False().Data);
  // The data alone is a single byte 1, so the type is checked separately.
  EXPECT_EQ(And(one.View(), one.View())->Type, Type::Boolean);
}

// Gives a result as one comparable string: errors get the prefix "error: ", null becomes the word
// null, and anything else is read as a BSON string. A string result holding "null" would look the
// same as a null result, so no case should rely on telling them apart.
std::string Text(const Result<OwnedValue>& r) {
  if (!r.ok()) return "error: " + r.status().ToString();
  if (r->Type == Type::Null) return "null";
  return r->View().StringValue();
}

TEST(ConvertTest, ToString) {
  // Doubles never switch to exponent notation, however large or small (1e21, 1e-7), and negative
  // zero keeps its sign. Decimals do keep their exponent and trailing zeros, as in "1E+3" and
  // "1.50". Undefined is an error here, unlike null, which passes through.
  const std::vector<ValueCase> cases = {
      {Double(100), "100"},
      {Double(-0.0), "-0"},
      {Double(1.5), "1.5"},
      {Double(1e21), "1000000000000000000000"},
      {Double(1e-7), "0.0000001"},
      {Double(0.1), "0.1"},
      {Double(std::nan("")), "NaN"},
      {Double(std::numeric_limits<double>::infinity()), "+Inf"},
      {Double(-std::numeric_limits<double>::infinity()), "-Inf"},
      {Int64(-5), "-5"},
      {Int32(2147483647), "2147483647"},
      {Boolean(true), "true"},
      {Boolean(false), "false"},
      {Null(), "null"},
      {String("x"), "x"},
      {DateTime(1577934245120), "2020-01-02T03:04:05.12Z"},
      {Dec("1.50"), "1.50"},
      {Dec("1E+3"), "1E+3"},
      {Dec("-0"), "-0"},
      {ArrayFromValues(std::span<const Value>()),
       "error: unsupported conversion from array to string with no onError value"},
      {Undefined(), "error: unsupported conversion from undefined to string with no onError value"},
      {EmptyDocument(),
       "error: unsupported conversion from object to string with no onError value"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(Text(ToString(c.v.View())), c.want) << c.v.View().DebugString();
  }
  // The value passed below is only a view of this vector, so the vector must outlive the call.
  std::vector<uint8_t> oid_bytes;
  bsoncore::AppendObjectID(oid_bytes, *primitive::ObjectIDFromHex("5ef7fdd91c19e3222b41b839"));
  EXPECT_EQ(Text(ToString(Value{Type::ObjectID, oid_bytes})), "5ef7fdd91c19e3222b41b839");
  OwnedValue one = Int32(1), null = Null();
  EXPECT_EQ(Text(Convert(one.View(), Type::EmbeddedDocument)),
            "error: unsupported conversion from int to object with no onError value");
  // Int32 is not a target that Convert implements, yet null input gives null, because the input is
  // tested for null before the target matters.
  EXPECT_EQ(Text(Convert(null.View(), Type::Int32)), "null");
}

// A true answer means only that the target is not among those left to the database. An embedded
// document gives true here, while converting an int to one is still an error in the test above.
TEST(ConvertTest, ImplementedTargets) {
  for (Type t : {Type::Double, Type::ObjectID, Type::Boolean, Type::DateTime, Type::Int32,
                 Type::Int64, Type::Decimal128}) {
    EXPECT_FALSE(IsImplementedConvertToType(t)) << TypeToString(t);
  }
  for (Type t : {Type::String, Type::EmbeddedDocument, Type::Array, Type::Null, Type::MinKey}) {
    EXPECT_TRUE(IsImplementedConvertToType(t)) << TypeToString(t);
  }
}

TEST(DateTextTest, ISODateString) {
  struct Case {
    int64_t ms;
    const char* want;
  };
  // Times before the epoch must round down to the second: -1 ms is second -1 plus 999 ms, not
  // second 0 minus 1 ms. The two extreme values are the limits of a signed 64-bit nanosecond
  // count, cut to milliseconds. The lower one is -9223372037 s plus 146 ms, hence the ".146".
  const std::vector<Case> cases = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1577934245000, "2020-01-02T03:04:05Z"},
      {1577934245100, "2020-01-02T03:04:05.1Z"},
      {1577934245120, "2020-01-02T03:04:05.12Z"},
      {-9223372036854, "1677-09-21T00:12:43.146Z"},
      {9223372036854, "2262-04-11T23:47:16.854Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ISODateString(DateTime(c.ms).View()), c.want) << c.ms;
  }
}

TEST(ConcatTest, StringsAndNulls) {
  OwnedValue a = String("a"), b = String("b"), null = Null(), undef = Undefined(), one = Int32(1);
  EXPECT_EQ(Text(Concat(a.View(), b.View())), "ab");
  EXPECT_EQ(Text(Concat(a.View(), null.View())), "null");
  EXPECT_EQ(Text(Concat(a.View(), undef.View())), "null");
  // The left operand is examined first. Null before an int gives null without complaint about the
  // int, while an int before null is an error.
  EXPECT_EQ(Text(Concat(null.View(), one.View())), "null");
  EXPECT_EQ(Text(Concat(undef.View(), a.View())), "null");
  EXPECT_EQ(Text(Concat(one.View(), null.View())), "error: $concat only supports strings, not int");
  EXPECT_EQ(Text(Concat(a.View(), one.View())), "error: $concat only supports strings, not int");
}

TEST(TypeNamesTest, RoundTrips) {
  // Covers every value of one byte, so a code added to only one of the three lookups shows up as a
  // mismatch.
  for (int code = 0; code < 256; ++code) {
    Type t = static_cast<Type>(code);
    std::string_view name = TypeToString(t);
    bool known = (code >= 1 && code <= 19) || code == 127 || code == 255;
    EXPECT_EQ(name == "invalid", !known) << code;
    std::pair<Type, bool> back = StringToTypeOK(name);
    EXPECT_EQ(back.second, known) << code;
    // The type half of the pair is compared only for known names; for "invalid" just the false
    // flag counts.
    if (known) {
      EXPECT_EQ(back.first, t);
    }
    std::pair<Type, bool> by_number = Int64ToTypeOK(code);
    EXPECT_EQ(by_number.second, known);
  }
  EXPECT_EQ(TypeToString(Type::Int32), "int");
  EXPECT_EQ(TypeToString(Type::CodeWithScope), "javascriptWithScope");
  EXPECT_FALSE(StringToTypeOK("Double").second);
  // Each of these numbers would pass if it were narrowed before the range check: 258 has low byte
  // 2, -1 has low byte 255, and the low 32 bits of 2^32 + 1 are 1.
  EXPECT_FALSE(Int64ToTypeOK(258).second);
  EXPECT_FALSE(Int64ToTypeOK(-1).second);
  EXPECT_FALSE(Int64ToTypeOK(int64_t{1} << 32 | 1).second);
  EXPECT_EQ(Int64ToTypeOK(255).first, Type::MinKey);
}

// Holds a raw value in both forms, so that one marshal call exercises the encoder for views and
// for owned values. The tags set the element names "v" and "o".
struct Holder {
  Value view;
  OwnedValue owned;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("View", &Holder::view, R"(bson:"v")"),
                            typedesc::Field("Owned", &Holder::owned, R"(bson:"o")"));
  }
};

TEST(RegistryTest, MarshalsRawValuesUnchanged) {
  OwnedValue doc = DocumentFromElements({"x", Int32(7).View(), "y", String("s").View()});
  OwnedValue seven = Int32(7);
  // The view field borrows from doc, which therefore has to outlive the holder.
  Holder h{doc.View(), seven};
  Result<std::vector<uint8_t>> bytes =
      bson::MarshalWithRegistry(Registry(), bsoncodec::Value::Of(h));
  ASSERT_TRUE(bytes.ok()) << bytes.status().ToString();
  // The expected document is put together from the same raw values, so equal bytes prove that
  // marshalling added or reordered nothing inside them.
  OwnedValue want = DocumentFromElements({"v", doc.View(), "o", seven.View()});
  EXPECT_EQ(*bytes, want.Data);
  // The raw values must appear as nested JSON, not as opaque binary, with the int in its canonical
  // $numberInt form.
  Result<std::vector<uint8_t>> json =
      bson::MarshalExtJSONWithRegistry(Registry(), bsoncodec::Value::Of(h), true, false);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(std::string(json->begin(), json->end()),
            R"({"v":{"x":{"$numberInt":"7"},"y":"s"},"o":{"$numberInt":"7"}})");

  // Decoding reads one value back as its type and bytes.
  struct Target {
    OwnedValue v;
    static constexpr auto Fields() {
      return typedesc::Fields(typedesc::Field("V", &Target::v, R"(bson:"v")"));
    }
  } back;
  Target* target = &back;
  // The input also has an element "o" with no matching field in the target; decoding must succeed
  // regardless.
  ASSERT_TRUE(bson::UnmarshalWithRegistry(Registry(), want.Data, bson::TargetOf(target)).ok());
  EXPECT_EQ(back.v.Type, Type::EmbeddedDocument);
  EXPECT_EQ(back.v.Data, doc.Data);

  // A target of another type is refused by name.
  Result<bsoncodec::DecoderPtr> dec = Registry().LookupDecoder(bsoncodec::TypeOf<OwnedValue>());
  ASSERT_TRUE(dec.ok());
  // The decoder was looked up for OwnedValue but gets an int32 as its destination. It has to
  // return a typed error that names the decoder instead of writing through the wrong type.
  int32_t other = 0;
  auto vr = bsonrw::NewBSONValueReader(Type::EmbeddedDocument, doc.Data);
  bsoncodec::DecodeContext dc;
  dc.Registry = &Registry();
  Status st = (*dec)->DecodeValue(dc, *vr, bsoncodec::Value::AddressOf(other));
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.As<bsoncodec::ValueDecoderError>(), nullptr);
  EXPECT_NE(st.ToString().find("bsoncoreValueDecodeValue"), std::string::npos) << st.ToString();
}

}  // namespace
}  // namespace dravo::dravoast::bsonutil
