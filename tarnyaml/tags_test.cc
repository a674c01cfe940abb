#include "tarnyaml/tags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dravo::tarnyaml {
namespace {

std::vector<std::string> Keys(const Type* t) {
  auto table = cachedTypeFields(t);
  EXPECT_TRUE(table.ok()) << table.status().ToString();
  std::vector<std::string> keys;
  for (const field& f : **table) keys.push_back(f.name + (f.tag ? "!" : ""));
  return keys;
}

struct TaggedAndUntagged {
  int a = 0, b = 0;
  static void DescribeFields(RecordBuilder<TaggedAndUntagged>& r) {
    r.Field("x", &TaggedAndUntagged::a);
    r.Field("B", &TaggedAndUntagged::b, "x");
  }
};

struct NameA {
  std::string name;
  int only_a = 0;
  static void DescribeFields(RecordBuilder<NameA>& r) {
    r.Field("Name", &NameA::name);
    r.Field("OnlyA", &NameA::only_a);
  }
};
struct NameB {
  std::string name;
  static void DescribeFields(RecordBuilder<NameB>& r) { r.Field("Name", &NameB::name); }
};
struct TwoNames {
  NameA a;
  NameB b;
  static void DescribeFields(RecordBuilder<TwoNames>& r) {
    r.Embedded("NameA", &TwoNames::a);
    r.Embedded("NameB", &TwoNames::b);
  }
};

struct DeepTagged {
  int z = 0;
  static void DescribeFields(RecordBuilder<DeepTagged>& r) { r.Field("Z", &DeepTagged::z, "k"); }
};
struct ShallowWins {
  DeepTagged d;
  int k = 0;
  static void DescribeFields(RecordBuilder<ShallowWins>& r) {
    r.Embedded("DeepTagged", &ShallowWins::d);
    r.Field("k", &ShallowWins::k);
  }
};

struct Shared {
  int s = 0;
  static void DescribeFields(RecordBuilder<Shared>& r) { r.Field("S", &Shared::s, "s"); }
};
struct Via1 {
  Shared shared;
  int v1 = 0;
  static void DescribeFields(RecordBuilder<Via1>& r) {
    r.Embedded("Shared", &Via1::shared);
    r.Field("V1", &Via1::v1);
  }
};
struct Via2 {
  Shared shared;
  static void DescribeFields(RecordBuilder<Via2>& r) { r.Embedded("Shared", &Via2::shared); }
};
struct Diamond {
  Via1 a;
  Via2 b;
  static void DescribeFields(RecordBuilder<Diamond>& r) {
    r.Embedded("Via1", &Diamond::a);
    r.Embedded("Via2", &Diamond::b);
  }
};

struct TaggedEmbed {
  NameB inner;
  std::unique_ptr<NameA> by_ptr;
  static void DescribeFields(RecordBuilder<TaggedEmbed>& r) {
    r.Embedded("NameB", &TaggedEmbed::inner, "inner");
    r.Embedded("NameA", &TaggedEmbed::by_ptr);
  }
};

struct SelfEmbed {
  int v = 0;
  std::unique_ptr<SelfEmbed> self;
  std::vector<SelfEmbed> children;
  static void DescribeFields(RecordBuilder<SelfEmbed>& r) {
    r.Field("V", &SelfEmbed::v);
    r.Embedded("SelfEmbed", &SelfEmbed::self);
    r.Field("Children", &SelfEmbed::children);
  }
};

struct Options {
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
  static void DescribeFields(RecordBuilder<Options>& r) {
    r.Field("A", &Options::a, "a;b");
    r.Field("B", &Options::b, ",omitempty");
    r.Field("C", &Options::c, "c,OmitEmpty");
    r.Field("D", &Options::d, "d, omitempty");
    r.Field("E", &Options::e, "-");
    r.Field("F", &Options::f, "-,flow");
    r.Field("G", &Options::g).Unexported();
  }
};

TEST(FieldTableTest, ClashRules) {
  EXPECT_EQ(Keys(TypeOf<TaggedAndUntagged>()), (std::vector<std::string>{"x!"}));
  EXPECT_EQ(Keys(TypeOf<TwoNames>()), (std::vector<std::string>{"OnlyA"}));
  EXPECT_EQ(Keys(TypeOf<ShallowWins>()), (std::vector<std::string>{"k"}));
  EXPECT_EQ(Keys(TypeOf<Diamond>()), (std::vector<std::string>{"V1"}));
  EXPECT_EQ(Keys(TypeOf<TaggedEmbed>()), (std::vector<std::string>{"inner!", "Name", "OnlyA"}));
  EXPECT_EQ(Keys(TypeOf<SelfEmbed>()), (std::vector<std::string>{"V", "Children"}));
}

TEST(FieldTableTest, TagsAndOptions) {
  auto table = cachedTypeFields(TypeOf<Options>());
  ASSERT_TRUE(table.ok());
  ASSERT_EQ((*table)->size(), 5u);
  const FieldTable& t = **table;
  EXPECT_EQ(t[0].name, "A");
  EXPECT_FALSE(t[0].tag);
  EXPECT_EQ(t[1].name, "B");
  EXPECT_TRUE(t[1].omitEmpty);
  EXPECT_EQ(t[2].name, "c");
  EXPECT_FALSE(t[2].omitEmpty);
  EXPECT_EQ(t[3].name, "d");
  EXPECT_FALSE(t[3].omitEmpty);
  EXPECT_EQ(t[4].name, "-");
  EXPECT_TRUE(t[4].flow);
  EXPECT_EQ(t[4].index, (std::vector<int>{5}));
}

TEST(FieldTableTest, PathsThroughEmbeddedRecords) {
  auto table = cachedTypeFields(TypeOf<TaggedEmbed>());
  ASSERT_TRUE(table.ok());
  EXPECT_EQ((**table)[1].index, (std::vector<int>{1, 0}));
  TaggedEmbed v;
  EXPECT_EQ(fieldByIndex(TypeOf<TaggedEmbed>(), &v, (**table)[1].index).first, nullptr);
  auto placed = fieldByIndexAlloc(TypeOf<TaggedEmbed>(), &v, (**table)[1].index);
  ASSERT_TRUE(placed.ok());
  ASSERT_NE(v.by_ptr, nullptr);
  EXPECT_EQ(placed->second, &v.by_ptr->name);
}

TEST(FieldTableTest, NotARecord) {
  auto t = cachedTypeFields(TypeOf<std::string>());
  EXPECT_FALSE(t.ok());
  EXPECT_EQ(t.status().ToString(), "cannot list the fields of string: it is not a record");
}

TEST(FieldTableTest, ValidKeyNames) {
  for (std::string ok :
       {"a", "A_b-c.d", "\xC3\xA9t\xC3\xA9", "x y", "!#$%&()*+-./:<=>?@[]^_{|}~", "\xD9\xA3"}) {
    EXPECT_TRUE(isValidTag(ok)) << ok;
  }
  for (std::string bad : {"", "a;b", "a,b", "a\\b", "a'b", "a\"b", "a\xFF", "a\tb"}) {
    EXPECT_FALSE(isValidTag(bad)) << bad;
  }
  EXPECT_TRUE(tagOptions("a,omitempty,flow").Contains("flow"));
  EXPECT_FALSE(tagOptions("omitemptyx").Contains("omitempty"));
  EXPECT_EQ(parseTag("k,a,b").first, "k");
  EXPECT_EQ(parseTag("k,a,b").second, "a,b");
}

TEST(FieldTableTest, MapKeyOrder) {
  Map m;
  m.Set(Value("a"), Value(1));
  m.Set(Value(int64_t{2}), Value(2));
  m.Set(Value(true), Value(3));
  m.Set(Value("B"), Value(4));
  m.Set(Value(), Value(5));
  std::vector<KeyRef> keys;
  for (const auto& e : m.entries()) keys.push_back({ValueType(), &e.key, &e.value});
  stringValues(&keys);
  std::vector<std::string> order;
  for (const auto& k : keys) order.push_back(static_cast<const Value*>(k.value)->DebugString());
  EXPECT_EQ(order, (std::vector<std::string>{"null", "true", "2", "\"B\"", "\"a\""}));
}

}  // namespace
}  // namespace dravo::tarnyaml
