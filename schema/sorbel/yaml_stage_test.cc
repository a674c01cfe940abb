/*
 * Pins the YAML text that stages are written as. Yaml runs the conversion and the encoder together
 * and returns a failure as a text starting with "error: ", so one string comparison serves both
 * outcomes.
 */
#include "schema/sorbel/yaml_stage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnyaml/encode.h"

namespace dravo::sorbel {
namespace {

namespace p = primitive;

// A type no codec knows.
struct Unwritable {};

std::string Yaml(const p::D& stage) {
  Result<YAMLMapping> m = StageToYAML(stage);
  if (!m.ok()) return "error: " + m.status().ToString();
  Result<std::string> text = tarnyaml::Marshal(*m);
  return text.ok() ? *text : "error: " + text.status().ToString();
}

TEST(StageToYAMLTest, KeyOrderAtEveryLevel) {
  // The ordered document must keep b before a, while the unordered one must come out sorted, c
  // before z. The last pair puts a document and a plain vector inside an array, to cover both
  // array types.
  p::D stage{
      {"$sort", p::D{{"b", int32_t{1}}, {"a", int32_t{-1}}}},
      {"$x", p::M{{"z", int32_t{1}}, {"c", int32_t{2}}}},
      {"$l", p::A{p::D{{"y", true}, {"x", p::Any()}}, std::vector<p::Any>{std::string("s")}}}};
  EXPECT_EQ(Yaml(stage),
            "$sort:\n  b: 1\n  a: -1\n"
            "$x:\n  c: 2\n  z: 1\n"
            "$l:\n- \"y\": true\n  x: null\n- - s\n");
}

TEST(StageToYAMLTest, ScalarsKeepTheirBSONTypesInTheirText) {
  // Several pairs differ in type alone and must differ in text: 7 with 32 bits and with 64 bits,
  // or the text "10", which needs quotes to stay a text. Negative zero keeps its sign.
  p::D stage{{"d", 10.0},
             {"big", 1e21},
             {"small", 1e-05},
             {"neg", -0.0},
             {"nan", std::nan("")},
             {"inf", -std::numeric_limits<double>::infinity()},
             {"i32", int32_t{7}},
             {"i64", int64_t{7}},
             {"i64big", int64_t{1} << 40},
             {"text", std::string("10")},
             {"oid", *p::ObjectIDFromHex("5f0a1b2c3d4e5f6a7b8c9d0e")},
             {"date", p::DateTime(1500)},
             {"dec", *p::ParseDecimal128("1.50")},
             {"bin", p::Binary{0x80, {1, 2, 3}}},
             {"re", p::Regex{"^a", "i"}},
             {"ts", p::Timestamp{5, 6}},
             {"min", p::MinKey{}}};
  EXPECT_EQ(Yaml(stage),
            "d: 10.0\n"
            "big: 1e+21\n"
            "small: 1e-05\n"
            "neg: -0.0\n"
            "nan: .nan\n"
            "inf: -.inf\n"
            "i32: 7\n"
            "i64:\n  $numberLong: \"7\"\n"
            "i64big: 1099511627776\n"
            "text: \"10\"\n"
            "oid:\n  $oid: 5f0a1b2c3d4e5f6a7b8c9d0e\n"
            "date:\n  $date:\n    $numberLong: \"1500\"\n"
            "dec:\n  $numberDecimal: \"1.50\"\n"
            "bin:\n  $binary:\n    base64: AQID\n    subType: \"80\"\n"
            "re:\n  $regularExpression:\n    pattern: ^a\n    options: i\n"
            "ts:\n  $timestamp:\n    t: 5\n    i: 6\n"
            "min:\n  $minKey: 1\n");
}

TEST(StageToYAMLTest, UnknownTypesAndDeepNestingFail) {
  // No case of Convert matches this type, so it reaches the codec, whose refusal comes back as the
  // error.
  EXPECT_THAT(Yaml(p::D{{"x", Unwritable{}}}), ::testing::StartsWith("error: "));
  p::D deep{{"x", int32_t{1}}};
  // The loop wraps one document 250 times, which makes 251 levels and passes the nesting limit.
  for (int i = 0; i < 250; ++i) deep = p::D{{"a", deep}};
  EXPECT_THAT(Yaml(deep), ::testing::HasSubstr("nesting too deep"));
}

}  // namespace
}  // namespace dravo::sorbel
