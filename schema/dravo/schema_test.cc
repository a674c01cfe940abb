/*
 * Folds small hand-built documents into collection schemas and checks the tree that grows from
 * them. A Schema holds its fields in Properties, where each name leads to a Schemata with one
 * Schema and one count per BSON type, and an array's Items is a Schemata again. IncludeSample
 * takes a tracker along, which decides whether a new field name may still enter the tree. Index
 * marks, validation and JSON text are then checked on schemas built the same way or made by hand.
 */
#include "schema/dravo/schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log/log.h"
#include "log/test_util.h"

namespace dravo::schemadravo {
namespace {

using primitive::A;
using primitive::Binary;
using primitive::D;

// Counts what the folding asks of it, with an optional limit.
class CountingTracker final : public FieldTracker {
 public:
  // The default limit of 1 << 30 still fits a 32-bit int and lies far above the handful of fields
  // sampled here, so a default tracker only counts and turns nothing away.
  explicit CountingTracker(int64_t limit = 1 << 30) : limit_(limit) {}
  // The comparison is >=, so a limit of 0 is reached before the first Increment.
  bool HaveReachedMax() const override { return increments >= limit_; }
  void Increment() override { ++increments; }
  // The name is copied into a string of its own, because the view need not outlive the call. The
  // order of the entries is the order of the refusals.
  void LogFieldLimitWarning(std::string_view field) override { dropped.emplace_back(field); }

  int64_t increments = 0;
  std::vector<std::string> dropped;

 private:
  int64_t limit_;
};

// Looks a field up with at(), so a missing name throws and fails the test instead of adding an
// entry. The reference points into the schema, which must outlive it.
const Schemata& Prop(const Schema& s, const std::string& name) { return *s.Properties->at(name); }

// Binary values are told apart by subtype: 3 and 4 become "binData" with a UUID refinement, while
// 0 becomes "unsupportedBinData". Several value kinds may share one name: float and double both
// give "double", and an empty Any gives "null" just as Null does.
TEST(SchemaFromValueTest, BinarySubtypesAndScalarKinds) {
  struct Case {
    primitive::Any value;
    std::string type;
    std::string special;
  };
  const Case cases[] = {
      {Binary{0, {1}}, "unsupportedBinData", ""},
      {Binary{3, {1}}, "binData", "uuid3"},
      {Binary{4, {1}}, "binData", "uuid4"},
      {int32_t{1}, "int", ""},
      {int64_t{1}, "long", ""},
      {1.5, "double", ""},
      {1.5f, "double", ""},
      {std::string("x"), "string", ""},
      {primitive::Any(), "null", ""},
      {primitive::Null{}, "null", ""},
      {primitive::DateTime(5), "date", ""},
      {primitive::Regex{"a", "i"}, "regex", ""},
      {primitive::MaxKey{}, "maxKey", ""},
      {D{}, "object", ""},
      {A{}, "array", ""},
  };
  for (const Case& c : cases) {
    Result<std::shared_ptr<Schema>> s = NewSchemaFromValue(c.value);
    // A failed Result must stop the test here, since the next lines dereference it.
    ASSERT_TRUE(s.ok()) << c.type;
    EXPECT_EQ((*s)->BSONType, c.type);
    EXPECT_EQ((*s)->SpecialType, c.special) << c.type;
  }
  EXPECT_TRUE(IsUnmappableType((*NewSchemaFromValue(Binary{0, {}}))->BSONType));

  // No schema exists for a uint16_t, so the call fails. The pattern accepts any non-empty type
  // name between the quotes, but MatchesRegex still compares the whole message.
  Result<std::shared_ptr<Schema>> bad = NewSchemaFromValue(uint16_t{1});
  ASSERT_FALSE(bad.ok());
  EXPECT_THAT(bad.status().ToString(),
              ::testing::MatchesRegex("unknown type '.+' during sampling"));
}

// One field seen as an int and then as a string keeps both schemas side by side with a count of 1
// each. The tracker moves only once, because a second type on a known name is not a new field.
TEST(IncludeSampleTest, TypesOfOnePositionAreCountedApart) {
  auto coll = NewCollectionSchema();
  CountingTracker tracker;
  ASSERT_TRUE(coll->IncludeSample(D{{"a", int32_t{1}}}, tracker).ok());
  ASSERT_TRUE(coll->IncludeSample(D{{"a", std::string("x")}}, tracker).ok());
  const Schemata& a = Prop(*coll, "a");
  EXPECT_EQ(a.Counts.at("int"), 1);
  EXPECT_EQ(a.Counts.at("string"), 1);
  EXPECT_TRUE(a.HasScalarSchema);
  EXPECT_EQ(tracker.increments, 1);
  EXPECT_EQ(*coll->OrderedProps, std::vector<std::string>{"a"});
}

TEST(IncludeSampleTest, ArrayItemsCountEachElement) {
  auto coll = NewCollectionSchema();
  CountingTracker tracker;
  ASSERT_TRUE(
      coll->IncludeSample(D{{"xs", A{int32_t{1}, int32_t{2}, std::string("t")}}}, tracker).ok());
  const Schemata& xs = Prop(*coll, "xs");
  // The flag describes the position itself: "xs" has only been an array, and the scalars inside it
  // do not turn the flag on.
  EXPECT_FALSE(xs.HasScalarSchema);
  const Schemata& items = *xs.Schemas.at("array")->Items;
  EXPECT_EQ(items.Counts.at("int"), 2);
  EXPECT_EQ(items.Counts.at("string"), 1);
  // The array's items count as one position of their own.
  EXPECT_EQ(tracker.increments, 1);
}

// Properties has one entry per name, so the second "a" replaces the int with the string, while
// OrderedProps lists the name twice. Folding such a document gives the string a count of 2, not
// one int and one string, and the collection's own OrderedProps still lists "a" once.
TEST(IncludeSampleTest, RepeatedNameKeepsLaterValueAndCountsTwice) {
  auto doc = NewObjectSchema(D{{"a", int32_t{1}}, {"a", std::string("x")}});
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*(*doc)->OrderedProps, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(Prop(**doc, "a").Schemas.count("string"), 1u);
  EXPECT_EQ(Prop(**doc, "a").Schemas.count("int"), 0u);

  auto coll = NewCollectionSchema();
  CountingTracker tracker;
  ASSERT_TRUE(coll->IncludeSample(D{{"a", int32_t{1}}, {"a", std::string("x")}}, tracker).ok());
  EXPECT_EQ(Prop(*coll, "a").Counts.at("string"), 2);
  EXPECT_EQ(*coll->OrderedProps, std::vector<std::string>{"a"});
}

// Uses the real tracker and an in-memory log. With a limit of 2, "a" and "b" use up the room and
// "c" is left out of both Properties and OrderedProps.
TEST(FieldLimitTest, LimitOfTwoDropsTheThirdFieldButKeepsGrowingKnownOnes) {
  auto out = std::make_shared<log::testing::MemoryWriter>();
  auto root = std::make_shared<log::ParentLogger>("SCHEMA", out);
  root->SetVerbosity(log::kDev);
  auto tracker = NewSchemaFieldTracker(2, 0, root, "db.coll");
  auto coll = NewCollectionSchema();
  ASSERT_TRUE(
      coll->IncludeSample(D{{"a", int32_t{1}}, {"b", int32_t{2}}, {"c", int32_t{3}}}, *tracker)
          .ok());
  EXPECT_EQ(coll->Properties->size(), 2u);
  EXPECT_EQ(coll->Properties->count("c"), 0u);
  EXPECT_EQ(*coll->OrderedProps, (std::vector<std::string>{"a", "b"}));

  // The limit holds back new names only: "a" is known and still gains a string schema, while "d"
  // is refused. NumSeenFields therefore stays at 2.
  ASSERT_TRUE(coll->IncludeSample(D{{"a", std::string("x")}, {"d", int32_t{1}}}, *tracker).ok());
  EXPECT_EQ(Prop(*coll, "a").Counts.at("string"), 1);
  EXPECT_EQ(coll->Properties->count("d"), 0u);
  EXPECT_EQ(tracker->NumSeenFields(), 2);

  // The log text is read only after the flush, so the checks do not depend on whether lines are
  // held back until then.
  root->Flush();
  EXPECT_NE(out->data().find("cannot map field \"c\" - collection \"db.coll\" has reached "
                             "configured field limit 2"),
            std::string::npos)
      << out->data();
  EXPECT_NE(out->data().find("cannot map field \"d\""), std::string::npos);
}

// A refused object is dropped whole: "o" is reported, but its inner "x" is never offered to the
// tracker.
TEST(FieldLimitTest, LimitOfZeroAdmitsNothing) {
  CountingTracker tracker(0);
  auto coll = NewCollectionSchema();
  ASSERT_TRUE(coll->IncludeSample(D{{"a", int32_t{1}}, {"o", D{{"x", int32_t{1}}}}}, tracker).ok());
  ASSERT_TRUE(coll->IncludeSample(D{{"b", A{}}}, tracker).ok());
  EXPECT_TRUE(coll->Properties->empty());
  EXPECT_EQ(tracker.dropped, (std::vector<std::string>{"a", "o", "b"}));
  // Without any admitted field the "properties" member is left out, and OrderedProps is null
  // rather than an empty list.
  EXPECT_EQ(*coll->JSONSchema(), "{\n    \"bsonType\": \"object\",\n    \"OrderedProps\": null\n}");
}

// Merge joins schemas of one type only and does not consult the lattice, although
// LeastUpperBound("int", "long") would give "long". The message names the receiver's type first.
TEST(MergeTest, DifferingTypesAreRefused) {
  NoopFieldTracker noop;
  Schema a = *NewScalarSchema("int");
  Status st = a.Merge(*NewScalarSchema("long"), noop);
  EXPECT_EQ(st.ToString(), "Cannot merge Schemas of differing types 'int' and 'long'");
}

// Both UUID subtypes share the single "binData" entry. The later uuid3 value raises its count to 2
// but does not change the uuid4 already recorded.
TEST(MergeTest, FirstValueOfATypeDecidesItsSpecialType) {
  auto coll = NewCollectionSchema();
  CountingTracker tracker;
  ASSERT_TRUE(coll->IncludeSample(D{{"u", Binary{4, {1}}}}, tracker).ok());
  ASSERT_TRUE(coll->IncludeSample(D{{"u", Binary{3, {1}}}}, tracker).ok());
  const Schemata& u = Prop(*coll, "u");
  EXPECT_EQ(u.Schemas.at("binData")->SpecialType, "uuid4");
  EXPECT_EQ(u.Counts.at("binData"), 2);
}

// Builds an index description whose version and name are fixed, so that the cases differ only in
// their key.
D Index(D key) { return D{{"v", int32_t{2}}, {"key", std::move(key)}, {"name", std::string("i")}}; }

// Covers five index documents. A 2d index marks the coordinate pair itself, and a 2dsphere index
// on an object marks its "coordinates" array. Nested arrays in "shape" are not a point, the
// two-part key on "cmp" records no index, and the document without a key is passed over.
TEST(IndexesTest, GeospatialIndexesMarkPointsOnly) {
  auto coll = NewCollectionSchema();
  CountingTracker tracker;
  ASSERT_TRUE(
      coll->IncludeSample(D{{"loc", A{1.0, 2.0}},
                            {"pt", D{{"type", std::string("Point")}, {"coordinates", A{1.0, 2.0}}}},
                            {"shape", D{{"coordinates", A{A{1.0, 2.0}, A{3.0, 4.0}}}}},
                            {"cmp", A{1.0, 2.0}}},
                          tracker)
          .ok());
  const std::vector<D> indexes = {Index(D{{"loc", std::string("2d")}}),
                                  Index(D{{"pt", std::string("2dsphere")}}),
                                  Index(D{{"shape", std::string("2dsphere")}}),
                                  Index(D{{"cmp", std::string("2dsphere")}, {"t", int32_t{1}}}),
                                  D{{"name", std::string("no key")}}};
  // The index kinds are attached before the inference runs. "loc" and "cmp" hold the same values,
  // yet only "loc", which has an index recorded, ends up as a geoPoint.
  coll->AddIndexes(indexes);
  coll->InferSpecialTypes();

  EXPECT_EQ(Prop(*coll, "loc").Indexes, std::vector<IndexType>{"2d"});
  EXPECT_EQ(Prop(*coll, "loc").Schemas.at("array")->SpecialType, "geoPoint");
  const Schema& pt = *Prop(*coll, "pt").Schemas.at("object");
  EXPECT_EQ(Prop(pt, "coordinates").Schemas.at("array")->SpecialType, "geoPoint");
  const Schema& shape = *Prop(*coll, "shape").Schemas.at("object");
  EXPECT_EQ(Prop(shape, "coordinates").Schemas.at("array")->SpecialType, "");
  EXPECT_TRUE(Prop(*coll, "cmp").Indexes.empty());
  EXPECT_EQ(Prop(*coll, "cmp").Schemas.at("array")->SpecialType, "");
}

// A property takes the index when its own path is a tail of the text "a.loc". That holds for
// "loc", for "c" and for the nested "a.loc" itself, but not for "b".
TEST(IndexesTest, PathsMatchByTextSuffix) {
  auto coll = NewCollectionSchema();
  CountingTracker tracker;
  ASSERT_TRUE(
      coll->IncludeSample(D{{"loc", 1.0}, {"c", 1.0}, {"a", D{{"loc", 1.0}}}, {"b", 1.0}}, tracker)
          .ok());
  const std::vector<D> indexes = {Index(D{{"a.loc", std::string("2dsphere")}})};
  coll->AddIndexes(indexes);
  EXPECT_EQ(Prop(*coll, "loc").Indexes.size(), 1u);
  EXPECT_EQ(Prop(*coll, "c").Indexes.size(), 1u);
  EXPECT_TRUE(Prop(*coll, "b").Indexes.empty());
  EXPECT_EQ(Prop(*Prop(*coll, "a").Schemas.at("object"), "loc").Indexes.size(), 1u);
}

// Each step repairs the fault just reported, so that the next check can be reached. An empty
// Schemata is enough to satisfy the rule that an array has Items.
TEST(ValidateTest, MessagesNameTheFault) {
  auto arr = NewScalarSchema("array");
  EXPECT_EQ(arr->Validate().ToString(), "Items must be non-nil for schema of BSONType array");
  arr->Items = std::make_shared<Schemata>();
  arr->SpecialType = "uuid3";
  EXPECT_EQ(arr->Validate().ToString(), "SpecialType uuid3 invalid for schema of BSONType array");
  arr->SpecialType = "geoPoint";
  EXPECT_TRUE(arr->Validate().ok());

  // A fault further down comes back with a prefix that says where it sits: "Items" here, the
  // property's name in the next case.
  auto bad = NewScalarSchema("int");
  bad->SpecialType = "uuid4";
  arr->Items = NewSchemata(bad);
  EXPECT_EQ(arr->Validate().ToString(),
            "Schemata for Items failed validation: SpecialType uuid4 invalid for schema of "
            "BSONType int");

  auto obj = *NewObjectSchema(D{{"p", int32_t{1}}});
  // A scalar must have no Items at all, so even an empty Schemata is refused.
  obj->Properties->at("p")->Schemas.at("int")->Items = std::make_shared<Schemata>();
  EXPECT_EQ(obj->Validate().ToString(),
            "Schemata for property 'p' failed validation: Items must be nil for schema of "
            "BSONType int");
  EXPECT_TRUE(NewUUIDSchema("uuid3")->Validate().ok());
}

// The whole text is compared, so member order and the four-space indent count. Properties come out
// sorted by name, "a" before "b", while OrderedProps keeps the order of arrival. An object without
// fields writes [] there, and a schema that is not an object writes null.
TEST(JSONTest, WritesMembersInOrderAndReadsSchemataBack) {
  auto coll = NewCollectionSchema();
  NoopFieldTracker noop;
  ASSERT_TRUE(coll->IncludeSample(D{{"b", A{int32_t{1}}}, {"a", D{}}}, noop).ok());
  Result<std::string> json = coll->JSONSchema();
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, R"({
    "bsonType": "object",
    "properties": {
        "a": {
            "schemas": {
                "object": {
                    "bsonType": "object",
                    "OrderedProps": []
                }
            },
            "counts": {
                "object": 1
            },
            "HasScalarSchema": false
        },
        "b": {
            "schemas": {
                "array": {
                    "bsonType": "array",
                    "items": {
                        "schemas": {
                            "int": {
                                "bsonType": "int",
                                "OrderedProps": null
                            }
                        },
                        "counts": {
                            "int": 1
                        },
                        "HasScalarSchema": true
                    },
                    "OrderedProps": null
                }
            },
            "counts": {
                "array": 1
            },
            "HasScalarSchema": false
        }
    },
    "OrderedProps": [
        "b",
        "a"
    ]
})");

  auto odd = NewCollectionSchema();
  ASSERT_TRUE(odd->IncludeSample(D{{"<a&b>", int32_t{1}}}, noop).ok());
  EXPECT_NE(odd->JSONSchema()->find(R"("\u003ca\u0026b\u003e")"), std::string::npos)
      << *odd->JSONSchema();

  // Reading matches member names without regard to letter case, as "SCHEMAS" and "BsonType" show.
  // Members absent from the text keep their earlier values, so the flag and the index set here
  // must survive.
  Schemata s;
  s.HasScalarSchema = true;
  s.Indexes = {"2d"};
  ASSERT_TRUE(
      s.UnmarshalJSON(R"({"SCHEMAS": {"int": {"BsonType": "int"}}, "counts": {"int": 7}})").ok());
  EXPECT_EQ(s.Schemas.at("int")->BSONType, "int");
  EXPECT_EQ(s.Counts.at("int"), 7);
  EXPECT_TRUE(s.HasScalarSchema);
  EXPECT_EQ(s.Indexes.size(), 1u);
  EXPECT_FALSE(s.UnmarshalJSON("{").ok());
}

}  // namespace
}  // namespace dravo::schemadravo
