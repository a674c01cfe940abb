/*
 * Exercises the whole path from C++ values to BSON bytes and Extended JSON text and back, using
 * the real default registry. The structs declared along the way list their members in a static
 * Fields(); tests marshal them and compare bytes, text or looked-up elements. Many failures are
 * matched by their full message, so wording is part of what is checked. The tests share helpers
 * and types but no fixture, so their order does not matter.
 */
#include "dravo-driver/bson/marshal.h"

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "dravo-driver/bson/bsoncodec/codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/platform_types.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "dravo-driver/bson/raw.h"
#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "internal/typedesc/fields.h"

namespace dravo::bson {
namespace {

namespace p = primitive;
namespace td = typedesc;
using bsoncodec::JSONNumber;
using bsoncodec::Time;
using bsoncodec::URL;

// Folds a failure into "error: ..." text, so one string comparison covers success and failure and
// a mismatch shows the reason.
std::string Text(const Result<std::vector<uint8_t>>& r) {
  if (!r.ok()) return "error: " + r.status().ToString();
  return std::string(r->begin(), r->end());
}

// The declared names are "N" and "S", but the keys written are "n" and "s": without a tag, names
// are lower-cased.
struct Inner {
  int32_t n = 0;
  std::string s;
  static constexpr auto Fields() {
    return td::Fields(td::Field("N", &Inner::n), td::Field("S", &Inner::s));
  }
};

// Puts one member of each of many kinds side by side: numbers, containers, an optional, an owning
// pointer, std::any and raw bytes. The unique_ptr makes the record move-only, so it also shows
// that marshalling needs no copy.
struct Record {
  std::string name;
  int64_t count = 0;
  uint32_t small = 0;
  double ratio = 0;
  float f = 0;
  bool flag = false;
  std::vector<int32_t> list;
  std::map<std::string, int64_t> counts;
  std::optional<Inner> inner;
  std::unique_ptr<Inner> missing;
  p::D doc;
  p::A arr;
  std::any anything;
  Time when;
  URL link;
  JSONNumber number;
  std::vector<uint8_t> bytes;
  Raw raw;
  RawValue rawval;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Name", &Record::name), td::Field("Count", &Record::count),
                      td::Field("Small", &Record::small), td::Field("Ratio", &Record::ratio),
                      td::Field("F", &Record::f), td::Field("Flag", &Record::flag),
                      td::Field("List", &Record::list), td::Field("Counts", &Record::counts),
                      td::Field("Inner", &Record::inner), td::Field("Missing", &Record::missing),
                      td::Field("Doc", &Record::doc), td::Field("Arr", &Record::arr),
                      td::Field("Anything", &Record::anything), td::Field("When", &Record::when),
                      td::Field("Link", &Record::link), td::Field("Number", &Record::number),
                      td::Field("Bytes", &Record::bytes), td::Field("Raw", &Record::raw),
                      td::Field("RawVal", &Record::rawval));
  }
};

// Gives twelve different bytes, 0xa0 to 0xab, so shifted or swapped bytes would show up in a
// comparison.
p::ObjectID SomeID() {
  p::ObjectID oid;
  for (size_t i = 0; i < 12; ++i) oid.bytes[i] = static_cast<uint8_t>(0xa0 + i);
  return oid;
}

// Every primitive type in one ordered document.
p::D EveryType() {
  p::D scope{{"x", int32_t{1}}};
  p::CodeWithScope cws;
  cws.Code = p::JavaScript{"f(x)"};
  cws.Scope = scope;
  // The C++ type stored in each slot picks the BSON type, hence the explicit int32_t and int64_t.
  // The value 1 << 40 needs 64 bits, while the nested int64_t 3 would also fit in 32.
  return p::D{
      {"double", 1.5},
      {"string", std::string("text")},
      {"doc", p::D{{"a", int32_t{1}}, {"b", p::D{{"c", std::string("d")}}}}},
      {"array", p::A{int32_t{1}, std::string("two"), p::D{{"three", int64_t{3}}}}},
      {"binary", p::Binary{4, {1, 2, 3}}},
      {"undefined", p::Undefined{}},
      {"oid", SomeID()},
      {"bool", true},
      {"datetime", p::DateTime(1577930645678)},
      {"null", std::any()},
      {"regex", p::Regex{"^a.*", "i"}},
      {"dbpointer", p::DBPointer{"db.coll", SomeID()}},
      {"js", p::JavaScript{"return 1"}},
      {"symbol", p::Symbol{"sym"}},
      {"cws", cws},
      {"int32", int32_t{-7}},
      {"timestamp", p::Timestamp{100, 5}},
      {"int64", int64_t{1} << 40},
      {"decimal", *p::ParseDecimal128("12.345")},
      {"minkey", p::MinKey{}},
      {"maxkey", p::MaxKey{}},
  };
}

TEST(MarshalTest, EveryTypeRoundTripsThroughBinaryAndExtendedJSON) {
  Result<std::vector<uint8_t>> bin = Marshal(EveryType());
  ASSERT_TRUE(bin.ok()) << bin.status().ToString();
  // Checks the structure of the bytes by a separate route, so an encoder and decoder that share a
  // mistake do not simply agree with each other.
  ASSERT_TRUE(bsoncore::Document(*bin).Validate().ok());

  // binary -> native -> Extended JSON -> native -> binary gives the same bytes.
  p::D native;
  ASSERT_TRUE(Unmarshal(*bin, &native).ok());
  ASSERT_EQ(native.size(), EveryType().size());
  EXPECT_EQ(native[0].Key, "double");
  Result<std::vector<uint8_t>> canonical = MarshalExtJSON(native, true, false);
  ASSERT_TRUE(canonical.ok()) << canonical.status().ToString();
  p::D from_json;
  Status st = UnmarshalExtJSON(Text(canonical), true, &from_json);
  ASSERT_TRUE(st.ok()) << st.ToString() << "\n" << Text(canonical);
  Result<std::vector<uint8_t>> again = Marshal(from_json);
  ASSERT_TRUE(again.ok()) << again.status().ToString();
  // Comparing bytes also catches changes of type and of order, which comparing numbers alone could
  // miss.
  EXPECT_EQ(*again, *bin) << Text(canonical);

  // Relaxed text drops the width of small 64-bit integers; it reads back to
  // a document whose relaxed text is the same.
  Result<std::vector<uint8_t>> relaxed = MarshalExtJSON(native, false, false);
  p::D from_relaxed;
  ASSERT_TRUE(UnmarshalExtJSON(Text(relaxed), false, &from_relaxed).ok()) << Text(relaxed);
  // Bytes cannot be compared here: the nested int64_t 3 is written as plain 3 and comes back as a
  // 32-bit integer, so the text is compared instead.
  EXPECT_EQ(Text(MarshalExtJSON(from_relaxed, false, false)), Text(relaxed));
}

TEST(MarshalTest, NestedDocumentsBecomeDAndArraysA) {
  p::D d;
  ASSERT_TRUE(UnmarshalExtJSON(R"({"a": {"b": [1, {"c": 2}]}, "z": null})", false, &d).ok());
  ASSERT_EQ(d.size(), 2u);
  const auto* a = std::any_cast<p::D>(&d[0].Value);
  ASSERT_NE(a, nullptr);
  const auto* arr = std::any_cast<p::A>(&(*a)[0].Value);
  ASSERT_NE(arr, nullptr);
  // A plain JSON number that fits in 32 bits is stored as int32_t; any_cast throws on another
  // type.
  EXPECT_EQ(std::any_cast<int32_t>((*arr)[0]), 1);
  EXPECT_NE(std::any_cast<p::D>(&(*arr)[1]), nullptr);
  // JSON null becomes a std::any without a value, while its key is still kept in the document.
  EXPECT_FALSE(d[1].Value.has_value());

  // Below an M, nested documents are Ms.
  p::M m;
  ASSERT_TRUE(UnmarshalExtJSON(R"({"a": {"b": 1}})", false, &m).ok());
  EXPECT_NE(std::any_cast<p::M>(&m["a"]), nullptr);
}

TEST(MarshalTest, RecordsRoundTrip) {
  // The member named missing is left null on purpose, to see how an empty pointer is written and
  // read.
  Record r;
  r.name = "n";
  r.count = 5;
  r.small = 7;
  r.ratio = 0.25;
  r.f = 0.1f;
  r.flag = true;
  r.list = {1, 2, 3};
  r.counts = {{"x", 1}, {"y", 2}};
  r.inner = Inner{3, "in"};
  r.doc = p::D{{"k", std::string("v")}};
  r.arr = p::A{int32_t{1}, std::any(), std::string("x")};
  r.anything = int64_t{9};
  // Built from whole milliseconds, the precision of a BSON date-time. A finer time would lose
  // digits and fail the Equal check below.
  r.when = Time::FromUnixMilli(1577930645678);
  r.link = *bsoncodec::ParseURL("https://example.com/a?b=c");
  r.number = JSONNumber{"12.5"};
  r.bytes = {9, 8};
  bsoncore::Buffer q, raw_doc;
  bsoncore::BuildDocument(raw_doc, {bsoncore::AppendInt32Element(q, "q", 4)});
  r.raw = Raw(raw_doc);
  bsoncore::Buffer s;
  bsoncore::AppendString(s, "raw value");
  // The buffer holds the string value alone, without key or type byte, so the type has to be given
  // next to it.
  r.rawval = RawValue::Owning(bsontype::Type::String, s);

  Result<std::vector<uint8_t>> bin = Marshal(r);
  ASSERT_TRUE(bin.ok()) << bin.status().ToString();
  Raw doc{ByteView(*bin)};
  EXPECT_EQ(doc.Lookup("count").Type, bsontype::Type::Int64);
  // A uint32_t is written as Int64 even for a value as small as 7, so the BSON type does not
  // depend on the value.
  EXPECT_EQ(doc.Lookup("small").Type, bsontype::Type::Int64);
  // 0.1f widened to double differs from the double 0.1, so the expected value has to be widened in
  // the same way.
  EXPECT_EQ(doc.Lookup("f").Double(), static_cast<double>(0.1f));
  // A null pointer is written as an explicit Null instead of being left out.
  EXPECT_EQ(doc.Lookup("missing").Type, bsontype::Type::Null);
  EXPECT_EQ(doc.Lookup("inner", "s").StringValue(), "in");
  EXPECT_EQ(doc.Lookup("raw", "q").Int32(), 4);
  EXPECT_EQ(doc.Lookup("rawval").StringValue(), "raw value");
  EXPECT_EQ(doc.Lookup("when").DateTime(), 1577930645678);
  EXPECT_EQ(doc.Lookup("link").StringValue(), "https://example.com/a?b=c");
  // The number held as text "12.5" is stored as a Double and turned back into the same text on
  // reading.
  EXPECT_EQ(doc.Lookup("number").Type, bsontype::Type::Double);
  // Array elements are looked up by their index as a key, so "1" is the second one, the empty
  // std::any.
  EXPECT_EQ(doc.Lookup("arr", "1").Type, bsontype::Type::Null);

  Record back;
  Status st = Unmarshal(*bin, &back);
  ASSERT_TRUE(st.ok()) << st.ToString();
  EXPECT_EQ(back.name, "n");
  EXPECT_EQ(back.count, 5);
  EXPECT_EQ(back.small, 7u);
  EXPECT_EQ(back.f, 0.1f);
  EXPECT_EQ(back.list, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(back.counts, r.counts);
  ASSERT_TRUE(back.inner.has_value());
  EXPECT_EQ(back.inner->s, "in");
  EXPECT_EQ(back.missing, nullptr);
  EXPECT_EQ(std::any_cast<int64_t>(back.anything), 9);
  EXPECT_TRUE(back.when.Equal(r.when));
  EXPECT_EQ(back.link, r.link);
  EXPECT_EQ(back.number.text, "12.5");
  EXPECT_EQ(back.bytes, r.bytes);
  EXPECT_EQ(back.raw.Lookup("q").Int32(), 4);
  EXPECT_TRUE(back.rawval.Equal(r.rawval));

  // And through canonical Extended JSON.
  Result<std::vector<uint8_t>> json = MarshalExtJSON(r, true, false);
  ASSERT_TRUE(json.ok()) << json.status().ToString();
  Record from_json;
  st = UnmarshalExtJSON(Text(json), true, &from_json);
  ASSERT_TRUE(st.ok()) << st.ToString() << "\n" << Text(json);
  // Comparing the re-encoded bytes also covers members not compared one by one above, such as
  // ratio, doc and arr.
  EXPECT_EQ(*Marshal(from_json), *bin) << Text(json);
}

TEST(MarshalTest, TopLevelAcceptsOnlyDocuments) {
  EXPECT_TRUE(Marshal(p::M{{"a", int32_t{1}}}).ok());
  EXPECT_TRUE(Marshal(std::map<std::string, int32_t>{{"a", 1}}).ok());
  auto ptr = std::make_unique<Inner>();
  // A pointer that is not null is followed, so the record behind it counts as a document.
  EXPECT_TRUE(Marshal(ptr).ok());

  struct Case {
    const char* name;
    Result<std::vector<uint8_t>> got;
  };
  std::unique_ptr<Inner> null_ptr;
  bsoncore::Buffer doc;
  // An empty document, so the raw value case below holds complete document bytes. It is still
  // refused, because a RawValue is written as one value and not as a top-level document.
  bsoncore::BuildDocument(doc, {});
  Case cases[] = {
      {"int32", Marshal(int32_t{1})},
      {"string", Marshal(std::string("x"))},
      {"sequence", Marshal(std::vector<int32_t>{1})},
      {"null pointer", Marshal(null_ptr)},
      {"raw value", Marshal(RawValue::Owning(bsontype::Type::EmbeddedDocument, doc))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.got.ok());
    // Searches for the writer's position in the message, which shows that the refusal came from
    // the writer and not from a codec lookup.
    EXPECT_NE(c.got.status().ToString().find("positioned on a TopLevel"), std::string::npos)
        << c.got.status().ToString();
  }
  // An invalid handle fails earlier, at the encoder lookup, so its message differs from the cases
  // above.
  EXPECT_EQ(MarshalValue(bsoncodec::Value()).status().ToString(), "no encoder found for <nil>");
}

TEST(MarshalTest, AppendKeepsTheBufferHead) {
  std::vector<uint8_t> head = {'x', 'y'};
  Result<std::vector<uint8_t>> out = MarshalAppendWithRegistry(
      DefaultRegistry(), head, bsoncodec::Value::Of(p::D{{"a", int32_t{1}}}));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ((*out)[0], 'x');
  // The document takes 12 bytes: 4 for the length, 1 for the type, 2 for the key "a" with its
  // zero, 4 for the int32 and 1 for the end.
  EXPECT_EQ(out->size(), 2u + 12u);
  Result<std::vector<uint8_t>> text =
      MarshalExtJSONAppendWithContext(EncodeContext{&DefaultRegistry(), false}, head,
                                      bsoncodec::Value::Of(p::D{{"a", int32_t{1}}}), false, false);
  // The text follows the old bytes directly; no separator is put between them.
  EXPECT_EQ(Text(text), R"(xy{"a":1})");
  EXPECT_EQ(Text(MarshalExtJSON(p::D{{"a", int32_t{1}}}, true, false)),
            R"({"a":{"$numberInt":"1"}})");
}

TEST(UnmarshalTest, AcceptanceRules) {
  std::vector<uint8_t> doc = *Marshal(p::D{{"a", int32_t{1}}});
  // A null pointer that still has a type, so the handle is valid and the null check is what
  // answers.
  p::D* null_doc = nullptr;
  EXPECT_EQ(Unmarshal(doc, null_doc).ToString(), "cannot Decode to nil value");
  Inner by_value;
  EXPECT_EQ(
      UnmarshalWithRegistry(DefaultRegistry(), doc, bsoncodec::Value::Of(by_value)).ToString(),
      "argument to Decode must be a pointer or a map, but got bson.Inner");
  std::vector<uint8_t> extra = doc;
  // The header still says 12 while 13 bytes are given; trailing bytes are an error and are not
  // ignored.
  extra.push_back(0);
  p::D d;
  EXPECT_EQ(Unmarshal(extra, &d).ToString(), "invalid document length");
  // Too short even for the four-byte length, hence "EOF" instead of a length error.
  std::vector<uint8_t> three = {1, 2, 3};
  EXPECT_EQ(Unmarshal(three, &d).ToString(), "EOF");

  // Into an existing map: old pairs stay.
  std::map<std::string, int32_t> m{{"old", 1}};
  // AddressOf passes a pointer to the map. The key "a" is added next to "old", which gives two
  // entries.
  ASSERT_TRUE(UnmarshalWithRegistry(DefaultRegistry(), doc, bsoncodec::Value::AddressOf(m)).ok());
  EXPECT_EQ(m.size(), 2u);

  // Extended JSON: arrays and single values are accepted too.
  std::vector<p::D> pipeline;
  // The top-level array goes into a vector, one document per element.
  ASSERT_TRUE(UnmarshalExtJSON(R"([{"$match": {"a": 1}}, {"$limit": 2}])", false, &pipeline).ok());
  ASSERT_EQ(pipeline.size(), 2u);
  EXPECT_EQ(pipeline[0][0].Key, "$match");
  std::any any;
  ASSERT_TRUE(UnmarshalExtJSON(R"("just text")", false, &any).ok());
  EXPECT_EQ(std::any_cast<std::string>(any), "just text");
  Inner untouched{5, "s"};
  EXPECT_EQ(UnmarshalExtJSON("nonsense", false, &untouched).ToString(), "invalid JSON input");
  // Input refused at the start leaves the target's old contents in place.
  EXPECT_EQ(untouched.n, 5);
}

TEST(UnmarshalTest, DecodeErrorsCarryTheKeyPath) {
  // Nests a map and a list inside a field, so the error path has to gather a field key, a map key
  // and an index.
  struct Target {
    std::map<std::string, std::vector<int8_t>> a;
    static constexpr auto Fields() { return td::Fields(td::Field("A", &Target::a)); }
  };
  Target t;
  Status st = UnmarshalExtJSON(R"({"a": {"b": [1, 2, 300]}})", false, &t);
  ASSERT_FALSE(st.ok());
  const auto* de = st.As<bsoncodec::DecodeError>();
  ASSERT_NE(de, nullptr) << st.ToString();
  // 300 is above 127, the largest int8_t, and stands at index 2, which gives the path a.b.2.
  EXPECT_EQ(st.ToString(), "error decoding key a.b.2: 300 overflows int8");
}

// A type with both hooks. UnmarshalBSON copies the span, because the bytes it is given do not
// outlive the call, and assign replaces whatever was held before.
struct OwnBytes {
  std::vector<uint8_t> bytes;
  bool fail = false;
  Result<std::vector<uint8_t>> MarshalBSON() const {
    if (fail) return NewError("own failure");
    return bytes;
  }
  Status UnmarshalBSON(std::span<const uint8_t> b) {
    bytes.assign(b.begin(), b.end());
    return Status();
  }
};

TEST(MarshalTest, TopLevelHooksGiveAndTakeWholeDocuments) {
  OwnBytes own{*Marshal(p::D{{"k", std::string("v")}})};
  Result<std::vector<uint8_t>> out = Marshal(own);
  ASSERT_TRUE(out.ok()) << out.status().ToString();
  EXPECT_EQ(*out, own.bytes);
  own.fail = true;
  // The hook's error comes back unchanged, without added context.
  EXPECT_EQ(Marshal(own).status().ToString(), "own failure");

  std::vector<uint8_t> input = *Marshal(p::D{{"a", int32_t{1}}});
  OwnBytes target;
  ASSERT_TRUE(Unmarshal(input, &target).ok());
  input[4] = 0x7f;  // changing the input afterwards leaves the copy alone
  EXPECT_EQ(target.bytes, *Marshal(p::D{{"a", int32_t{1}}}));
}

TEST(RawValueTest, UnmarshalIntoTargets) {
  bsoncore::Buffer s;
  bsoncore::AppendString(s, "hello");
  RawValue v(bsontype::Type::String, s);
  std::string out;
  ASSERT_TRUE(v.Unmarshal(&out).ok());
  EXPECT_EQ(out, "hello");
  // Of(out) is a handle on the string itself and not on a pointer to it, so there is nothing to
  // decode into.
  EXPECT_EQ(v.UnmarshalValue(bsoncodec::Value::Of(out)).ToString(),
            "argument to Unmarshal* must be a pointer to a type, but got string");
  // The target handle is invalid as well, yet the registry error is reported, so the registry is
  // checked first.
  EXPECT_EQ(v.UnmarshalWithRegistry(nullptr, bsoncodec::Value()).ToString(),
            "Registry cannot be nil");
  EXPECT_EQ(v.UnmarshalWithContext(nullptr, bsoncodec::Value()).ToString(),
            "DecodeContext cannot be nil");
}

TEST(RawTest, DecodingReplacesOldBytes) {
  Raw r(*Marshal(p::D{{"long", std::string("a long value to be replaced")}}));
  // Shorter than the document it replaces, so bytes left over from the old one would make the
  // comparison fail.
  std::vector<uint8_t> small = *Marshal(p::D{{"a", int32_t{1}}});
  ASSERT_TRUE(Unmarshal(small, &r).ok());
  EXPECT_EQ(std::vector<uint8_t>(r.Bytes().begin(), r.Bytes().end()), small);
}

// Records that cannot be copied, in every kind of list.
struct Owner {
  std::string name;
  std::unique_ptr<Inner> inner;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Name", &Owner::name), td::Field("Inner", &Owner::inner));
  }
};
// Covers a growing list, a fixed-size array, a list of owning pointers and std::vector<bool>,
// whose packed elements have no address of their own and so cannot be decoded through a pointer.
struct Lists {
  std::vector<Owner> owners;
  std::array<Owner, 2> pair;
  std::vector<std::unique_ptr<Inner>> inners;
  std::vector<bool> flags;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Owners", &Lists::owners), td::Field("Pair", &Lists::pair),
                      td::Field("Inners", &Lists::inners), td::Field("Flags", &Lists::flags));
  }
};

TEST(MarshalTest, ListsOfMoveOnlyRecordsAndBitsDecodeInPlace) {
  Lists in;
  in.owners.push_back(Owner{"a", std::make_unique<Inner>(Inner{1, "x"})});
  in.owners.push_back(Owner{"b", nullptr});
  in.pair[0] = Owner{"c", std::make_unique<Inner>(Inner{2, "y"})};
  in.inners.push_back(std::make_unique<Inner>(Inner{3, "z"}));
  in.inners.push_back(nullptr);
  in.flags = {true, false, true};
  // The second slot of pair was not set, yet it is written as a default record, because a
  // fixed-size array has no notion of unused slots. Null pointers in a list keep their place as
  // null.
  const std::string want =
      R"({"owners":[{"name":"a","inner":{"n":1,"s":"x"}},{"name":"b","inner":null}],)"
      R"("pair":[{"name":"c","inner":{"n":2,"s":"y"}},{"name":"","inner":null}],)"
      R"("inners":[{"n":3,"s":"z"},null],"flags":[true,false,true]})";
  EXPECT_EQ(Text(MarshalExtJSON(in, false, false)), want);

  auto bytes = Marshal(in);
  ASSERT_TRUE(bytes.ok()) << bytes.status().ToString();
  Lists out;
  out.owners.resize(5);  // old elements are replaced, not kept
  Status st = Unmarshal(*bytes, &out);
  ASSERT_TRUE(st.ok()) << st.ToString();
  EXPECT_EQ(Text(MarshalExtJSON(out, false, false)), want);
  ASSERT_NE(out.owners[0].inner, nullptr);
  EXPECT_EQ(out.owners[0].inner->s, "x");

  // An array longer than the fixed list still fails with its count.
  auto three = Marshal(p::D{{"pair", p::A{p::D{}, p::D{}, p::D{}}}});
  ASSERT_TRUE(three.ok());
  // Three documents meet an array of two; the message gives the capacity in the type name and the
  // count received.
  EXPECT_EQ(Unmarshal(*three, &out).ToString(),
            "error decoding key pair: more elements returned in array than can fit inside "
            "[2]bson.Owner, got 3 elements");
}

// A class that forgot its field declaration.
struct Forgotten {
  // The member alone is not enough: without Fields() the type still compiles but is refused when
  // it is encoded or decoded.
  int32_t n = 0;
};
struct HoldsForgotten {
  Forgotten f;
  static constexpr auto Fields() { return td::Fields(td::Field("F", &HoldsForgotten::f)); }
};
struct HoldsTime {
  p::TimeMillis at;
  static constexpr auto Fields() { return td::Fields(td::Field("At", &HoldsTime::at)); }
};

TEST(MarshalTest, ClassesWithoutADeclarationAreRefusedAndRawTimesHaveACodec) {
  EXPECT_EQ(Text(MarshalExtJSON(Forgotten{}, false, false)),
            "error: StructCodec.EncodeValue can only encode valid struct, but got bson.Forgotten");
  // The record around it is well declared, so this shows the check also applies to nested members.
  EXPECT_EQ(Text(Marshal(HoldsForgotten{})),
            "error: StructCodec.EncodeValue can only encode valid struct, but got bson.Forgotten");
  HoldsForgotten h;
  // The empty nested document is enough to reach the member's decoder, and the error gains the key
  // "f".
  EXPECT_EQ(Unmarshal(*Marshal(p::D{{"f", p::D{}}}), &h).ToString(),
            "error decoding key f: StructCodec.DecodeValue can only decode valid and settable "
            "struct, but got bson.Forgotten");
  // Standard classes that would have no fields do not describe at all.
  static_assert(td::IsUndescribable<std::set<int>>::value);
  // Checked while compiling, so a type that became describable by accident would stop the build
  // instead of writing empty documents.
  static_assert(td::IsUndescribable<std::pair<int, int>>::value);
  static_assert(td::IsUndescribable<std::string_view>::value);
  static_assert(td::IsUndescribable<std::chrono::seconds>::value);
  static_assert(!td::IsUndescribable<p::TimeMillis>::value);

  // The time a raw date-time value gives writes and reads as a date-time.
  const p::TimeMillis when{std::chrono::milliseconds(1500)};
  auto doc = Marshal(p::D{{"at", std::any(when)}});
  ASSERT_TRUE(doc.ok()) << doc.status().ToString();
  EXPECT_EQ(Text(MarshalExtJSON(Raw(*doc), true, false)),
            R"({"at":{"$date":{"$numberLong":"1500"}}})");
  // 1500 ms comes back as the same typed time, with no conversion by the caller.
  EXPECT_EQ(Raw(*doc).Lookup("at").Time(), when);
  HoldsTime back;
  ASSERT_TRUE(Unmarshal(*doc, &back).ok());
  EXPECT_EQ(back.at, when);
  // Text is used here just to turn both results into strings; what is compared is the BSON bytes.
  EXPECT_EQ(Text(Marshal(back)), Text(doc));
}

TEST(MarshalTest, HandBuiltSlotsTakeEveryIntegerCharacterAndCString) {
  const char* text = "text";
  const char* none = nullptr;
  // Each slot holds a different C++ type. Characters are written as numbers, so 'a' gives 97;
  // char32_t becomes a 64-bit integer, like the uint32_t member of Record. A null C string gives
  // null, where building a std::string from it would be undefined.
  p::D d{{"ll", 5LL},
         {"ull", 6ULL},
         {"ul", 7UL},
         {"i", 8},
         {"sh", std::any(short{9})},
         {"c", 'a'},
         {"sc", std::any(static_cast<signed char>(-2))},
         {"w", std::any(L'b')},
         {"u8", std::any(u8'c')},
         {"u16", std::any(u'd')},
         {"u32", std::any(U'e')},
         {"cs", std::any(text)},
         {"null", std::any(none)}};
  EXPECT_EQ(Text(MarshalExtJSON(d, true, false)),
            R"({"ll":{"$numberLong":"5"},"ull":{"$numberLong":"6"},"ul":{"$numberLong":"7"},)"
            R"("i":{"$numberInt":"8"},"sh":{"$numberInt":"9"},"c":{"$numberInt":"97"},)"
            R"("sc":{"$numberInt":"-2"},"w":{"$numberInt":"98"},"u8":{"$numberInt":"99"},)"
            R"("u16":{"$numberInt":"100"},"u32":{"$numberLong":"101"},"cs":"text","null":null})");
}

TEST(MarshalTest, RawValuesThatAreNoValueAreRefused) {
  // A default RawValue has type code 0, which names no BSON type, so it is refused before its
  // bytes matter.
  EXPECT_EQ(Text(Marshal(p::D{{"a", RawValue()}})),
            "error: the RawValue Type specifies an invalid BSON type: 0x0");
  const uint8_t two[] = {1, 2};
  // An Int32 value is exactly four bytes: two are too few, and the five tried next are one too
  // many.
  EXPECT_EQ(Text(Marshal(p::D{{"a", RawValue(bsontype::Type::Int32, two)}})),
            "error: WriteValueBytes: 2 bytes are not one value of BSON type 0x10");
  const uint8_t five[] = {1, 0, 0, 0, 9};
  EXPECT_EQ(Text(Marshal(p::D{{"a", RawValue(bsontype::Type::Int32, five)}})),
            "error: WriteValueBytes: 5 bytes are not one value of BSON type 0x10");
  // Four little-endian bytes for 7, the size the type requires.
  const uint8_t four[] = {7, 0, 0, 0};
  auto ok = Marshal(p::D{{"a", RawValue(bsontype::Type::Int32, four)}});
  ASSERT_TRUE(ok.ok());
  EXPECT_TRUE(bsoncore::Document(*ok).Validate().ok());
  EXPECT_EQ(Text(MarshalExtJSON(Raw(*ok), false, false)), R"({"a":7})");
}

// The tags start with a comma, so the key keeps its default name and just the omitempty option is
// added.
struct RawFields {
  Raw raw;
  bsoncore::OwnedDocument owned;
  bsoncore::Document view;
  RawValue value;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Raw", &RawFields::raw, R"(bson:",omitempty")"),
                      td::Field("Owned", &RawFields::owned, R"(bson:",omitempty")"),
                      td::Field("View", &RawFields::view, R"(bson:",omitempty")"),
                      td::Field("Value", &RawFields::value, R"(bson:",omitempty")"));
  }
};

TEST(MarshalTest, EmptyRawDocumentsAreLeftOutUnderOmitEmpty) {
  // Members without bytes count as empty, so nothing is written for them and the document has no
  // elements.
  EXPECT_EQ(Text(MarshalExtJSON(RawFields{}, false, false)), "{}");
  std::vector<uint8_t> doc = *Marshal(p::D{{"a", int32_t{1}}});
  RawFields f;
  f.raw = Raw(doc);
  f.owned = bsoncore::OwnedDocument(doc);
  f.view = bsoncore::Document(doc);
  const uint8_t four[] = {7, 0, 0, 0};
  f.value = RawValue(bsontype::Type::Int32, four);
  EXPECT_EQ(Text(MarshalExtJSON(f, false, false)),
            R"({"raw":{"a":1},"owned":{"a":1},"view":{"a":1},"value":7})");
}

// The inline option writes the map's pairs next to name instead of in a nested document; on
// reading, the map takes the keys that match no declared field.
struct WithRest {
  std::string name;
  std::map<std::string, std::any> rest;
  static constexpr auto Fields() {
    return td::Fields(td::Field("Name", &WithRest::name),
                      td::Field("Rest", &WithRest::rest, R"(bson:",inline")"));
  }
};

TEST(MarshalTest, InlineMapsAreWrittenByTheMapEncoder) {
  WithRest w{"n", {{"a", int32_t{1}}, {"z", std::any()}}};
  EXPECT_EQ(Text(MarshalExtJSON(w, false, false)), R"({"name":"n","a":1,"z":null})");
  WithRest back;
  ASSERT_TRUE(Unmarshal(*Marshal(w), &back).ok());
  // Two entries, "a" and "z": the key "name" went to its own field and was not put into the map as
  // well.
  EXPECT_EQ(back.rest.size(), 2u);
  // The same key would now appear twice in one document, so encoding fails instead of writing a
  // duplicate.
  w.rest["name"] = std::string("clash");
  EXPECT_EQ(Text(Marshal(w)), "error: Key name of inlined map conflicts with a struct field name");
}

}  // namespace
}  // namespace dravo::bson
