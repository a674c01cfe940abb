#include "internal/typedesc/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravo::typedesc {
namespace {

struct FieldsColumn {
  std::string name;
  int count = 0;
  std::vector<std::string> hidden;
  static constexpr auto Fields() {
    return typedesc::Fields(Field("Name", &FieldsColumn::name, R"(bson:"name" yaml:"Name")"),
                            Field("Count", &FieldsColumn::count),
                            Embedded("hidden", &FieldsColumn::hidden, R"(yaml:",inline")"));
  }
};

TEST(FieldsTest, VisitsDeclarationsInOrderWithTheirMemberTypes) {
  static_assert(HasFields<FieldsColumn>);
  static_assert(FieldCount<FieldsColumn>() == 3);
  FieldsColumn c;
  std::vector<std::string> names;
  ForEachField<FieldsColumn>([&](const auto& decl) {
    names.emplace_back(decl.name);
    using M = typename std::decay_t<decltype(decl)>::Member;
    if constexpr (std::is_same_v<M, int>) c.*decl.member = 7;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Count", "hidden"}));
  EXPECT_EQ(c.count, 7);
}

TEST(FieldsTest, LooksUpTagEntriesAsWritten) {
  struct Case {
    std::string tag, key;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {R"(bson:"name,omitempty" yaml:"Name")", "bson", "name,omitempty"},
      {R"(bson:"name,omitempty" yaml:"Name")", "yaml", "Name"},
      {R"(bson:"name")", "json", std::nullopt},
      {R"(json:"a\"b\u00e9")", "json", "a\"b\xc3\xa9"},
      {"count", "bson", std::nullopt},
      {R"(bson:"unterminated)", "bson", std::nullopt},
      {R"(  bson:"")", "bson", ""},
      {R"(bson:"a"yaml:"b")", "yaml", "b"},
      {R"(bson :"a")", "bson", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LookupTag(c.tag, c.key), c.want) << c.tag << " " << c.key;
  }
}

TEST(FieldsTest, TagEntriesStopAtTheFirstMalformedEntry) {
  auto entries = TagEntries(R"(bson:"a" yaml:"b" junk json:"c")");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"bson", "a"}));
  EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"yaml", "b"}));
}

TEST(FieldsTest, ExportednessFollowsTheFirstLetter) {
  EXPECT_TRUE(IsExportedName("Name"));
  EXPECT_FALSE(IsExportedName("name"));
  EXPECT_FALSE(IsExportedName("_x"));
  EXPECT_FALSE(IsExportedName(""));
}

}  // namespace
}  // namespace dravo::typedesc
