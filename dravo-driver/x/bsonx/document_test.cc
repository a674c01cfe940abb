/*
 * Pins down how the containers behave through their public calls: element order and equal keys,
 * storage shared between handles, key-path lookup, equality between forms, text and binary BSON.
 * In the fixed cases the expected bytes are built with the raw layer's appenders or written out by
 * hand, so a mistake in the writer cannot hide behind the reader. The final test draws random
 * value trees and takes them through writing, checking, reading and writing again. The tests share
 * no state, so each can run alone.
 */
#include "dravo-driver/x/bsonx/document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dravo-driver/x/bsonx/bsoncore/bsoncore.h"

namespace dravo::bsonx {
namespace {

using BT = bsontype::Type;
using Bytes = std::vector<uint8_t>;

// The keys in stored order with repeats kept, so one comparison checks count, order and duplicates
// together.
std::vector<std::string> Keys(const Doc& d) {
  std::vector<std::string> out;
  for (const Elem& e : d.Elements()) out.push_back(e.Key);
  return out;
}

TEST(DocTest, DuplicateKeys) {
  Doc d{{"a", Int32(1)}, {"b", Int32(2)}, {"a", Int32(3)}};
  // The expected bytes come from the raw layer's own appenders, not from Doc, and show that all
  // three elements are written in order, the second "a" included.
  Bytes a1, b2, a3, want;
  bsoncore::AppendInt32Element(a1, "a", 1);
  bsoncore::AppendInt32Element(b2, "b", 2);
  bsoncore::AppendInt32Element(a3, "a", 3);
  bsoncore::BuildDocument(want, {a1, b2, a3});
  EXPECT_EQ(*d.MarshalBSON(), want);
  EXPECT_EQ(d.IndexOf("a"), 0);
  EXPECT_EQ(d.IndexOf("z"), -1);

  // Only the first "a" takes the 9; position 2 keeps its 3. The list grows only when no key
  // matches, which "c" shows next.
  d.Set("a", Int32(9));
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(d[0].Value.Equal(Int32(9)));
  EXPECT_TRUE(d[2].Value.Equal(Int32(3)));
  d.Set("c", Int32(4));
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"a", "b", "a", "c"}));

  // Of a, b, a, c the element at position 0 goes and the rest move down, so the surviving "a" sits
  // at index 1 and still holds 3. Deleting an absent key changes nothing.
  d.Delete("a");
  EXPECT_EQ(Keys(d), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(d[1].Value.Equal(Int32(3)));
  d.Delete("zz");
  EXPECT_EQ(d.Len(), 3u);
}

TEST(DocTest, HandlesShareAndCopiesDoNot) {
  Doc null_doc;
  // The result of Prepend is a separate list, which is why the null document stays null. Copy
  // turns null into empty, so being null does not carry over to a copy.
  Doc one = null_doc.Prepend("k", Int32(1));
  EXPECT_TRUE(null_doc.IsNull());
  EXPECT_EQ(one.Len(), 1u);
  Doc copy = Doc().Copy();
  EXPECT_FALSE(copy.IsNull());
  EXPECT_EQ(copy.Len(), 0u);

  Doc a{{"x", Int32(1)}};
  // a has storage by now, so both handles point at one list and the append shows in a. Handles
  // copied while still null have no list in common, and an append to one would not reach the
  // other.
  Doc shared = a;
  shared.Append("y", Int32(2));
  EXPECT_EQ(a.Len(), 2u);
  Doc separate = a.Copy();
  separate.Append("z", Int32(3));
  EXPECT_EQ(a.Len(), 2u);
  Doc front = a.Prepend("w", Int32(0));
  EXPECT_EQ(Keys(front), (std::vector<std::string>{"w", "x", "y"}));
  EXPECT_EQ(Keys(a), (std::vector<std::string>{"x", "y"}));

  // One level deep: a nested document stays shared with the copy.
  Doc inner{{"i", Int32(1)}};
  Doc outer{{"in", Document(inner)}};
  Doc outer_copy = outer.Copy();
  // The append has to come after the copy: done before it, a deep copy would show two elements as
  // well and the check would prove nothing.
  inner.Append("j", Int32(2));
  EXPECT_EQ(outer_copy[0].Value.Document().Len(), 2u);
}

TEST(DocTest, KeyPathLookup) {
  // Under "m" lies a map that holds a document, so the path m, n, o crosses from an ordered
  // document into a map and back.
  Doc d{{"a", Int32(1)},
        {"b", Document(Doc{{"c", String("x")}})},
        {"m", Document(MDoc{{"n", Document(Doc{{"o", Boolean(true)}})}})}};
  struct Case {
    std::vector<std::string_view> path;
    std::string error;  // empty: found
    // Position in path of the key that failed, 0 being the outermost. Rows that expect success
    // leave it and type at 0, and they are not read there.
    uint32_t depth;
    BT type;
  };
  // A key that is found but cannot be entered is reported at its own position: for a, b the
  // failure is "a" at depth 0 with type Int32. A missing key has type 0: the z of b, z, c is at
  // depth 1.
  const Case cases[] = {
      {{}, "no keys were provided for lookup", 0, BT{}},
      {{"a", "b"},
       "key \"a\" was found but was not valid to traverse BSON type 32-bit integer",
       0,
       BT::Int32},
      {{"b", "z", "c"}, "key \"z\" was not found", 1, BT{}},
      {{"zz"}, "key \"zz\" was not found", 0, BT{}},
      {{"b", "c", "d"},
       "key \"c\" was found but was not valid to traverse BSON type string",
       1,
       BT::String},
      {{"b"}, "", 0, BT{}},
      {{"b", "c"}, "", 0, BT{}},
      {{"m", "n", "o"}, "", 0, BT{}},
  };
  for (const Case& c : cases) {
    Result<Elem> r = d.LookupElementErr(c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.status().ToString();
      EXPECT_EQ(r->Key, c.path.back());
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().ToString(), c.error);
    // The typed error lets the fields be checked apart from the text. Its Key holds the whole
    // path, with keys that were not reached, such as the c of b, z, c.
    const auto* knf = r.status().As<KeyNotFound>();
    ASSERT_NE(knf, nullptr);
    EXPECT_EQ(knf->Depth, c.depth);
    EXPECT_EQ(knf->Type, c.type);
    EXPECT_EQ(knf->Key, std::vector<std::string>(c.path.begin(), c.path.end()));
    EXPECT_EQ(d.LookupElement(c.path).Key, "");
    EXPECT_TRUE(d.Lookup(c.path).IsZero());
  }
  EXPECT_EQ(d.Lookup("b", "c").StringValue(), "x");
  EXPECT_TRUE(d.Lookup("m", "n", "o").Boolean());
  EXPECT_EQ(d.LookupErr("b").value().Type(), BT::EmbeddedDocument);

  MDoc m{{"d", Document(Doc{{"e", Int64(5)}})}};
  EXPECT_EQ(m.Lookup("d", "e").Int64(), 5);
  EXPECT_EQ(m.LookupErr("d", "x").status().ToString(), "key \"x\" was not found");

  // A depth past the end of the path names the path's last key.
  EXPECT_EQ(KeyNotFound({"p", "q"}, 7, BT{}).Message(), "key \"q\" was not found");
}

TEST(DocTest, Equality) {
  const Doc ab{{"a", Int32(1)}, {"b", Int32(2)}};
  const Doc ab2{{"a", Int32(1)}, {"b", Int32(2)}};
  const Doc ba{{"b", Int32(2)}, {"a", Int32(1)}};
  const MDoc map_ba{{"b", Int32(2)}, {"a", Int32(1)}};
  // Equal keys are where a list and a map part ways. Both elements of aa_same agree with the
  // single entry of map_a, so the two are equal despite their lengths; aa_diff also holds a 2,
  // which the map lacks.
  const Doc aa_same{{"a", Int32(1)}, {"a", Int32(1)}};
  const Doc aa_diff{{"a", Int32(1)}, {"a", Int32(2)}};
  const MDoc map_a{{"a", Int32(1)}};
  const Arr arr{Int32(1)};
  EXPECT_TRUE(ab.Equal(&ab2));
  EXPECT_FALSE(ab.Equal(&ba));
  EXPECT_TRUE(ab.Equal(&map_ba));
  EXPECT_TRUE(map_ba.Equal(&ab));
  EXPECT_TRUE(aa_same.Equal(&map_a));
  EXPECT_TRUE(map_a.Equal(&aa_same));
  EXPECT_FALSE(aa_diff.Equal(&map_a));
  EXPECT_FALSE(ab.Equal(&arr));
  EXPECT_FALSE(map_a.Equal(&arr));

  const Doc null_doc;
  const Doc empty = Doc::Empty();
  const MDoc null_map;
  const MDoc empty_map = MDoc::Empty();
  EXPECT_TRUE(null_doc.Equal(nullptr));
  EXPECT_FALSE(empty.Equal(nullptr));
  EXPECT_TRUE(empty.Equal(&null_doc));
  EXPECT_TRUE(empty.Equal(&empty_map));
  EXPECT_TRUE(empty.Equal(&null_map));
  EXPECT_TRUE(null_map.Equal(nullptr));
  EXPECT_FALSE(empty_map.Equal(nullptr));

  EXPECT_TRUE((Arr{Int32(1), String("x")}.Equal(Arr{Int32(1), String("x")})));
  // The types differ, so the same number is not enough: equality does not convert Int32 to Int64.
  EXPECT_FALSE(Arr{Int32(1)}.Equal(Arr{Int64(1)}));
  EXPECT_TRUE(Arr().Equal(Arr::Empty()));
  EXPECT_TRUE((Elem{"k", Int32(1)}).Equal(Elem{"k", Int32(1)}));
  EXPECT_FALSE((Elem{"k", Int32(1)}).Equal(Elem{"K", Int32(1)}));
}

TEST(DocTest, TextForms) {
  EXPECT_EQ((Doc{{"a", Boolean(true)}}).String(), "bson.Document{bson.Element{\"a\": true}}");
  EXPECT_EQ((Doc{{"a", Int32(1)}, {"b", Document(Doc::Empty())}}).String(),
            "bson.Document{bson.Element{\"a\": 1}, bson.Element{\"b\": bson.Document{}}}");
  EXPECT_EQ(Doc().String(), "bson.Document{}");
  // The map has a single entry because its text follows iteration order, and two entries could
  // come out either way round. The string value appears without quotes, unlike the key.
  EXPECT_EQ((MDoc{{"k", String("v")}}).String(), "bson.Document{bson.Element{\"k\": v}}");
  EXPECT_EQ(MDoc().String(), "bson.Document{}");
  EXPECT_EQ(Arr().String(), "bson.Array[]");
  EXPECT_EQ((Arr{Double(1.5), Null()}).String(), "bson.Array[1.5, {}]");
}

// ---- Binary form of the containers ----

TEST(ContainerBinaryTest, NullAndEmpty) {
  // The smallest BSON document: a four-byte little-endian length of 5, which counts itself, and
  // the closing zero byte.
  const Bytes empty_doc = {5, 0, 0, 0, 0};
  EXPECT_EQ(*Doc().MarshalBSON(), empty_doc);
  EXPECT_EQ(*Doc::Empty().MarshalBSON(), empty_doc);
  EXPECT_EQ(*MDoc().MarshalBSON(), empty_doc);
  EXPECT_EQ(*MDoc::Empty().MarshalBSON(), empty_doc);

  struct Case {
    Result<bsoncodec::MarshaledValue> got;
    BT type;
    Bytes bytes;
  };
  // Here a type goes with the bytes, so null and empty can be told apart. In the last row the
  // length 12 is 4 for itself, 1 for the type 0x10, 2 for the key "0" with its zero, 4 for the
  // value and 1 for the end.
  const Case cases[] = {
      {Doc().MarshalBSONValue(), BT::Null, {}},
      {Doc::Empty().MarshalBSONValue(), BT::EmbeddedDocument, empty_doc},
      {MDoc().MarshalBSONValue(), BT::Null, {}},
      {MDoc::Empty().MarshalBSONValue(), BT::EmbeddedDocument, empty_doc},
      {Arr().MarshalBSONValue(), BT::Null, {}},
      {Arr::Empty().MarshalBSONValue(), BT::Array, empty_doc},
      {Arr{Int32(1)}.MarshalBSONValue(), BT::Array, {12, 0, 0, 0, 0x10, '0', 0, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.got.ok());
    EXPECT_EQ(c.got->type, c.type);
    EXPECT_EQ(c.got->data, c.bytes);
  }

  Result<Doc> read = ReadDoc(empty_doc);
  ASSERT_TRUE(read.ok());
  // The result must have storage, or putting it into a Val would give Null instead of an embedded
  // document.
  EXPECT_FALSE(read->IsNull());
  EXPECT_EQ(read->Len(), 0u);
}

TEST(ContainerBinaryTest, UnmarshalAppendsOrReplaces) {
  Doc d{{"x", Int32(1)}};
  ASSERT_TRUE(d.UnmarshalBSON(*Doc{{"y", Int32(2)}}.MarshalBSON()).ok());
  const Doc xy{{"x", Int32(1)}, {"y", Int32(2)}};
  EXPECT_TRUE(d.Equal(&xy));

  // The array starts longer than what it reads, so leftovers would show: 1, 2, 3 must become 7, 8
  // and not 7, 8, 3.
  Arr a{Int32(1), Int32(2), Int32(3)};
  ASSERT_TRUE(
      a.UnmarshalBSONValue(BT::Array, Arr{Int32(7), Int32(8)}.MarshalBSONValue()->data).ok());
  EXPECT_TRUE(a.Equal(Arr{Int32(7), Int32(8)}));
  // Document bytes are read as an array too, keys ignored.
  ASSERT_TRUE(a.UnmarshalBSONValue(BT::Array, *Doc{{"q", Int32(5)}}.MarshalBSON()).ok());
  EXPECT_TRUE(a.Equal(Arr{Int32(5)}));

  // Two elements named "a" meet an existing entry. The map ends with two entries, keep and a, and
  // a holds 2, the value read last.
  MDoc m{{"keep", Int32(1)}, {"a", Int32(0)}};
  ASSERT_TRUE(m.UnmarshalBSON(*Doc{{"a", Int32(1)}, {"a", Int32(2)}}.MarshalBSON()).ok());
  EXPECT_EQ(m.Len(), 2u);
  EXPECT_TRUE(m.Entries().at("a").Equal(Int32(2)));
  MDoc never_made;
  ASSERT_TRUE(never_made.UnmarshalBSON(*Doc{{"a", Int32(1)}}.MarshalBSON()).ok());
  EXPECT_EQ(never_made.Len(), 1u);

  EXPECT_EQ(Doc().UnmarshalBSONValue(BT::Int32, Bytes{1, 0, 0, 0}).ToString(),
            "cannot unmarshal 32-bit integer into a bsonx.Doc");
  Doc via_value;
  ASSERT_TRUE(
      via_value.UnmarshalBSONValue(BT::EmbeddedDocument, *Doc{{"v", Null()}}.MarshalBSON()).ok());
  EXPECT_EQ(via_value.Len(), 1u);
}

TEST(ContainerBinaryTest, MalformedBytesAreRefusedWithTheRawLayersErrors) {
  Doc d;
  // The first input claims 10 bytes and brings 5; the second has the right length but ends in 1
  // instead of 0; the third is too short to hold even a length.
  EXPECT_EQ(d.UnmarshalBSON(Bytes{10, 0, 0, 0, 0}).ToString(),
            "document length exceeds available bytes. length=10 remainingBytes=5");
  EXPECT_EQ(d.UnmarshalBSON(Bytes{5, 0, 0, 0, 1}).ToString(),
            "document or array end is missing null byte");
  EXPECT_FALSE(d.UnmarshalBSON(Bytes{1, 2}).ok());
  MDoc m;
  EXPECT_EQ(m.UnmarshalBSON(Bytes{10, 0, 0, 0, 0}).ToString(),
            "document length exceeds available bytes. length=10 remainingBytes=5");
  Result<Doc> bad = ReadDoc(Bytes{5, 0, 0, 0, 1});
  EXPECT_FALSE(bad.ok());

  // An element of type 20 inside a document.
  Bytes bytes = {11, 0, 0, 0, 20, 'k', 0, 1, 2, 3, 0};
  // The length is right (4 + 1 + 2 + 3 + 1 = 11) and the last byte is zero, so the refusal has to
  // come from the element itself.
  EXPECT_FALSE(ReadDoc(bytes).ok());
}

// A random value tree, at most `depth` containers deep.
Val RandomVal(std::mt19937& rng, int depth) {
  // A number from 0 to n - 1; n must be above zero, as it is the divisor.
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Lowercase text of 0 to max - 1 characters, so text(30) reaches both sides of the 14-byte limit
  // up to which a Val keeps text inline.
  auto text = [&](int max) {
    std::string s(static_cast<size_t>(pick(max)), ' ');
    for (char& c : s) c = static_cast<char>('a' + pick(26));
    return s;
  };
  // Cases 19 and up build containers and pass depth - 1 down. At depth 0 the draw stops at 18,
  // which ends the recursion.
  switch (pick(depth > 0 ? 22 : 19)) {
    case 0:
      return Double(std::ldexp(static_cast<double>(rng()), pick(40) - 20));
    case 1:
      return String(text(30));
    case 2:
      return Binary(static_cast<uint8_t>(pick(6)), Bytes(static_cast<size_t>(pick(20)), 7));
    case 3:
      return Undefined();
    case 4: {
      primitive::ObjectID oid;
      for (auto& b : oid.bytes) b = static_cast<uint8_t>(rng());
      return ObjectID(oid);
    }
    case 5:
      return Boolean(pick(2) == 1);
    case 6:
      // Moves the 32-bit draw down by 2^31, so times before the epoch turn up about as often as
      // later ones.
      return DateTime(static_cast<int64_t>(rng()) - (1LL << 31));
    case 7:
      return Null();
    case 8:
      return Regex(text(5), text(3));
    case 9:
      return DBPointer(text(8), primitive::ObjectID{});
    case 10:
      return JavaScript(text(20));
    case 11:
      return Symbol(text(20));
    case 12:
      return Int32(static_cast<int32_t>(rng()));
    case 13:
      return Timestamp(static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()));
    case 14:
      // The factor lifts most draws beyond 32 bits, so a value cut to its low half would not
      // survive the round trip.
      return Int64(static_cast<int64_t>(rng()) * 7919);
    case 15:
      return Decimal128(primitive::Decimal128(rng(), rng()));
    case 16:
      return MinKey();
    case 17:
      return MaxKey();
    case 18:
      return String(text(14));
    case 19: {
      // Made empty, not null: when no children are drawn, Document() would turn a null Doc into a
      // Null value. The short keys may be empty or repeat, which an ordered document keeps.
      Doc d = Doc::Empty();
      for (int i = pick(4); i > 0; --i) d.Append(text(4), RandomVal(rng, depth - 1));
      return Document(d);
    }
    case 20: {
      Arr a = Arr::Empty();
      for (int i = pick(4); i > 0; --i) a.Append(RandomVal(rng, depth - 1));
      return Array(a);
    }
    default: {
      Doc scope = Doc::Empty();
      for (int i = pick(3); i > 0; --i) scope.Append(text(3), RandomVal(rng, depth - 1));
      return CodeWithScope(text(10), scope);
    }
  }
}

TEST(ContainerBinaryTest, SeededRandomRoundTrip) {
  // The seed is fixed so that a failing round can be repeated with the same build.
  std::mt19937 rng(20240917);
  for (int round = 0; round < 300; ++round) {
    Doc d = Doc::Empty();
    // Counting down gives keys such as k3, k2, k1, each used once. The map check below depends on
    // that, as a repeated key would lose an element there.
    for (int i = static_cast<int>(rng() % 6); i > 0; --i)
      d.Append("k" + std::to_string(i), RandomVal(rng, 3));
    const Bytes bytes = *d.MarshalBSON();
    // The raw layer judges the bytes before they are read back, so a mistake shared by writer and
    // reader can still be caught.
    ASSERT_TRUE(bsoncore::Document(bytes).Validate().ok()) << d.String();
    Result<Doc> back = ReadDoc(bytes);
    ASSERT_TRUE(back.ok()) << back.status().ToString() << " " << d.String();
    EXPECT_TRUE(back->Equal(&d)) << d.String() << "\n" << back->String();
    EXPECT_EQ(*back->MarshalBSON(), bytes);
    MDoc m;
    ASSERT_TRUE(m.UnmarshalBSON(bytes).ok());
    Bytes again = *m.MarshalBSON();
    // Only sizes are compared, because the map may write its entries in another order. With
    // distinct top-level keys no element is lost, and the order does not change the size.
    EXPECT_EQ(again.size(), bytes.size());
  }
}

}  // namespace
}  // namespace dravo::bsonx
