// One record declaration read by both the BSON codecs and the YAML module.
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "dravo-driver/bson/marshal.h"
#include "dravo-driver/bson/primitive/primitive.h"
#include "internal/typedesc/fields.h"
#include "tarnyaml/decode.h"
#include "tarnyaml/encode.h"

namespace dravo {
namespace {

// Each field carries one tag string with a key per format, so the same member is SQLName in YAML
// and sql_name in BSON.
struct Column {
  std::string sql_name;
  std::string sql_type;
  bool hidden = false;
  static constexpr auto Fields() {
    return typedesc::Fields(
        typedesc::Field("SQLName", &Column::sql_name, R"(yaml:"SQLName" bson:"sql_name")"),
        typedesc::Field("SQLType", &Column::sql_type, R"(yaml:"SQLType" bson:"sql_type")"),
        typedesc::Field("Hidden", &Column::hidden,
                        R"(yaml:"hidden,omitempty" bson:"hidden,omitempty")"));
  }
  // The round trip below compares whole column vectors with EXPECT_EQ, which needs this equality.
  friend bool operator==(const Column&, const Column&) = default;
};

// The name is keyed "table" in YAML but "sql_name" in BSON. There is no equality here because the
// stages hold std::any values, which cannot be compared with ==, so the test checks the pipeline
// piece by piece.
struct Table {
  std::string name;
  std::vector<primitive::D> pipeline;
  std::vector<Column> columns;
  static constexpr auto Fields() {
    return typedesc::Fields(
        typedesc::Field("Name", &Table::name, R"(yaml:"table" bson:"sql_name")"),
        typedesc::Field("Pipeline", &Table::pipeline, R"(yaml:"pipeline" bson:"pipeline")"),
        typedesc::Field("Columns", &Table::columns, R"(yaml:"columns" bson:"columns")"));
  }
};

// In $match, b comes before a on purpose: a decoder that sorted keys would swap them and fail the
// order checks.
constexpr std::string_view kTableYaml = R"(table: t
pipeline:
- $match: {b: 1, a: [1, x, {c: 2.5}]}
- $limit: 5
columns:
- {SQLName: a, SQLType: int}
- {SQLName: b, SQLType: varchar, hidden: true}
)";

TEST(RecordsTest, OneDeclarationServesBsonAndYaml) {
  Table t;
  auto dec = tarnyaml::NewDecoder(std::string(kTableYaml));
  dec->StrictMode(true);
  ASSERT_TRUE(dec->Decode(&t).ok());
  ASSERT_EQ(t.pipeline.size(), 2u);
  ASSERT_EQ(t.pipeline[0].size(), 1u);
  EXPECT_EQ(t.pipeline[0][0].Key, "$match");
  // Mappings inside stages keep their order as documents; sequences are lists.
  const auto* match = std::any_cast<primitive::D>(&t.pipeline[0][0].Value);
  // The pointer form of any_cast gives null on a type mismatch, so this must hold before match is
  // dereferenced.
  ASSERT_NE(match, nullptr);
  ASSERT_EQ(match->size(), 2u);
  EXPECT_EQ((*match)[0].Key, "b");
  EXPECT_EQ((*match)[1].Key, "a");
  const auto* list = std::any_cast<std::vector<std::any>>(&(*match)[1].Value);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  // The value form of any_cast throws unless the stored type is exactly int64_t, so this checks
  // the decoded integer's width as well as its value.
  EXPECT_EQ(std::any_cast<int64_t>((*list)[0]), 1);
  EXPECT_EQ(std::any_cast<std::string>((*list)[1]), "x");
  EXPECT_NE(std::any_cast<primitive::D>(&(*list)[2]), nullptr);

  auto json = bson::MarshalExtJSON(t, false, false);
  ASSERT_TRUE(json.ok()) << json.status().ToString();
  // Column a has hidden false, so omitempty drops the key; column b has it true and keeps it.
  EXPECT_EQ(std::string(json->begin(), json->end()),
            R"({"sql_name":"t","pipeline":[{"$match":{"b":1,"a":[1,"x",{"c":2.5}]}},)"
            R"({"$limit":5}],"columns":[{"sql_name":"a","sql_type":"int"},)"
            R"({"sql_name":"b","sql_type":"varchar","hidden":true}]})");

  auto bytes = bson::Marshal(t);
  ASSERT_TRUE(bytes.ok()) << bytes.status().ToString();
  Table back;
  ASSERT_TRUE(bson::Unmarshal(*bytes, &back).ok());
  EXPECT_EQ(back.name, "t");
  EXPECT_EQ(back.columns, t.columns);
  ASSERT_EQ(back.pipeline.size(), 2u);
  EXPECT_EQ(back.pipeline[1][0].Key, "$limit");

  // Encoding the columns alone gives a top-level sequence, now under the YAML keys.
  auto yaml = tarnyaml::Marshal(t.columns);
  ASSERT_TRUE(yaml.ok());
  EXPECT_EQ(*yaml,
            "- SQLName: a\n  SQLType: int\n- SQLName: b\n  SQLType: varchar\n  hidden: true\n");
}

// Each format calls its own hooks on the shared description.
struct Hooked {
  int n = 0;
  // The field has no tag, and neither expected output below contains N, since the hooks supply the
  // whole value.
  static constexpr auto Fields() { return typedesc::Fields(typedesc::Field("N", &Hooked::n)); }
  Result<std::vector<uint8_t>> MarshalBSON() const {
    return bson::Marshal(primitive::D{{"bson_hook", std::any(int32_t{n})}});
  }
  Result<tarnyaml::Marshaled> MarshalYAML() const {
    return tarnyaml::Marshaled{"", tarnyaml::MakeAny(std::string("yaml hook"))};
  }
};

TEST(RecordsTest, EachFormatKeepsItsOwnHooks) {
  Hooked h{3};
  auto json = bson::MarshalExtJSON(h, false, false);
  ASSERT_TRUE(json.ok()) << json.status().ToString();
  // With n = 3 the BSON hook's document replaces the described fields; the YAML hook ignores n and
  // yields a plain scalar instead of a mapping.
  EXPECT_EQ(std::string(json->begin(), json->end()), R"({"bson_hook":3})");
  auto yaml = tarnyaml::Marshal(h);
  ASSERT_TRUE(yaml.ok());
  EXPECT_EQ(*yaml, "yaml hook\n");
}

}  // namespace
}  // namespace dravo
