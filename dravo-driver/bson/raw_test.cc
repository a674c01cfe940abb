#include "dravo-driver/bson/raw.h"

#include <gtest/gtest.h>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"
#include "dravo-driver/x/bsonx/bsoncore/test_util.h"

namespace dravo::bson {
namespace {

using bsoncore::Buffer;
using bsoncore::testing::Hex;

Buffer Doc(std::initializer_list<Buffer> elems) {
  std::vector<ByteView> views(elems.begin(), elems.end());
  Buffer out;
  bsoncore::BuildDocument(out, views);
  return out;
}

Buffer I32(std::string_view key, int32_t v) {
  Buffer b;
  return bsoncore::AppendInt32Element(b, key, v);
}

Buffer SubDoc(std::string_view key, const Buffer& d) {
  Buffer b;
  return bsoncore::AppendDocumentElement(b, key, d);
}

Buffer SubArr(std::string_view key, const Buffer& d) {
  Buffer b;
  return bsoncore::AppendArrayElement(b, key, d);
}

TEST(RawTest, LooksUpKeyPathsThroughDocumentsAndArrays) {
  Buffer nested = Doc({SubDoc("a", Doc({I32("b", 1)}))});
  Raw r{ByteView(nested)};
  EXPECT_EQ(r.Lookup("a", "b").Int32(), 1);
  Result<RawValue> v = r.LookupErr("a", "b");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->Type, bsontype::Type::Int32);

  Buffer arr = Doc({SubArr("a", Doc({I32("0", 10), I32("1", 20)}))});
  EXPECT_EQ(Raw(ByteView(arr)).Lookup("a", "1").Int32(), 20);
}

TEST(RawTest, LookupFailuresGiveZeroValueOrTheError) {
  Buffer flat = Doc({I32("a", 5)});
  Raw r{ByteView(flat)};
  RawValue zero = r.Lookup("a", "b");
  EXPECT_EQ(zero.Type, bsontype::Type{});
  EXPECT_TRUE(zero.Value.empty());
  EXPECT_EQ(r.LookupErr("a", "b").status().ToString(),
            "attempt to traverse into a, but it's type is 32-bit integer, not embedded "
            "document nor array");
  EXPECT_EQ(r.LookupErr().status().ToString(), "empty key provided");
  EXPECT_EQ(r.LookupErr("x").status().ToString(), "element not found");
}

TEST(RawTest, MalformedFixturesReportShortBytes) {
  // Declared length 12, but the int32 element is cut after two value bytes.
  Buffer cut = Hex("0c000000 10 6100 0100");
  EXPECT_EQ(Raw(ByteView(cut)).LookupErr("a").status().ToString(),
            "too few bytes to read next component");
  EXPECT_EQ(Raw(ByteView(cut)).Lookup("a").Type, bsontype::Type{});
  Buffer three = Hex("0300 00");
  EXPECT_EQ(Raw(ByteView(three)).LookupErr("a").status().ToString(),
            "too few bytes to read next component");
  EXPECT_EQ(Raw(ByteView(three)).String(), "");
}

TEST(RawTest, ElementsKeepWhatWasReadBeforeABadElement) {
  // a: int32 1, then b: int32 cut short.
  Buffer doc = Hex("12000000 10 6100 01000000 10 6200 0100 00");
  std::vector<RawElement> elems;
  Status st = Raw(ByteView(doc)).Elements(&elems);
  EXPECT_FALSE(st.ok());
  ASSERT_EQ(elems.size(), 1u);
  EXPECT_EQ(elems[0].Key(), "a");
  std::vector<RawValue> vals;
  EXPECT_FALSE(Raw(ByteView(doc)).Values(&vals).ok());
  ASSERT_EQ(vals.size(), 1u);
  EXPECT_EQ(vals[0].Int32(), 1);
}

TEST(RawTest, IndexErrCountsFromZero) {
  Buffer doc = Doc({I32("a", 1), I32("b", 2)});
  Raw r{ByteView(doc)};
  EXPECT_EQ(r.IndexErr(2).status().ToString(), "out of bounds");
  Result<RawElement> e = r.IndexErr(1);
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e->Key(), "b");
  EXPECT_EQ(e->Value().Int32(), 2);
  EXPECT_THROW(r.Index(5), bsoncore::RawFault);
}

TEST(RawTest, OwnedRawKeepsBytesAliveForDerivedViews) {
  RawValue v;
  {
    Raw owned(Doc({SubDoc("a", Doc({I32("b", 7)}))}));
    v = owned.Lookup("a");
  }
  // The owned buffer went out of scope with `owned`, but the value shares it.
  ASSERT_TRUE(v.DocumentOK().has_value());
  EXPECT_EQ(v.Document().Lookup("b").Int32(), 7);
}

TEST(RawElementTest, MalformedElementsGiveEmptyKeyOrErrors) {
  RawElement empty;
  EXPECT_EQ(empty.Key(), "");
  EXPECT_EQ(empty.KeyErr().status().ToString(), "element is missing type");
  Buffer nokey = Hex("10 6162");
  RawElement e{ByteView(nokey)};
  EXPECT_EQ(e.KeyErr().status().ToString(), "element is missing key");
  EXPECT_EQ(e.Value().Type, bsontype::Type{});
  Buffer short_value = Hex("10 6100 0100");
  EXPECT_EQ(RawElement(ByteView(short_value)).ValueErr().status().ToString(),
            "too few bytes to read next component");
}

TEST(RawElementTest, StringIsCanonicalExtendedJSONOfTheElementAlone) {
  Buffer e = I32("n", 5);
  EXPECT_EQ(RawElement(ByteView(e)).String(), R"({"n":{"$numberInt":"5"}})");
  Buffer bad = Hex("10 6e00 01");
  EXPECT_EQ(RawElement(ByteView(bad)).String(), "<malformed>");
}

TEST(RawValueTest, EqualComparesTypeAndBytes) {
  Buffer four = Hex("04000000");
  RawValue a(bsontype::Type::Int32, four);
  RawValue b(bsontype::Type::Int32, four);
  RawValue c(bsontype::Type::String, four);
  EXPECT_TRUE(a.Equal(b));
  EXPECT_FALSE(a.Equal(c));
}

TEST(RawValueTest, IsNumberLooksOnlyAtTheType) {
  EXPECT_TRUE(RawValue(bsontype::Type::Decimal128, {}).IsNumber());
  EXPECT_TRUE(RawValue(bsontype::Type::Double, {}).IsNumber());
  EXPECT_FALSE(RawValue(bsontype::Type::Boolean, {}).IsNumber());
}

TEST(RawValueTest, OKGettersReportBadValuesWithoutThrowing) {
  Buffer two = Hex("02");
  RawValue b(bsontype::Type::Boolean, two);
  ASSERT_TRUE(b.BooleanOK().has_value());
  EXPECT_FALSE(*b.BooleanOK());
  Buffer eleven(11, 0);
  RawValue oid(bsontype::Type::ObjectID, eleven);
  EXPECT_FALSE(oid.ObjectIDOK().has_value());
  EXPECT_THROW(oid.ObjectID(), bsoncore::RawFault);
  EXPECT_FALSE(b.Int32OK().has_value());
  EXPECT_THROW(b.Int32(), bsoncore::RawFault);
}

}  // namespace
}  // namespace dravo::bson
