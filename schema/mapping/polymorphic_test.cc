#include "schema/mapping/polymorphic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::mapping {
namespace {

using primitive::A;
using primitive::D;

struct Scalar {
  std::string type;
  int64_t count;
  std::string special;
};

Schemata Scalars(const std::vector<Scalar>& scalars) {
  Schemata s;
  for (const Scalar& c : scalars) {
    auto schema = schemadravo::NewScalarSchema(c.type);
    schema->SpecialType = c.special;
    s.Schemas[c.type] = schema;
    s.Counts[c.type] = c.count;
  }
  return s;
}

TEST(PolymorphicTest, ScalarHeuristicsTable) {
  struct Case {
    std::vector<Scalar> scalars;
    std::string lattice;
    std::string majority;
    std::string special;  // of both results
  };
  const Case cases[] = {
      {{{"int", 10, ""}, {"string", 1, ""}}, "string", "int", ""},
      {{{"int", 5, ""}, {"long", 5, ""}, {"string", 1, ""}}, "string", "long", ""},
      {{{"int", 2, ""}, {"null", 10, ""}}, "int", "int", ""},
      {{{"regex", 3, ""}, {"null", 3, ""}}, "null", "null", ""},
      {{{"regex", 4, ""}, {"null", 3, ""}}, "null", "regex", ""},
      {{{"binData", 1, "uuid3"}, {"null", 1, ""}}, "binData", "binData", "uuid3"},
      {{{"binData", 1, "uuid3"}, {"int", 1, ""}}, "string", "string", ""},
      {{{"long", 1, ""}, {"double", 9, ""}}, "decimal", "double", ""},
      {{}, "notype", "notype", ""},
  };
  for (const Case& c : cases) {
    Schemata a = Scalars(c.scalars);
    std::vector<std::shared_ptr<Schema>> by_lattice = PolymorphicTypeLatticeHeuristic(a);
    ASSERT_EQ(by_lattice.size(), 1u);
    EXPECT_EQ(by_lattice[0]->BSONType, c.lattice) << c.lattice << "/" << c.majority;
    EXPECT_EQ(by_lattice[0]->SpecialType, c.special) << c.lattice;

    Schemata b = Scalars(c.scalars);
    std::vector<std::shared_ptr<Schema>> by_majority = PolymorphicMajorityCountHeuristic(b);
    ASSERT_EQ(by_majority.size(), 1u);
    EXPECT_EQ(by_majority[0]->BSONType, c.majority) << c.lattice << "/" << c.majority;
    EXPECT_EQ(by_majority[0]->SpecialType, c.special) << c.majority;
  }
}

// The schemata of field "f" after folding the documents in.
Schemata Field(const std::vector<D>& docs) {
  auto coll = schemadravo::NewCollectionSchema();
  schemadravo::NoopFieldTracker noop;
  for (const D& d : docs) EXPECT_TRUE(coll->IncludeSample(d, noop).ok());
  return *coll->Properties->at("f");
}

TEST(PolymorphicTest, ScalarAndDocumentGiveTwoSchemasScalarFirst) {
  Schemata s = Field({D{{"f", int32_t{1}}}, D{{"f", D{{"x", int32_t{1}}}}}});
  auto out = PolymorphicTypeLatticeHeuristic(s);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->BSONType, "int");
  EXPECT_EQ(out[1]->BSONType, "object");
  EXPECT_EQ(out[1], s.Schemas.at("object"));

  Schemata only = Field({D{{"f", D{{"x", int32_t{1}}}}}});
  out = PolymorphicMajorityCountHeuristic(only);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->BSONType, "object");
}

TEST(PolymorphicTest, ArrayAbsorbsScalarsAndDocuments) {
  Schemata s = Field({D{{"f", int32_t{1}}}, D{{"f", A{std::string("a")}}}});
  auto out = PolymorphicTypeLatticeHeuristic(s);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], s.Schemas.at("array"));
  const Schemata& items = *out[0]->Items;
  EXPECT_EQ(items.Schemas.count("int"), 1u);
  EXPECT_EQ(items.Counts.count("int"), 0u);
  EXPECT_EQ(items.Counts.at("string"), 1);

  Schemata docs =
      Field({D{{"f", D{{"top", int32_t{1}}}}}, D{{"f", A{D{{"inner", std::string("x")}}}}}});
  out = PolymorphicMajorityCountHeuristic(docs);
  ASSERT_EQ(out.size(), 1u);
  const Schema& item_object = *out[0]->Items->Schemas.at("object");
  EXPECT_EQ(item_object.Properties->count("top"), 1u);
  EXPECT_EQ(item_object.Properties->count("inner"), 1u);
  EXPECT_EQ(*item_object.OrderedProps, (std::vector<std::string>{"inner", "top"}));

  // Nothing at all resolves to no type, which the mapping skips.
  Schemata empty_items = *Field({D{{"f", A{}}}}).Schemas.at("array")->Items;
  out = PolymorphicTypeLatticeHeuristic(empty_items);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->BSONType, "notype");
}

TEST(PolymorphicTest, HeuristicByMode) {
  Schemata s = Scalars({{"int", 10, ""}, {"string", 1, ""}});
  Result<SchemataHeuristic> majority = GetHeuristic("majority");
  ASSERT_TRUE(majority.ok());
  EXPECT_EQ((*majority)(s)[0]->BSONType, "int");
  ASSERT_TRUE(GetHeuristic("lattice").ok());
  EXPECT_EQ((*GetHeuristic("lattice"))(s)[0]->BSONType, "string");
  EXPECT_EQ(GetHeuristic("Majority").status().ToString(),
            "got schema mapping mode named 'Majority' which is invalid");
}

}  // namespace
}  // namespace dravo::mapping
