/*
 * Checks the field tables, the tag syntax, path access and the map key order against small record
 * types. The records above the tests each set up one kind of key clash, embedding or tag, and
 * describe themselves through a static Fields(). Most tests take a type through TypeOf and
 * cachedTypeFields, then compare keys, options or paths. No state is passed from test to test
 * apart from the process-wide cache.
 */
#include "tarnyaml/tags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dravo::tarnyaml {
namespace {

// Lists the keys in table order and adds "!" to those taken from a tag, so one comparison covers
// order, key and origin.
std::vector<std::string> TypeKeys(const Type* t) {
  auto table = cachedTypeFields(t);
  EXPECT_TRUE(table.ok()) << table.status().ToString();
  std::vector<std::string> keys;
  for (const field& f : **table) keys.push_back(f.name + (f.tag ? "!" : ""));
  return keys;
}

// Two entries for "X" at the same depth, one tagged: the tagged field B keeps the key.
struct TaggedAndUntagged {
  int a = 0, b = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("X", &TaggedAndUntagged::a),
                            typedesc::Field("B", &TaggedAndUntagged::b, R"(yaml:"X")"));
  }
};

struct NameA {
  std::string name;
  int only_a = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Name", &NameA::name),
                            typedesc::Field("OnlyA", &NameA::only_a));
  }
};
struct NameB {
  std::string name;
  static constexpr auto Fields() { return typedesc::Fields(typedesc::Field("Name", &NameB::name)); }
};
// Both embedded records bring an untagged "Name" at depth 2, with paths {0, 0} and {1, 0}, so
// neither keeps it. Only "OnlyA" is left.
struct TwoNames {
  NameA a;
  NameB b;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Embedded("NameA", &TwoNames::a),
                            typedesc::Embedded("NameB", &TwoNames::b));
  }
};

struct DeepTagged {
  int z = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("Z", &DeepTagged::z, R"(yaml:"K")"));
  }
};
// Depth is weighed before tags: the untagged K at {1} beats the tagged one at {0, 0}.
struct ShallowWins {
  DeepTagged d;
  int k = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Embedded("DeepTagged", &ShallowWins::d),
                            typedesc::Field("K", &ShallowWins::k));
  }
};

struct Shared {
  int s = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("S", &Shared::s, R"(yaml:"s")"));
  }
};
struct Via1 {
  Shared shared;
  int v1 = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Embedded("Shared", &Via1::shared),
                            typedesc::Field("V1", &Via1::v1));
  }
};
struct Via2 {
  Shared shared;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Embedded("Shared", &Via2::shared));
  }
};
// Shared is reached twice at the same depth, through Via1 and Via2. It is expanded once, but its
// "s" is entered twice and cancels out, which leaves "V1".
struct Diamond {
  Via1 a;
  Via2 b;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Embedded("Via1", &Diamond::a),
                            typedesc::Embedded("Via2", &Diamond::b));
  }
};

// The tag keeps NameB whole as the single key "inner", so its "Name" does not clash with the one
// from NameA. The untagged NameA is opened up through its pointer.
struct TaggedEmbed {
  NameB inner;
  std::unique_ptr<NameA> by_ptr;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Embedded("NameB", &TaggedEmbed::inner, R"(yaml:"inner")"),
                            typedesc::Embedded("NameA", &TaggedEmbed::by_ptr));
  }
};

// The embedded pointer leads back to a type already visited, so the walk stops there. Children is
// a vector, not an embedded record, and stays an ordinary entry.
struct SelfEmbed {
  int v = 0;
  std::unique_ptr<SelfEmbed> self;
  std::vector<SelfEmbed> children;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("V", &SelfEmbed::v),
                            typedesc::Embedded("SelfEmbed", &SelfEmbed::self),
                            typedesc::Field("Children", &SelfEmbed::children));
  }
};

// In turn: a name with a forbidden character, options without a name, an option in the wrong case,
// one with a leading space, a dropped field, the key "-" itself, and an untagged field that is
// expected to be left out.
struct Options {
  int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0;
  static constexpr auto Fields() {
    return typedesc::Fields(typedesc::Field("A", &Options::a, R"(yaml:"a;b")"),
                            typedesc::Field("B", &Options::b, R"(yaml:",omitempty")"),
                            typedesc::Field("C", &Options::c, R"(yaml:"c,OmitEmpty")"),
                            typedesc::Field("D", &Options::d, R"(yaml:"d, omitempty")"),
                            typedesc::Field("E", &Options::e, R"(yaml:"-")"),
                            typedesc::Field("F", &Options::f, R"(yaml:"-,flow")"),
                            typedesc::Field("g", &Options::g));
  }
};

TEST(FieldTableTest, ClashRules) {
  EXPECT_EQ(TypeKeys(TypeOf<TaggedAndUntagged>()), (std::vector<std::string>{"X!"}));
  EXPECT_EQ(TypeKeys(TypeOf<TwoNames>()), (std::vector<std::string>{"OnlyA"}));
  EXPECT_EQ(TypeKeys(TypeOf<ShallowWins>()), (std::vector<std::string>{"K"}));
  EXPECT_EQ(TypeKeys(TypeOf<Diamond>()), (std::vector<std::string>{"V1"}));
  EXPECT_EQ(TypeKeys(TypeOf<TaggedEmbed>()), (std::vector<std::string>{"inner!", "Name", "OnlyA"}));
  EXPECT_EQ(TypeKeys(TypeOf<SelfEmbed>()), (std::vector<std::string>{"V", "Children"}));
}

TEST(FieldTableTest, TagsAndOptions) {
  auto table = cachedTypeFields(TypeOf<Options>());
  ASSERT_TRUE(table.ok());
  // Seven declarations, less E for its bare "-" and g.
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
  // Positions count all declarations, so F keeps 5 although E before it was dropped.
  EXPECT_EQ(t[4].index, (std::vector<int>{5}));
}

// The path {1, 0} runs through by_ptr, which starts out null: reading finds nothing, while writing
// creates the NameA and returns the address of its name.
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

// The error must pass through the cache function unchanged.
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
  // The empty name is refused outright and the byte 0xFF fails in decoding; the others hold a
  // character that is neither listed as allowed nor a letter or digit.
  for (std::string bad : {"", "a;b", "a,b", "a\\b", "a'b", "a\"b", "a\xFF", "a\tb"}) {
    EXPECT_FALSE(isValidTag(bad)) << bad;
  }
  EXPECT_TRUE(tagOptions("a,omitempty,flow").Contains("flow"));
  EXPECT_FALSE(tagOptions("omitemptyx").Contains("omitempty"));
  EXPECT_EQ(parseTag("k,a,b").first, "k");
  EXPECT_EQ(parseTag("k,a,b").second, "a,b");
}

// The keys go in unsorted and come out by rank: null 0, true 1, the int64 5, texts 16. Between the
// texts "B" (0x42) precedes "a" (0x61), because bytes are compared, not letters.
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
